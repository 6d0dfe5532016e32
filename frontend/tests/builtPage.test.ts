/**
 * The page as the host packs it: frontend/dist after `npm run build` (the
 * build of `make test` runs before the front-end tests). Every file that a
 * style sheet names must be packed too; the custom scheme answers a missing
 * file with index.html, which a browser takes for a broken font.
 */
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const DIST = fileURLToPath(new URL('../dist', import.meta.url));
const built = existsSync(join(DIST, 'index.html'));

function filesUnder(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? filesUnder(path) : [path];
  });
}

/** The url(...) references of a style sheet, without data URLs and fragment-only references. */
function cssUrls(css: string): string[] {
  const urls: string[] = [];
  for (const m of css.matchAll(/url\(\s*(['"]?)([^'")]+)\1\s*\)/g)) {
    const url = m[2].trim();
    if (!url.startsWith('data:') && !url.startsWith('#')) urls.push(url);
  }
  return urls;
}

/** Where a reference of the sheet at `sheet` points inside the packed page. */
function packedPath(sheet: string, url: string): string {
  const path = url.split(/[?#]/)[0];
  return path.startsWith('/') ? join(DIST, path) : resolve(dirname(sheet), path);
}

describe('reading style sheet references', () => {
  it.each([
    ["src: url(/assets/a.woff2) format('woff2'), url('./b.woff')", ['/assets/a.woff2', './b.woff']],
    ['background: url("img/c.png?v=1") no-repeat', ['img/c.png?v=1']],
    ["mask: url(data:image/svg+xml;base64,AAAA), url('#clip')", []],
  ])('%s', (css, expected) => {
    expect(cssUrls(css)).toEqual(expected);
  });
});

describe.skipIf(!built)('the built page', () => {
  const sheets = built ? filesUnder(DIST).filter((f) => f.endsWith('.css')) : [];

  it('names only files that are packed, and packs the fonts of its @font-face rules', () => {
    const missing: string[] = [];
    const fonts: string[] = [];
    for (const sheet of sheets) {
      const css = readFileSync(sheet, 'utf8');
      for (const url of cssUrls(css)) {
        const path = packedPath(sheet, url);
        if (!path.startsWith(DIST) || !existsSync(path)) missing.push(`${relative(DIST, sheet)} → ${url}`);
      }
      for (const face of css.match(/@font-face\s*{[^}]*}/g) ?? []) fonts.push(...cssUrls(face));
    }
    expect(missing).toEqual([]);
    expect(fonts.length).toBeGreaterThan(0);
    expect(fonts.every((url) => /\.woff2?$/.test(url))).toBe(true);
  });
});
