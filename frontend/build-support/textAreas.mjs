/**
 * The text tables split by area and language, for every bundler that builds
 * front-end code: the page build (vite.config.ts) and the tools that bundle
 * front-end modules for node with esbuild (the device simulators, test
 * helpers). A module imports `virtual:zuno-texts/<language>-<area>`; this
 * file makes it from the table files (src/i18n/tables, placed by
 * src/i18n/tables/areas.ts).
 */
import { Buffer } from 'node:buffer';
import { existsSync, readdirSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';

export const TEXTS_PREFIX = 'virtual:zuno-texts/';
const FRONTEND = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const I18N_FOLDER = resolve(FRONTEND, 'src/i18n');
const TABLES_FOLDER = resolve(I18N_FOLDER, 'tables');

/** `{ areas: { [area]: { [language]: texts } }, inputs: source files read }`. */
export async function splitTextAreas() {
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
  const out = await build({
    stdin: { contents, resolveDir: I18N_FOLDER, sourcefile: 'textAreas.entry.ts', loader: 'ts' },
    tsconfig: resolve(FRONTEND, 'tsconfig.json'),
    bundle: true,
    write: false,
    format: 'esm',
    platform: 'neutral',
    metafile: true,
    logLevel: 'silent',
  });
  const code = Buffer.from(out.outputFiles[0].text).toString('base64');
  const { default: areas } = await import(`data:text/javascript;base64,${code}`);
  const inputs = Object.keys(out.metafile.inputs)
    .map((input) => resolve(input))
    .filter((input) => existsSync(input));
  return { areas, inputs };
}

/** `[language, area]` of a `virtual:zuno-texts/…` id. */
export function textModuleOf(id) {
  const [language, area] = id.slice(TEXTS_PREFIX.length).split('-');
  return [language, area];
}

/** The module source of one area in one language; throws for an unknown one. */
export function textModuleSource(areas, language, area) {
  const texts = areas[area]?.[language];
  if (!texts) throw new Error(`no text table for the area "${area}" in the language "${language}"`);
  // A JSON text parses faster than the same object literal.
  return `export default JSON.parse(${JSON.stringify(JSON.stringify(texts))});`;
}

/** An esbuild plugin that serves `virtual:zuno-texts/…` to a node bundle. */
export function esbuildTextAreas() {
  let split = null;
  return {
    name: 'zuno-language-texts',
    setup(b) {
      b.onResolve({ filter: /^virtual:zuno-texts\// }, (args) => ({ path: args.path, namespace: 'zuno-texts' }));
      b.onLoad({ filter: /.*/, namespace: 'zuno-texts' }, async (args) => {
        split ??= splitTextAreas();
        const { areas } = await split;
        const [language, area] = textModuleOf(args.path);
        return { contents: textModuleSource(areas, language, area), loader: 'js' };
      });
    },
  };
}
