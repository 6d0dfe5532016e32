/**
 * A Quella processor on the browser's USB HID, in a plain Chromium without
 * the host: the page's WebHID is a fake installed before the page loads,
 * and its one device is wired to the simulated processor running in this
 * test through the device end of the HID framing. In developer mode the
 * launcher's grant button opens the browser's chooser; the granted
 * processor is listed and identified, a click loads it into the Quella
 * pages, and leaving it closes the device.
 */
import type { BrowserContext } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { QuellaTimeoutError } from '@/devices/quella/errors';
import { SimulatedQuellaHidDevice } from '@/devices/quella/sim/hidDevice';
import { QuellaSimulator } from '@/devices/quella/sim/simulator';
import { openEnglishPage, builtPageInChromium } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1400, height: 1000 }, locale: 'en-US' });

/**
 * Runs in the page before its scripts: a WebHID with one processor that is
 * granted only through the chooser (which, like the browser's, opens only
 * during a user's click), and empty fakes of the other hardware interfaces.
 */
function installFakeWebHid(): void {
  type Binding = (...args: unknown[]) => Promise<unknown>;
  const host = window as unknown as Record<string, Binding> & { __hidChoosers?: unknown[] };
  const choosers: unknown[] = (host.__hidChoosers = []);
  let granted = false;
  const device = Object.assign(new EventTarget(), {
    opened: false,
    vendorId: 0x0525,
    productId: 0xffff,
    productName: 'JWX Quella DSP',
    async open() {
      if (device.opened) throw new DOMException('The device is already open.', 'InvalidStateError');
      await host.__fakeHidOpen();
      device.opened = true;
    },
    async close() {
      device.opened = false;
      await host.__fakeHidClose();
    },
    async sendReport(reportId: number, data: Uint8Array) {
      if (!device.opened) throw new DOMException('The device must be opened first.', 'InvalidStateError');
      const frames = (await host.__fakeHidWrite(reportId, Array.from(data))) as number[][];
      // The device answers later, never inside the write.
      setTimeout(() => {
        for (const frame of frames)
          device.dispatchEvent(
            Object.assign(new Event('inputreport'), { reportId: 0, data: new DataView(Uint8Array.from(frame).buffer) }),
          );
      }, 0);
    },
  });
  const define = (name: string, value: unknown) =>
    Object.defineProperty(Navigator.prototype, name, { configurable: true, get: () => value });
  define(
    'hid',
    Object.assign(new EventTarget(), {
      getDevices: async () => (granted ? [device] : []),
      requestDevice: async (options: unknown) => {
        if (!navigator.userActivation.isActive)
          throw new DOMException('Must be handling a user gesture to show a permission request.', 'SecurityError');
        choosers.push(options);
        granted = true;
        return [device];
      },
    }),
  );
  const none = (name: string) => () => Promise.reject(new DOMException(`No ${name} selected.`, 'NotFoundError'));
  define('serial', Object.assign(new EventTarget(), { getPorts: async () => [], requestPort: none('port') }));
  define('usb', Object.assign(new EventTarget(), { getDevices: async () => [], requestDevice: none('device') }));
  define(
    'bluetooth',
    Object.assign(new EventTarget(), {
      getDevices: async () => [],
      requestDevice: none('device'),
      requestLEScan: () => Promise.reject(new DOMException('Scanning is not supported.', 'NotSupportedError')),
    }),
  );
}

interface HidLog {
  opens: number;
  closes: number;
  reportIds: Set<number>;
  requests: string[];
}

/** Wires the page's fake device to one simulated processor; each open starts the device end of the framing afresh. */
async function plugInProcessor(context: BrowserContext): Promise<HidLog> {
  const simulator = new QuellaSimulator({ model: 'Quella A5', serial: 'S/N 20417' });
  const log: HidLog = { opens: 0, closes: 0, reportIds: new Set(), requests: [] };
  let end: SimulatedQuellaHidDevice | null = null;
  await context.exposeBinding('__fakeHidOpen', () => {
    log.opens++;
    end = new SimulatedQuellaHidDevice((text) => {
      log.requests.push(text);
      return simulator.request(text);
    });
  });
  await context.exposeBinding('__fakeHidClose', () => {
    log.closes++;
    end = null;
  });
  await context.exposeBinding('__fakeHidWrite', async (_source, reportId: number, frame: number[]) => {
    log.reportIds.add(reportId);
    if (!end) throw new Error('hid have not opened');
    await end.write(Uint8Array.from(frame));
    const out: number[][] = [];
    for (;;) {
      try {
        out.push(Array.from(await end.read(0)));
      } catch (error) {
        if (error instanceof QuellaTimeoutError) return out;
        throw error;
      }
    }
  });
  await context.addInitScript(installFakeWebHid);
  return log;
}

describe('a Quella processor over WebHID', () => {
  it('is granted from the launcher, listed with its model, and loaded into the Quella pages', async () => {
    const hid = await plugInProcessor(rig.chromium.context);
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/');
    await page.evaluate(() => localStorage.setItem('zuno.guiDev', '1'));
    await page.reload();

    const grant = page.getByTestId('launcher-hid-grant');
    await grant.waitFor({ timeout: 20000 });
    expect(await grant.textContent()).toBe('USB-HID device…');
    await page.getByText('No devices found').waitFor({ timeout: 20000 });
    expect(hid.opens).toBe(0);

    await grant.click();
    // The launcher identified the granted processor over a link of its own and closed it again.
    const row = page.locator('.zuno-launcher__row', { hasText: 'JWX Quella A5' });
    await row.waitFor({ timeout: 20000 });
    expect(await row.locator('.zuno-launcher__row-sub').textContent()).toBe('S/N 20417  ·  FW 1.4.0 (10021)');
    expect(await page.evaluate(() => (window as { __hidChoosers?: unknown[] }).__hidChoosers)).toEqual([
      { filters: [{ vendorId: 0x0525, productId: 0xffff }, { vendorId: 0x0525 }] },
    ]);
    expect(hid.opens).toBe(1);
    await expect.poll(() => hid.closes).toBe(1);

    await row.click();
    await page.waitForURL(/#\/quella\/app$/, { timeout: 30000 });
    await page.locator('[data-page="quella-output"]').waitFor({ timeout: 30000 });
    // The session read the model over the same device: the A5's outputs carry its labels.
    await page.getByRole('tab', { name: 'LEVEL' }).click();
    const levels = page.locator('.zuno-quella__level');
    await levels.first().waitFor({ timeout: 30000 });
    expect(await levels.count()).toBe(10);
    expect(await levels.nth(9).locator('span').first().textContent()).toBe('Out J');
    expect(hid.opens).toBe(2);
    expect([...hid.reportIds]).toEqual([0]);
    expect(hid.requests.some((r) => r.includes('getOutputGain'))).toBe(true);
    expect(await page.locator('[role="alert"]').count()).toBe(0);

    // Leaving the device closes it.
    await page.locator('.zuno-sidebar__connection').click();
    await page.locator('[data-page="launcher"]').waitFor({ timeout: 20000 });
    await expect.poll(() => hid.closes).toBe(2);
    expect(errors).toEqual([]);
    await page.close();
  }, 120000);
});
