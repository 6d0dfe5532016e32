/**
 * Dependencies between the top-level modules of src run downward only, and
 * generic folders never import a device family: families register what
 * generic code needs.
 */
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const SRC = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const DEVICES = join(SRC, 'devices');

/**
 * The top-level modules of src (folders, and the files at the root without
 * their extension) from top to bottom. A module imports only modules on lower
 * rows; two modules on the same row never import each other. Device families
 * sit above every generic folder, so they may import any of them and none of
 * them imports a family.
 */
const LAYERS: readonly (readonly string[])[] = [
  ['main'],
  ['app'],
  ['devices'],
  ['compact'],
  ['desktop'],
  ['pages'],
  ['ai'],
  ['editors'],
  ['firmware', 'mcp'],
  ['tuning'],
  ['measurement'],
  ['sessions'],
  ['models'],
  ['ui'],
  ['styles', 'dsp', 'drawings'],
  ['catalog', 'platform', 'i18n', 'product', 'globals', 'testing'],
];

/** Module → the modules it may import: every module on a lower row. */
export function allowedDependencies(layers: readonly (readonly string[])[]): Map<string, ReadonlySet<string>> {
  const allowed = new Map<string, ReadonlySet<string>>();
  layers.forEach((row, i) => {
    const below = new Set(layers.slice(i + 1).flat());
    for (const name of row) {
      if (allowed.has(name)) throw new Error(`${name} stands on two rows`);
      allowed.set(name, below);
    }
  });
  return allowed;
}

const ALLOWED = allowedDependencies(LAYERS);

/** The source alias, for example texts that must not read as this file's own imports. */
const AT = '@/';
/** Everything below the device families. */
const GENERIC = [...ALLOWED.get('devices')!];
/** Harness for tests of the built page: only tests use it. */
const TEST_HARNESS = 'testing';

function sourceFiles(dir: string): string[] {
  let entries: string[];
  try {
    entries = readdirSync(dir);
  } catch {
    return [];
  }
  return entries.flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(name) ? [path] : [];
  });
}

