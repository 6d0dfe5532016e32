/**
 * The launcher's window loads the device families' light parts only: no
 * family's engine, session or service tools come with it, nor the device
 * window's frame, the measurement wiring (solvers, phase and measurement
 * tools) or the assistants' tool tables. Opening a demo amplifier loads its
 * family's whole plugin; a device's pages then have every family's and the
 * measurement wiring, but the tool tables only come with the first assistant
 * tool call.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { builtPageInChromium, openEnglishPage, settleOnRoute } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1300, height: 800 }, locale: 'en-US' });

/** A text only each family's whole plugin holds (its hardware-test tool id, its session's own message). */
const HEAVY_MARKERS: Readonly<Record<string, string>> = {
  QZ: 'qz-hw-test',
  Dravo: 'dravo-hw-test',
  Morvik: 'morvik-hw-test',
  Quella: 'the connection does not carry a Quella link',
};

/**
 * The scripts the page asks for from now on, by address with their text
 * (fetched apart: a script the browser takes from its cache has no body).
 */
function loadedScripts(page: Page): Map<string, Promise<string>> {
  const scripts = new Map<string, Promise<string>>();
  page.on('request', (request) => {
    const url = request.url();
    if (url.endsWith('.js') && !scripts.has(url))
      scripts.set(
        url,
        fetch(url).then((r) => r.text()),
      );
  });
  return scripts;
}

/** A text only the measurement wiring's and the tool layer's modules hold. */
const WIRING_MARKERS: Readonly<Record<string, string>> = {
  'measurement wiring': 'workspaceSeries',
  'tool dispatch': 'offers no measurement surface',
  'tool tables': 'not a recognized ZUNO backup file',
};

/** A text only the device window's frame (sidebar, file manager, status panels) holds. */
const DEVICE_FRAME: Readonly<Record<string, string>> = { 'device frame': 'zuno-app-shell' };

/** The keys of `markers` whose text one of the loaded scripts holds. */
async function markedIn(scripts: Map<string, Promise<string>>, markers: Readonly<Record<string, string>>) {
  const texts = await Promise.all(scripts.values());
  expect(texts.every((text) => text.length > 0)).toBe(true);
  return Object.entries(markers)
    .filter(([, marker]) => texts.some((text) => text.includes(marker)))
    .map(([name]) => name);
}

const familiesIn = (scripts: Map<string, Promise<string>>) => markedIn(scripts, HEAVY_MARKERS);

type HostHandler = (event: { event: string; payload: unknown }) => void;

/**
 * Runs in the page before its scripts: a desktop host that takes the tool
 * list, hands the page's listeners to the test (`window.hostListeners`) and
 * keeps the tool answers (`window.toolResults`); it takes the window
 * commands and knows no other command.
 */
function installToolHost(): void {
  const w = window as unknown as Record<string, unknown>;
  const listeners = new Map<string, Set<HostHandler>>();
  const results: unknown[] = [];
  w.hostListeners = listeners;
  w.toolResults = results;
  w.__ZUNO_HOST__ = {
    label: 'device',
    windowLabel: 'device',
    invoke(command: string, args: unknown) {
      // The window commands (title, close) have nothing to act on here.
      if (command === 'mcp_register_tools' || command.startsWith('plugin:window|')) return Promise.resolve(null);
      if (command === 'mcp_tool_result') {
        results.push(args);
        return Promise.resolve(null);
      }
      return Promise.reject(`Command ${command} not found`);
    },
    invokeRaw: (command: string) => Promise.reject(`Command ${command} not found`),
    listen(event: string, handler: HostHandler) {
      const handlers = listeners.get(event) ?? new Set<HostHandler>();
      listeners.set(event, handlers);
      handlers.add(handler);
      return () => handlers.delete(handler);
    },
    hasListeners: (event: string) => (listeners.get(event)?.size ?? 0) > 0,
    channel: () => 1,
    closeChannel: () => undefined,
  };
}

/** Sends a host event to the page's listeners; resolves with how many took it. */
function sendHostEvent(page: Page, event: string, payload: unknown): Promise<number> {
  return page.evaluate(
    ({ event, payload }) => {
      const handlers = (window as unknown as { hostListeners: Map<string, Set<HostHandler>> }).hostListeners.get(event);
      for (const handler of handlers ?? []) handler({ event, payload });
      return handlers?.size ?? 0;
    },
    { event, payload },
  );
}

