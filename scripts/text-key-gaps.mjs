#!/usr/bin/env node
/**
 * Prints how far the UI text tables hold the key catalogue
 * (frontend/src/i18n/keyCatalogue.json): per list and language the number of
 * catalogue keys present, then the missing keys per list and group, and the
 * number of keys of the app group.
 *
 * The keys are those of the tables as the front end builds them
 * (frontend/src/i18n/tables, bundled for the count).
 *
 * Usage: node scripts/text-key-gaps.mjs [--counts]   (--counts: counts only)
 */
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const FRONTEND = join(ROOT, 'frontend');
const require = createRequire(join(FRONTEND, 'package.json'));

const countsOnly = process.argv.includes('--counts');
const catalogue = JSON.parse(readFileSync(join(FRONTEND, 'src/i18n/keyCatalogue.json'), 'utf8'));

/** The keys of each language, from the tables themselves (bundled on the fly with esbuild). */
async function languageKeys() {
  const esbuild = require('esbuild');
  const out = esbuild.buildSync({
    entryPoints: [join(FRONTEND, 'src/i18n/tables/index.ts')],
    bundle: true,
    format: 'esm',
    platform: 'neutral',
    write: false,
    alias: { '@': join(FRONTEND, 'src') },
    logLevel: 'silent',
  });
  const code = out.outputFiles[0].text;
  const { TEXT_TABLES } = await import(`data:text/javascript;base64,${Buffer.from(code).toString('base64')}`);
  const keys = { en: new Set(), de: new Set() };
  for (const table of TEXT_TABLES) {
    for (const key of Object.keys(table.en)) keys.en.add(key);
    for (const key of Object.keys(table.de)) keys.de.add(key);
  }
  return keys;
}

const keys = await languageKeys();
const lines = [];
for (const list of catalogue.lists) {
  const present = {
    en: list.keys.filter((k) => keys.en.has(k)).length,
    de: list.keys.filter((k) => keys.de.has(k)).length,
  };
  lines.push(
    `${list.id} (${list.title}): ${list.keys.length} keys; present en ${present.en}, de ${present.de}; ` +
      `missing en ${list.keys.length - present.en}, de ${list.keys.length - present.de}`,
  );
}
const all = catalogue.lists.flatMap((l) => l.keys);
const total = {
  en: all.filter((k) => keys.en.has(k)).length,
  de: all.filter((k) => keys.de.has(k)).length,
};
lines.push(`all lists: ${all.length} keys; present en ${total.en}, de ${total.de}`);
const appKeys = {
  en: [...keys.en].filter((k) => k.startsWith('app.')).length,
  de: [...keys.de].filter((k) => k.startsWith('app.')).length,
};
lines.push(`app group: en ${appKeys.en}, de ${appKeys.de}`);
console.log(lines.join('\n'));

if (!countsOnly) {
  for (const list of catalogue.lists) {
    const missing = list.keys.filter((k) => !keys.en.has(k) || !keys.de.has(k));
    if (missing.length === 0) continue;
    console.log(`\n== ${list.id}: ${missing.length} missing`);
    const byGroup = new Map();
    for (const key of missing) {
      const group = key
        .split('.')
        .slice(
          0,
          key.startsWith('mobile.') ||
            key.startsWith('rtaSuite.') ||
            key.startsWith('rtaWorkspace.') ||
            key.startsWith('wizard.')
            ? 2
            : 1,
        )
        .join('.');
      if (!byGroup.has(group)) byGroup.set(group, []);
      byGroup.get(group).push(key);
    }
    for (const [group, groupKeys] of byGroup) {
      console.log(`-- ${group} (${groupKeys.length})`);
      for (const key of groupKeys) {
        const side = keys.en.has(key) ? ' (de missing)' : keys.de.has(key) ? ' (en missing)' : '';
        console.log(`   ${key}${side}`);
      }
    }
  }
}