/** Module specifiers of static imports, re-exports and dynamic imports. */
function specifiers(text: string): string[] {
  const out: string[] = [];
  const pattern = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+)(['"])([^'"]+)\1/g;
  for (let m = pattern.exec(text); m; m = pattern.exec(text)) out.push(m[2]);
  return out;
}

/** Whether a specifier written in `file` names a module under src/devices. */
export function reachesDevices(file: string, specifier: string): boolean {
  if (specifier === '@/devices' || specifier.startsWith('@/devices/')) return true;
  if (!specifier.startsWith('.')) return false;
  const target = resolve(dirname(file), specifier);
  return target === DEVICES || target.startsWith(DEVICES + sep);
}

/** The device families: one folder each under src/devices (QZ under zuno/). */
const FAMILIES = ['zuno', 'dravo', 'morvik', 'quella'];

/** The family folder a path under src/devices belongs to, or null for the families' shared modules. */
export function familyOf(path: string): string | null {
  const rel = relative(DEVICES, path);
  if (rel === '' || rel.startsWith('..')) return null;
  const first = rel.split(sep)[0];
  return FAMILIES.includes(first) ? first : null;
}

/** The family a specifier written in `file` reaches, or null when it reaches none. */
export function familyReached(file: string, specifier: string): string | null {
  if (specifier.startsWith('@/')) return familyOf(join(SRC, specifier.slice(2)));
  if (specifier.startsWith('.')) return familyOf(resolve(dirname(file), specifier));
  return null;
}

/** The top-level module of a path under src, or null outside src. */
function topModule(path: string): string | null {
  const rel = relative(SRC, path);
  if (rel === '' || rel.startsWith('..')) return null;
  const first = rel.split(sep)[0];
  return rel.includes(sep) ? first : first.replace(/(\.d)?\.(tsx?|css)$/, '');
}

/** The top-level module a specifier written in `file` names, or null for packages and paths outside src. */
export function targetModule(file: string, specifier: string): string | null {
  if (specifier.startsWith('@/')) return topModule(join(SRC, specifier.slice(2)));
  if (specifier.startsWith('.')) return topModule(resolve(dirname(file), specifier));
  return null;
}

/** Generic folders whose code never names a device family: what differs per family comes from its plugin. */
const FAMILY_NEUTRAL = [
  'compact',
  'desktop',
  'sessions',
  'models',
  'pages',
  'editors',
  'ui',
  'firmware',
  'measurement',
  'tuning',
];

/** Family names, inside identifiers, strings and comments alike. */
const FAMILY_NAME = /[\w$-]*(?:dravo|morvik|quella)[\w$-]*/gi;

/**
 * Names still written in generic files, each with its reason; the check
 * fails when one is gone, so the list only shrinks.
 */
const NAMED_FAMILY_DEBT: Readonly<Record<string, readonly string[]>> = {
  // The launcher's network row shows the texts of the text tables' keys ("morvik.connect.unanswered",
  // "mobile.launcher.err.morvikTaken").
  'desktop/launcher/LauncherPage.tsx': ['morvik', 'morvikTaken'],
  // The device-select dialog: the host's Wi-Fi network field (`matches_morvik`), the text key of its candidate
  // mark and the controller's `connectMorvik`, names the system's design fixes.
  'desktop/connection/DeviceSelectDialog.tsx': ['connectMorvik', 'matches_morvik', 'morvikCandidate'],
  // The dialog's default mode is fixed by the system's design ("dravo-real").
  'desktop/connection/deviceSelectModes.ts': ['dravo-real'],
  // `connectMorvik` is the connection controller's name for a Morvik network link, fixed by the system's design.
  'desktop/connection/controller.ts': ['connectMorvik'],
};

/** The QZ family's name, inside identifiers, strings and comments alike. */
const QZ_NAME = /[\w$-]*qz[\w$-]*/gi;

/** Generic folders checked for the QZ name: the family-neutral ones and the device-neutral protocol helpers. */
const QZ_NEUTRAL = [...FAMILY_NEUTRAL, 'dsp'];

/**
 * QZ names still written in generic files, each group with its reason; the
 * check fails when one is gone, so the list only shrinks. QZ was the first
 * family, and these places still treat it as the default.
 */
const NAMED_QZ_DEBT: Readonly<Record<string, readonly string[]>> = {
  // `connectQzBle` is the connection controller's name for QZ over Bluetooth LE, fixed by the system's design
  // next to `connectMorvik` and `connectQuellaBle`; its body opens a QZ link.
  'desktop/session/connectTarget.ts': ['connectQzBle'],
  'desktop/launcher/launcherModel.ts': ['connectQzBle'],
  'desktop/connection/controller.ts': ['QZ', 'connectQzBle'],
  // Measurement: the device text of a changed binding is the measurement text table's ("connected QZ DSP", a
  // text the system fixes).
  'measurement/spine/safety.ts': ['QZ'],
};

/** The family names a text holds, each once, sorted. */
export function familyNamesIn(text: string, pattern: RegExp = FAMILY_NAME): string[] {
  return [...new Set(text.match(pattern) ?? [])].sort();
}

/** Per file: names beyond its allowance, and allowed names no longer there. */
export function familyNameFindings(
  files: ReadonlyMap<string, string>,
  allowed: Readonly<Record<string, readonly string[]>>,
  pattern: RegExp = FAMILY_NAME,
): { named: string[]; stale: string[] } {
  const named: string[] = [];
  const stale: string[] = [];
  for (const [file, text] of files) {
    const found = familyNamesIn(text, pattern);
    const allowance = allowed[file] ?? [];
    named.push(...found.filter((n) => !allowance.includes(n)).map((n) => `${file}: ${n}`));
    stale.push(...allowance.filter((n) => !found.includes(n)).map((n) => `${file}: ${n}`));
  }
  for (const file of Object.keys(allowed)) if (!files.has(file)) stale.push(`${file}: (no such file)`);
  return { named, stale };
}

const isTestCode = (file: string) =>
  /\.(test|testutil|bench|fuzz)\.tsx?$/.test(file) || file.split(sep).includes('testing');

/** The non-test source of the folders, by path under src. */
function genericCode(folders: readonly string[]): Map<string, string> {
  const files = new Map<string, string>();
  for (const folder of folders) {
    for (const file of sourceFiles(join(SRC, folder))) {
      if (!isTestCode(file)) files.set(relative(SRC, file).split(sep).join('/'), readFileSync(file, 'utf8'));
    }
  }
  return files;
}

describe('layers', () => {
  it('finds the imports it must refuse', () => {
    const file = join(SRC, 'desktop', 'shell', 'x.ts');
    const found = specifiers(
      // The alias is spliced in so that this file's own text names no deep import.
      `import a from '${AT}devices/zuno/qz/plugin';\nexport { b } from '../../devices/commandLog';\nconst c = () => import('${AT}devices/x');\nimport '../../devices';\nimport d from '${AT}sessions';`,
    );
    expect(found.map((s) => reachesDevices(file, s))).toEqual([true, true, true, true, false]);
    expect(found.map((s) => targetModule(file, s))).toEqual(['devices', 'devices', 'devices', 'devices', 'sessions']);
    const cases: [string, string | null][] = [
      ['./Sidebar', 'desktop'],
      ['../../product', 'product'],
      ['@/ui/controls.css', 'ui'],
      ['react', null],
      ['../../../tests/x.mjs', null],
    ];
    expect(cases.map(([s]) => targetModule(file, s))).toEqual(cases.map(([, module]) => module));
  });

  it('reads the rows as an order', () => {
    const allowed = allowedDependencies([['a'], ['b', 'c'], ['d']]);
    expect([...allowed.get('a')!].sort()).toEqual(['b', 'c', 'd']);
    expect([...allowed.get('b')!]).toEqual(['d']);
    expect([...allowed.get('d')!]).toEqual([]);
    expect(() => allowedDependencies([['a'], ['a']])).toThrow(/two rows/);
  });

  it('places every top-level module of src on a row', () => {
    const unplaced = readdirSync(SRC)
      .map((name) => topModule(join(SRC, name)))
      .filter((name): name is string => name !== null && !ALLOWED.has(name));
    expect(unplaced).toEqual([]);
  });

  it('keeps every generic folder free of device-family imports', () => {
    const offenders: string[] = [];
    let scanned = 0;
    for (const folder of GENERIC) {
      for (const file of sourceFiles(join(SRC, folder))) {
        scanned++;
        for (const spec of specifiers(readFileSync(file, 'utf8'))) {
          if (reachesDevices(file, spec)) offenders.push(`${relative(SRC, file)} → ${spec}`);
        }
      }
    }
    expect(scanned).toBeGreaterThan(100);
    expect(offenders).toEqual([]);
  });

  it('keeps the device families apart: no family imports another', () => {
    const file = join(DEVICES, 'morvik', 'plugin', 'plugin.ts');
    const cases: [string, string | null][] = [
      ['@/devices/zuno/qz/pages/config/carLayout', 'zuno'],
      ['../../zuno/qz/plugin', 'zuno'],
      ['../engine/controller', 'morvik'],
      ['@/devices/connection', null],
      ['@/models', null],
    ];
    expect(cases.map(([s]) => familyReached(file, s))).toEqual(cases.map(([, f]) => f));
    const offenders: string[] = [];
    let scanned = 0;
    for (const path of sourceFiles(DEVICES)) {
      const own = familyOf(path);
      if (own === null) continue;
      scanned++;
      for (const spec of specifiers(readFileSync(path, 'utf8'))) {
        const other = familyReached(path, spec);
        if (other !== null && other !== own) offenders.push(`${relative(SRC, path)} → ${spec}`);
      }
    }
    expect(scanned).toBeGreaterThan(100);
    expect(offenders).toEqual([]);
  });

  it('imports only downward', () => {
    const offenders: string[] = [];
    let scanned = 0;
    for (const file of sourceFiles(SRC)) {
      const from = topModule(file)!;
      scanned++;
      for (const spec of specifiers(readFileSync(file, 'utf8'))) {
        const to = targetModule(file, spec);
        if (to === null || to === from) continue;
        const downward = ALLOWED.get(from)?.has(to) ?? false;
        const harnessOutsideTests = to === TEST_HARNESS && !isTestCode(file);
        if (!downward || harnessOutsideTests) offenders.push(`${relative(SRC, file)} → ${spec}`);
      }
    }
    expect(scanned).toBeGreaterThan(300);
    expect(offenders).toEqual([]);
  });

  it('finds family names in identifiers, strings and comments, and stale allowances', () => {
    expect(familyNamesIn("const dravoType = 'x'; // the QZ or a MORVIK_S2\nconnect('quella-ble')")).toEqual([
      'MORVIK_S2',
      'dravoType',
      'quella-ble',
    ]);
    expect(familyNamesIn('const qzModel = "QZ Grand"; // any family')).toEqual([]);
    const files = new Map([
      ['a.ts', 'export const connectMorvik = 1;'],
      ['b.ts', 'export const neutral = 1;'],
    ]);
    expect(familyNameFindings(files, { 'b.ts': ['quellaBle'], 'c.ts': ['x'] })).toEqual({
      named: ['a.ts: connectMorvik'],
      stale: ['b.ts: quellaBle', 'c.ts: (no such file)'],
    });
  });

  it('keeps family names out of the code of generic folders', () => {
    const files = genericCode(FAMILY_NEUTRAL);
    expect(files.size).toBeGreaterThan(100);
    expect(familyNameFindings(files, NAMED_FAMILY_DEBT)).toEqual({ named: [], stale: [] });
  });

  it('finds the QZ name in identifiers, strings and comments', () => {
    expect(familyNamesIn("const qzModel = 'QZ Grand'; // a QzSession or QZ_GRAND", QZ_NAME)).toEqual([
      'QZ',
      'QZ_GRAND',
      'QzSession',
      'qzModel',
    ]);
    expect(familyNamesIn('const quiz = "zq"; // no name', QZ_NAME)).toEqual([]);
  });

  it('reaches other folders through their faces, the listed inner modules aside, and the list only shrinks', () => {
    const listed: readonly string[] = JSON.parse(readFileSync(join(SRC, 'app', 'deepImports.json'), 'utf8'));
    const found = new Set<string>();
    const unlisted: string[] = [];
    for (const file of sourceFiles(SRC)) {
      const from = topModule(file);
      for (const spec of specifiers(readFileSync(file, 'utf8'))) {
        const deep = /^@\/([\w-]+)\/./.exec(spec);
        if (!deep || deep[1] === from) continue;
        found.add(spec);
        if (!listed.includes(spec)) unlisted.push(`${relative(SRC, file)} → ${spec}`);
      }
    }
    expect(found.size).toBeGreaterThan(0);
    expect({ unlisted, stale: listed.filter((spec) => !found.has(spec)) }).toEqual({ unlisted: [], stale: [] });
    expect([...listed]).toEqual([...listed].sort());
  });

  it('keeps the QZ name out of the code of generic folders, QZ being a family like the others', () => {
    const files = genericCode(QZ_NEUTRAL);
    expect(files.size).toBeGreaterThan(100);
    expect(familyNameFindings(files, NAMED_QZ_DEBT, QZ_NAME)).toEqual({ named: [], stale: [] });
  });
});
