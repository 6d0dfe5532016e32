/** Generic folders never import a device family: families register what generic code needs. */
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const SRC = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const DEVICES = join(SRC, 'devices');
const GENERIC = ['desktop', 'sessions', 'firmware', 'models', 'pages', 'editors', 'measurement', 'ui'];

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

describe('layers', () => {
  it('finds the imports it must refuse', () => {
    const file = join(SRC, 'desktop', 'shell', 'x.ts');
    const found = specifiers(
      "import a from '@/devices/zuno/qz/plugin';\nexport { b } from '../../devices/commandLog';\nconst c = () => import('@/devices/x');\nimport '../../devices';\nimport d from '@/sessions/registry';",
    );
    expect(found.map((s) => reachesDevices(file, s))).toEqual([true, true, true, true, false]);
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
});
