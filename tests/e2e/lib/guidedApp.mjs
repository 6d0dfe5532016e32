// The guided run in the real application as an installer reaches it:
// launcher → Demo → the QZ app page → the measurement suite's AUDIO tab (the
// computer plays into "Zuno Virtual Measurement Output", the microphone and
// the loopback come from "Zuno Virtual Measurement Input") → TUNING, a car
// saved on the desk; the setup panels of a new run, and the run's archive
// saved through the native dialog.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { assert } from './webdriver.mjs';
import { click as clickIn, openDemoQzSession } from './app_pages.mjs';
import { choose, click, text, waitForTestId } from './page.mjs';
import { warmUpCapture } from './virtualCar.mjs';

export const VM_INPUT = 'Zuno Virtual Measurement Input';
export const VM_OUTPUT = 'Zuno Virtual Measurement Output';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Types into a text field by test id (React sees a real input event). */
export async function fill(app, testId, value) {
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
export async function chooseOffered(app, testId, value) {
  await app.waitFor(
    `[...(document.querySelector('[data-testid="${testId}"]')?.options ?? [])].some((o) => o.value === ${JSON.stringify(String(value))})`,
    { timeoutMs: 30000, what: `${value} offered by ${testId}` },
  );
  await choose(app, testId, value);
}

/** From the launcher to the measurement suite of the demo QZ amplifier. */
export async function openMeasurementSuite(app, mainHandle) {
  await warmUpCapture(app);
  await openDemoQzSession(app, mainHandle);
  await app.waitFor(
    `location.hash === '#/qz/app' && !!document.querySelector('[data-testid="sidebar-measurement-suite"]')`,
    { timeoutMs: 30000, what: 'the app shell with the measurement suite entry' },
  );
  assert(await clickIn(app, '[data-testid="sidebar-measurement-suite"]'), 'no measurement suite entry');
  await waitForTestId(app, 'rta-page', 30000);
}

/** The AUDIO tab routes the measurement through the virtual car; a car named `car` is saved on the desk. */
export async function routeThroughVirtualCar(app, car) {
  await click(app, 'rta-tab-audio');
  await waitForTestId(app, 'rta-audio-config');
  await choose(app, 'rta-config-source', 'pc');
  await chooseOffered(app, 'rta-config-input', VM_INPUT);
  await chooseOffered(app, 'rta-config-mic', 0);
  await chooseOffered(app, 'rta-config-loopback', 1);
  await chooseOffered(app, 'rta-config-output', VM_OUTPUT);
  await click(app, 'rta-tab-measurement');
  await waitForTestId(app, 'measurement-hub', 30000);
  await click(app, 'hub-new-run');
  await waitForTestId(app, 'vehicle-editor');
  await fill(app, 'vehicle-name', car);
  await click(app, 'vehicle-save');
  await app.waitFor(
    `document.querySelector('[data-testid="hub-vehicle-card"]')?.textContent.includes(${JSON.stringify(car)})`,
    { what: 'the saved car on the desk' },
  );
}

/**
 * "New run" and the setup panels (speakers, EQ target, microphone check)
 * through to the start: the outputs in `leaveOut` (0-based) are left out.
 * Clicks "Start" when `start` is true.
 */
export async function setUpRun(app, { leaveOut = [], start = true } = {}) {
  await click(app, 'hub-new-run');
  await waitForTestId(app, 'speaker-panel');
  assert(/8 of 8 speakers are measured\./.test(await text(app, 'speaker-panel')), 'every speaker of the demo offered');
  for (const output of leaveOut) await click(app, `speaker-out-${output + 1}`);
  const measured = `${8 - leaveOut.length} of 8 speakers are measured.`;
  await app.waitFor(
    `document.querySelector('[data-testid="speaker-panel"]')?.textContent.includes(${JSON.stringify(measured)})`,
    { what: measured },
  );
  await click(app, 'hub-next');
  await waitForTestId(app, 'eq-target-panel');
  await click(app, 'hub-next');
  await waitForTestId(app, 'mic-check');
  await click(app, 'hub-next');
  await waitForTestId(app, 'hub-safety');
  if (start) await click(app, 'hub-next');
}

/**
 * Saves the run's archive through the native dialog into `path` and returns
 * its run, workspace and device files.
 */
export async function saveArchive(app, path) {
  const dialogKey = join(dirname(process.env.ZUNO_APP_BINARY), 'zuno-dialog-key');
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
    timeoutMs: 60000,
    what: 'the archive written',
  });
  const file = (name) => JSON.parse(execFileSync('unzip', ['-p', path, name], { maxBuffer: 1 << 29 }).toString());
  return {
    session: file('measurement/session.json'),
    workspace: file('workspace/session.json'),
    device: file('configuration/device.json'),
  };
}
