// The debug console in its own window of the real application: developer
// mode and the console password in the launcher open the `debug` window, its
// menu searches and routes, the inspector loads a demo QZ amplifier, and the
// backup/restore integrity test runs on it to the end — a window close while
// it runs is refused (twice), the test still passes, and then the window
// closes and the launcher is back. Once more in German.
import { AppSession, runSession, assert } from './lib/webdriver.mjs';
import { click as clickIn, closeCurrentWindow, openDebugConsole } from './lib/app_pages.mjs';
import { setField } from './lib/appDriver.mjs';

const app = await AppSession.start();
await app.waitFor(`!!window.__ZUNO_HOST__`);
const mainHandle = (await app.windowHandles())[0];
const click = (selector, text) => clickIn(app, selector, text);
const bodyText = () => app.execute('return document.body.textContent;');
const tools = () => app.execute(`return [...document.querySelectorAll('nav [data-tool]')].map((a) => a.getAttribute('data-tool'));`);
const openDebugWindow = (language) => openDebugConsole(app, mainHandle, language);
const closeWindow = () => closeCurrentWindow(app);

async function integrityRun(texts) {
  assert(await click('nav [data-tool="backup-restore"]', null), 'no backup-restore tool');
  await app.waitFor(`!!document.querySelector('[data-page="backup-restore"]')`, { what: 'the integrity test' });
  assert((await bodyText()).includes(texts.unit), 'the unit under test is not named');
  assert(await click('.zuno-livetest__warning label', null), 'no acknowledgement');
  assert(await click('button', texts.start), 'no start button');
  await app.waitFor(`document.querySelector('header [data-status]')?.dataset.status === 'running'`, { what: 'a running test' });
  await closeWindow();
  await app.waitFor(`document.body.textContent.includes(${JSON.stringify(texts.refused)})`, { what: 'the refused close' });
  await closeWindow();
  await app.waitFor(`['passed', 'failed', 'cancelled'].includes(document.querySelector('header [data-status]')?.dataset.status)`, {
    timeoutMs: 120000,
    what: 'the end of the test',
  });
  const status = await app.execute(`return document.querySelector('header [data-status]').dataset.status;`);
  assert(status === 'passed', `the integrity test ended ${status}: ${await bodyText()}`);
  const log = await app.execute(`return document.querySelector('[role="log"]').textContent;`);
  assert(new RegExp(`${texts.backup} \\S+zuno-integrity-initial-backup-`).test(log), `no safety backup on disk: ${log}`);
}

await runSession(app, [
  ['developer mode and the password open the debug window from the launcher', async () => {
    await openDebugWindow('en');
    assert((await bodyText()).includes('No device'), 'a device badge without a device');
  }],
  ['the menu searches and routes', async () => {
    assert(await setField(app, 'nav input', 'integrity'), 'no search field');
    await app.waitFor(`document.querySelectorAll('nav [data-tool]').length === 1`, { what: 'one search hit' });
    assert(JSON.stringify(await tools()) === '["backup-restore"]', `search hits: ${await tools()}`);
    assert(await setField(app, 'nav input', ''), 'no search field');
    assert(await click('nav [data-tool="qz-hw-test"]', null), 'no QZ hardware test tool');
    await app.waitFor(`location.hash.startsWith('#/debug/hw-test?family=qz')`, { what: 'the hardware test center' });
    await app.waitFor(`!!document.querySelector('[data-page="hw-stress"]')`, { what: 'the embedded stress suite' });
    assert(await click('nav [data-tool="inspector"]', null), 'no inspector tool');
    await app.waitFor(`document.body.textContent.includes('No device connected')`, { what: 'the no-device screen' });
    assert(await click('button', 'QZ'), 'no QZ demo button');
    await app.waitFor(`document.querySelector('.zuno-debug__device')?.dataset.device === 'connected'`, {
      timeoutMs: 20000,
      what: 'the demo amplifier',
    });
  }],
  ['the integrity test runs on the demo amplifier; closes meanwhile are refused', async () => {
    await integrityRun({
      start: 'START LIVE TEST',
      unit: 'Amplifier under test:',
      refused: 'The window stays open until the test has ended',
      backup: 'Safety backup written to',
    });
  }],
  ['CLOSE ends the debug window and the launcher is back', async () => {
    assert(await click('.zuno-debug__head button', 'CLOSE'), 'no CLOSE');
    await app.switchTo(mainHandle);
    await app.waitFor(`!!document.querySelector('[data-page="launcher"]')`, { timeoutMs: 20000, what: 'the launcher' });
    // The launcher may show a moment before the debug window is gone.
    const deadline = Date.now() + 10000;
    let handles = await app.windowHandles();
    while (handles.length > 1 && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 200));
      handles = await app.windowHandles();
    }
    assert(handles.length === 1, `windows left open: ${handles.length}`);
  }],
  ['in German: the console, the demo amplifier and the integrity test', async () => {
    await openDebugWindow('de');
    assert((await bodyText()).includes('Kein Gerät'), 'no German device badge');
    assert(await click('nav [data-tool="inspector"]', null), 'no inspector tool');
    await app.waitFor(`document.body.textContent.includes('Kein Gerät verbunden')`, { what: 'the German no-device screen' });
    assert(await click('button', 'QZ'), 'no QZ demo button');
    await app.waitFor(`document.querySelector('.zuno-debug__device')?.dataset.device === 'connected'`, {
      timeoutMs: 20000,
      what: 'the demo amplifier',
    });
    await integrityRun({
      start: 'LIVE-TEST STARTEN',
      unit: 'Verstärker im Test:',
      refused: 'Das Fenster bleibt offen',
      backup: 'Schutzsicherung gespeichert unter',
    });
    assert(await click('.zuno-debug__head button', 'SCHLIESSEN'), 'no German CLOSE');
  }],
]);
