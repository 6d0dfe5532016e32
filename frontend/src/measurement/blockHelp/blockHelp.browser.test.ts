/**
 * The block help in the built application: opened from the measurement hub
 * and from the run page's current block, searched, read in German, closed
 * by Escape and by the backdrop.
 */
import { describe, expect, it } from 'vitest';
import { builtPageInChromium, openEnglishPage } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1280, height: 860 }, locale: 'en-US' });

describe('block help in the measurement hub', () => {
  it('explains the blocks from the hub and the run page, in English and German', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await page.locator('[data-card="qz-grand"] button').click();
    await page.waitForURL(/#\/qz\/app$/, { timeout: 30000 });
    await page.getByTestId('sidebar-measurement-suite').click();
    await page.getByTestId('measurement-hub').waitFor({ timeout: 30000 });

    await page.getByTestId('pipeline-help-open').click();
    const article = page.getByTestId('pipeline-help-article');
    await article.waitFor({ timeout: 20000 });
    expect(await article.locator('h2').innerText()).toBe('How the flow works');
    await page.getByTestId('pipeline-help-search').fill('freeze');
    expect(await page.locator('[data-testid^="pipeline-help-nav-"]').count()).toBe(1);
    await page.getByTestId('pipeline-help-nav-eq-freeze').click();
    expect(await article.innerText()).toContain('eq-frozen token; every Sweep requires it.');
    await page.keyboard.press('Escape');
    expect(await page.getByTestId('pipeline-help-page').count()).toBe(0);

    await page.getByTestId('hub-new-run').click(); // the first run asks for the car
    await page.getByTestId('vehicle-name').fill('Golf 8');
    await page.getByTestId('vehicle-preset').selectOption('vw-door-3way');
    await page.getByTestId('vehicle-save').click();
    await page.getByTestId('hub-new-run').click();
    await page.getByTestId('measurement-flow-shell').waitFor({ timeout: 20000 });
    await page.getByTestId('pipeline-help-open-speakers').click();
    expect(await article.locator('h2').innerText()).toBe('Select speakers');
    await page.mouse.click(5, 5); // the backdrop outside the dialog
    expect(await page.getByTestId('pipeline-help-page').count()).toBe(0);

    await page.evaluate(() => localStorage.setItem('zuno-language', 'de'));
    await page.reload();
    await page.getByTestId('measurement-hub').waitFor({ timeout: 30000 });
    await page.getByTestId('pipeline-help-open').click();
    await article.waitFor({ timeout: 20000 });
    expect(await article.locator('h2').innerText()).toBe('So funktioniert der Ablauf');
    await page.getByTestId('pipeline-help-nav-write-eq').click();
    const text = await article.innerText();
    expect(text).toContain('Schreibt den berechneten PEQ in einem ersetzenden Vorgang');
    expect(text).not.toContain('Writes the solved PEQ');
    await page.getByTestId('pipeline-help-close').click();
    expect(errors).toEqual([]);
    await page.close();
  }, 180000);
});
