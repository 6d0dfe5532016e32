/**
 * The test build's extra page script: the guided-run driver of the
 * end-to-end tests, bundled into dist-e2e/probe/ and packed only into the
 * application's test build.
 */
import { defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';
import { readFileSync } from 'node:fs';
import { languageTexts } from './vite.config';

const product = JSON.parse(readFileSync(fileURLToPath(new URL('../product.json', import.meta.url)), 'utf8')) as {
  productName: string;
  version: string;
};

export default defineConfig({
  // the page's text tables, one module per language, as in the application's build
  plugins: [languageTexts()],
  worker: { format: 'es', plugins: () => [languageTexts()] },
  define: {
    __PRODUCT_NAME__: JSON.stringify(product.productName),
    __APP_VERSION__: JSON.stringify(product.version),
    // a library build leaves this to the page, which has no process object
    'process.env.NODE_ENV': JSON.stringify('production'),
  },
  resolve: { alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  build: {
    outDir: 'dist-e2e/probe',
    emptyOutDir: true,
    target: 'es2022',
    lib: {
      entry: fileURLToPath(new URL('./tests/e2e/guidedRunDriver.ts', import.meta.url)),
      formats: ['es'],
      fileName: () => 'guided-run.js',
    },
  },
});
