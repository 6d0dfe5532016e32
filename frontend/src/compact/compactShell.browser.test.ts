/**
 * The compact UI in Chromium on a phone with a touch screen (390 × 844):
 * splash, launcher, a demo amplifier opened to its home page, the tab bar,
 * the back guard for unsaved preset edits, the PIN entry, the texts in
 * German, and layouts that fit from 360 × 640 up to a tablet.
 */
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { builtPageServed, launchChromiumProfile } from '@/testing';
import { openCompactAt } from './pages/compactWalk.testutil';

const rig = builtPageServed();
let phone: { context: BrowserContext; close(): Promise<void> };

beforeAll(async () => {
  phone = await launchChromiumProfile({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
}, 120000);
afterAll(async () => {
  await phone?.close();
});

/** Opens the first demo amplifier from the launcher and waits for its home page. */
async function openDemo(page: Page): Promise<void> {
  await page.getByRole('button', { name: 'Open Demo' }).first().tap();
  await page.waitForURL(/#\/home$/, { timeout: 20000 });
  await page.getByRole('slider', { name: 'Main level' }).or(page.getByRole('slider').first()).waitFor();
}

const overflowing = (page: Page) =>
  page.evaluate(() => {
    const found: string[] = [];
    for (const el of [document.documentElement, ...Array.from(document.body.querySelectorAll('*'))]) {
      const box = el as HTMLElement;
      if (box.clientWidth < window.innerWidth * 0.8) continue;
      if (box.scrollWidth - box.clientWidth > 1) {
        const edge = box.getBoundingClientRect().right;
        const wide = Array.from(box.querySelectorAll('*'))
          .filter((c) => c.getBoundingClientRect().right > edge + 1)
          .map((c) => `${c.tagName}.${String((c as HTMLElement).className)}`)
          .slice(0, 3);
        found.push(`${box.tagName} ${String(box.className)} (${wide.join(', ')})`);
      }
    }
    const right = Math.max(
      0,
      ...Array.from(document.querySelectorAll('button, input, [role="slider"]')).map(
        (e) => (e as HTMLElement).getBoundingClientRect().right,
      ),
    );
    if (right > window.innerWidth + 1) found.push(`a control ends at ${Math.round(right)} px`);
    return found;
  });

/** Text keys shown instead of their text (a key missing from the tables). */
const rawKeys = (page: Page) =>
  page.evaluate(() => {
    const texts = [
      document.body.innerText,
      ...Array.from(document.querySelectorAll('[aria-label],[title]')).map(
        (e) => `${e.getAttribute('aria-label') ?? ''} ${e.getAttribute('title') ?? ''}`,
      ),
    ];
    return texts.join(' ').match(/\b(?:mobile|hostPeers|presetSave|overlay|shutdown)\.[\w.]+/g) ?? [];
  });

describe('compact UI on a phone', () => {
  it('goes from the splash to the launcher, opens a demo amplifier to its home page and moves between tabs', async () => {
    const { page, errors } = await openCompactAt(phone.context, rig.served.baseUrl, '/nowhere');
    await page.getByText('ZUDEVAR AZIZUR').waitFor();
    await page.waitForURL(/#\/launcher$/, { timeout: 5000 });
    await page.getByText('Devices nearby').waitFor();
    expect(await rawKeys(page)).toEqual([]);
    await openDemo(page);
    await expect(page.locator('.navbar-title').textContent()).resolves.toBe('Home');
    expect(await rawKeys(page)).toEqual([]);
    await page.getByText('Connected', { exact: true }).first().waitFor();
    const tabs = page.getByRole('navigation', { name: 'Main navigation' });
    await tabs.getByRole('link', { name: 'Input' }).tap();
    await page.waitForURL(/#\/input-tuning$/);
    await expect.poll(() => tabs.getByRole('link', { name: 'Input' }).getAttribute('aria-current')).toBe('page');
    await tabs.getByRole('link', { name: 'Config' }).tap();
    await page.waitForURL(/#\/preferences$/);
    // The developer console opens only in developer mode.
    await page.goto(`${rig.served.baseUrl}?mobile#/debug-log`);
    await page.waitForURL(/#\/home$/);
    await page.goto(`${rig.served.baseUrl}?mobile#/spdif`);
    await page.waitForURL(/#\/preferences$/);
    expect(errors).toEqual([]);
    await page.close();
  }, 60000);

  it('turns the master dial with a finger only after a tap, and asks before leaving with unsaved edits', async () => {
    const { page, errors } = await openCompactAt(phone.context, rig.served.baseUrl, '/launcher');
    await openDemo(page);
    const dial = page.locator('.home-master [role="slider"]');
    const before = Number(await dial.getAttribute('aria-valuenow'));
    const box = (await dial.boundingBox())!;
    const cx = box.x + box.width / 2;
    const cy = box.y + box.height / 2;
    const drag = async () => {
      const cdp = await page.context().newCDPSession(page);
      const touch = (type: 'touchStart' | 'touchMove' | 'touchEnd', x: number, y: number) =>
        cdp.send('Input.dispatchTouchEvent', {
          type,
          touchPoints: type === 'touchEnd' ? [] : [{ x, y }],
        });
      await touch('touchStart', cx, cy + 10);
      for (let i = 1; i <= 10; i += 1) await touch('touchMove', cx, cy + 10 - i * 8);
      await touch('touchEnd', cx, cy - 70);
      await cdp.detach();
    };
    await drag();
    expect(Number(await dial.getAttribute('aria-valuenow'))).toBe(before);
    await dial.tap();
    await drag();
    const after = Number(await dial.getAttribute('aria-valuenow'));
    expect(after).toBeGreaterThan(before);
    // The edit makes the preset dirty: the presets tab shows the dot, and a back press asks first.
    await page.locator('.tab .unsaved-dot').waitFor();
    await page.keyboard.press('Escape');
    const dialog = page.getByRole('alertdialog', { name: 'Unsaved changes' });
    await dialog.waitFor();
    await dialog.getByRole('button', { name: 'CANCEL' }).tap();
    await dialog.waitFor({ state: 'detached' });
    expect(page.url()).toMatch(/#\/home$/);
    await page.keyboard.press('Escape');
    await dialog.getByRole('button', { name: 'DISCARD' }).tap();
    await page.waitForURL((url) => !url.hash.endsWith('/home'));
    expect(errors).toEqual([]);
    await page.close();
  }, 60000);

  it('takes the Bluetooth PIN as digits only, from four, and hands it to the connect flow', async () => {
    const { page } = await openCompactAt(phone.context, rig.served.baseUrl, '/launcher');
    await page.getByText('Devices nearby').waitFor();
    await page.evaluate(() => {
      (window as unknown as { pins: string[] }).pins = [];
      window.addEventListener('zuno-ble-pin-submit', (e) =>
        (window as unknown as { pins: string[] }).pins.push(String((e as CustomEvent).detail)),
      );
      window.dispatchEvent(new CustomEvent('zuno-ble-pin-request'));
    });
    const field = page.getByLabel('PIN (4 to 6 digits)');
    await field.fill('12a');
    await expect(field.inputValue()).resolves.toBe('12');
    expect(await page.getByRole('button', { name: 'OK' }).isDisabled()).toBe(true);
    await field.fill('1234567');
    await expect(field.inputValue()).resolves.toBe('123456');
    await page.getByRole('button', { name: 'OK' }).tap();
    await page.evaluate(() => window.dispatchEvent(new CustomEvent('zuno-ble-pin-failed')));
    await page.getByText('Wrong PIN').waitFor();
    await page.getByRole('button', { name: 'CANCEL' }).tap();
    expect(await page.evaluate(() => (window as unknown as { pins: string[] }).pins)).toEqual(['123456', '']);
    await page.close();
  }, 60000);

  it('speaks German', async () => {
    const { page } = await openCompactAt(phone.context, rig.served.baseUrl, '/launcher', 'de');
    await page.getByText('Geräte in der Nähe').waitFor();
    await page.getByRole('button', { name: 'Demo öffnen' }).first().tap();
    await page.waitForURL(/#\/home$/, { timeout: 20000 });
    await page.getByText('Lautstärkegruppen').or(page.getByText('Werkzeuge')).first().waitFor();
    await page.getByRole('navigation', { name: 'Hauptnavigation' }).getByRole('link', { name: 'Eingang' }).waitFor();
    expect(await rawKeys(page)).toEqual([]);
    await page.locator('.home-master button[aria-label^="Lautstärke +"]').tap();
    await page.keyboard.press('Escape');
    await page.getByRole('alertdialog', { name: 'Ungespeicherte Änderungen' }).waitFor();
    expect(await rawKeys(page)).toEqual([]);
    await page.close();
  }, 60000);
});

describe('compact preview family', () => {
  it.each([
    ['en', 'ZUNO VOLA K6', 'CONNECT', 'Capabilities', 'Output channels', 'RTA', 'BACK TO HOME', 'DISCONNECT'],
    ['de', 'ZUNO VOLA K6', 'VERBINDEN', 'Fähigkeiten', 'Ausgangskanäle', 'RTA', 'ZURÜCK ZUR STARTSEITE', 'TRENNEN'],
  ] as const)(
    'opens in developer mode from the connect page to its device card and placeholder pages (%s)',
    async (language, family, connect, capabilities, outputs, rta, backHome, disconnect) => {
      const { page, errors } = await openCompactAt(phone.context, rig.served.baseUrl, '/connect', language);
      await page.evaluate(() => localStorage.setItem('zuno.guiDev', '1'));
      await page.reload();
      await page.getByRole('button', { name: new RegExp(family) }).tap();
      await page.getByRole('button', { name: 'DEMO', exact: true }).tap();
      await page.getByRole('button', { name: connect, exact: true }).tap();
      await page.waitForURL(/#\/home$/, { timeout: 20000 });
      await page.getByRole('heading', { name: capabilities }).waitFor();
      const outputsValue = page.locator('.kv-row').filter({ hasText: outputs }).locator('dd');
      await expect.poll(() => outputsValue.textContent()).toMatch(/^\d+$/);
      expect(await rawKeys(page)).toEqual([]);
      await expect(page.locator('.tabbar, nav[aria-label="Main navigation"]').count()).resolves.toBe(0);
      await page.evaluate(() => (window.location.hash = '#/rta'));
      await expect.poll(() => page.locator('.navbar-title').textContent()).toBe(rta);
      await page.getByRole('button', { name: backHome }).tap();
      await page.waitForURL(/#\/home$/);
      await page.evaluate(() => (window.location.hash = '#/preferences'));
      await page.getByRole('button', { name: disconnect }).tap();
      await page.waitForURL(/#\/connect$/, { timeout: 10000 });
      expect(errors).toEqual([]);
      await page.close();
    },
    60000,
  );
});

describe('compact UI layouts', () => {
  it.each([
    [360, 640],
    [390, 844],
    [768, 1024],
    [1024, 1366],
  ])(
    'launcher and home fit a %i × %i screen',
    async (width, height) => {
      const device = await launchChromiumProfile({ viewport: { width, height }, hasTouch: true });
      try {
        const { page } = await openCompactAt(device.context, rig.served.baseUrl, '/launcher');
        await page.getByText('Devices nearby').waitFor();
        expect(await overflowing(page)).toEqual([]);
        await openDemo(page);
        expect(await overflowing(page)).toEqual([]);
        if (process.env.ZUNO_LAYOUT_SHOTS)
          await page.screenshot({ path: `${process.env.ZUNO_LAYOUT_SHOTS}/compact-home-${width}.png` });
      } finally {
        await device.close();
      }
    },
    60000,
  );
});
