/**
 * The built front end in a plain Chromium, without the host: the browser's
 * own Web Serial, WebUSB and Web Bluetooth are fakes installed before the
 * page loads, and the one serial port (the QZ amplifiers' own USB port) is
 * wired to the simulated amplifier running in this test. The port is either
 * granted already or granted through the launcher's rescan, which opens the
 * browser's chooser; the launcher identifies the amplifier through the port,
 * the app page loads it, and leaving the device closes the port.
 */
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { CONNECTION_EVENTS } from '@/platform';
import { launchChromiumProfile, openEnglishPage, serveBuiltPage, type ServedPage } from '@/testing';
import { createDemoQZConnection } from '@/devices/zuno/qz/sim/demoQzConnection';
import { seededRandom } from '@/devices/zuno/qz/testing/rig';

let served: ServedPage;
const profiles: Array<{ close(): Promise<void> }> = [];

beforeAll(async () => {
  served = await serveBuiltPage();
}, 120000);

afterAll(async () => {
  for (const profile of profiles) await profile.close();
  await served?.close();
});

/** A fresh Chromium profile: nothing granted, nothing stored. */
async function freshProfile(): Promise<BrowserContext> {
  const profile = await launchChromiumProfile({ viewport: { width: 1400, height: 1000 }, locale: 'en-US' });
  profiles.push(profile);
  return profile.context;
}

/**
 * Runs in the page before its scripts: fakes of the three browser hardware
 * interfaces. Like the browser, a chooser opens only during a user's click
 * ("SecurityError" otherwise); the port is listed once granted.
 */
function installFakeHardware(grantedAtStart: boolean): void {
  type Binding = (...args: unknown[]) => Promise<void>;
  const host = window as unknown as Record<string, Binding> & {
    __fakePortPush?: (bytes: number[]) => void;
    __choosers?: string[];
  };
  const choosers: string[] = (host.__choosers = []);
  const chooser = (name: string) => {
    if (!navigator.userActivation.isActive)
      return Promise.reject(
        new DOMException('Must be handling a user gesture to show a permission request.', 'SecurityError'),
      );
    choosers.push(name);
    return null;
  };
  const notFound = (name: string) => () =>
    chooser(name) ?? Promise.reject(new DOMException('No device selected.', 'NotFoundError'));
  let granted = grantedAtStart;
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
  define(
    'serial',
    Object.assign(new EventTarget(), {
      getPorts: async () => (granted ? [port] : []),
      requestPort: () =>
        chooser('serial') ??
        Promise.resolve().then(() => {
          granted = true;
          return port;
        }),
    }),
  );
  define('usb', Object.assign(new EventTarget(), { getDevices: async () => [], requestDevice: notFound('usb') }));
  define(
    'bluetooth',
    Object.assign(new EventTarget(), {
      getDevices: async () => [],
      requestDevice: notFound('bluetooth'),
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
async function plugInAmplifier(context: BrowserContext, granted: boolean): Promise<PortLog> {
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
  await context.addInitScript(installFakeHardware, granted);
  return log;
}

/** The launcher's identified amplifier row opened in this page, the app loaded, and the device left again. */
async function connectAndLeave(page: Page, port: PortLog): Promise<void> {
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
}

const choosersShown = (page: Page) => page.evaluate(() => (window as { __choosers?: string[] }).__choosers ?? []);

describe('the front end in a plain browser', () => {
  it('identifies, loads and leaves a QZ amplifier through the browser’s serial port', async () => {
    const context = await freshProfile();
    const port = await plugInAmplifier(context, true);
    const { page, errors } = await openEnglishPage(context, served.baseUrl, '/');
    await connectAndLeave(page, port);
    expect(await choosersShown(page)).toEqual([]);
    expect(errors).toEqual([]);
    await page.close();
  }, 90000);

  it('on a browser that granted nothing yet, the rescan opens the chooser and the chosen amplifier connects', async () => {
    const context = await freshProfile();
    const port = await plugInAmplifier(context, false);
    const { page, errors } = await openEnglishPage(context, served.baseUrl, '/');
    const rescan = page.getByTestId('launcher-rescan');
    await page
      .getByText('This browser lists ports only after you grant them — use “Rescan” to pick a device.')
      .waitFor({ timeout: 20000 });
    expect(port.opens).toEqual([]);
    expect(await rescan.isEnabled()).toBe(true);

    await rescan.click();
    // The serial chooser gave the port; no Bluetooth device was granted, so its chooser followed (and was closed).
    await expect.poll(() => choosersShown(page)).toEqual(['serial', 'bluetooth']);
    await connectAndLeave(page, port);
    expect(await page.locator('[role="alert"]').count()).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  }, 90000);
});
