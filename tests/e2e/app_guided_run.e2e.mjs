// needs: pulse
// The guided run in the real application, reached as an installer reaches
// it: launcher → Demo → the QZ app page → the measurement suite's AUDIO tab
// (the computer plays into "Zuno Virtual Measurement Output", the microphone
// and the loopback come from "Zuno Virtual Measurement Input") → TUNING. The
// virtual car carries a speaker on every output the demo amplifier has one
// (tests/e2e/lib/virtualCar.mjs, QZ_DEMO_CAR), each at its own distance. A
// car is saved on the desk, a run of the front system (the subwoofers left
// out) is started and cancelled during its first capture: the notice says
// the outputs were put back, and the run's archive, saved through the native
// dialog, holds the amplifier's outputs unmuted.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { AppSession, runSession, assert } from './lib/webdriver.mjs';
import { click as clickIn, openDemoQzSession } from './lib/app_pages.mjs';
import { choose, click, text, waitForTestId } from './lib/page.mjs';
import { QZ_DEMO_CAR, startVirtualCar, warmUpCapture } from './lib/virtualCar.mjs';

const INPUT = 'Zuno Virtual Measurement Input';
const OUTPUT = 'Zuno Virtual Measurement Output';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const { vmDir } = await startVirtualCar({ car: QZ_DEMO_CAR });
const app = await AppSession.start({ env: { ZUNO_VIRTUAL_MEASUREMENT_DIR: vmDir } });
await app.waitFor(`!!window.__ZUNO_HOST__`);
await app.cmd('POST', '/timeouts', { script: 60000 });
const mainHandle = (await app.windowHandles())[0];
const dialogKey = join(dirname(process.env.ZUNO_APP_BINARY), 'zuno-dialog-key');

/** Types into a text field by test id (React sees a real input event). */
async function fill(testId, value) {
  const r = await app.execute(
    `const el = document.querySelector('[data-testid="${testId}"]');
     if (!el) return 'missing';
     const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
     set.call(el, arguments[0]);
     el.dispatchEvent(new Event('input', { bubbles: true }));
     return 'ok';`,
    [String(value)],
  );
  assert(r === 'ok', `fill ${testId}: ${r}`);
}

/** Waits until the select offers `value`, then chooses it. */
async function chooseOffered(testId, value) {
  await app.waitFor(
    `[...(document.querySelector('[data-testid="${testId}"]')?.options ?? [])].some((o) => o.value === ${JSON.stringify(String(value))})`,
    { timeoutMs: 30000, what: `${value} offered by ${testId}` },
  );
  await choose(app, testId, value);
}

/** Clicks "New run" and the setup panels through to the start of the run. */
async function startRun() {
  await click(app, 'hub-new-run');
  await waitForTestId(app, 'speaker-panel');
  assert(/8 of 8 speakers are measured\./.test(await text(app, 'speaker-panel')), 'every speaker of the demo offered');
  // the front system alone: the subwoofers (outputs 9 and 10) are left out
  await click(app, 'speaker-out-9');
  await click(app, 'speaker-out-10');
  await app.waitFor(`/6 of 8 speakers are measured\\./.test(document.querySelector('[data-testid="speaker-panel"]').textContent)`, {
    what: 'the subwoofers left out',
  });
  await click(app, 'hub-next');
  await waitForTestId(app, 'eq-target-panel');
  await click(app, 'hub-next');
  await waitForTestId(app, 'mic-check');
  await click(app, 'hub-next');
  await waitForTestId(app, 'hub-safety');
  await click(app, 'hub-next');
}

/**
 * Saves the run's archive through the native dialog into `path` and returns
 * its run, workspace and device files.
 */
async function saveArchive(path) {
  await app.waitFor(`!document.querySelector('[data-testid="hub-archive-export"]')?.disabled`, {
    timeoutMs: 30000,
    what: 'the archive export enabled',
  });
  // the dialog runs inside the click's host call: click without waiting for it
  await app.execute(`setTimeout(() => document.querySelector('[data-testid="hub-archive-export"]').click(), 0); return true;`);
  execFileSync(dialogKey, ['--type', path, '--timeout-ms', '20000'], { stdio: 'inherit' });
  for (let i = 0; i < 300 && !existsSync(path); i++) await sleep(100);
  assert(existsSync(path), `no archive at ${path}`);
  await app.waitFor(`!document.querySelector('[data-testid="hub-archive-progress"]')`, {
    timeoutMs: 30000,
    what: 'the archive written',
  });
  const file = (name) => JSON.parse(execFileSync('unzip', ['-p', path, name], { maxBuffer: 1 << 28 }).toString());
  return {
    session: file('measurement/session.json'),
    workspace: file('workspace/session.json'),
    device: file('configuration/device.json'),
  };
}

await runSession(app, [
  ['the demo QZ amplifier opens the measurement suite from the navigation', async () => {
    await warmUpCapture(app);
    await openDemoQzSession(app, mainHandle);
    await app.waitFor(
      `location.hash === '#/qz/app' && !!document.querySelector('[data-testid="sidebar-measurement-suite"]')`,
      { timeoutMs: 30000, what: 'the app shell with the measurement suite entry' },
    );
    assert(await clickIn(app, '[data-testid="sidebar-measurement-suite"]'), 'no measurement suite entry');
    await waitForTestId(app, 'rta-page', 30000);
  }],
  ['the AUDIO tab routes the measurement through the virtual car', async () => {
    await click(app, 'rta-tab-audio');
    await waitForTestId(app, 'rta-audio-config');
    await choose(app, 'rta-config-source', 'pc');
    await chooseOffered('rta-config-input', INPUT);
    await chooseOffered('rta-config-mic', 0);
    await chooseOffered('rta-config-loopback', 1);
    await chooseOffered('rta-config-output', OUTPUT);
    await click(app, 'rta-tab-measurement');
    await waitForTestId(app, 'measurement-hub', 30000);
    await click(app, 'hub-new-run');
    await waitForTestId(app, 'vehicle-editor');
    await fill('vehicle-name', 'Golf 8');
    await click(app, 'vehicle-save');
    await app.waitFor(`document.querySelector('[data-testid="hub-vehicle-card"]')?.textContent.includes('Golf 8')`, {
      what: 'the saved car on the desk',
    });
  }],
  ['a cancel during the first capture puts the outputs back unmuted and says so', async () => {
    await startRun();
    await app.waitFor(
      `document.querySelector('[data-testid="measurement-flow-shell"]')?.dataset.phase === 'pre-eq-spatial-capture'`,
      { timeoutMs: 60000, what: 'the first capture' },
    );
    // the cancel comes while the capture plays
    let playing = false;
    for (let i = 0; i < 300 && !playing; i++) {
      playing = await app.executeAsync(`window.__ZUNO_HOST__.invoke('is_signal_active').then(done, () => done(null));`);
      if (!playing) await sleep(100);
    }
    assert(playing === true, 'the first capture plays');
    await click(app, 'hub-cancel');
    await app.waitFor(
      `document.body.textContent.includes('Measurement cancelled. The outputs were put back.')`,
      { timeoutMs: 30000, what: 'the cancel notice' },
    );
    const { device, session } = await saveArchive(join(process.env.HOME, 'cancelled.zuno-measurement.zip'));
    assert(session.phase === 'cancelled', `the run's phase: ${session.phase}`);
    const muted = device.live.outputs.filter((o) => o && o.mute);
    assert(muted.length === 0, `outputs unmuted after the cancel: ${JSON.stringify(device.live.outputs.map((o) => o?.mute))}`);
    await click(app, 'hub-to-desk');
  }],
]);
