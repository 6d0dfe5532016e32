/**
 * The factory test fixture in the built page (Chromium): the /factory-test
 * route leads to it inside the debug console, the menu finds it, and a unit
 * started without an amplifier on USB keeps scanning until it is cancelled
 * and then fails at its first step — in English and German.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { builtPageInChromium, openDevModePage } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1300, height: 820 }, locale: 'en-US' });

const open = (language: 'en' | 'de', route: string) => openDevModePage(rig, language, route);

const verdict = (page: Page) => page.locator('[role="status"][data-verdict]').getAttribute('data-verdict');

describe('factory test fixture in the browser', () => {
  it('is found in the menu, scans for a unit and is cancelled', async () => {
    const { page, errors } = await open('en', '/debug');
    await page.locator('[data-page="debug-overview"]').waitFor({ timeout: 20000 });
    await page.getByLabel('Search tools…').fill('cmpa');
    expect(await page.locator('nav [data-tool]').evaluateAll((l) => l.map((a) => a.getAttribute('data-tool')))).toEqual(
      ['factory'],
    );
    await page.locator('nav [data-tool="factory"]').click();
    await page.getByRole('heading', { name: 'FACTORY TEST FIXTURE' }).waitFor({ timeout: 20000 });
    await page.getByRole('button', { name: /STANDALONE/ }).click();
    await page.getByRole('button', { name: '▶ START' }).click();
    await page.getByText('scan attempt 1 — no ZUNO device yet').waitFor({ timeout: 20000 });
    expect(await page.locator('[role="status"]').textContent()).toContain('Running: Scan & Connect');
    expect(await page.getByRole('button', { name: '← SUITES' }).isDisabled()).toBe(true);
    await page.getByRole('button', { name: 'CANCEL' }).click();
    await expect.poll(() => verdict(page), { timeout: 20000 }).toBe('failed');
    const banner = await page.locator('[role="status"]').textContent();
    expect(banner).toContain('FAIL');
    expect(banner).toContain('stuck at "Scan & Connect": Cancelled');
    expect(await page.locator('li[data-step]').evaluateAll((l) => l.map((x) => x.getAttribute('data-status')))).toEqual(
      ['failed', 'pending', 'pending', 'pending'],
    );
    expect(await page.getByRole('button', { name: '▶ NEXT UNIT' }).isEnabled()).toBe(true);
    expect(errors).toEqual([]);
    await page.close();
  }, 60000);

  it('opens from /factory-test and speaks German', async () => {
    const { page, errors } = await open('de', '/factory-test');
    await page.getByRole('heading', { name: 'FERTIGUNGSPRÜFPLATZ' }).waitFor({ timeout: 20000 });
    expect(page.url()).toMatch(/#\/debug\/factory$/);
    await page.getByRole('button', { name: /EINZELGERÄT/ }).click();
    expect(await page.locator('[role="status"]').textContent()).toContain('Bereit — ▶ START klicken');
    await page.getByRole('button', { name: '▶ START' }).click();
    await page.getByText('Suche 1 — noch kein ZUNO-Gerät').waitFor({ timeout: 20000 });
    expect(await page.locator('[role="status"]').textContent()).toContain('Läuft: Suchen & verbinden');
    await page.getByRole('button', { name: 'ABBRECHEN' }).click();
    await expect.poll(() => verdict(page), { timeout: 20000 }).toBe('failed');
    expect(await page.locator('[role="status"]').textContent()).toContain(
      'hängen geblieben bei „Suchen & verbinden“: Abgebrochen',
    );
    await page.getByRole('button', { name: '← TESTREIHEN' }).click();
    await page.getByText('Testreihe wählen').waitFor();
    expect(errors).toEqual([]);
    await page.close();
  }, 60000);

  it('fails an A2B unit whose operator has no slave, and a Bluetooth diagnosis without the desktop service, in German', async () => {
    const { page, errors } = await open('de', '/debug/factory');
    await page.getByRole('heading', { name: 'FERTIGUNGSPRÜFPLATZ' }).waitFor({ timeout: 20000 });
    expect(await page.locator('[data-suite]').evaluateAll((l) => l.map((b) => b.getAttribute('data-suite')))).toEqual([
      'standalone',
      'a2b',
      'bt-diag',
    ]);
    await page.getByRole('button', { name: /A2B-KETTE/ }).click();
    await page.getByRole('button', { name: '▶ START' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText(/^Schließen Sie den ERSTEN Slave-Verstärker per USB an/).waitFor({ timeout: 20000 });
    expect(await page.locator('[role="status"]').textContent()).toContain('Wartet auf Eingabe: A2B-Slaves einrichten');
    await dialog.getByRole('button', { name: 'NEIN / ABBRECHEN' }).click();
    await expect.poll(() => verdict(page), { timeout: 20000 }).toBe('failed');
    expect(await page.locator('[role="status"]').textContent()).toContain(
      'hängen geblieben bei „A2B-Slaves einrichten“: Die A2B-Prüfung braucht mindestens einen Slave',
    );
    await page.getByRole('button', { name: '← TESTREIHEN' }).click();
    await page.getByRole('button', { name: /PROTOKOLLDIAGNOSE \(BT\)/ }).click();
    await page.getByRole('button', { name: '▶ START' }).click();
    await expect.poll(() => verdict(page), { timeout: 20000 }).toBe('failed');
    expect(await page.locator('[role="status"]').textContent()).toContain(
      'hängen geblieben bei „Suchen & verbinden (BT)“: Dieses Fenster hat keinen Verbindungsdienst der Desktop-Anwendung',
    );
    expect(errors).toEqual([]);
    await page.close();
  }, 60000);
});
