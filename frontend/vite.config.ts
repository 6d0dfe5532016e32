import { defineConfig } from 'vitest/config';
import type { Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { build as bundle } from 'esbuild';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

// Product identity is defined once, in ../product.json, and shared with the host build.
const product = JSON.parse(readFileSync(fileURLToPath(new URL('../product.json', import.meta.url)), 'utf8')) as {
  productName: string;
  version: string;
  pageTitle: string;
};

const TEXTS_PREFIX = 'virtual:zuno-texts/';
const I18N_FOLDER = fileURLToPath(new URL('./src/i18n/', import.meta.url));
const TABLES_FOLDER = resolve(I18N_FOLDER, 'tables');

type SplitTexts = Record<string, Record<string, Record<string, string>>>;

/**
 * One module per text area and language, `virtual:zuno-texts/<language>-<area>`:
 * the texts of that area (src/i18n/tables/areas.ts) in that language alone,
 * made at build time from the same table files (each of which holds both
 * languages), so a page loads only the language it shows and only the areas
 * of the parts it has loaded.
 */
export function languageTexts(): Plugin {
  let split: Promise<{ areas: SplitTexts; inputs: string[] }> | null = null;
  const evaluate = async () => {
    // Every table file by name, so that the split can place each table of the list by its file.
    const files = readdirSync(TABLES_FOLDER)
      .filter((name) => name.endsWith('.ts') && name !== 'index.ts' && name !== 'areas.ts')
      .map((name) => name.slice(0, -'.ts'.length));
    const contents = [
      `import { TEXT_TABLES } from './tables/index.ts';`,
      `import { splitTextsByArea } from './textAreas.ts';`,
      ...files.map((file, at) => `import * as table${at} from './tables/${file}.ts';`),
      `export default splitTextsByArea(TEXT_TABLES, {`,
      ...files.map((file, at) => `  ${JSON.stringify(file)}: table${at}.default,`),
      `});`,
    ].join('\n');
    const out = await bundle({
      stdin: { contents, resolveDir: I18N_FOLDER, sourcefile: 'textAreas.entry.ts', loader: 'ts' },
      tsconfig: fileURLToPath(new URL('./tsconfig.json', import.meta.url)),
      bundle: true,
      write: false,
      format: 'esm',
      platform: 'neutral',
      metafile: true,
      logLevel: 'silent',
    });
    const code = Buffer.from(out.outputFiles[0].text).toString('base64');
    const { default: areas } = (await import(`data:text/javascript;base64,${code}`)) as { default: SplitTexts };
    const inputs = Object.keys(out.metafile.inputs)
      .map((input) => resolve(input))
      .filter((input) => existsSync(input));
    return { areas, inputs };
  };
  const isTableSource = (file: string) => resolve(file).startsWith(I18N_FOLDER);
  return {
    name: 'zuno-language-texts',
    resolveId: (id) => (id.startsWith(TEXTS_PREFIX) ? `\0${id}` : null),
    async load(id) {
      if (!id.startsWith(`\0${TEXTS_PREFIX}`)) return null;
      const [language, area] = id.slice(TEXTS_PREFIX.length + 1).split('-');
      split ??= evaluate();
      const { areas, inputs } = await split;
      for (const input of inputs) this.addWatchFile(input);
      const texts = areas[area]?.[language];
      if (!texts) this.error(`no text table for the area "${area}" in the language "${language}"`);
      // A JSON text parses faster than the same object literal.
      return `export default JSON.parse(${JSON.stringify(JSON.stringify(texts))});`;
    },
    watchChange(id) {
      if (isTableSource(id)) split = null;
    },
    handleHotUpdate({ file, server }) {
      if (!isTableSource(file)) return;
      split = null;
      for (const module of server.moduleGraph.idToModuleMap.values())
        if (module.id?.startsWith(`\0${TEXTS_PREFIX}`)) server.moduleGraph.invalidateModule(module);
      server.ws.send({ type: 'full-reload' });
      return [];
    },
  };
}

const ROUTER_DIST = fileURLToPath(new URL('./node_modules/react-router/dist/', import.meta.url));

/**
 * The router package's exports name only its development build (it warns of
 * misuse at run time); a production build of the page takes its production
 * build, which differs only in leaving those warnings out.
 */
export function routerBuild(mode: string): { find: RegExp; replacement: string }[] {
  if (mode !== 'production') return [];
  return [
    { find: /^react-router$/, replacement: resolve(ROUTER_DIST, 'production/index.mjs') },
    { find: /^react-router\/dom$/, replacement: resolve(ROUTER_DIST, 'production/dom-export.mjs') },
  ];
}

/**
 * Modules that the launcher and the measurement tools share get chunks of
 * their own: left to the bundler, a small shared module lands in the
 * largest chunk that uses it, and the launcher would load the measurement
 * tools along. React and the translator form one chunk, so that a module
 * split off here does not take them along.
 */
export function sharedChunk(id: string): string | undefined {
  if (id.includes('commonjsHelpers') || /\/node_modules\/(react|react-dom|scheduler|react-i18next|i18next)\//.test(id))
    return 'react';
  if (id.includes('/node_modules/fflate/')) return 'fflate';
  if (id.endsWith('/src/ui/numberFormat.ts')) return 'numberFormat';
  return undefined;
}

export default defineConfig(({ mode }) => ({
  plugins: [
    react(),
    languageTexts(),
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
    alias: [{ find: '@', replacement: fileURLToPath(new URL('./src', import.meta.url)) }, ...routerBuild(mode)],
  },
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Inline data URLs would need policy exceptions; keep every asset a file.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 4096,
    rollupOptions: { output: { manualChunks: sharedChunk } },
  },
  worker: { format: 'es', plugins: () => [languageTexts()] },
  test: {
    environment: 'node',
    include: ['src/**/*.test.{ts,tsx}', 'tests/**/*.test.{ts,tsx}'],
    exclude: ['tests/e2e/**', 'node_modules/**'],
    testTimeout: 20000,
    globalSetup: ['src/testing/pageBuildSetup.ts'],
    setupFiles: ['src/i18n/testSetup.ts', 'src/testing/domSetup.ts'],
  },
}));
