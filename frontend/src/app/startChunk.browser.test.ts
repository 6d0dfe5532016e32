/**
 * What the built page loads before its first render stays small: the entry
 * chunk with the chunks it imports statically holds no text table (each
 * language's comes as a chunk of its own) and no assistant tool table (the
 * tool bridge loads after the first render), and stays under a size that
 * one stray import through a folder's face would break.
 */
import { describe, expect, it } from 'vitest';
import { loadedTextResources } from '@/i18n';
import { builtPageServed } from '@/testing';

const rig = builtPageServed();

/** The 2026 start chunk weighs about 340 KB; all of it was 1.8 MB before the tables and tools moved out. */
const START_LIMIT_BYTES = 600 * 1024;

/**
 * The entry script of the page and every chunk it imports statically (or,
 * `all`, every chunk it can load), by path with their text.
 */
async function startChunks(baseUrl: string, all = false): Promise<Map<string, string>> {
  const html = await (await fetch(baseUrl)).text();
  const entry = /<script type="module"[^>]*src="([^"]+)"/.exec(html)?.[1];
  expect(entry, 'the entry script of index.html').toBeTruthy();
  const chunks = new Map<string, string>();
  const visit = async (path: string) => {
    if (chunks.has(path)) return;
    const text = await (await fetch(new URL(path, baseUrl))).text();
    chunks.set(path, text);
    // Static imports only: `import … from "./x.js"` and bare `import "./x.js"`, not `import("./x.js")`.
    for (const m of text.matchAll(/\bimport\s*(?:[\w{}$,*\s]+from\s*)?["'](\.\/[^"']+\.js)["']/g))
      await visit(new URL(m[1], new URL(path, baseUrl)).pathname);
    // Chunks loaded on demand are named relative to the chunk or, in the preload lists, to the page.
    if (all) {
      for (const m of text.matchAll(/["'](\.\/[\w.-]+\.js)["']/g))
        await visit(new URL(m[1], new URL(path, baseUrl)).pathname);
      for (const m of text.matchAll(/["'](assets\/[\w.-]+\.js)["']/g)) await visit(new URL(m[1], baseUrl).pathname);
    }
  };
  await visit(entry!);
  return chunks;
}

describe('the page before its first render', () => {
  it('loads no text table, no tool table and stays small', async () => {
    const chunks = await startChunks(rig.served.baseUrl);
    const all = [...chunks.values()].join('\n');
    const table = (language: string) =>
      (loadedTextResources()[language] as { translation: Record<string, string> }).translation;
    // Long texts that only a table holds.
    for (const language of ['en', 'de'])
      expect(
        all.includes(table(language)['app.ai.keyStore.noService']),
        `the ${language} texts start with the page`,
      ).toBe(false);
    expect(all.includes('zuno_compare_measurements'), 'the tool tables start with the page').toBe(false);
    const bytes = [...chunks.values()].reduce((sum, text) => sum + Buffer.byteLength(text), 0);
    expect(bytes, [...chunks.keys()].join(', ')).toBeLessThan(START_LIMIT_BYTES);
  });

  it('takes the production build of the router', async () => {
    const chunks = await startChunks(rig.served.baseUrl, true);
    const all = [...chunks.values()].join('\n');
    expect(all.includes('useNavigate() may be used only in the context'), 'the router is in the page').toBe(true);
    // A warning only the router's development build gives.
    expect(all.includes('No routes matched location'), 'the router is its development build').toBe(false);
  });
});
