/** The compact shell in a new tab of the built page, connected to a demo device. */
import type { BrowserContext, Page } from 'playwright-core';

export interface CompactRig {
  served: { baseUrl: string };
  chromium: { context: BrowserContext };
}

/** A new tab on the compact UI at `route` in the language, with empty page storage (developer mode when asked). */
export async function openCompactAt(
  context: BrowserContext,
  baseUrl: string,
  route: string,
  language: 'en' | 'de' = 'en',
  developer = false,
): Promise<{ page: Page; errors: string[] }> {
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(`${baseUrl}?mobile`);
  await page.evaluate(
    ([lang, dev]) => {
      localStorage.clear();
      localStorage.setItem('zuno-language', lang as string);
      if (dev) localStorage.setItem('zuno.guiDev', '1');
    },
    [language, developer] as const,
  );
  await page.goto(`${baseUrl}?mobile#${route}`);
  await page.reload();
  return { page, errors };
}

/**
 * A new tab on the compact launcher in the language, connected to the demo
 * device whose tile matches `demo`; `fixture` adds simulator options to the
 * demo's own (for instance `{ qzSpeakers: ['7=SubMono'] }`), `developer` opens
 * in developer mode.
 */
export async function openCompactDemo(
  rig: CompactRig,
  language: 'en' | 'de',
  demo: RegExp = /^QZ Grand$/,
  options: { fixture?: Record<string, unknown>; developer?: boolean } = {},
): Promise<{ page: Page; errors: string[] }> {
  const { fixture, developer = false } = options;
  const route = fixture ? `/launcher?demo=${encodeURIComponent(JSON.stringify(fixture))}` : '/launcher';
  const opened = await openCompactAt(rig.chromium.context, rig.served.baseUrl, route, language, developer);
  const { page } = opened;
  const tile = page.locator('.demo-tile').filter({ has: page.locator('.demo-label', { hasText: demo }) });
  await tile.getByRole('button').click({ timeout: 20000 });
  await page.waitForURL(/#\/home/, { timeout: 30000 });
  return opened;
}
