// The road of a user in the real application: the launcher opens a session
// window for a demo QZ amplifier, the window lands in the amplifier's app
// shell, and closing it (through its close guard) brings the launcher back.
import { AppSession, waitForLog, runSession, assert } from './lib/webdriver.mjs';
import { click as clickIn, switchToWindow } from './lib/app_pages.mjs';
import { invoke as invokeFrom } from './lib/page.mjs';

const app = await AppSession.start();
await app.waitFor(`!!window.__ZUNO_HOST__`);
const mainHandle = (await app.windowHandles())[0];

const invoke = (command, args) => invokeFrom(app, command, args);
const click = (selector, text) => clickIn(app, selector, text);

let session = null;

await runSession(app, [
  ['the launcher shows in the main window', async () => {
    await app.switchTo(mainHandle);
    await app.waitFor(`!!document.querySelector('[data-page="launcher"]')`, { what: 'the launcher page' });
    const name = await app.execute(`return document.querySelector('h1.zuno-product-name').textContent;`);
    assert(name === 'ZUNO Zudevar Azizur', `product name was ${name}`);
  }],
  ['the demo page starts a demo QZ amplifier in a session window of its own', async () => {
    await app.switchTo(mainHandle);
    const demo = await click('.zuno-launcher__foot button', 'Demo');
    assert(demo === true, 'no Demo button');
    await app.waitFor(`!!document.querySelector('[data-card="qz-grand"] button')`, { what: 'the demo cards' });
    assert((await click('[data-card="qz-grand"] button')) === true, 'no start button');
    session = await switchToWindow(app, 'session-');
    assert(/^session-[0-9a-z]+-1$/.test(session.label), `session label ${session.label}`);
    await waitForLog(new RegExp(`\\[Window\\] created ${session.label}`));
  }],
  ['the session window lands in the amplifier’s app shell with its name, presets and status', async () => {
    await app.switchTo(session.handle);
    await app.waitFor(`location.hash === '#/qz/app' && !!document.querySelector('[data-page="qz-app"] .zuno-mem__slot')`, { timeoutMs: 30000, what: 'the app shell' });
    await click('.zuno-info__button');
    await app.waitFor(`!!document.querySelector('.zuno-info__popover dd')`, { what: 'the device information' });
    const view = await app.execute(`return {
      name: document.querySelector('.zuno-info__popover dd').textContent,
      slots: [...document.querySelectorAll('.zuno-mem__slot')].map((b) => b.textContent),
      active: document.querySelector('.zuno-mem__slot.is-active')?.textContent,
      connection: document.querySelector('.zuno-status__icon[data-field="connection"]')?.getAttribute('title'),
    };`);
    assert(view.name === 'QZ Grand', JSON.stringify(view));
    assert(JSON.stringify(view.slots) === '["M1","M2","M3","M4"]' && view.active === 'M1', JSON.stringify(view));
    assert(view.connection === 'Connection: Connected', JSON.stringify(view));
    const title = await invoke('plugin:window|title', { label: session.label });
    assert(title.ok === 'ZUNO Zudevar Azizur — QZ Grand · Standalone', JSON.stringify(title));
  }],
  ['the main window goes back to the launcher and hides, as after an open from a launcher row', async () => {
    await app.switchTo(mainHandle);
    const back = await click('.zuno-demo__head button', 'Back');
    assert(back === true, 'no Back button on the demo page');
    await app.waitFor(`!!document.querySelector('[data-page="launcher"]')`, { what: 'the launcher page again' });
    assert((await invoke('plugin:window|hide', { label: 'main' })).ok === null, 'hide failed');
    assert((await invoke('plugin:window|is_visible', { label: 'main' })).ok === false, 'main still visible');
  }],
  ['closing the session window disconnects it and returns to the launcher', async () => {
    await app.switchTo(session.handle);
    // Page storage is shared by all windows: the session window leaves its last console lines there.
    await app.execute(`const keep = (name) => { const was = console[name].bind(console);
        console[name] = (...a) => { was(...a); localStorage.setItem('e2e-last-lines', (localStorage.getItem('e2e-last-lines') || '') + name + ' ' + a.map((x) => x instanceof Error ? x.name + ': ' + x.message : String(x)).join(' ') + '\\n'); }; };
      ['log', 'warn', 'error'].forEach(keep);
      window.__ZUNO_HOST__.invoke('plugin:window|close', {}); return true;`);
    const log = await waitForLog(new RegExp(`\\[Window\\] ${session.label} destroyed`), 15000);
    assert(/showing the launcher again/.test(log), 'the launcher was not shown again');
    await app.switchTo(mainHandle);
    const visible = await invoke('plugin:window|is_visible', { label: 'main' });
    assert(visible.ok === true, `main still hidden: ${JSON.stringify(visible)}`);
    const windows = await invoke('plugin:window|get_all_windows', {});
    assert(JSON.stringify(windows.ok) === '["main"]', `windows left: ${JSON.stringify(windows)}`);
    const onLauncher = await app.execute(`return !!document.querySelector('[data-page="launcher"]');`);
    assert(onLauncher === true, 'main is not on the launcher page');
    // The closed window's storage writes reach this window through the storage process, a moment later.
    const lines = `(localStorage.getItem('e2e-last-lines') || '')`;
    await app.waitFor(`${lines}.includes('[DSP] Disconnected from hardware')`, { timeoutMs: 5000 }).catch(async () =>
      assert(false, `the close guard did not disconnect first:\n${await app.execute(`return ${lines};`)}`),
    );
    // Closing raises no error in a listener and no notice of another device, which the demo does not have.
    const said = await app.execute(`return ${lines};`);
    const problems = said.split('\n').filter((l) => /^error |threw|is not a function|another device/.test(l));
    assert(problems.length === 0, `closing the session said:\n${problems.join('\n')}`);
  }],
]);
