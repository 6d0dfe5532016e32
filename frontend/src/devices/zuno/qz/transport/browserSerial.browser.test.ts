/**
 * The built front end in a plain Chromium, without the host: the browser's
 * own Web Serial, WebUSB and Web Bluetooth are fakes installed before the
 * page loads, and the one granted serial port (the QZ amplifiers' own USB
 * port) is wired to the simulated amplifier running in this test. The
 * launcher identifies the amplifier through the port, the app page loads it,
 * and leaving the device closes the port.
 */
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { CONNECTION_EVENTS } from '@/platform/connection';
import { launchChromiumProfile, openEnglishPage, serveBuiltPage, type ServedPage } from '@/testing/builtPage';
import { createDemoQZConnection } from '@/devices/demo/qz/demoQzConnection';
import { seededRandom } from '@/devices/zuno/qz/testing/rig';

let served: ServedPage;
let chromium: { context: BrowserContext; close(): Promise<void> };

beforeAll(async () => {
  served = await serveBuiltPage();
  chromium = await launchChromiumProfile({ viewport: { width: 1400, height: 1000 }, locale: 'en-US' });
}, 120000);

afterAll(async () => {
  await chromium?.close();
  await served?.close();
});

/** Runs in the page before its scripts: fakes of the three browser hardware interfaces. */
function installFakeHardware(): void {
  type Binding = (...args: unknown[]) => Promise<void>;
  const host = window as unknown as Record<string, Binding> & { __fakePortPush?: (bytes: number[]) => void };
  const notFound = () => Promise.reject(new DOMException('No device selected.', 'NotFoundError'));
  let source: ReadableStreamDefaultController<Uint8Array> | null = null;
  const port = Object.assign(new EventTarget(), {
    readable: null as ReadableStream<Uint8Array> | null,
    writable: null as WritableStream<Uint8Array> | null,
    getInfo: () => ({ usbVendorId: 0x1d50, usbProductId: 0x0094 }),
    async open(options: unknown) {
      if (port.readable) throw new DOMException('The port is already open.', 'InvalidStateError');
      port.readable = new ReadableStream<Uint8Array>({ start: (c) => void (source = c) });
      port.writable = new WritableStream<Uint8Array>({ write: (chunk) => host.__fakePortWrite(Array.from(chunk)) });
      await host.__fakePortOpen(options);
    },
    async close() {
      port.readable = null;
      port.writable = null;
      source = null;
      await host.__fakePortClose();
    },
  });
  host.__fakePortPush = (bytes) => source?.enqueue(Uint8Array.from(bytes));
  const define = (name: string, value: unknown) =>
    Object.defineProperty(Navigator.prototype, name, { configurable: true, get: () => value });
  define('serial', Object.assign(new EventTarget(), { getPorts: async () => [port], requestPort: async () => port }));
  define('usb', Object.assign(new EventTarget(), { getDevices: async () => [], requestDevice: notFound }));
  define(
    'bluetooth',
    Object.assign(new EventTarget(), {
      getDevices: async () => [],
      requestDevice: notFound,
      requestLEScan: () => Promise.reject(new DOMException('Scanning is not supported.', 'NotSupportedError')),
    }),
  );
}

interface PortLog {
  opens: unknown[];
  closes: number;
  written: number;
}

/** Wires the page's fake port to one simulated amplifier, like a cable that stays plugged in. */
async function plugInAmplifier(context: BrowserContext): Promise<PortLog> {
  const amp = createDemoQZConnection('qz_grand', [], { random: seededRandom(9) });
  await amp.connectSerial({ portName: 'cable', baudRate: 0 });
  const log: PortLog = { opens: [], closes: 0, written: 0 };
  let page: Page | null = null;
  let delivery = Promise.resolve();
  amp.on(CONNECTION_EVENTS.DATA, (payload) => {
    const bytes = Array.from((payload as { data: Uint8Array }).data);
    const target = page;
    if (!target) return;
    delivery = delivery
      .then(() =>
        target.evaluate((b) => (window as { __fakePortPush?: (b: number[]) => void }).__fakePortPush?.(b), bytes),
      )
      .catch(() => undefined);
  });
  await context.exposeBinding('__fakePortOpen', ({ page: opener }, options: unknown) => {
    page = opener;
    log.opens.push(options);
  });
  await context.exposeBinding('__fakePortClose', () => {
    page = null;
    log.closes++;
  });
  await context.exposeBinding('__fakePortWrite', async (_source, bytes: number[]) => {
    log.written += bytes.length;
    await amp.write(Uint8Array.from(bytes));
  });
  await context.addInitScript(installFakeHardware);
  return log;
}

describe('the front end in a plain browser', () => {
  it('identifies, loads and leaves a QZ amplifier through the browser’s serial port', async () => {
    const port = await plugInAmplifier(chromium.context);
    const { page, errors } = await openEnglishPage(chromium.context, served.baseUrl, '/');
    const row = page.locator('.zuno-launcher__row', { hasText: 'S/N' });
    await row.waitFor({ timeout: 20000 });
    // The launcher's identification opened the port and closed it again.
    expect(port.opens.length).toBeGreaterThan(0);
    await expect.poll(() => port.closes).toBe(port.opens.length);
    await row.click();
    await page.waitForURL(/#\/qz\/app$/, { timeout: 20000 });
    await page.locator('[data-page="qz-app"] .zuno-mem__slot').first().waitFor({ timeout: 20000 });
    expect(await page.locator('.zuno-status__icon[data-field="connection"]').getAttribute('title')).toBe(
      'Connection: Connected',
    );
    expect(port.opens.at(-1)).toEqual({
      baudRate: 115200,
      dataBits: 8,
      stopBits: 1,
      parity: 'none',
      flowControl: 'none',
    });
    expect(port.written).toBeGreaterThan(0);

    await page.locator('.zuno-sidebar__connection').click();
    await page.locator('[data-page="launcher"]').waitFor({ timeout: 20000 });
    await expect.poll(() => port.closes).toBe(port.opens.length);
    expect(errors).toEqual([]);
    await page.close();
  }, 90000);
});
