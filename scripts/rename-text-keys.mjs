#!/usr/bin/env node
/**
 * Renames UI text keys in the text tables and in every use under
 * frontend/src and frontend/tests, after scripts/text-key-renames.json and
 * every scripts/text-key-renames.d/*.json (old key → new key). A later file
 * may move a key an earlier one produced (a → b, then b → c): the chain is
 * followed, so every old key goes straight to its last name.
 *
 * What it rewrites, found through the TypeScript parser (never in comments):
 * - a string literal (or a template without substitutions) that is an old
 *   key, or the base of an old plural pair (`x_one`/`x_other`) whose two
 *   forms move to the same new base;
 * - the static head of a computed key (`` `group.sub.${id}` ``, `'group.sub.' + id`,
 *   or a prefix string such as 'group.sub' handed to a component) when every
 *   key under that head moves by the same prefix;
 * - objects that list keys as prefix → last segments (`{ 'a.b': ['c', 'd'] }`):
 *   they are regrouped under the new prefixes.
 *
 * Old keys are never catalogue keys and new keys are never old keys, so a
 * second run (or a run on a branch that already has the new names) finds
 * nothing to change. The script prints every computed key it could not
 * prove, with file and line, to be fixed by hand, and exits 0.
 *
 * Usage: node scripts/rename-text-keys.mjs [--dry-run]
 */
import { readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const FRONTEND = join(ROOT, 'frontend');
const require = createRequire(join(FRONTEND, 'package.json'));
const ts = require('typescript');

const dryRun = process.argv.includes('--dry-run');
const renames = loadRenames();

function loadRenames() {
  const dir = join(ROOT, 'scripts/text-key-renames.d');
  const files = [join(ROOT, 'scripts/text-key-renames.json')];
  try {
    for (const name of readdirSync(dir).sort()) if (name.endsWith('.json')) files.push(join(dir, name));
  } catch {
    // no further rename files
  }
  const merged = {};
  for (const file of files) {
    for (const [from, to] of Object.entries(JSON.parse(readFileSync(file, 'utf8')))) {
      if (Object.hasOwn(merged, from) && merged[from] !== to) {
        throw new Error(`${relative(ROOT, file)}: ${from} already moves to ${merged[from]}, not ${to}`);
      }
      merged[from] = to;
    }
  }
  const last = (key, seen = new Set()) => {
    if (!Object.hasOwn(merged, key)) return key;
    if (seen.has(key)) throw new Error(`the renames of ${key} run in a circle`);
    seen.add(key);
    return last(merged[key], seen);
  };
  return Object.fromEntries(Object.keys(merged).map((from) => [from, last(from)]));
}
const oldKeys = Object.keys(renames);
const newKeys = new Set(Object.values(renames));
for (const key of oldKeys) {
  if (newKeys.has(key)) throw new Error(`${key} is both an old and a new key; the renames would not be idempotent`);
}

/** Plural bases: `x` → `y` where `x_one` and `x_other` both move to `y_one`/`y_other`. */
const baseRenames = new Map();
for (const key of oldKeys) {
  const m = /^(.*)_one$/.exec(key);
  if (!m) continue;
  const base = m[1];
  const one = renames[key];
  const other = renames[`${base}_other`];
  if (!other || renames[base] || newKeys.has(base)) continue;
  const newBase = one.replace(/_one$/, '');
  if (one.endsWith('_one') && other === `${newBase}_other`) baseRenames.set(base, newBase);
  else if (!one.endsWith('_one') && other === `${one}_other`) baseRenames.set(base, one);
}

function exactRename(value) {
  return Object.hasOwn(renames, value) ? renames[value] : baseRenames.get(value);
}

const sortedOld = [...oldKeys].sort();
/** The old keys that start with `head` (binary search over the sorted list). */
function oldKeysUnder(head) {
  let lo = 0;
  let hi = sortedOld.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (sortedOld[mid] < head) lo = mid + 1;
    else hi = mid;
  }
  const out = [];
  for (let i = lo; i < sortedOld.length && sortedOld[i].startsWith(head); i++) out.push(sortedOld[i]);
  return out;
}

/** Keys the tables hold now that stay where they are (not renamed). */
let stayingKeys = [];

/**
 * The new head for a computed-key head, when every key under it moves by
 * one common prefix; `null` when keys under it move differently or some
 * stay; `undefined` when no old key lies under it.
 */
