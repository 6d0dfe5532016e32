import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

// Product identity is defined once, in ../product.json, and shared with the host build.
const product = JSON.parse(readFileSync(fileURLToPath(new URL('../product.json', import.meta.url)), 'utf8')) as {
  productName: string;
  version: string;
  pageTitle: string;
};

export default defineConfig({
  plugins: [
    react(),
    {
      name: 'zuno-page-title',
      transformIndexHtml: (html) => html.replace('%PAGE_TITLE%', product.pageTitle),
    },
    {
      // The remote panel's renderer is C compiled to WebAssembly into public/rc/,
      // from where the build packs it under /rc/. Tests build it on demand.
      name: 'zuno-rc-renderer',
      apply: (_config, env) => env.mode !== 'test',
      buildStart: () => {
        execFileSync(fileURLToPath(new URL('../scripts/build-rc-renderer.sh', import.meta.url)), {
          stdio: 'inherit',
        });
      },
    },
  ],
  define: {
    __PRODUCT_NAME__: JSON.stringify(product.productName),
    __APP_VERSION__: JSON.stringify(product.version),
  },
  resolve: {
    // Imports name modules from the source root: '@/sessions/…'.
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Inline data URLs would need policy exceptions; keep every asset a file.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 4096,
  },
  worker: { format: 'es' },
  test: {
    environment: 'node',
    include: ['src/**/*.test.{ts,tsx}', 'tests/**/*.test.{ts,tsx}'],
    exclude: ['tests/e2e/**', 'node_modules/**'],
    testTimeout: 20000,
    globalSetup: ['src/testing/pageBuildSetup.ts'],
  },
});
