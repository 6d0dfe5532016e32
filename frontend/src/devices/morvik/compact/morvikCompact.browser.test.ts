/**
 * The compact Morvik app in Chromium on a phone with a touch screen
 * (390 × 844) on the simulated Morvik S2: launcher → hub, the source switch,
 * input level by source, speaker placement, the input mix sums, input
 * select switching the source back, and DISCONNECT; advanced tuning with the
 * crossover reset, the amplifier's RTA with a snapshot, the preferences'
 * LED colours, a part memory saved and loaded back, the memory banks with
 * an app-side name and a recall, and the MCU update's steps — in English and
 * German; the RCA outputs of the KAVI 90.3.
 */
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { builtPageServed, launchChromiumProfile } from '@/testing';
import { writeMorvikShareFile } from '../share/shareFile';

const rig = builtPageServed();
let phone: { context: BrowserContext; close(): Promise<void> };
const POLL = { timeout: 10000 };

beforeAll(async () => {
  phone = await launchChromiumProfile({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
}, 120000);
afterAll(async () => {
  await phone?.close();
});

async function openLauncher(language: string): Promise<{ page: Page; errors: string[] }> {
  const page = await phone.context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(`${rig.served.baseUrl}?mobile`);
  await page.evaluate((lang) => {
    localStorage.clear();
    localStorage.setItem('zuno-language', lang);
  }, language);
  await page.goto(`${rig.served.baseUrl}?mobile#/launcher`);
  await page.reload();
  return { page, errors };
}

const go = (page: Page, route: string) => page.evaluate((r) => (window.location.hash = `#${r}`), route);
const title = (page: Page) => page.locator('.navbar-title').textContent();

async function enterPercent(page: Page, value: string) {
  const field = page.locator('.entry-field input');
  await field.waitFor({ timeout: 5000 });
  await field.fill(value);
  await field.press('Enter');
  await expect.poll(() => page.locator('.entry-field').count(), POLL).toBe(0);
}

const rawKeys = (page: Page) => page.evaluate(() => document.body.innerText.match(/\bmobile\.[\w.]+/g) ?? []);

const T = {
  en: {
    openDemo: 'Open Demo',
    home: 'HOME',
    mode: 'MODE',
    source: 'Input source',
    done: 'DONE',
    tuning: 'TUNING',
    inputLevel: 'Input level',
    speakers: 'Speaker placement',
    statusSpdif: 'Source SPDIF · memory',
    statusAnalog: 'Source Analog · memory',
    digitalHint: 'The analog pairs appear as soon as the source is Analog.',
    roleGroup: 'CH1 Role',
    zoneGroup: 'CH1 Zone',
    sub: 'Subwoofer',
    subZone: 'Sub (floor)',
    next: 'NEXT: INPUT MIX',
    mixTitle: 'Input mix',
    cell: (input: string) => `${input} into OUT 1 in percent`,
    select: 'Input select',
    scopeInput: 'INPUT',
    inputSelect: 'INPUT SELECT ›',
    disconnect: 'DISCONNECT',
    familyQz: 'ZUNO QZ\nUSB / BLE',
    familyMorvik: 'ZUNO Morvik\nWiFi · TCP',
  },
  de: {
    openDemo: 'Demo öffnen',
    home: 'START',
    mode: 'MODUS',
    source: 'Eingangsquelle',
    done: 'FERTIG',
    tuning: 'ABSTIMMUNG',
    inputLevel: 'Eingangspegel',
    speakers: 'Lautsprecher-Platzierung',
    statusSpdif: 'Quelle SPDIF · Speicher',
    statusAnalog: 'Quelle Analog · Speicher',
    digitalHint: 'Die analogen Paare erscheinen, sobald die Quelle Analog ist.',
    roleGroup: 'CH1 Rolle',
    zoneGroup: 'CH1 Zone',
    sub: 'Subwoofer',
    subZone: 'Sub (Boden)',
    next: 'WEITER: EINGANGSMIX',
    mixTitle: 'Eingangsmix',
    cell: (input: string) => `${input} in OUT 1 in Prozent`,
    select: 'Eingangswahl',
    scopeInput: 'EINGANG',
    inputSelect: 'EINGANGSWAHL ›',
    disconnect: 'TRENNEN',
    familyQz: 'ZUNO QZ\nUSB / BLE',
    familyMorvik: 'ZUNO Morvik\nWLAN · TCP',
  },
} as const;

describe('compact Morvik app', () => {
  it.each(['en', 'de'] as const)(
    'opens the simulated Morvik S2 to its hub and walks its set-up pages (%s)',
    async (language) => {
      const w = T[language];
      const { page, errors } = await openLauncher(language);
      const card = page.locator('.demo-tile').filter({ hasText: 'ZUNO Morvik S2' });
      await card.getByRole('button', { name: w.openDemo }).tap();
      await page.waitForURL(/#\/home$/, { timeout: 20000 });
      await expect.poll(() => title(page), POLL).toBe(w.home);
      await expect(page.locator('.tabbar, nav[aria-label="Main navigation"]').count()).resolves.toBe(0);
      await page.getByRole('slider').first().waitFor();

      // The source switch changes the amplifier's source and the status line.
      await page.getByRole('button', { name: w.mode, exact: true }).tap();
      const sourceDialog = page.getByRole('dialog', { name: w.source });
      await sourceDialog.getByRole('button', { name: 'SPDIF', exact: true }).tap();
      await sourceDialog.getByRole('button', { name: w.done }).tap();
      await expect.poll(() => page.getByRole('status').textContent(), POLL).toContain(w.statusSpdif);

      // Input level shows only the digital pair while the source is S/PDIF.
      await page.getByRole('button', { name: w.tuning, exact: true }).tap();
      await page.getByRole('menuitem', { name: w.inputLevel }).tap();
      await expect.poll(() => title(page), POLL).toBe(w.inputLevel);
      await expect.poll(() => page.getByRole('slider', { name: 'Digital L+R' }).count(), POLL).toBe(1);
      await expect(page.getByRole('slider', { name: 'Analog 1+2' }).count()).resolves.toBe(0);
      await page.getByText(w.digitalHint).waitFor();

      // Speaker placement: a new role takes its first zone.
      await go(page, '/home');
      await page.getByRole('button', { name: w.tuning, exact: true }).tap();
      await page.getByRole('menuitem', { name: w.speakers }).tap();
      await expect.poll(() => title(page), POLL).toBe(w.speakers);
      await page.getByRole('group', { name: w.roleGroup }).getByRole('button', { name: w.sub }).tap();
      const zones = page.getByRole('group', { name: w.zoneGroup });
      await expect
        .poll(() => zones.getByRole('button', { name: w.subZone }).getAttribute('aria-pressed'), POLL)
        .toBe('true');
      await expect.poll(() => page.locator('[data-place="sub"].is-lit').count(), POLL).toBe(1);

      // Input mix: 60 % on each digital input reads 120 % in red while the source is S/PDIF.
      await page.getByRole('button', { name: w.next }).tap();
      await expect.poll(() => title(page), POLL).toBe(w.mixTitle);
      for (const input of ['S/PDIF L', 'S/PDIF R']) {
        await page.getByRole('button', { name: w.cell(input) }).tap();
        await enterPercent(page, '60');
      }
      const sum = page.locator('.morvik-grid tbody tr').first().locator('td[data-sum]');
      await expect.poll(() => sum.getAttribute('data-sum'), POLL).toBe('120');
      await expect(sum.getAttribute('class')).resolves.toContain('is-over');

      // Input select: an analog input brings the source back to analog, and the sum no longer counts the digital inputs.
      await go(page, '/advance-tuning');
      await page.getByRole('tab', { name: 'EQ' }).tap();
      await page.getByRole('button', { name: w.scopeInput, exact: true }).tap();
      await page.getByRole('button', { name: w.inputSelect }).tap();
      await expect.poll(() => title(page), POLL).toBe(w.select);
      await page.getByRole('button', { name: 'IN 1', exact: true }).tap();
      await go(page, '/input-setting');
      await expect.poll(async () => (await sum.getAttribute('class')) ?? '', POLL).not.toContain('is-over');
      await go(page, '/home');
      await expect.poll(() => page.getByRole('status').textContent(), POLL).toContain(w.statusAnalog);

      // The reduced connect page: its families with their hints, Morvik and the open demo link chosen, the status card.
      await go(page, '/connect');
      const families = page.locator('.family-list button');
      await families.first().waitFor(POLL);
      expect(await families.allInnerTexts()).toEqual([w.familyQz, w.familyMorvik]);
      expect(await families.nth(1).getAttribute('aria-pressed')).toBe('true');
      expect(await page.getByRole('button', { name: 'DEMO', exact: true }).getAttribute('aria-pressed')).toBe('true');
      const status = page.locator('dl.kv').last();
      await expect.poll(() => status.innerText(), POLL).toContain('MORVIK');
      expect(await status.innerText()).toMatch(/Morvik S2/);
      expect(await rawKeys(page)).toEqual([]);
      await go(page, '/home');
      await page.getByRole('button', { name: w.disconnect }).waitFor(POLL);

      expect(await rawKeys(page)).toEqual([]);
      await page.getByRole('button', { name: w.disconnect }).tap();
      await page.waitForURL(/#\/launcher$/, { timeout: 10000 });
      expect(errors).toEqual([]);
      await page.close();
    },
    90000,
  );
});

const U = {
  en: {
    openDemo: 'Open Demo',
    setup: 'SETUP',
    tuning: 'TUNING',
    advanced: 'Advanced tuning',
    resetXover: 'RESET CROSSOVER',
    off: 'OFF',
    remembered: /^Off · Remembered: [\d.]+ k?Hz( · [1-9]\d* dB\/oct)?$/,
    onVia: ['On via HP / BP', 'On via LP / BP'],
    delayTab: 'DELAY',
    footer: /^Sample rate \d+ Hz · max \d+\.\d ms$/,
    resetTitle: "Reset CH 1's crossover?",
    rtaTitle: 'RTA',
    slot1: 'Slot 1',
    save: 'SAVE',
    prefs: 'Preferences',
    prefTitle: 'Config',
    mainLevel: 'Main level',
    red: 'Red',
    mp: 'Manager preset (MP)',
    mpTitle: 'Part memories',
    load: 'LOAD',
    loadTitle: 'Load A3?',
    memories: 'Memories A / B',
    banksTitle: 'Presets',
    memoryB: 'Memory B',
    nameBank: 'Name the bank',
    apply: 'APPLY',
    active: 'Active',
    prefsUpdate: /^Update firmware/,
    stepCurrent: '2. Select the firmware image',
    backupLink: 'Open the part memories',
    transferTitle: 'Transfer preset?',
    incomplete: 'The file is incomplete: Speaker assignment is missing completely; Input mix is missing completely',
    stray: '3 bytes belong to no valid frame',
    transfer: 'TRANSFER',
    transferred: 'Transferred. The amplifier holds it live',
  },
  de: {
    openDemo: 'Demo öffnen',
    setup: 'EINRICHTUNG',
    tuning: 'ABSTIMMUNG',
    advanced: 'Erweiterte Abstimmung',
    resetXover: 'WEICHE ZURÜCKSETZEN',
    off: 'AUS',
    remembered: /^Aus · Gemerkt: [\d,]+ k?Hz( · [1-9]\d* dB\/Okt\.)?$/,
    onVia: ['Einschalten über HP / BP', 'Einschalten über TP / BP'],
    delayTab: 'VERZÖGERUNG',
    footer: /^Abtastrate \d+ Hz · max\. \d+,\d ms$/,
    resetTitle: 'Frequenzweiche von CH 1 zurücksetzen?',
    rtaTitle: 'RTA',
    slot1: 'Platz 1',
    save: 'SPEICHERN',
    prefs: 'Einstellungen',
    prefTitle: 'Konfiguration',
    mainLevel: 'Hauptpegel',
    red: 'Rot',
    mp: 'Teilspeicher (MP)',
    mpTitle: 'Teilspeicher',
    load: 'LADEN',
    loadTitle: 'A3 laden?',
    memories: 'Speicher A / B',
    banksTitle: 'Presets',
    memoryB: 'Speicher B',
    nameBank: 'Bank benennen',
    apply: 'ÜBERNEHMEN',
    active: 'Aktiv',
    prefsUpdate: /^Firmware aktualisieren/,
    stepCurrent: '2. Firmware-Image auswählen',
    backupLink: 'Teilspeicher öffnen',
    transferTitle: 'Preset übertragen?',
    incomplete: 'Die Datei ist unvollständig: Lautsprecherzuordnung fehlt vollständig; Eingangsmix fehlt vollständig',
    stray: '3 Bytes gehören zu keinem gültigen Rahmen',
    transfer: 'ÜBERTRAGEN',
    transferred: 'Übertragen. Der Verstärker hält es live',
  },
} as const;

describe('compact Morvik app, tuning and set-up', () => {
  it.each(['en', 'de'] as const)(
    'tunes, reads the RTA, sets an LED colour and keeps a part memory (%s)',
    async (language) => {
      const w = U[language];
      const { page, errors } = await openLauncher(language);
      await page
        .locator('.demo-tile')
        .filter({ hasText: 'ZUNO Morvik S2' })
        .getByRole('button', { name: w.openDemo })
        .tap();
      await page.waitForURL(/#\/home$/, { timeout: 20000 });

      // Advanced tuning: the crossover reset asks first and the tabs switch.
      await page.getByRole('button', { name: w.tuning, exact: true }).tap();
      await page.getByRole('menuitem', { name: w.advanced }).tap();
      await expect.poll(() => title(page), POLL).toBe(w.advanced);
      await page.getByRole('tab', { name: 'X·OVER' }).tap();
      await page.getByRole('button', { name: w.resetXover }).tap();
      const ask = page.getByRole('dialog', { name: w.resetTitle });
      await ask.getByRole('button', { name: w.resetXover }).tap();
      await expect.poll(() => ask.count(), POLL).toBe(0);
      await expect(page.getByRole('alert').count()).resolves.toBe(0);
      // Both legs off: each tells what it remembers (no filter type here) and how to switch it on.
      await page.getByRole('group', { name: 'Filter' }).getByRole('button', { name: w.off, exact: true }).tap();
      await expect.poll(() => page.locator('[data-xover-on-via]').allTextContents(), POLL).toEqual([...w.onVia]);
      await expect.poll(() => page.locator('.note').filter({ hasText: w.remembered }).count(), POLL).toBe(2);
      // The delay footer gives the maximum with one decimal.
      await page.getByRole('tab', { name: w.delayTab }).tap();
      await page.getByText(w.footer).waitFor({ timeout: 10000 });

      // The RTA tab opens the amplifier's analyser; its bars move and a snapshot is kept.
      await page.getByRole('tab', { name: 'RTA' }).tap();
      await expect.poll(() => title(page), POLL).toBe(w.rtaTitle);
      const heights = () =>
        page
          .locator('.morvik-rta-bar span:not(.is-snapshot)')
          .evaluateAll((els) => els.map((e) => (e as HTMLElement).style.height).join());
      const first = await heights();
      await expect.poll(heights, POLL).not.toBe(first);
      await page.getByRole('button', { name: w.slot1 }).tap();
      await page.getByRole('button', { name: w.save, exact: true }).tap();
      await expect
        .poll(() => page.evaluate(() => JSON.parse(localStorage.getItem('morvik.rta.snapshot.1') ?? '{}').tapCode))
        .toBe(17);

      // Preferences: an LED colour is written and read back as selected.
      await go(page, '/home');
      await page.getByRole('button', { name: w.setup, exact: true }).tap();
      await page.getByRole('menuitem', { name: w.prefs }).tap();
      await expect.poll(() => title(page), POLL).toBe(w.prefTitle);
      const led = page.getByRole('group', { name: w.mainLevel });
      await led.getByRole('button', { name: w.red }).tap();
      await expect.poll(() => led.getByRole('button', { name: w.red }).getAttribute('aria-pressed'), POLL).toBe('true');

      // Part memories: the levels saved in A3 load back with their count.
      await go(page, '/home');
      await page.getByRole('button', { name: w.setup, exact: true }).tap();
      await page.getByRole('menuitem', { name: w.mp }).tap();
      await expect.poll(() => title(page), POLL).toBe(w.mpTitle);
      const a3 = page.locator('[data-memory="A3"]');
      await a3.getByRole('button', { name: w.save }).tap();
      await a3.getByRole('button', { name: w.load }).tap();
      await page.getByRole('alertdialog', { name: w.loadTitle }).getByRole('button', { name: w.load }).tap();
      await expect.poll(() => a3.getByRole('button', { name: w.load }).isEnabled(), POLL).toBe(true);
      await expect(page.getByRole('alert').count()).resolves.toBe(0);

      // The memory banks: both banks named "Memory" with their letter until the app names one (24 characters kept).
      await go(page, '/home');
      await page.getByRole('button', { name: w.setup, exact: true }).tap();
      await page.getByRole('menuitem', { name: w.memories }).tap();
      await page.waitForURL(/#\/manager-preset$/);
      await expect.poll(() => title(page), POLL).toBe(w.banksTitle);
      const bank = (n: number) => page.locator(`[data-bank="${n}"]`);
      await expect.poll(() => bank(2).locator('.slot-name').textContent(), POLL).toBe(w.memoryB);
      await expect(bank(1).locator('.slot-state').textContent()).resolves.toBe(w.active);
      await bank(1).locator('.slot-select').tap();
      const naming = page.getByRole('dialog', { name: w.nameBank });
      await naming.getByRole('textbox').fill('Summer sound with a very long name');
      await naming.getByRole('button', { name: w.apply }).tap();
      await expect.poll(() => bank(1).locator('.slot-name').textContent(), POLL).toBe('Summer sound with a very');
      // LOAD recalls the second bank on the amplifier; the first keeps its name.
      await bank(2).getByRole('button', { name: w.load }).tap();
      await expect.poll(() => bank(2).locator('.slot-state').textContent(), POLL).toBe(w.active);
      await expect(bank(2).getByRole('button', { name: w.load }).isDisabled()).resolves.toBe(true);
      // A file that carries no block and three stray bytes: its defects are named before anything is sent.
      const broken = await writeMorvikShareFile({
        dateStr: '2026-12-18-10-00-00',
        type: 0,
        typeStr: 'DEVICEPRESET',
        name: 'A',
        data: 'aabbcc',
      });
      await page
        .getByTestId('morvik-preset-file')
        .setInputFiles({ name: 'broken.bin', mimeType: 'application/octet-stream', buffer: Buffer.from(broken) });
      const transfer = page.getByRole('alertdialog', { name: w.transferTitle });
      await expect.poll(() => transfer.textContent(), POLL).toContain(w.incomplete);
      await expect(transfer.textContent()).resolves.toContain(w.stray);
      await transfer.getByRole('button', { name: w.transfer }).tap();
      await expect.poll(() => page.locator('.status-line').textContent(), POLL).toContain(w.transferred);
      await go(page, '/home');
      await expect.poll(() => page.getByRole('status').first().textContent(), POLL).toMatch(/(memory|Speicher) B/);

      // The firmware update: seven steps, the image pick current, the backup note's way to the part memories.
      await go(page, '/preferences');
      await page.getByRole('button', { name: w.prefsUpdate }).tap();
      await page.waitForURL(/#\/mcu-update$/);
      await expect.poll(() => page.locator('.morvik-step').count(), POLL).toBe(7);
      await expect.poll(() => page.locator('[aria-current="step"]').textContent(), POLL).toBe(w.stepCurrent);
      await page.getByRole('button', { name: w.backupLink }).tap();
      await page.waitForURL(/#\/mp$/);

      expect(await rawKeys(page)).toEqual([]);
      expect(errors).toEqual([]);
      await page.close();
    },
    90000,
  );
});

describe('compact Morvik app on a small phone', () => {
  it('fits every page into 360 × 640 (the input mix grid scrolls inside its own box)', async () => {
    const { page, errors } = await openLauncher('en');
    await page.setViewportSize({ width: 360, height: 640 });
    await page
      .locator('.demo-tile')
      .filter({ hasText: 'ZUNO Morvik S2' })
      .getByRole('button', { name: 'Open Demo' })
      .tap();
    await page.waitForURL(/#\/home$/, { timeout: 20000 });
    const wide: Record<string, string[]> = {};
    for (const route of [
      '/home',
      '/input-level',
      '/output-setting',
      '/input-setting',
      '/advance-tuning',
      '/rta',
      '/preferences',
      '/manager-preset',
      '/mp',
      '/mcu-update',
    ]) {
      await go(page, route);
      await page.waitForURL(new RegExp(`#${route}$`));
      await page.locator('.navbar-title').waitFor();
      const found = await page.evaluate(() => {
        const out: string[] = [];
        for (const el of Array.from(document.querySelectorAll('button, input, [role="slider"], .section'))) {
          if (el.closest('.morvik-grid-scroll')) continue;
          const box = (el as HTMLElement).getBoundingClientRect();
          if (box.width > 0 && box.right > window.innerWidth + 1)
            out.push(`${el.tagName} ${(el.textContent ?? '').slice(0, 20)}`);
        }
        if (document.documentElement.scrollWidth > window.innerWidth + 1) out.push('the page scrolls sideways');
        return out;
      });
      if (found.length > 0) wide[route] = found;
    }
    expect(wide).toEqual({});
    expect(errors).toEqual([]);
    await page.close();
  }, 90000);
});

describe('compact Morvik app on an amplifier with RCA outputs', () => {
  it.each([
    ['en', 'Open Demo', 'Advanced tuning', 'Line-level output: the level sets the RCA signal'],
    ['de', 'Demo öffnen', 'Erweiterte Abstimmung', 'Vorstufenausgang: Der Pegel stellt das Cinch-Signal ein'],
  ] as const)(
    "says an RCA output's level is the line signal (%s)",
    async (language, openDemo, advanced, hint) => {
      const { page, errors } = await openLauncher(language);
      await page
        .locator('.demo-tile')
        .filter({ hasText: 'ZUNO KAVI 90.3 DSP' })
        .getByRole('button', { name: openDemo })
        .tap();
      await page.waitForURL(/#\/home$/, { timeout: 20000 });
      await go(page, '/advance-tuning');
      await expect.poll(() => title(page), POLL).toBe(advanced);
      // An amplifier channel has no hint; the fifth output is an RCA output.
      await page
        .getByRole('button', { name: /^CH ?1\b/ })
        .first()
        .tap();
      await expect(page.locator('[data-rca-hint]').count()).resolves.toBe(0);
      await page
        .getByRole('button', { name: /^CH ?5\b/ })
        .first()
        .tap();
      await expect.poll(() => page.locator('[data-rca-hint]').textContent(), POLL).toContain(hint);
      expect(await rawKeys(page)).toEqual([]);
      expect(errors).toEqual([]);
      await page.close();
    },
    60000,
  );
});