function headRename(head) {
  const under = oldKeysUnder(head);
  if (under.length === 0) return undefined;
  if (stayingKeys.some((k) => k.startsWith(head))) return null;
  let target;
  for (const key of under) {
    const rest = key.slice(head.length);
    const moved = renames[key];
    if (!moved.endsWith(rest)) return null;
    const q = moved.slice(0, moved.length - rest.length);
    if (target === undefined) target = q;
    else if (target !== q) return null;
  }
  // A head that ends inside a segment must keep doing so.
  if (head.endsWith('.') !== target.endsWith('.')) return null;
  return target;
}

function walk(dir, out) {
  for (const name of readdirSync(dir)) {
    if (name === 'node_modules' || name === 'dist' || name === 'dist-e2e') continue;
    const path = join(dir, name);
    if (statSync(path).isDirectory()) walk(path, out);
    else if (/\.(ts|tsx|mts|js|mjs|jsx)$/.test(name)) out.push(path);
  }
  return out;
}

const files = [
  ...walk(join(FRONTEND, 'src'), []),
  ...(safeDir(join(FRONTEND, 'tests')) ? walk(join(FRONTEND, 'tests'), []) : []),
];

function safeDir(path) {
  try {
    return statSync(path).isDirectory();
  } catch {
    return false;
  }
}

function scriptKind(path) {
  if (path.endsWith('.tsx')) return ts.ScriptKind.TSX;
  if (path.endsWith('.jsx')) return ts.ScriptKind.JSX;
  if (path.endsWith('.js') || path.endsWith('.mjs')) return ts.ScriptKind.JS;
  return ts.ScriptKind.TS;
}

function parse(path, text) {
  return ts.createSourceFile(path, text, ts.ScriptTarget.Latest, true, scriptKind(path));
}

// Keys the tables hold: the string property names of the table files.
const TABLE_DIR = join(FRONTEND, 'src/i18n/tables');
function tableKeys() {
  const keys = new Set();
  for (const path of walk(TABLE_DIR, [])) {
    const source = parse(path, readFileSync(path, 'utf8'));
    const visit = (node) => {
      if (
        ts.isPropertyAssignment(node) &&
        ts.isStringLiteral(node.name) &&
        node.name.text.includes('.') &&
        !ts.isArrayLiteralExpression(node.initializer) &&
        !ts.isObjectLiteralExpression(node.initializer)
      ) {
        keys.add(node.name.text);
      }
      ts.forEachChild(node, visit);
    };
    visit(source);
  }
  return keys;
}
stayingKeys = [...tableKeys()].filter((k) => !Object.hasOwn(renames, k));
const stayingSet = new Set(stayingKeys);

function quote(original, value) {
  const q = original[0];
  if (q === '`') return `\`${value.replace(/[`\\]/g, '\\$&').replace(/\$\{/g, '\\${')}\``;
  return `${q}${value.replace(/\\/g, '\\\\').replace(new RegExp(q, 'g'), `\\${q}`)}${q}`;
}

/** An object of prefix → last segments that names at least one old key. */
function keyGroupObject(node) {
  if (!ts.isObjectLiteralExpression(node) || node.properties.length === 0) return null;
  const groups = [];
  for (const prop of node.properties) {
    if (!ts.isPropertyAssignment(prop)) return null;
    const name = ts.isIdentifier(prop.name) || ts.isStringLiteral(prop.name) ? prop.name.text : null;
    if (name === null || !ts.isArrayLiteralExpression(prop.initializer)) return null;
    const segs = [];
    for (const el of prop.initializer.elements) {
      if (!ts.isStringLiteral(el)) return null;
      segs.push(el.text);
    }
    groups.push([name, segs]);
  }
  const keys = groups.flatMap(([prefix, segs]) => segs.map((s) => `${prefix}.${s}`));
  if (!keys.some((k) => exactRename(k))) return null;
  return keys;
}

function regroup(keys) {
  const groups = new Map();
  for (const key of keys) {
    const moved = exactRename(key) ?? key;
    const at = moved.lastIndexOf('.');
    const prefix = moved.slice(0, at);
    if (!groups.has(prefix)) groups.set(prefix, []);
    groups.get(prefix).push(moved.slice(at + 1));
  }
  const body = [...groups]
    .map(([prefix, segs]) => {
      const name = /^[A-Za-z_$][\w$]*$/.test(prefix) ? prefix : `'${prefix}'`;
      return `  ${name}: [${segs.map((s) => `'${s}'`).join(', ')}],`;
    })
    .join('\n');
  return `{\n${body}\n}`;
}

const unproven = [];
let changedFiles = 0;
let changedLiterals = 0;

