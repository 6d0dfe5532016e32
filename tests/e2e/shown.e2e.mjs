// needs: pulse (the RTA page lists the private audio server's devices)
// What the real application shows works, as a new user meets it: the
// launcher's scan ends and points to the demo devices, the language and
// theme chosen in its settings persist, and the session window of the demo
// QZ amplifier hosts the MCP tools with the device connected, shows every
// page in German without a page-wide scrollbar at its minimum size, draws
// the response curve in the input and output editors, routes /eq and /mixer
// to real pages, shows a failed preset import in German,
// undoes and redoes an EQ edit with the focus outside the EQ panel, and
// says after a reload that the demo session ended and starts it again.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { AppSession, waitForLog, runSession, assert } from './lib/webdriver.mjs';
import { click, germanTextCheck, press, reload, resizeTo, switchToWindow } from './lib/app_pages.mjs';
import { route } from './lib/page.mjs';
import { loadSdk } from '../mcp/mcp_host_process.mjs';

const app = await AppSession.start();
await app.waitFor(`!!window.__ZUNO_HOST__`);
const mainHandle = (await app.windowHandles())[0];
const german = await germanTextCheck();
let session = null;

const rescanEnabled = () =>
  app.execute(`return document.querySelector('.zuno-launcher__list-head button')?.disabled === false;`);
const bandGain = () =>
  app.execute(`return Number(document.querySelector('.zuno-band[data-band="2"] [role="slider"]')?.getAttribute('aria-valuenow'));`);
const waitForGain = (value, what) =>
  app.waitFor(`Number(document.querySelector('.zuno-band[data-band="2"] [role="slider"]')?.getAttribute('aria-valuenow')) === ${value}`, { what });
const openAppShell = () =>
  app.waitFor(`location.hash === '#/qz/app' && !!document.querySelector('[data-page="qz-app"] .zuno-eqpanel')`, {
    timeoutMs: 30000,
    what: 'the QZ app shell',
  });

/** Visits every menu page and tab of the session window, the device information, /eq and /mixer. */
async function walkInGerman() {
  const overflow = [];
  const visitedTabs = [];
  const visit = async (where) => {
    await german.visit(app, where);
    const size = await app.execute('return [document.documentElement.scrollWidth, window.innerWidth];');
    if (size[0] > size[1]) overflow.push(`${where}: ${size[0]} px wide in ${size[1]} px`);
  };
  // The QZ app opens on its output page, whose editor draws the channel's response.
  const curve = (selector) =>
    app.execute(`return (document.querySelector(${JSON.stringify(selector)})?.getAttribute('d')?.match(/[ML]/g) || []).length;`);
  assert((await curve('.zuno-channel-editor__response .zuno-response-plot__curve')) >= 50, 'no response curve on the output page');
  const items = await app.execute(`return [...document.querySelectorAll('.zuno-sidebar__menu .zuno-sidebar__item')].map((b) => b.textContent.trim());`);
  assert(items.length >= 5, `menu: ${JSON.stringify(items)}`);
  for (const item of items) {
    assert(await click(app, '.zuno-sidebar__menu .zuno-sidebar__item', item), `no menu item ${item}`);
    await new Promise((r) => setTimeout(r, 300));
    await visit(`QZ › ${item}`);
    const page = await app.execute(`return document.querySelector('[data-qz-page]')?.getAttribute('data-qz-page');`);
    if (page === 'input' || page === 'output')
      assert((await curve('.zuno-channel-editor__response .zuno-response-plot__curve')) >= 50, `no response curve on the ${page} page`);
    // Every tab, the one a page opens on included (it need not be the first: CONFIG opens on GERÄT).
    const tabs = await app.execute(`return [...document.querySelectorAll('main [role="tab"]')].filter((t) => !t.disabled && t.checkVisibility()).map((t) => t.textContent.trim());`);
    for (const tab of tabs) {
      assert(await click(app, 'main [role="tab"]', tab), `no tab ${tab} on ${item}`);
      await app.waitFor(
        `[...document.querySelectorAll('main [role="tab"]')].some((t) => t.textContent.trim() === ${JSON.stringify(tab)} && t.getAttribute('aria-selected') === 'true')`,
        { what: `the tab ${tab} of ${item} shown` },
      );
      await new Promise((r) => setTimeout(r, 150));
      await visit(`QZ › ${item} › ${tab}`);
      visitedTabs.push(`${item} › ${tab}`);
    }
    // The measurement page holds focus mode, which hides the menu: leave it by its way back.
    if (await app.execute(`return !!document.querySelector('[data-testid="rta-focus-bar"]');`)) {
      assert(await click(app, '[data-testid="rta-focus-bar"] button'), `no way back from ${item}`);
      await app.waitFor(`!!document.querySelector('.zuno-sidebar__menu .zuno-sidebar__item')`, { what: `the menu after ${item}` });
    }
  }
  await click(app, '.zuno-info__button');
  await app.waitFor(`!!document.querySelector('.zuno-info__popover dd')`, { what: 'the device information' });
  await visit('QZ › INFO');
  await click(app, '.zuno-info__button');

  await route(app, '/eq');
  await app.waitFor(`!!document.querySelector('.zuno-eqpage .zuno-response-plot__curve')`, { what: 'the EQ page with its curve' });
  const points = await curve('.zuno-eqpage .zuno-response-plot__curve');
  assert(points >= 50, `the response curve has ${points} points`);
  await visit('/eq');
  await route(app, '/mixer');
  await app.waitFor(`document.querySelectorAll('.zuno-mixer .zuno-mixer__cell').length > 0`, { what: 'the mixer page with its cells' });
  await visit('/mixer');

  assert(german.seen.has('PRESET-AUSWAHL'), `the walk saw no German page: ${[...german.seen.keys()].slice(0, 20).join(' | ')}`);
  assert(visitedTabs.includes('KONFIG › ALLGEMEIN'), `the walk missed CONFIG › GENERAL: ${visitedTabs.join(' | ')}`);
  const findings = german.findings();
  assert(findings.length === 0, `English in German:\n${findings.join('\n')}`);
  assert(overflow.length === 0, `pages wider than the window:\n${overflow.join('\n')}`);
}

