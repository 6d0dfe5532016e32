// The factory test fixture in its own `factory-test` window of the real
// application: opened from the fixture in the debug console, it shows the
// fixture at /debug/factory; a unit started before the amplifier is on USB
// keeps scanning, closes of the window are refused while it runs (twice),
// CANCEL fails the unit at its first step, and then the window closes. Once
// more in German, where the simulated amplifier behind a pseudo-terminal is
// then plugged and the standalone suite runs on it to PASS: found on USB by
// its identity, the protocol tests over the serial line, the serial number
// typed into the prompt and written, the factory reset.
import { readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { AppSession, runTests, assert } from './lib/webdriver.mjs';
import { QzPtySimulator } from './lib/qzSim.mjs';
import { click as clickIn, closeCurrentWindow, openDebugConsole, switchToWindow } from './lib/app_pages.mjs';
import { setField } from './lib/appDriver.mjs';

const sim = await QzPtySimulator.start(join(process.env.ZUNO_E2E_WORK, 'qz-sim'));
// The USB list the application reads: empty until a test plugs the amplifier.
const usb = join(process.env.ZUNO_E2E_WORK, 'usb.json');
writeFileSync(usb, '[]');
const plugAmplifier = () => {
  writeFileSync(`${usb}.new`, readFileSync(sim.portsFile));
  renameSync(`${usb}.new`, usb);
};
const app = await AppSession.start({ env: { ZUNO_EXTRA_SERIAL_PORTS: usb } });
await app.waitFor(`!!window.__ZUNO_HOST__`);
const mainHandle = (await app.windowHandles())[0];
const click = (selector, text) => clickIn(app, selector, text);
const bodyText = () => app.execute('return document.body.textContent;');
const verdict = () => app.execute(`return document.querySelector('[role="status"][data-verdict]')?.dataset.verdict ?? null;`);

async function factoryWindowRun(language, texts) {
  const debug = await openDebugConsole(app, mainHandle, language);
  assert(await click('nav [data-tool="factory"]', null), 'no factory tool');
  await app.waitFor(`document.body.textContent.includes(${JSON.stringify(texts.heading)})`, { what: 'the fixture' });
  assert(await click('button', texts.openWindow), 'no button for the factory window');
  const factory = await switchToWindow(app, 'factory-test', 20000);
  await app.switchTo(factory.handle);
  await app.waitFor(`location.hash === '#/debug/factory' && document.body.textContent.includes(${JSON.stringify(texts.heading)})`, {
    timeoutMs: 20000,
    what: 'the fixture in the factory window',
  });
  assert(!(await bodyText()).includes(texts.openWindow), 'the factory window offers itself');
  assert(await click('button[data-suite="standalone"]', null), 'no standalone suite');
  assert(await click('button', texts.start), 'no START');
  await app.waitFor(`document.body.textContent.includes(${JSON.stringify(texts.scan)})`, { what: 'the USB scan' });
  await closeCurrentWindow(app);
  await app.waitFor(`document.body.textContent.includes(${JSON.stringify(texts.refused)})`, { what: 'the refused close' });
  await closeCurrentWindow(app);
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert((await app.windowHandles()).includes(factory.handle), 'the factory window closed during a run');
  assert((await verdict()) === 'running', `the unit stopped on a close: ${await verdict()}`);
  assert(await click('button', texts.cancel), 'no CANCEL');
  await app.waitFor(`document.querySelector('[role="status"][data-verdict]')?.dataset.verdict === 'failed'`, {
    what: 'the failed unit',
  });
  assert((await bodyText()).includes(texts.stuck), `no FAIL banner: ${await bodyText()}`);
  if (texts.nextUnit) await standaloneUnitOnTheAmplifier(texts);
  await closeCurrentWindow(app);
  const deadline = Date.now() + 15000;
  while ((await app.windowHandles()).includes(factory.handle)) {
    assert(Date.now() < deadline, 'the factory window stays open after the run');
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  await app.switchTo(debug.handle);
  assert(await click('.zuno-debug__head button', texts.close), 'no CLOSE in the debug window');
}

/** The next unit with the simulated amplifier plugged: the standalone suite to PASS. */
async function standaloneUnitOnTheAmplifier(texts) {
  plugAmplifier();
  assert(await click('button', texts.nextUnit), 'no NEXT UNIT');
  await app.waitFor(`!!document.querySelector('[role="dialog"] input')`, {
    timeoutMs: 180000,
    what: 'the serial number prompt after the protocol tests',
  });
  const statuses = () => app.execute(`return [...document.querySelectorAll('li[data-step]')].map((li) => li.dataset.status);`);
  const asking = await statuses();
  assert(JSON.stringify(asking) === '["passed","passed","waiting_user","pending"]', `steps at the prompt: ${asking}`);
  assert(await setField(app, '[role="dialog"] input', '4711'), 'no serial field');
  assert(await click('[role="dialog"] button', texts.submit), 'no SUBMIT');
  await app.waitFor(`document.querySelector('[role="status"][data-verdict]')?.dataset.verdict !== 'running'`, {
    timeoutMs: 60000,
    what: 'the end of the unit',
  });
  const text = await bodyText();
  assert((await verdict()) === 'passed', `the unit did not pass: ${text}`);
  assert(text.includes(texts.pass), `no PASS banner: ${text}`);
  const steps = await statuses();
  assert(JSON.stringify(steps) === '["passed","passed","passed","passed"]', `steps: ${steps}`);
}

let failed = 1;
try {
  failed = await runTests([
  ['the factory window opens from the console, refuses closes while a unit runs and closes after the cancel', async () => {
    await factoryWindowRun('en', {
      heading: 'FACTORY TEST FIXTURE',
      openWindow: 'OPEN THE FACTORY WINDOW',
      start: '▶ START',
      cancel: 'CANCEL',
      refused: 'The window stays open until the unit under test has finished or been cancelled.',
      scan: 'scan attempt 1 — no ZUNO device yet',
      stuck: 'stuck at "Scan & Connect": Cancelled',
      close: 'CLOSE',
    });
  }],
  ['the same in German, then a unit on the simulated amplifier behind a pseudo-terminal to PASS', async () => {
    await factoryWindowRun('de', {
      heading: 'FERTIGUNGSPRÜFPLATZ',
      openWindow: 'PRÜFPLATZ-FENSTER ÖFFNEN',
      start: '▶ START',
      cancel: 'ABBRECHEN',
      refused: 'Das Fenster bleibt offen, bis das geprüfte Gerät fertig ist',
      scan: 'Suche 1 — noch kein ZUNO-Gerät',
      stuck: 'hängen geblieben bei „Suchen & verbinden“: Abgebrochen',
      close: 'SCHLIESSEN',
      nextUnit: '▶ NÄCHSTES GERÄT',
      submit: 'ÜBERNEHMEN',
      pass: 'BESTANDEN',
    });
  }],
  ]);
} finally {
  await app.stop();
  await sim.stop();
}
process.exit(failed === 0 ? 0 : 1);
