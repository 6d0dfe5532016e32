// The application in German in its real window: the launcher, the demo page
// (developer mode, which offers every family's demo),
// and in a session window of each device family's demo every page of the
// side menu with each of its tabs. Every visible text (with placeholders,
// tooltips and accessible names) is checked for English: words only the
// English texts use, any dictionary word no German text uses, and numbers
// written with a decimal point.
import { AppSession, runSession, assert } from './lib/webdriver.mjs';
import { click, germanTextCheck, startGermanApp, switchToWindow } from './lib/app_pages.mjs';

const { app, mainHandle } = await startGermanApp(AppSession);
const german = await germanTextCheck({ dictionary: true });

const DEMOS = [
  ['qz-grand', '#/qz/app'],
  ['kavi-90-3', '#/morvik/app'],
  ['quella-a7', '#/quella/app'],
  ['volak6', '#/dravo/app'],
];

/** Clicks the `index`th element of `selector` when it is visible and enabled; its text, else null. */
const clickNth = (selector, index) =>
  app.execute(
    `const el = document.querySelectorAll(arguments[0])[arguments[1]];
     if (!el || el.disabled || el.getAttribute('aria-disabled') === 'true' || !el.getClientRects().length) return null;
     el.click(); return el.textContent.trim();`,
    [selector, index],
  );
const countOf = (selector) => app.execute(`return document.querySelectorAll(arguments[0]).length;`, [selector]);
const settle = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Leaves the measurement focus mode, which hides the side menu, when a page entered it. */
async function leaveFocus() {
  const left = await app.execute(
    `const bar = document.querySelector('[data-testid="rta-focus-bar"]');
     const button = bar && bar.getClientRects().length ? bar.querySelector('button') : null;
     if (!button) return false; button.click(); return true;`,
  );
  if (left) await app.waitFor(`!!document.querySelector('.zuno-sidebar__item')`, { what: 'the side menu again' });
}

/** Every tab of the page shown now, each visited. */
async function walkTabs(entry) {
  const tabs = 'main [role="tab"], .zuno-app-shell [role="tab"]';
  const count = await countOf(tabs);
  for (let i = 0; i < count; i++) {
    const name = await clickNth(tabs, i);
    if (name === null) continue;
    await settle(200);
    await german.visit(app, `${entry} › ${name}`);
  }
}

await runSession(app, [
  ['the launcher and the demo page speak German', async () => {
    await app.switchTo(mainHandle);
    // Developer mode shows every family's demo card.
    await app.execute(`localStorage.setItem('zuno.guiDev', '1'); location.reload(); return true;`);
    await app.waitFor(`!!document.querySelector('[data-page="launcher"]')`, { what: 'the German launcher page' });
    await german.visit(app, 'launcher');
    assert((await click(app, '.zuno-launcher__foot button', 'Demo')) === true, 'no German Demo button');
    await app.waitFor(`!!document.querySelector('[data-card="qz-grand"] button')`, { what: 'the demo cards' });
    await german.visit(app, 'demo');
  }],
  ...DEMOS.map(([card, route]) => [
    `every page and tab of the demo ${card} in its own window`,
    async () => {
      await app.switchTo(mainHandle);
      await app.execute(`location.hash = '#/demo'; return true;`);
      await app.waitFor(`!!document.querySelector('[data-card="${card}"] button')`, { what: `the ${card} card` });
      assert((await click(app, `[data-card="${card}"] button`)) === true, `no start button for ${card}`);
      const session = await switchToWindow(app, 'session-', 30000);
      await app.switchTo(session.handle);
      await app.waitFor(`location.hash === '${route}' && !!document.querySelector('.zuno-sidebar__menu .zuno-sidebar__item')`, {
        timeoutMs: 60000,
        what: `the ${card} app shell`,
      });
      await settle(1500);
      const items = '.zuno-sidebar__menu .zuno-sidebar__item';
      const count = await countOf(items);
      assert(count > 3, `only ${count} side menu entries on ${card}`);
      for (let i = 0; i < count; i++) {
        await leaveFocus();
        const name = await clickNth(items, i);
        if (name === null) continue;
        await settle(500);
        await german.visit(app, `${card} › ${name}`);
        await walkTabs(`${card} › ${name}`);
      }
      await leaveFocus();
      await app.execute(`window.__ZUNO_HOST__.invoke('plugin:window|close', {}); return true;`);
      await app.switchTo(mainHandle);
      const deadline = Date.now() + 20000;
      while ((await app.windowHandles()).length > 1) {
        assert(Date.now() < deadline, `the ${card} window did not close`);
        await settle(250);
      }
    },
  ]),
  ['no English anywhere the walk went', async () => {
    const pages = new Set(german.seen.values());
    assert(pages.size > 40, `the walk saw only ${pages.size} pages: ${[...pages].join(', ')}`);
    const findings = german.findings();
    assert(findings.length === 0, `English in the German window:\n${findings.join('\n')}`);
  }],
]);