await runSession(app, [
  ['the launcher scan ends with Rescan enabled, and "No devices found" points to the demo devices', async () => {
    await app.waitFor(`!!document.querySelector('[data-page="launcher"]')`, { what: 'the launcher' });
    const scanEnded = async (what, extra = 'true') => {
      await app.waitFor(`${extra} && document.querySelector('.zuno-launcher__list-head span')?.textContent === 'No devices found'`, {
        timeoutMs: 30000,
        what,
      });
      assert(await rescanEnabled(), `Rescan disabled after ${what}`);
      const hint = await app.execute(`return document.querySelector('[data-testid="launcher-demo-hint"] button')?.textContent;`);
      assert(hint === 'Open the demo devices', `demo hint: ${hint}`);
    };
    await scanEnded('the first scan');
    // A rescan runs (its button goes disabled while it does) and ends the same way.
    await app.execute(`const button = document.querySelector('.zuno-launcher__list-head button');
      window.__rescanRan = false;
      new MutationObserver(() => { if (button.disabled) window.__rescanRan = true; })
        .observe(button, { attributes: true, attributeFilter: ['disabled'] });
      button.click(); return true;`);
    await scanEnded('the rescan', 'window.__rescanRan === true');
  }],
  ['language and theme chosen in the launcher settings apply at once and persist', async () => {
    assert(await click(app, 'button[aria-label="Launcher settings"]'), 'no settings button');
    assert(await click(app, '[data-testid="language-picker"] [role="radio"]', 'DEUTSCH'), 'no DEUTSCH choice');
    assert(await click(app, '[data-testid="theme-picker"] [role="radio"]', 'LIGHT'), 'no LIGHT choice');
    await app.waitFor(`document.documentElement.getAttribute('data-theme') === 'light'`, { what: 'the light theme' });
    await app.waitFor(`document.querySelector('[role="dialog"] h2')?.textContent === 'Launcher-Einstellungen'`, {
      what: 'the settings in German at once',
    });
    await reload(app);
    await app.waitFor(`!!document.querySelector('[data-page="launcher"]')`, { what: 'the launcher after a reload' });
    await app.waitFor(`document.querySelector('.zuno-launcher__list-head button')?.textContent === 'Neu suchen'`, { what: 'German after a reload' });
    const kept = await app.execute(`return [document.documentElement.getAttribute('data-theme'), document.documentElement.lang];`);
    assert(kept[0] === 'light' && kept[1] === 'de', `after a reload: ${JSON.stringify(kept)}`);
  }],
  ['the demo hint leads to the demo devices, and the QZ demo opens in its own session window', async () => {
    await app.waitFor(`document.querySelector('.zuno-launcher__list-head span')?.textContent === 'Keine Geräte gefunden'`, {
      timeoutMs: 30000,
      what: 'the end of the scan in German',
    });
    assert(await click(app, '[data-testid="launcher-demo-hint"] button', 'Demo-Geräte öffnen'), 'no German demo hint');
    await app.waitFor(`!!document.querySelector('[data-card="qz-grand"] button')`, { what: 'the demo cards' });
    assert(await click(app, '[data-card="qz-grand"] button'), 'no start button');
    session = await switchToWindow(app, 'session-');
    await openAppShell();
  }],
  ['an MCP call through the application reaches the session window, whose tool environment has the demo amplifier', async () => {
    await waitForLog(new RegExp(`MCP: registered \\d+ tool\\(s\\), host window ${session.label}`));
    const { Client, StreamableHTTPClientTransport } = await loadSdk();
    const client = new Client({ name: 'zuno-shown-e2e', version: '1.0.0' });
    await client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${process.env.ZUNO_MCP_PORT}/mcp`)));
    try {
      // The page's own dispatcher answers: a name outside its registry is its "unknown tool".
      const result = await client.callTool({ name: 'zuno_e2e_unknown', arguments: { channel: 1 } });
      assert(result.isError === true && result.content[0].text === 'unknown tool: zuno_e2e_unknown', JSON.stringify(result));
    } finally {
      await client.close();
    }
    // The same environment gives the developer console the connected engine.
    const engine = await app.execute(`const d = window.__dsp; return d ? { connected: d.isHardwareConnected(), controller: !!d.getController(), root: d === window.__qzRootDsp } : null;`);
    assert(engine && engine.connected === true && engine.controller === true && engine.root === true, `console engine: ${JSON.stringify(engine)}`);
  }],
  ['every page of the session window is German and fits the window at its minimum size; /eq and /mixer are real pages', async () => {
    await resizeTo(app, session.label, 1300, 700);
    try {
      await walkInGerman();
    } finally {
      await route(app, '/qz/app');
      await openAppShell();
    }
  }],
  ['a refused preset file is a notice in German', async () => {
    const file = join(process.env.ZUNO_E2E_WORK, 'damaged.zuno1');
    writeFileSync(file, Buffer.from('ZNOX this is not a preset'));
    const input = await app.cmd('POST', '/element', { using: 'css selector', value: '[data-testid="preset-import"]' });
    await app.cmd('POST', `/element/${Object.values(input)[0]}/value`, { text: file });
    const alerts = () => app.execute(`return [...document.querySelectorAll('[role="alert"]')].map((a) => a.textContent);`);
    await app
      .waitFor(`[...document.querySelectorAll('[role="alert"]')].some((a) => /^Die Datei wurde abgelehnt: \\S/.test(a.textContent))`, {
        timeoutMs: 20000,
      })
      .catch(async () => assert(false, `no German refusal among the notices ${JSON.stringify(await alerts())}`));
    const texts = await alerts();
    const findings = german.englishIn(texts);
    assert(findings.length === 0, `notices not in German:\n${findings.join('\n')}`);
  }],
  ['Ctrl+Z and Ctrl+Y undo and redo an EQ edit while the focus is outside the EQ panel', async () => {
    await app.execute(`document.querySelectorAll('[role="alert"] button').forEach((b) => b.click()); return true;`);
    const before = await bandGain();
    await app.execute(`document.querySelector('.zuno-eqpanel').focus(); return true;`);
    for (const key of ['ArrowRight', 'ArrowRight', 'Shift+ArrowUp']) await press(app, key);
    await waitForGain(before + 1, 'the edit');
    const focus = await app.execute(`document.activeElement.blur(); return document.activeElement === document.body;`);
    assert(focus === true, 'the focus did not leave the EQ panel');
    await press(app, 'Control+z');
    await waitForGain(before, 'the undo');
    await press(app, 'Control+y');
    await waitForGain(before + 1, 'the redo');
  }],
  ['a reload of the session window says the demo session ended and starts it again', async () => {
    await reload(app);
    await app.waitFor(`[...document.querySelectorAll('[role="dialog"] h2, [role="dialog"] [role="alert"]')].some((e) => /Sitzung beendet/.test(e.textContent))`, {
      timeoutMs: 20000,
      what: 'the session-ended dialog in German',
    });
    assert(await click(app, '[role="dialog"] button', 'Demo neu starten'), 'no restart button');
    await openAppShell();
    await click(app, '.zuno-info__button');
    await app.waitFor(`document.querySelector('.zuno-info__popover dd')?.textContent === 'QZ Grand'`, { what: 'the demo amplifier again' });
  }],
]);
