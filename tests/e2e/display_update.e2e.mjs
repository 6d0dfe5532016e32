// The remote panel's display firmware update in the real session window, on
// a demo QZ amplifier whose simulated panel sits behind it: CONFIG › RC ›
// DISPLAY UPDATE › OPEN leads to the page; a CANCEL in the question sends
// nothing; FLASH DISPLAY holds a critical operation while it writes, window
// closes meanwhile (a second one too) leave the window and the transfer
// alone, and the page says when the display is updated; a CANCEL while it
// flashes says in what state the display was left.
import { AppSession, runSession, assert } from './lib/webdriver.mjs';
import { click as clickIn, openDemoQzSession } from './lib/app_pages.mjs';

const app = await AppSession.start();
await app.waitFor(`!!window.__ZUNO_HOST__`);
const mainHandle = (await app.windowHandles())[0];
const click = (selector, text) => clickIn(app, selector, text);
const invoke = (command, args) =>
  app.executeAsync(`window.__ZUNO_HOST__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args ?? {})})
      .then((v) => done({ ok: v }), (e) => done({ err: String(e) }));`);
const bodyText = () => app.execute('return document.body.textContent;');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Picks a display image of `size` bytes through the page's file input. */
const pick = (size) =>
  app.execute(`
    const bytes = new Uint8Array(${size}).map((_, i) => (i * 13 + 1) & 0xff);
    const input = document.querySelector('[data-testid="display-file"]');
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], 'ZUNO_RC.bin'));
    input.files = transfer.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
    return true;`);

/** FLASH DISPLAY once it can be pressed, and the question it opens. */
async function ask() {
  await app.waitFor(`[...document.querySelectorAll('button')].some((b) => b.textContent === 'FLASH DISPLAY' && !b.disabled)`, {
    what: 'an enabled FLASH DISPLAY',
  });
  assert(await click('button', 'FLASH DISPLAY'), 'FLASH DISPLAY not clickable');
  await app.waitFor(`document.body.textContent.includes('Update display firmware?')`, { what: 'the question' });
}

let session = null;

await runSession(app, [
  ['CONFIG › RC › DISPLAY UPDATE › OPEN opens the page on the connected amp', async () => {
    session = await openDemoQzSession(app, mainHandle);
    await app.waitFor(`location.hash === '#/qz/app' && !!document.querySelector('[data-page="qz-app"] .zuno-mem__slot')`, {
      timeoutMs: 30000,
      what: 'the app shell',
    });
    assert(await click('.zuno-sidebar__menu .zuno-sidebar__item', 'CONFIG'), 'no CONFIG menu item');
    await app.waitFor(`[...document.querySelectorAll('main [role="tab"]')].some((t) => t.textContent.trim() === 'RC')`, { what: 'the RC tab' });
    assert(await click('main [role="tab"]', 'RC'), 'no RC tab');
    await app.waitFor(`!!document.querySelector('[data-card="rc-firmware"] button')`, { timeoutMs: 15000, what: 'the display card' });
    assert(await click('[data-card="rc-firmware"] button', 'OPEN'), 'no OPEN button');
    await app.waitFor(`location.hash === '#/display-update'`, { what: 'the display update route' });
    await app.waitFor(`document.querySelector('[data-testid="display-amp"]')?.textContent === 'Amp connected'`, {
      timeoutMs: 15000,
      what: 'the amp line',
    });
    assert(await pick(40000), 'no file input');
    await app.waitFor(`!!document.querySelector('[data-testid="display-image"]')`, { what: 'the picked image' });
  }],
  ['a CANCEL in the question sends nothing', async () => {
    await ask();
    assert(await app.execute(`const b = [...document.querySelectorAll('.zuno-modal__foot button')].find((x) => x.textContent === 'CANCEL');
      if (!b) return false; b.click(); return true;`), 'no CANCEL in the question');
    await sleep(500);
    const text = await bodyText();
    assert(!/Entering display bootloader|Flashing display/.test(text), `the cancelled question started: ${text}`);
  }],
  ['FLASH DISPLAY writes the panel; two window closes meanwhile are refused', async () => {
    await ask();
    assert(await click('button', 'YES, FLASH'), 'YES, FLASH not clickable');
    await app.waitFor(`document.body.textContent.includes('Flashing display...')`, { timeoutMs: 15000, what: 'the flashing phase' });
    const critical = await invoke('critical_operation_active');
    assert(critical.ok === true, `no critical operation while flashing: ${JSON.stringify(critical)}`);
    await app.execute(`window.__ZUNO_HOST__.invoke('plugin:window|close', {}); return true;`);
    await app.waitFor(`document.body.textContent.includes('The window stays open until it has finished')`, {
      what: 'the refused close',
    });
    await app.execute(`window.__ZUNO_HOST__.invoke('plugin:window|close', {}); return true;`);
    await sleep(1000);
    const windows = await invoke('plugin:window|get_all_windows');
    assert(Array.isArray(windows.ok) && windows.ok.includes(session.label), `the session window went: ${JSON.stringify(windows)}`);
    await app.waitFor(`/Display firmware updated|Display update failed/.test(document.body.textContent)`, {
      timeoutMs: 120000,
      what: 'the end of the update',
    });
    const text = await bodyText();
    assert(text.includes('Display firmware updated'), `the update did not succeed: ${text}`);
    const after = await invoke('critical_operation_active');
    assert(after.ok === false, 'the critical operation outlived the update');
  }],
  ['a CANCEL while flashing stops the transfer and states the bootloader', async () => {
    await ask();
    assert(await click('button', 'YES, FLASH'), 'YES, FLASH not clickable');
    await app.waitFor(`document.body.textContent.includes('Flashing display...')`, { timeoutMs: 15000, what: 'the flashing phase' });
    assert(await click('.zuno-fw-page__progress button', 'CANCEL'), 'no CANCEL while flashing');
    await app.waitFor(`document.body.textContent.includes('Display update cancelled')`, { timeoutMs: 15000, what: 'the cancel' });
    const text = await bodyText();
    assert(/waits in its bootloader without a working firmware/.test(text), `no state after the cancel: ${text}`);
    // The amp reports the panel's restart into its bootloader; the panel line follows.
    await app.waitFor(`document.querySelector('[data-testid="display-panel"]')?.textContent === 'The display waits in its bootloader.'`, {
      what: 'the panel line in bootloader',
    });
    const after = await invoke('critical_operation_active');
    assert(after.ok === false, 'the critical operation outlived the cancel');
  }],
]);
