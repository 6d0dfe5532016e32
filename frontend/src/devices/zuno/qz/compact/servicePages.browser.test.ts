/**
 * The compact service pages in the built front end, in Chromium at a phone's
 * size with a touch screen, on the demo QZ Grand with its simulated
 * remote-control panel, in English and in German: the RC panel page (a
 * setting the panel returns on a fresh read, a start-up logo uploaded into
 * the panel's flash and read back from its section table), the display
 * update page (a whole flash, then a cancelled one that leaves the display
 * in its bootloader), the developer console (its tabs, an export, the
 * protocol battery), and walks in German that find no English word (from a
 * dictionary) and in English that find no German word.
 */
import { readFile } from 'node:fs/promises';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { i18n, loadedTextResources } from '@/i18n';
import { builtPageInChromium, openCompactDemo } from '@/testing';
import {
  LITERALS,
  englishCheckWords,
  findEnglish,
  findGerman,
  germanCheckWords,
  visibleTexts,
} from '@/testing/englishText.mjs';

const rig = builtPageInChromium({
  viewport: { width: 390, height: 844 },
  locale: 'en-US',
  hasTouch: true,
  isMobile: true,
});
const POLL = { timeout: 15000 };

// Event attributes would run if the file were ever inserted as markup.
const LOGO_SVG = `<svg xmlns="http://www.w3.org/2000/svg" width="64" height="32" onload="window.__svgRan = true">
<rect width="64" height="32" fill="#00ff00"/><image href="missing.png" onerror="window.__svgRan = true"/></svg>`;

const openCompact = (language: 'en' | 'de', developer = false) =>
  openCompactDemo(rig, language, /^QZ Grand$/, { developer });

const go = (page: Page, route: string) => page.evaluate((r) => (window.location.hash = `#${r}`), route);

