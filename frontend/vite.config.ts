import { defineConfig } from 'vitest/config';
import type { Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  I18N_FOLDER,
  TEXTS_PREFIX,
  splitTextAreas,
  textModuleOf,
  textModuleSource,
} from './build-support/textAreas.mjs';

// Product identity is defined once, in ../product.json, and shared with the host build.
const product = JSON.parse(readFileSync(fileURLToPath(new URL('../product.json', import.meta.url)), 'utf8')) as {
  productName: string;
  version: string;
  pageTitle: string;
};

/**
 * One module per text area and language, `virtual:zuno-texts/<language>-<area>`:
 * the texts of that area (src/i18n/tables/areas.ts) in that language alone,
 * made at build time from the same table files (each of which holds both
 * languages), so a page loads only the language it shows and only the areas
 * of the parts it has loaded.
 */
export function languageTexts(): Plugin {
  let split: ReturnType<typeof splitTextAreas> | null = null;
  const isTableSource = (file: string) => resolve(file).startsWith(I18N_FOLDER);
  return {
    name: 'zuno-language-texts',
    resolveId: (id) => (id.startsWith(TEXTS_PREFIX) ? `\0${id}` : null),
    async load(id) {
      if (!id.startsWith(`\0${TEXTS_PREFIX}`)) return null;
      const [language, area] = textModuleOf(id.slice(1));
      split ??= splitTextAreas();
      const { areas, inputs } = await split;
      for (const input of inputs) this.addWatchFile(input);
      try {
        return textModuleSource(areas, language, area);
      } catch (error) {
        this.error((error as Error).message);
      }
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
    // Chromium walks of whole pages run on a loaded machine in CI; each wait inside a test keeps its own limit.
    testTimeout: 60000,
    globalSetup: ['src/testing/pageBuildSetup.ts'],
    setupFiles: ['src/i18n/testSetup.ts', 'src/testing/domSetup.ts'],
  },
}));
