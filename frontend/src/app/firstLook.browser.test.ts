/**
 * What a new user sees in the built application: every toggle group and tab
 * shows which option is chosen, scales line up with the faders they label,
 * icons are drawn (no emoji that a system without an emoji font shows as
 * boxes), the response plot uses the room a large window gives it, the car
 * layout is laid out as a car, the chain page opens at its top, and the top
 * bar's buttons keep their words inside at the large text size.
 */
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { openEnglishPage, builtPageInChromium } from '@/testing';

const rig = builtPageInChromium({ viewport: { width: 1920, height: 1080 }, locale: 'en-US' });

/** Toggle groups and tab rows whose chosen option looks the same as an option not chosen. */
const unmarkedChoices = (page: Page) =>
  page.evaluate(() => {
    const found: string[] = [];
    const look = (e: Element) => {
      const s = getComputedStyle(e);
      return [s.color, s.backgroundColor, s.borderTopColor, s.fontWeight, s.boxShadow, s.textDecorationLine].join('|');
    };
    const choice = '[aria-pressed], [role="tab"], [role="radio"]';
    const chosen = (e: Element) =>
      ['aria-pressed', 'aria-selected', 'aria-checked'].some((a) => e.getAttribute(a) === 'true');
    const groups = new Set(
      Array.from(document.querySelectorAll(choice), (e) => e.parentElement).filter((g) => g !== null),
    );
    for (const g of groups) {
      const kids = Array.from(g.children).filter((k) => k.matches(choice) && (k as HTMLElement).checkVisibility());
      for (const on of kids.filter(chosen))
        for (const off of kids.filter((k) => !chosen(k)))
          if (look(on) === look(off))
            found.push(`${g.className || g.getAttribute('aria-label')}: ${on.textContent} ≡ ${off.textContent}`);
    }
    return found;
  });

/** Scale labels of a column and the vertical position each should have on the first fader beside it. */
const scaleOffsets = (page: Page, scale: string, track: string, marks: Array<[string, number]>) =>
  page.evaluate(
    ({ scale, track, marks }) => {
      const column = document.querySelector(scale)!;
      const box = document.querySelector(track)!.getBoundingClientRect();
      return marks.map(([text, fromBottom]) => {
        const label = Array.from(column.querySelectorAll('span')).find((s) => s.textContent === text);
        if (!label) return `${text}: missing`;
        const r = label.getBoundingClientRect();
        const want = box.top + (1 - fromBottom) * box.height;
        return Math.abs((r.top + r.bottom) / 2 - want) <= 2
          ? 'ok'
          : `${text}: ${(r.top + r.bottom) / 2} instead of ${want}`;
      });
    },
    { scale, track, marks },
  );

const menu = (page: Page, name: string) => page.locator('.zuno-sidebar__item', { hasText: name }).first().click();

async function openDemo(page: Page, card: string, route: RegExp) {
  await page.goto(`${rig.served.baseUrl}#/demo`);
  await page.locator(`[data-card="${card}"] button`).click();
  await page.waitForURL(route, { timeout: 20000 });
}