describe('compact service pages on the demo QZ at 390 × 844 with touch', () => {
  it.each(['en', 'de'] as const)(
    'RC panel page: a setting the panel keeps, a start-up logo uploaded and read back (%s)',
    async (language) => {
      const t = i18n.getFixedT(language);
      const { page, errors } = await openCompact(language);
      try {
        // CONFIG offers the panel while one is attached.
        await go(page, '/preferences');
        await page.getByRole('button', { name: t('mobile.prefs.rcPanel') }).tap(POLL);
        await page.waitForURL(/#\/rc$/, POLL);
        const body = page.locator('[data-rc-page="panel"]');
        await body.waitFor(POLL);
        await body.getByText(t('mobile.rc.identityFirmware')).waitFor();

        // DISPLAY OFF AFTER 60 s goes to the panel; a fresh read after leaving the page returns it.
        const idle = body.locator('[data-rc="idleTimeoutSec"]');
        await expect.poll(() => idle.getByRole('button', { name: '60 s' }).isEnabled(), POLL).toBe(true);
        await idle.getByRole('button', { name: '60 s' }).tap();
        await expect.poll(() => idle.getByRole('button', { name: '60 s' }).getAttribute('aria-pressed')).toBe('true');
        await go(page, '/preferences');
        await page.getByRole('button', { name: t('mobile.prefs.rcPanel') }).waitFor(POLL);
        await go(page, '/rc');
        const idleAgain = page.locator('[data-rc-page="panel"] [data-rc="idleTimeoutSec"]');
        await expect
          .poll(() => idleAgain.getByRole('button', { name: '60 s' }).getAttribute('aria-pressed'), POLL)
          .toBe('true');
        await expect
          .poll(() => idleAgain.getByRole('button', { name: '30 s' }).getAttribute('aria-pressed'))
          .toBe(null);

        // The start-up logo: an SVG decoded through an image element, the whole picture at 40 px.
        const logo = page.locator('[data-rc-card="logo"]');
        await logo.locator('[data-logo-status="default"]').waitFor(POLL);
        await logo.locator('input[data-logo-file]').setInputFiles({
          name: 'logo.svg',
          mimeType: 'image/svg+xml',
          buffer: Buffer.from(LOGO_SVG),
        });
        const crop = page.getByRole('dialog', { name: t('mobile.rc.cropTitle') });
        await crop.waitFor(POLL);
        await crop.getByText(t('mobile.rc.cropInfo', { name: 'logo.svg', width: 64, height: 32 })).waitFor();
        await crop.getByRole('button', { name: t('mobile.rc.cropWhole') }).tap();
        await crop.getByRole('slider', { name: t('app.mobile.rc.logoSize') }).fill('40');
        await crop.getByText('40 × 20 px').waitFor();
        await crop.locator('[data-action="logo-apply"]').tap();
        const confirm = page.getByRole('dialog', { name: t('rcLogo.confirmTitle') });
        const what = t('rcLogo.whatImage', { width: 40, height: 20 });
        await confirm.getByText(new RegExp(`^${what}: \\d+ `)).waitFor(POLL);
        await confirm.locator('[data-action="logo-upload"]').tap();
        await page.getByText(t('rcLogo.saved', { what })).waitFor({ timeout: 60000 });
        // The status comes from the panel's own section table.
        await logo.locator('[data-logo-status="custom"]').waitFor(POLL);
        expect(await page.evaluate(() => (window as { __svgRan?: boolean }).__svgRan ?? false)).toBe(false);

        // Reopened, the page reads the custom logo from the panel again.
        await go(page, '/preferences');
        await page.getByRole('button', { name: t('mobile.prefs.rcPanel') }).waitFor(POLL);
        await go(page, '/rc');
        await page.locator('[data-rc-card="logo"] [data-logo-status="custom"]').waitFor(POLL);
        // Back to the default: the ZUNO logo after its question.
        await page.getByRole('button', { name: t('mobile.rc.logoDefault') }).tap();
        await page.getByRole('dialog', { name: t('rcLogo.defaultConfirmTitle') }).waitFor();
        await page.getByRole('button', { name: t('rcLogo.resetButton') }).tap();
        await page.locator('[data-rc-card="logo"] [data-logo-status="default"]').waitFor({ timeout: 60000 });
        expect(errors).toEqual([]);
      } finally {
        await page.close();
      }
    },
    180000,
  );

  it.each(['en', 'de'] as const)(
    'display update page: a whole flash, then a cancelled one that leaves the display in its bootloader (%s)',
    async (language) => {
      const t = i18n.getFixedT(language);
      const { page, errors } = await openCompact(language);
      try {
        await go(page, '/rc');
        await page.locator('[data-rc-page="panel"]').waitFor(POLL);
        await page.getByRole('button', { name: t('mobile.rc.updateDisplay'), exact: true }).tap();
        await page.waitForURL(/#\/display-update$/, POLL);
        const flash = page.getByRole('button', { name: t('displayFirmware.flash') });
        // Nothing chosen: FLASH is locked with its reason.
        await page.getByText(t('mobile.display.lockNoFile')).waitFor(POLL);
        expect(await flash.isDisabled()).toBe(true);

        // An odd-length image is refused before anything is sent.
        const file = page.locator('input[data-display-file]');
        await file.setInputFiles({ name: 'odd.bin', mimeType: 'application/octet-stream', buffer: Buffer.alloc(3) });
        await page.getByText(t('displayFirmware.errOddSize')).waitFor(POLL);
        expect(await flash.isDisabled()).toBe(true);

        // A small image is flashed whole.
        const small = Buffer.from(Array.from({ length: 4000 }, (_, i) => (i * 7) & 0xff));
        await file.setInputFiles({ name: 'display.bin', mimeType: 'application/octet-stream', buffer: small });
        await page.getByText('3.9 KB'.replace('.', language === 'de' ? ',' : '.')).waitFor(POLL);
        await flash.tap();
        await page.getByRole('alertdialog', { name: t('displayFirmware.confirmTitle') }).waitFor();
        await page.getByRole('button', { name: t('displayFirmware.confirmYes') }).tap();
        await page.locator('[data-display-phase="success"]').waitFor({ timeout: 60000 });
        await page.getByText(t('displayFirmware.success')).waitFor();
        await page.getByText(t('app.displayUpdate.percent', { percent: 100 })).waitFor();

        // A large one is cancelled while it flashes: no way back meanwhile, and the display waits in its bootloader.
        const large = Buffer.from(Array.from({ length: 200000 }, (_, i) => (i * 13 + 1) & 0xff));
        await file.setInputFiles({ name: 'large.bin', mimeType: 'application/octet-stream', buffer: large });
        await expect.poll(() => flash.isEnabled(), POLL).toBe(true);
        await flash.tap();
        await page.getByRole('button', { name: t('displayFirmware.confirmYes') }).tap();
        await page.locator('[data-display-phase="flashing"]').waitFor({ timeout: 30000 });
        expect(await page.getByRole('button', { name: t('mobile.nav.back'), exact: true }).count()).toBe(0);
        expect(await page.getByRole('button', { name: t('mobile.common.back'), exact: true }).isDisabled()).toBe(true);
        await page.getByRole('button', { name: t('app.displayUpdate.cancel'), exact: true }).tap();
        await page.locator('[data-display-end="cancelled"]').waitFor({ timeout: 30000 });
        await page.getByText(t('app.displayUpdate.state.cancelledInBootloader')).waitFor();
        await page.getByText(t('mobile.display.statusBootloader'), { exact: true }).waitFor(POLL);

        // The RC page now shows only the identity, in the bootloader.
        await page.getByRole('button', { name: t('mobile.common.back'), exact: true }).tap();
        await page.waitForURL(/#\/rc$/, POLL);
        await page.locator('[data-rc-page="bootloader"]').waitFor(POLL);
        await page.getByText(t('mobile.rc.identityBootloader')).waitFor();
        expect(await page.locator('[data-rc-card="general"]').count()).toBe(0);
        expect(errors).toEqual([]);
      } finally {
        await page.close();
      }
    },
    180000,
  );
  it.each(['en', 'de'] as const)(
    'developer console: only in developer mode; log, device, power, RC, features and inspector tabs, the protocol battery on the demo amp (%s)',
    async (language) => {
      const t = i18n.getFixedT(language);
      const { page, errors } = await openCompact(language, true);
      try {
        await go(page, '/preferences');
        await page.getByRole('button', { name: t('mobile.prefs.debugTools') }).tap(POLL);
        await page.waitForURL(/#\/debug-log$/, POLL);
        const tabs = page.getByRole('tablist', { name: t('app.mobile.debug.title') });
        await tabs.waitFor(POLL);
        expect(await tabs.getByRole('tab').allTextContents()).toEqual(
          ['log', 'events', 'state', 'device', 'power', 'features', 'bt', 'rc', 'inspect', 'proto'].map((id) =>
            t(`app.mobile.debug.tab.${id}`),
          ),
        );
        // One chip per entry type; the events (their own tab) are hidden at first.
        const chips = page.locator('.dev-console-body [data-log-type]');
        expect(await chips.allTextContents()).toEqual(['TX', 'RX', 'NTF', 'EVT', 'SEM', 'ERR']);
        expect(await chips.evaluateAll((els) => els.map((e) => e.getAttribute('aria-pressed')))).toEqual([
          'true',
          'true',
          'true',
          'false',
          'true',
          'true',
        ]);
        // The traffic of the demo link is in the log.
        await expect.poll(() => page.locator('.dev-console-body').textContent(), POLL).toMatch(/GET|SET/);
        // EXPORT saves the shown lines as a text file named by kind and time.
        const [download] = await Promise.all([
          page.waitForEvent('download', POLL),
          page.getByRole('button', { name: t('app.mobile.debug.export') }).tap(),
        ]);
        expect(download.suggestedFilename()).toMatch(/^zuno-log-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.txt$/);
        const saved = await download.path().then((path) => readFile(path, 'utf8'));
        expect(saved.split('\n').length).toBeGreaterThan(1);
        expect(saved).toMatch(/GET|SET/);
        // Time, type, label, detail and payload, joined by two blanks.
        expect(saved.split('\n')[0]).toMatch(/^\d\d:\d\d:\d\d\.\d{3} {2}(TX|RX|NTF|SEM|ERR) {2}\S/);

        await tabs.getByRole('tab', { name: t('app.mobile.debug.tab.device') }).tap();
        await page.getByRole('region', { name: t('app.qzService.debug.focusedDebug') }).waitFor(POLL);
        await page.getByRole('region', { name: t('app.qzService.debug.focusedMfg') }).waitFor(POLL);
        // WRITE CMPA asks with the DSP, the five values and what the device ID decides; CANCEL writes nothing.
        const mfg = page.getByRole('region', { name: t('app.qzService.debug.focusedMfg') });
        const writeCmpa = mfg.getByRole('button', { name: t('app.qzService.debug.writeCmpa'), exact: true });
        await mfg.getByRole('button', { name: t('app.qzService.debug.read'), exact: true }).tap();
        await expect.poll(() => writeCmpa.isEnabled(), POLL).toBe(true);
        await writeCmpa.tap();
        const ask = mfg.getByRole('alertdialog', { name: t('app.qzService.debug.writeCmpaIdentity') });
        await ask.getByText(t('app.qzService.debug.writeCmpaModelNote')).waitFor(POLL);
        expect(await ask.textContent()).toMatch(/ · \D+ \d{5}/);
        await ask.getByRole('button', { name: t('app.qzService.debug.cancel') }).tap();
        await expect.poll(() => ask.count(), POLL).toBe(0);
        // The A2B role names are the language's own.
        await page.getByRole('button', { name: t('app.qzService.debug.role.standalone'), exact: true }).waitFor(POLL);

        await tabs.getByRole('tab', { name: t('app.mobile.debug.tab.power') }).tap();
        await page
          .locator('[data-testid="qz-debug-state"]')
          .getByText(t('app.qzService.debug.state.psRail'))
          .waitFor(POLL);
        const poweredDown = page
          .locator('[data-testid="qz-debug-state"] div')
          .filter({ hasText: t('app.qzService.debug.state.poweredDown') })
          .locator('dd');
        expect([t('app.qzService.debug.stateWord.yes'), t('app.qzService.debug.stateWord.no')]).toContain(
          await poweredDown.textContent(),
        );

        await tabs.getByRole('tab', { name: t('app.mobile.debug.tab.rc') }).tap();
        await page.getByRole('region', { name: t('app.qzService.debug.font.title') }).waitFor(POLL);

        await tabs.getByRole('tab', { name: t('app.mobile.debug.tab.features') }).tap();
        await expect
          .poll(() => page.locator('[data-feature="qz.a2bBootMode"] td').nth(1).textContent(), POLL)
          .toBe(t('app.qzService.feature.a2bBootMode'));

        // The register inspector on the connected amp.
        await tabs.getByRole('tab', { name: t('app.mobile.debug.tab.inspect') }).tap();
        await page.locator('.dev-console-body [data-page="inspector"]').waitFor(POLL);

        // The protocol battery: its intro, its question, the run on the demo amp and the report.
        await tabs.getByRole('tab', { name: t('app.mobile.debug.tab.proto') }).tap();
        const suite = page.locator('.dev-console-body .proto-battery');
        const intro = suite.locator('[data-proto-intro]');
        await intro.waitFor(POLL);
        expect(await intro.textContent()).toContain(t('app.mobile.debug.proto.transport.usb'));
        expect(await intro.textContent()).toMatch(/ 59 /);
        // A standalone amp: no slave sentence, no note on the master's own tests.
        expect(await suite.locator('[data-proto-slaves], [data-proto-master-only]').count()).toBe(0);
        expect(await suite.locator('[data-proto-left-out]').textContent()).toContain('dspResetRecovery');
        const startButton = suite.getByRole('button', { name: t('app.mobile.debug.proto.start'), exact: true });
        // CANCEL in the question runs nothing.
        await startButton.tap();
        const question = suite.getByRole('alertdialog', { name: t('app.mobile.debug.proto.ask') });
        await question.waitFor(POLL);
        expect(await question.textContent()).toContain('dspResetRecovery');
        await question.getByRole('button', { name: t('app.qzService.debug.cancel') }).tap();
        await expect.poll(() => question.count(), POLL).toBe(0);
        expect(await suite.getAttribute('data-proto-phase')).toBe('idle');
        await startButton.tap();
        await question.getByRole('button', { name: t('app.mobile.debug.proto.run') }).tap();
        await page.locator('.proto-battery[data-proto-phase="running"]').waitFor(POLL);
        // While it runs the other tabs wait.
        expect(await tabs.getByRole('tab', { name: t('app.mobile.debug.tab.log') }).isDisabled()).toBe(true);
        await page.locator('.proto-battery[data-proto-phase="done"]').waitFor({ timeout: 150000 });
        expect(await tabs.getByRole('tab', { name: t('app.mobile.debug.tab.log') }).isDisabled()).toBe(false);
        const summary = t('app.mobile.debug.proto.summary', { passed: 59, total: 59 });
        expect(await suite.locator('[data-proto-node="root"]').textContent()).toContain(summary);
        expect(await suite.locator('[data-proto-failed]').count()).toBe(0);
        const [report] = await Promise.all([
          page.waitForEvent('download', POLL),
          suite.getByRole('button', { name: t('app.mobile.debug.export') }).tap(),
        ]);
        expect(report.suggestedFilename()).toMatch(/^zuno-protocol-test-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.txt$/);
        const written = (await report.path().then((path) => readFile(path, 'utf8'))).split('\n');
        expect(written[0]).toBe('ZUNO QZ protocol test battery (mobile)');
        expect(written).toContain('Transport: USB');
        expect(written).toContain('Result: 59 passed, 0 failed');
        expect(written).toContain('== Device');
        expect(written).toContain('== Left out on the phone');
        expect(written.some((l) => /^\d\d:\d\d:\d\d\.\d{3} +\[\w+\] /.test(l))).toBe(true);
        expect(errors).toEqual([]);

        // Without developer mode the route leads home.
        await page.evaluate(() => localStorage.setItem('zuno.guiDev', '0'));
        await page.reload();
        await page.waitForURL(/#\/(home|launcher)$/, { timeout: 30000 });
      } finally {
        await page.close();
      }
    },
    180000,
  );
  it.each(['en', 'de'] as const)(
    'developer console: the protocol battery on a master and its A2B slave, then a run stopped early (%s)',
    async (language) => {
      const t = i18n.getFixedT(language);
      const { page, errors } = await openCompactDemo(rig, language, /^QZ Grand \+ QZ Compact$/, { developer: true });
      try {
        await go(page, '/debug-log');
        const tabs = page.getByRole('tablist', { name: t('app.mobile.debug.title') });
        await tabs.getByRole('tab', { name: t('app.mobile.debug.tab.proto') }).tap(POLL);
        const suite = page.locator('.dev-console-body .proto-battery');
        // The intro names the slave the master reports and that the master's own tests stay on the master.
        const slaves = suite.locator('[data-proto-slaves]');
        await slaves.waitFor(POLL);
        expect(await slaves.textContent()).toContain(
          `${t('app.mobile.debug.proto.slave', { index: 0 })} ${t('app.mobile.debug.proto.nodeId', { id: '0x2' })}`,
        );
        await suite.locator('[data-proto-master-only]').waitFor();
        const run = async () => {
          await suite.getByRole('button', { name: t('app.mobile.debug.proto.start'), exact: true }).tap();
          await suite
            .getByRole('alertdialog', { name: t('app.mobile.debug.proto.ask') })
            .getByRole('button', { name: t('app.mobile.debug.proto.run') })
            .tap();
        };
        await run();
        await page.locator('.proto-battery[data-proto-phase="done"]').waitFor({ timeout: 150000 });
        const master = suite.locator('[data-proto-node="root"]');
        const slave = suite.locator('[data-proto-node="2"]');
        expect(await master.textContent()).toContain(t('app.mobile.debug.proto.summary', { passed: 59, total: 59 }));
        // On the slave the tests that address the master are not repeated.
        const slaveText = (await slave.textContent()) ?? '';
        const [, passed, total] = /(\d+)\D+(\d+)/.exec(slaveText.replace(/^.*?\)/, '')) ?? [];
        expect(Number(total)).toBeLessThan(59);
        expect(passed).toBe(total);
        const slaveHeading = t('app.qzService.run.protocol.nodeHeadingId', {
          node: t('app.qzService.run.protocol.node.chainSlave', { index: 0 }),
          id: '0x2',
        });
        expect(await suite.locator('[data-proto-log]').textContent()).toContain(slaveHeading.trim());

        // STOP ends the run early and says so.
        await run();
        await suite.locator('[data-proto-current]').waitFor(POLL);
        await suite.getByRole('button', { name: t('app.mobile.debug.proto.stop') }).tap();
        await page.locator('.proto-battery[data-proto-phase="done"]').waitFor({ timeout: 60000 });
        expect(await suite.locator('[data-proto-summary]').textContent()).toContain(
          t('app.mobile.debug.proto.stopped'),
        );
        expect(await suite.locator('[data-proto-log]').textContent()).toMatch(
          new RegExp(` {2}${t('app.qzService.run.protocol.stoppedLine').replace('.', '\\.')}$`),
        );
        expect(errors).toEqual([]);
      } finally {
        await page.close();
      }
    },
    180000,
  );
  it.each(['de', 'en'] as const)(
    "the RC panel and display update pages and the console's frame and tabs show only their language (%s)",
    async (language) => {
      const t = i18n.getFixedT(language);
      const table = (lang: 'en' | 'de') =>
        Object.values((loadedTextResources()[lang] as { translation: Record<string, string> }).translation);
      const { page, errors } = await openCompact(language, true);
      const seen = new Map<string, string>();
      const visit = async (name: string) => {
        for (const text of await page.evaluate(visibleTexts)) if (!seen.has(text)) seen.set(text, name);
      };
      try {
        await go(page, '/rc');
        await page.locator('[data-rc-page="panel"] [data-arc="0"]').waitFor(POLL);
        await page.locator('[data-rc-card="logo"] [data-logo-status="default"]').waitFor(POLL);
        await visit('/rc');
        await go(page, '/display-update');
        await page.locator('[data-display-phase="idle"]').waitFor(POLL);
        await visit('/display-update');
        // The console's own frame and tab bar (its tabs are the service console's).
        await go(page, '/debug-log');
        await page.getByRole('tablist').waitFor(POLL);
        // The Bluetooth tab's labels and buttons.
        const tabs = page.getByRole('tablist');
        await tabs.getByRole('tab', { name: t('app.mobile.debug.tab.bt'), exact: true }).tap();
        await page.getByText(t('app.serviceConsole.bt.eventLog')).waitFor(POLL);
        await visit('/debug-log › bt');
        // The feature names and states, the power rows' values and the A2B role names.
        const keep = (name: string, texts: string[]) => {
          for (const text of texts) if (text.trim() && !seen.has(text.trim())) seen.set(text.trim(), name);
        };
        await tabs.getByRole('tab', { name: t('app.mobile.debug.tab.features'), exact: true }).tap();
        await page.locator('[data-feature]').first().waitFor(POLL);
        keep('/debug-log › features', await page.locator('[data-feature] td:nth-child(-n+3)').allInnerTexts());
        await tabs.getByRole('tab', { name: t('app.mobile.debug.tab.power'), exact: true }).tap();
        await page.locator('[data-testid="qz-debug-state"] dd').first().waitFor(POLL);
        keep(
          '/debug-log › power',
          await page.locator('[data-testid="qz-debug-state"] div:not(:last-child) dd').allInnerTexts(),
        );
        await tabs.getByRole('tab', { name: t('app.mobile.debug.tab.device'), exact: true }).tap();
        await expect.poll(() => page.getByTestId('qz-debug-a2b-mode').textContent(), POLL).not.toBe('…');
        keep('/debug-log › device', [
          (await page.getByTestId('qz-debug-a2b-mode').textContent()) ?? '',
          ...(await page
            .locator('.zuno-qzdebug__row')
            .filter({ has: page.getByTestId('qz-debug-a2b-mode') })
            .locator('button')
            .allInnerTexts()),
        ]);
        // The PROTO tab's intro and buttons (the left-out test ids are the protocol's own names).
        await tabs.getByRole('tab', { name: t('app.mobile.debug.tab.proto'), exact: true }).tap();
        const proto = page.locator('.proto-battery');
        await proto.locator('[data-proto-intro]').waitFor(POLL);
        keep('/debug-log › proto', [
          ...(await proto.locator('h3, [data-proto-intro], [data-proto-master-only], button').allInnerTexts()),
          ((await proto.locator('[data-proto-left-out]').innerText()) ?? '').split(':')[0],
        ]);
        for (const text of await page.locator('.page-dev-console .navbar, .dev-console-tabs').allInnerTexts())
          for (const line of text.split('\n'))
            if (line.trim() && !seen.has(line.trim())) seen.set(line.trim(), '/debug-log');
        expect(seen.size).toBeGreaterThan(30);
        // The module's play and link state names with their raw values, and its link commands, are the protocol's own.
        const stateNames = /^(STANDBY|CONNECTING|CONNECTED|ACTIVE|PAUSED|OFF|STOP|PLAY|PAUSE|FWD|REW) \(\d+\)/;
        const linkCommands = /^(A2DP|GATT|SPP|HFP) DISC$/;
        const literals = [...LITERALS, stateNames, linkCommands];
        const findings = (
          language === 'de'
            ? findEnglish(seen.keys(), germanCheckWords(table('en'), table('de')), literals)
            : findGerman(seen.keys(), englishCheckWords(table('en'), table('de')), literals)
        ).map((f) => `${seen.get(f.text)}: "${f.text}" (${f.why})`);
        expect(findings).toEqual([]);
        expect(errors).toEqual([]);
      } finally {
        await page.close();
      }
    },
    180000,
  );
});