describe('the launcher and the device families', () => {
  it('loads no family’s whole plugin until a device opens', async () => {
    const page = await rig.chromium.context.newPage();
    const scripts = loadedScripts(page);
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    const launcher = page;
    await launcher.goto(rig.served.baseUrl);
    await launcher.evaluate(() => {
      localStorage.clear();
      localStorage.setItem('zuno-language', 'en');
    });
    scripts.clear();
    await launcher.reload();
    await launcher.locator('[data-page="launcher"]').waitFor({ timeout: 30000 });
    await launcher.waitForLoadState('networkidle');
    expect(scripts.size, 'the launcher loaded its scripts').toBeGreaterThan(0);
    expect(await familiesIn(scripts)).toEqual([]);
    expect(await markedIn(scripts, WIRING_MARKERS)).toEqual([]);
    expect(await markedIn(scripts, DEVICE_FRAME)).toEqual([]);

    // The demo page lists every family's cards from the light parts alone.
    await launcher.getByRole('button', { name: 'Demo', exact: true }).click();
    await launcher.locator('[data-page="demo"]').waitFor();
    expect(await launcher.locator('[data-card="morvik-s2"]').count()).toBe(1);
    await launcher.waitForLoadState('networkidle');
    expect(await familiesIn(scripts)).toEqual([]);

    expect(await markedIn(scripts, WIRING_MARKERS)).toEqual([]);

    await launcher.locator('[data-card="qz-grand"] button').click();
    await launcher.locator('[data-page="qz-app"]').waitFor({ timeout: 30000 });
    expect(await familiesIn(scripts)).toContain('QZ');
    expect(await markedIn(scripts, DEVICE_FRAME)).toEqual(['device frame']);
    // A device's pages bring the measurement wiring.
    await expect.poll(() => markedIn(scripts, WIRING_MARKERS), { timeout: 10000 }).toContain('measurement wiring');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('loads the tool tables in a device window only with the first tool call', async () => {
    const page = await rig.chromium.context.newPage();
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.addInitScript(installToolHost);
    const scripts = loadedScripts(page);
    await page.goto(rig.served.baseUrl);
    await page.evaluate(() => {
      localStorage.clear();
      localStorage.setItem('zuno-language', 'en');
    });
    // What a session window opened from the demo page shows.
    const demo = encodeURIComponent(JSON.stringify({ qzModel: 'qz_grand' }));
    await settleOnRoute(page, rig.served.baseUrl, `/session?kind=demo&family=qz&demo=${demo}`);
    await page.locator('[data-page="qz-app"]').waitFor({ timeout: 30000 });
    await expect.poll(() => markedIn(scripts, WIRING_MARKERS), { timeout: 10000 }).toContain('measurement wiring');
    await page.waitForLoadState('networkidle');
    // The window registered its tool list and listens for calls.
    const listening = () =>
      page.evaluate(
        () =>
          (window as unknown as { hostListeners: Map<string, Set<unknown>> }).hostListeners.get('mcp:call')?.size ?? 0,
      );
    await expect.poll(listening, { timeout: 10000 }).toBe(1);
    expect(await markedIn(scripts, WIRING_MARKERS)).toEqual(['measurement wiring']);

    expect(await sendHostEvent(page, 'mcp:call', { id: 'c1', tool: 'zuno_get_status', args: {} })).toBe(1);
    const answered = () =>
      page.evaluate(() => (window as unknown as { toolResults: { id: string; ok: boolean }[] }).toolResults);
    await expect.poll(answered, { timeout: 20000 }).toEqual([expect.objectContaining({ id: 'c1', ok: true })]);
    expect(await markedIn(scripts, WIRING_MARKERS)).toEqual(Object.keys(WIRING_MARKERS));
    expect(errors).toEqual([]);
    await page.close();
  });

  it('shows a device’s pages with every family’s whole plugin loaded', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await page.locator('[data-page="demo"]').waitFor({ timeout: 30000 });
    const scripts = loadedScripts(page);
    await page.locator('[data-card="morvik-s2"] button').click();
    await page.waitForURL(/#\/morvik\//, { timeout: 30000 });
    await page.waitForLoadState('networkidle');
    expect(await familiesIn(scripts)).toEqual(Object.keys(HEAVY_MARKERS));
    expect(errors).toEqual([]);
    await page.close();
  });
});
