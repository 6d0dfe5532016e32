#!/usr/bin/env node
/**
 * Builds frontend/src/i18n/keyCatalogue.json, the list of UI text keys the
 * text tables must hold, from the key lists of the product documentation.
 *
 * Each list is a run of "Group `name` (N keys):" headings, each followed by
 * lines "- `prefix`: last, segments, …"; a key is the prefix, a dot and one
 * of the segments. The script checks every group's stated count, the stated
 * total of every list and the grand total, and fails on any mismatch or on a
 * key listed twice.
 *
 * Usage: node scripts/build-key-catalogue.mjs <key list document> [--check]
 *   (the document may also be given as KEY_LIST_SOURCE)
 *   --check  only compare with the committed catalogue (exit 1 when it differs)
 */
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const OUT = resolve(ROOT, 'frontend/src/i18n/keyCatalogue.json');

/** The three key lists: our id, the title of their section and their stated key total. */
const LISTS = [
  {
    id: 'shared',
    title: 'UI text keys: shared, desktop and device pages',
    total: 1826,
  },
  {
    id: 'measurement',
    title: 'UI text keys: measurement suite and workspace',
    total: 2652,
  },
  { id: 'compact', title: 'UI text keys: compact UI', total: 1602 },
];
const GRAND_TOTAL = 6080;

function fail(message) {
  console.error(`build-key-catalogue: ${message}`);
  process.exit(1);
}

/** The lines of the section whose "# …: <title>" heading is given, up to the next "# " heading. */
function sectionLines(lines, title) {
  const start = lines.findIndex((line) => line.startsWith('# ') && line.endsWith(`: ${title}`));
  if (start < 0) fail(`no section "${title}" in the source`);
  let end = lines.findIndex((line, index) => index > start && line.startsWith('# '));
  if (end < 0) end = lines.length;
  return lines.slice(start + 1, end);
}

function parseList(lines, list) {
  const groups = [];
  let group = null;
  for (const [index, line] of lines.entries()) {
    const heading = /^Group `([^`]+)` \(([\d,]+) keys?\):\s*$/.exec(line);
    if (heading) {
      group = {
        name: heading[1],
        stated: Number(heading[2].replace(/,/g, '')),
        keys: [],
      };
      groups.push(group);
      continue;
    }
    if (!line.startsWith('- `')) {
      if (/^\*\*/.test(line)) group = null;
      continue;
    }
    if (!group) continue;
    const entry = /^- `([^`]+)`: (.+)$/.exec(line);
    if (!entry) fail(`${list.id}: cannot read line ${index + 1}: ${line}`);
    const [, prefix, rest] = entry;
    if (prefix !== group.name && !prefix.startsWith(`${group.name}.`))
      fail(`${list.id}: prefix ${prefix} does not belong to group ${group.name}`);
    for (const segment of rest.split(',').map((s) => s.trim())) {
      if (!/^[A-Za-z0-9_-]+$/.test(segment)) fail(`${list.id}: odd segment "${segment}" under ${prefix}`);
      group.keys.push(`${prefix}.${segment}`);
    }
  }
  if (groups.length === 0) fail(`${list.id}: no groups found`);
  let total = 0;
  for (const g of groups) {
    if (g.keys.length !== g.stated) fail(`${list.id}: group ${g.name} states ${g.stated} keys, lists ${g.keys.length}`);
    total += g.keys.length;
  }
  if (total !== list.total) fail(`${list.id}: ${total} keys listed, ${list.total} stated`);
  return groups;
}

const args = process.argv.slice(2);
const checkOnly = args.includes('--check');
const source = args.find((a) => !a.startsWith('--')) ?? process.env.KEY_LIST_SOURCE;
if (!source) fail('give the key list document as the first argument (or as KEY_LIST_SOURCE)');
const lines = readFileSync(source, 'utf8').split('\n');

const catalogue = { total: 0, lists: [] };
const seen = new Map();
for (const list of LISTS) {
  const groups = parseList(sectionLines(lines, list.title), list);
  const keys = groups.flatMap((g) => g.keys);
  for (const key of keys) {
    if (seen.has(key)) fail(`${key} is listed twice (${seen.get(key)} and ${list.id})`);
    seen.set(key, list.id);
  }
  catalogue.lists.push({
    id: list.id,
    title: list.title,
    total: keys.length,
    groups: groups.map((g) => ({ name: g.name, count: g.keys.length })),
    keys,
  });
  catalogue.total += keys.length;
}
if (catalogue.total !== GRAND_TOTAL) fail(`${catalogue.total} keys in all, ${GRAND_TOTAL} stated`);

const text = `${JSON.stringify(catalogue, null, 2)}\n`;
if (checkOnly) {
  let current = '';
  try {
    current = readFileSync(OUT, 'utf8');
  } catch {
    // missing: differs
  }
  if (current !== text) fail(`${OUT} is not up to date; run without --check`);
  console.log('key catalogue up to date');
} else {
  writeFileSync(OUT, text);
  const counts = catalogue.lists.map((l) => `${l.id}: ${l.total} keys in ${l.groups.length} groups`).join('; ');
  console.log(`wrote ${OUT}: ${counts}; ${catalogue.total} in all`);
}