for (const path of files) {
  const text = readFileSync(path, 'utf8');
  const source = parse(path, text);
  const edits = [];
  const where = (node) => {
    const { line } = source.getLineAndCharacterOfPosition(node.getStart(source));
    return `${relative(ROOT, path)}:${line + 1}`;
  };
  const note = (node, what) => unproven.push(`${where(node)}: ${what}`);
  // A file that joins a named prefix into a key (`${PREFIX}.name`) may hold that prefix as a bare group name.
  const buildsKeysFromNames = /\$\{[A-Za-z_$][\w$]*\}\./.test(text);

  const visit = (node) => {
    const groupKeys = keyGroupObject(node);
    if (groupKeys) {
      edits.push([node.getStart(source), node.getEnd(), regroup(groupKeys)]);
      return;
    }
    if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) {
      const value = node.text;
      const raw = node.getText(source);
      const exact = exactRename(value);
      if (!exact && /\s/.test(value)) {
        for (const m of value.matchAll(/[A-Za-z][\w-]*(?:\.[\w-]+)+/g))
          if (exactRename(m[0])) note(node, `text holds the old key ${m[0]}`);
      }
      if (exact) {
        edits.push([node.getStart(source), node.getEnd(), quote(raw, exact)]);
      } else if (/^[A-Za-z][\w-]*$/.test(value) && !isConcatHead(node) && buildsKeysFromNames) {
        // A bare group name may be the prefix a computed key is built from.
        const moved = headRename(`${value}.`);
        if (moved)
          note(node, `'${value}' names a group whose keys all move to '${moved}' (a key prefix? change by hand)`);
      } else if (value.includes('.') || isConcatHead(node)) {
        const isHead = value.endsWith('.') || isConcatHead(node);
        const moved = headRename(value);
        if (moved) {
          if (value.includes('.') || value.endsWith('.'))
            edits.push([node.getStart(source), node.getEnd(), quote(raw, moved)]);
          else note(node, `prefix '${value}' would move to '${moved}' (single segment: check and change by hand)`);
        } else if (moved === null && isHead) {
          note(node, `computed key from '${value}': the keys under it do not all move alike`);
        } else if (moved === null && !stayingSet.has(value) && /^[A-Za-z][\w-]*(\.[\w-]+)+$/.test(value)) {
          note(node, `'${value}' is the prefix of renamed keys but not all move alike`);
        }
      }
    } else if (ts.isTemplateExpression(node)) {
      const head = node.head.text;
      if (head.includes('.')) {
        const moved = headRename(head);
        if (moved) {
          const start = node.head.getStart(source);
          const rawHead = node.head.getText(source); // `head${
          edits.push([start, start + rawHead.length, `\`${moved.replace(/[`\\]/g, '\\$&')}\${`]);
        } else if (moved === null) {
          note(node, `computed key ${node.getText(source).slice(0, 120)}`);
        }
      }
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  if (edits.length === 0) continue;
  edits.sort((a, b) => b[0] - a[0]);
  let out = text;
  for (const [start, end, replacement] of edits) out = out.slice(0, start) + replacement + out.slice(end);
  if (out === text) continue;
  changedFiles++;
  changedLiterals += edits.length;
  if (!dryRun) writeFileSync(path, out);
}

/** A string literal that is the left operand of a `+`: the head of a computed key. */
function isConcatHead(node) {
  const parent = node.parent;
  return (
    parent &&
    ts.isBinaryExpression(parent) &&
    parent.operatorToken.kind === ts.SyntaxKind.PlusToken &&
    parent.left === node
  );
}

// Every key of the tables must be unique after the renames.
const after = dryRun ? null : tableKeysInOrder();
if (after) {
  const seen = new Set();
  for (const [file, key] of after) {
    if (seen.has(`${file}\0${key}`))
      unproven.push(`${relative(ROOT, file)}: key ${key} is defined twice after the renames`);
    seen.add(`${file}\0${key}`);
  }
}

function tableKeysInOrder() {
  const out = [];
  for (const path of walk(TABLE_DIR, [])) {
    const source = parse(path, readFileSync(path, 'utf8'));
    const visit = (node) => {
      if (ts.isObjectLiteralExpression(node)) {
        const seen = new Set();
        for (const prop of node.properties) {
          if (prop.name && ts.isStringLiteral(prop.name) && prop.name.text.includes('.')) {
            if (seen.has(prop.name.text)) out.push([path, prop.name.text], [path, prop.name.text]);
            seen.add(prop.name.text);
          }
        }
      }
      ts.forEachChild(node, visit);
    };
    visit(source);
  }
  return out;
}

console.log(
  `${dryRun ? 'would change' : 'changed'} ${changedLiterals} literals in ${changedFiles} files ` +
    `(${oldKeys.length} renames, ${baseRenames.size} plural bases)`,
);
if (unproven.length > 0) {
  console.log(`\n${unproven.length} computed keys not proven (check by hand):`);
  for (const line of unproven) console.log(`  ${line}`);
}