describe('pages and controls as a new user meets them', () => {
  it('QZ: chosen options, aligned scales, drawn icons, the plot size and the car layout', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await page.setViewportSize({ width: 1920, height: 1080 });
    await openDemo(page, 'qz-grand', /#\/qz\/app$/);
    await page.locator('[data-page="qz-app"] .zuno-eqpanel').waitFor({ timeout: 20000 });

    // The response plot grows with a full-HD window and keeps its axis labels upright.
    const plot = await page.locator('.zuno-channel-editor__response').boundingBox();
    expect(plot!.height).toBeGreaterThanOrEqual(200);
    expect(
      await page.locator('.zuno-channel-editor__response .zuno-response-plot__label', { hasText: '0 dB' }).count(),
    ).toBe(1);

    // EQ: +12, −6 and −24 label the top, middle and bottom of the fader travel; a band at 0 dB is not beside −6.
    expect(
      await scaleOffsets(page, '.zuno-eqpanel__scale', '.zuno-eqpanel__strips .zuno-vfader', [
        ['+12', 1],
        ['-6', 0.5],
        ['-24', 0],
      ]),
    ).toEqual(['ok', 'ok', 'ok']);

    // CONFIG: every tab and every toggle row marks its choice.
    await menu(page, 'CONFIG');
    await page.locator('[data-qz-view="settings"]').waitFor();
    for (const tab of await page.locator('[data-qz-view="settings"] [role="tab"]').all()) {
      await tab.click();
      const name = (await tab.textContent()) ?? '';
      await expect.poll(() => unmarkedChoices(page), { message: name, timeout: 5000 }).toEqual([]);
    }
    await page.getByRole('tab', { name: 'DEVICE' }).click();
    // NAME and USB HOST VOLUME are rows of their own.
    const name = await page.locator('[data-field="slot-name"]').boundingBox();
    const usb = await page.locator('[data-card="slot"] label', { hasText: 'USB HOST VOLUME' }).boundingBox();
    expect(usb!.y).toBeGreaterThanOrEqual(name!.y + name!.height);

    // INPUT › LEVEL: one scale per column, lined up with the meter and the fader; icons are SVG.
    await menu(page, 'INPUT');
    await page.getByRole('tab', { name: 'LEVEL' }).click();
    await page.locator('.zuno-level-panel').first().waitFor();
    expect(
      await scaleOffsets(page, '.zuno-level-scale:not(.is-meter)', '.zuno-level-row .zuno-vfader', [
        ['+12 dB', 1],
        ['0 dB', 60 / 72],
        ['-60 dB', 0],
      ]),
    ).toEqual(['ok', 'ok', 'ok']);
    if (await page.locator('.zuno-level-scale.is-meter').count())
      expect(
        await scaleOffsets(page, '.zuno-level-scale.is-meter', '.zuno-level-meter', [
          ['0', 1],
          ['-30', 0.5],
          ['-60', 0],
        ]),
      ).toEqual(['ok', 'ok', 'ok']);
    const icons = await page.evaluate(() =>
      Array.from(document.querySelectorAll('.zuno-level-panel button[aria-pressed]'), (b) => ({
        text: b.textContent,
        svg: !!b.querySelector('svg'),
      })),
    );
    expect(icons.length).toBeGreaterThan(0);
    expect(icons.filter((i) => !i.svg || /\p{Extended_Pictographic}/u.test(i.text ?? ''))).toEqual([]);

    // DEVICES: the car's corner zones side by side, the tags apart from each other.
    await menu(page, 'DEVICES');
    await page.locator('.qz-car').waitFor();
    const zones = await page.locator('.qz-car__row').first().locator('.qz-car__zone').all();
    const [left, right] = await Promise.all(zones.map((z) => z.boundingBox()));
    expect(left!.y).toBe(right!.y);
    expect(right!.x).toBeGreaterThanOrEqual(left!.x + left!.width);
    const tags = await page
      .locator('.qz-car__tag')
      .evaluateAll((all) => all.map((t) => t.getBoundingClientRect().toJSON()));
    for (let i = 1; i < tags.length; i++)
      if (tags[i].top === tags[i - 1].top) expect(tags[i].left).toBeGreaterThan(tags[i - 1].right);
    expect(errors).toEqual([]);
    await page.close();
  }, 120000);

  it('QZ at the large text size in a small window: the top bar keeps its words inside', async () => {
    const { page } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await page.evaluate(() => localStorage.setItem('zuno-ui-density', 'comfortable'));
    await page.setViewportSize({ width: 1300, height: 800 });
    await openDemo(page, 'qz-grand', /#\/qz\/app$/);
    await page.locator('[data-page="qz-app"] .zuno-eqpanel').waitFor({ timeout: 20000 });
    const spill = await page.evaluate(() =>
      Array.from(document.querySelectorAll('.zuno-app-shell__top button, .zuno-app-shell__top label'))
        .filter((e) => (e as HTMLElement).scrollWidth > (e as HTMLElement).clientWidth + 1)
        .map((e) => e.textContent),
    );
    expect(spill).toEqual([]);
    const cut = await page.evaluate(() => {
      const label = document.querySelector('.zuno-files__autosave')!.getBoundingClientRect();
      const panel = document.querySelector('.zuno-files__autosave')!.closest('.zuno-panel')!.getBoundingClientRect();
      return label.right > panel.right || label.right > window.innerWidth;
    });
    expect(cut).toBe(false);
    await page.close();
  }, 120000);

  it('the A2B chain page opens at its top, keeps it across tabs, and its forwarding note is a line of its own', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await openDemo(page, 'qz-a2b-grand-compact', /#\/qz\/app$/);
    await page.locator('[data-page="qz-app"] .zuno-eqpanel').waitFor({ timeout: 20000 });
    await menu(page, 'A2B CHAIN');
    await page.locator('.qz-chain').waitFor();
    await page.waitForTimeout(500);
    const scrolled = () =>
      page.evaluate(() =>
        Array.from(document.querySelectorAll('*'))
          .filter((e) => e.scrollTop > 0)
          .map((e) => e.className),
      );
    expect(await scrolled()).toEqual([]);
    for (const tab of ['LEVEL', 'DELAY', 'PARAMETER']) {
      await page.getByRole('tab', { name: tab }).first().click();
      await page.waitForTimeout(200);
      expect(await scrolled(), tab).toEqual([]);
    }
    await page.locator('.qz-chain__rail button', { hasText: 'ROUTING' }).first().click();
    const fixed = page.locator('.qz-chain__fixed th').first();
    await fixed.waitFor();
    const [label, note] = await fixed.evaluate((th) => {
      const text = th.firstChild as Text;
      const range = document.createRange();
      range.selectNodeContents(text);
      return [range.getBoundingClientRect().bottom, th.querySelector('small')!.getBoundingClientRect().top];
    });
    expect(note).toBeGreaterThanOrEqual(label - 1);
    expect(errors).toEqual([]);
    await page.close();
  }, 120000);

  it('Morvik: the OUTPUT tabs and the SPEAKER grid mark their choice', async () => {
    const { page, errors } = await openEnglishPage(rig.chromium.context, rig.served.baseUrl, '/demo');
    await openDemo(page, 'kavi-90-3', /#\/morvik\/app$/);
    for (const entry of ['OUTPUT', 'SPEAKER']) {
      await menu(page, entry);
      await expect.poll(() => unmarkedChoices(page), { message: entry, timeout: 5000 }).toEqual([]);
    }
    await menu(page, 'OUTPUT');
    for (const tab of await page.locator('main [role="tab"]').all()) {
      await tab.click();
      const name = (await tab.textContent()) ?? '';
      await expect.poll(() => unmarkedChoices(page), { message: name, timeout: 5000 }).toEqual([]);
    }
    expect(errors).toEqual([]);
    await page.close();
  }, 120000);
});
