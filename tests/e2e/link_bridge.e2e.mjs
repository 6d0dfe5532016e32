// The link bridge between windows in the real application: a demo QZ
// amplifier opened in one session window (the owner) is lent to a second
// window from the device information; the client reads the amplifier through
// the owner (its requests are written to the device and the answers come
// back), a message that names another window as its sender arrives with the
// real sender's label stamped by the host and changes nothing, and the client
// learns when the owner's window goes.
import { AppSession, runSession, assert, waitForLog } from './lib/webdriver.mjs';
import { click, invoke, windowOf } from './lib/appDriver.mjs';

const app = await AppSession.start();
await app.waitFor(`!!window.__ZUNO_HOST__`);
const mainHandle = (await app.windowHandles())[0];

// Keeps the page's console lines (and the bridge messages the page receives)
// in page storage, which every window of the application shares.
const RECORD = `
  const keep = (key, line) => localStorage.setItem(key, (localStorage.getItem(key) || '') + line + '\\n');
  for (const level of ['log', 'warn', 'error']) {
    const original = console[level].bind(console);
    console[level] = (...a) => { original(...a); keep('e2e-' + window.__ZUNO_HOST__.label, a.map(String).join(' ')); };
  }
  window.__ZUNO_HOST__.listen('link-bridge:write', (e) => keep('e2e-writes-' + window.__ZUNO_HOST__.label, JSON.stringify(e.payload)));
  window.__ZUNO_HOST__.listen('link-bridge:welcome', (e) => keep('e2e-welcome-' + window.__ZUNO_HOST__.label, JSON.stringify(e.payload)));
  return true;`;
const stored = (key) => app.execute(`return localStorage.getItem(${JSON.stringify(key)}) || '';`);

let owner = null;
let client = null;

const info = () =>
  app.execute(`return {
    name: document.querySelector('.zuno-info__popover dd')?.textContent ?? null,
    connection: document.querySelector('.zuno-status__icon[data-field="connection"]')?.getAttribute('title') ?? null,
  };`);

await runSession(app, [
  ['a demo QZ amplifier opens in a session window that owns its link', async () => {
    await app.switchTo(mainHandle);
    await app.waitFor(`!!document.querySelector('[data-page="launcher"]')`, { what: 'the launcher page' });
    assert(await click(app, '.zuno-launcher__foot button', 'Demo'), 'no Demo button');
    await app.waitFor(`!!document.querySelector('[data-card="qz-grand"] button')`, { what: 'the demo cards' });
    assert(await click(app, '[data-card="qz-grand"] button'), 'no start button');
    owner = await windowOf(app, 'session-');
    await app.waitFor(`location.hash === '#/qz/app' && !!document.querySelector('.zuno-info__button')`, {
      timeoutMs: 30000,
      what: 'the owner’s app shell',
    });
    await app.execute(RECORD);
  }],
  ['the device information lends the link to a second window, which reads the amplifier through it', async () => {
    await app.switchTo(owner.handle);
    assert(await click(app, '.zuno-info__button'), 'no information button');
    await app.waitFor(`!!document.querySelector('.zuno-info__windows button')`, { what: 'the own-window buttons' });
    assert(await click(app, '.zuno-info__windows button'), 'no own-window button');
    client = await windowOf(app, 'session-', { except: [owner.label] });
    await app.waitFor(`location.hash === '#/qz/app' && !!document.querySelector('.zuno-info__button')`, {
      timeoutMs: 30000,
      what: 'the client’s app shell',
    });
    await app.execute(RECORD);
    assert(await click(app, '.zuno-info__button'), 'no information button in the client');
    await app.waitFor(`!!document.querySelector('.zuno-info__popover dd')`, { what: 'the client’s device information' });
    const seen = await info();
    assert(seen.name === 'QZ Grand' && seen.connection === 'Connection: Connected', JSON.stringify(seen));
    // What the client read came from the device through the owner.
    const writes = await stored(`e2e-writes-${owner.label}`);
    assert(writes.includes(`"sender":"${client.label}"`), `the owner relayed nothing from the client:\n${writes}`);
  }],
  ['a message naming the client as its sender arrives with the real sender’s label and is dropped', async () => {
    await app.switchTo(mainHandle);
    const forged = await invoke(app, 'plugin:event|emit_to', {
      target: owner.label,
      event: 'link-bridge:write',
      payload: { sender: client.label, client: client.label, bytes: [0xaa, 0x55, 0xee] },
    });
    assert(!forged.err, JSON.stringify(forged));
    await app.switchTo(owner.handle);
    await app.waitFor(`(localStorage.getItem('e2e-writes-${owner.label}') || '').includes('[170,85,238]')`, {
      what: 'the forged message at the owner',
    });
    const lines = (await stored(`e2e-writes-${owner.label}`)).split('\n').filter((l) => l.includes('[170,85,238]'));
    assert(lines.length === 1 && JSON.parse(lines[0]).sender === 'main', `not stamped with the real sender: ${lines}`);
    // The owner's link is still whole: the amplifier answers the client as before.
    await app.switchTo(client.handle);
    assert((await info()).connection === 'Connection: Connected', 'the client lost its link');
  }],
  ['a hello that names another window is refused; the same hello under the real sender is welcomed', async () => {
    await app.switchTo(mainHandle);
    await app.execute(RECORD);
    const welcomesOfClient = (await stored(`e2e-welcome-${client.label}`)).split('\n').length;
    const hello = (payload) =>
      invoke(app, 'plugin:event|emit_to', { target: owner.label, event: 'link-bridge:hello', payload });
    assert(!(await hello({ sender: client.label, client: client.label })).err, 'forged hello not sent');
    assert(!(await hello({})).err, 'hello not sent');
    // The owner answers in order: the honest hello's welcome comes after whatever the forged one caused.
    await app.waitFor(`(localStorage.getItem('e2e-welcome-main') || '').includes('"owner":"${owner.label}"')`, {
      what: 'the welcome of the honest hello',
    });
    assert(
      (await stored(`e2e-welcome-${client.label}`)).split('\n').length === welcomesOfClient,
      'the forged hello welcomed the window it named',
    );
    assert(!(await invoke(app, 'plugin:event|emit_to', { target: owner.label, event: 'link-bridge:bye', payload: {} })).err, 'bye');
  }],
  ['the client sees the owner’s disconnect when the owner’s window closes', async () => {
    await app.switchTo(owner.handle);
    await app.execute(`window.__ZUNO_HOST__.invoke('plugin:window|close', {}); return true;`);
    await waitForLog(new RegExp(`\\[Window\\] ${owner.label} destroyed`), 15000);
    // Page storage outlives the client's page, whatever the client window does next.
    await app.switchTo(mainHandle);
    await app.waitFor(`(localStorage.getItem('e2e-${client.label}') || '').includes('link to ${owner.label} is gone')`, {
      what: 'the client noticing the owner’s disconnect',
    });
  }],
]);
