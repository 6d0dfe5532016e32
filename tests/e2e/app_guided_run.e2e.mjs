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
import { join } from 'node:path';
import { AppSession, runSession, assert } from './lib/webdriver.mjs';
import { click } from './lib/page.mjs';
import { QZ_DEMO_CAR, startVirtualCar } from './lib/virtualCar.mjs';
import { openMeasurementSuite, routeThroughVirtualCar, saveArchive, setUpRun } from './lib/guidedApp.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const { vmDir } = await startVirtualCar({ car: QZ_DEMO_CAR });
const app = await AppSession.start({ env: { ZUNO_VIRTUAL_MEASUREMENT_DIR: vmDir } });
await app.waitFor(`!!window.__ZUNO_HOST__`);
await app.cmd('POST', '/timeouts', { script: 60000 });
const mainHandle = (await app.windowHandles())[0];

await runSession(app, [
  ['the demo QZ amplifier opens the measurement suite from the navigation', () =>
    openMeasurementSuite(app, mainHandle)],
  ['the AUDIO tab routes the measurement through the virtual car', () => routeThroughVirtualCar(app, 'Golf 8')],
  ['a cancel during the first capture puts the outputs back unmuted and says so', async () => {
    // the front system alone: the subwoofers (outputs 9 and 10) are left out
    await setUpRun(app, { leaveOut: [8, 9] });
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
    const { device, session } = await saveArchive(app, join(process.env.HOME, 'cancelled.zuno-measurement.zip'));
    assert(session.phase === 'cancelled', `the run's phase: ${session.phase}`);
    const muted = device.live.outputs.filter((o) => o && o.mute);
    assert(muted.length === 0, `outputs unmuted after the cancel: ${JSON.stringify(device.live.outputs.map((o) => o?.mute))}`);
    await click(app, 'hub-to-desk');
  }],
]);
