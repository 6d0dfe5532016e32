// needs: pulse
// The head-unit sweep sequence in the real window on the private PulseAudio
// with the virtual car: the front end's capture runner opens one output of a
// simulated QZ amplifier per program cycle (the left tweeter, the right one,
// the left one again) and publishes it to the car, while the car plays the
// sweep program like a head unit whose clock runs 20 ppm fast. The host's
// sequence engine finds each cycle's marker, records the sweeps and waits
// for each switch; the runner puts the three segments on one time reference
// corrected for the drift: the right tweeter arrives 24 samples (48 kHz)
// before the left one. A second sequence is cancelled after its first cycle
// and puts the amplifier back unmuted.
import { AppSession, runSession, assert } from './lib/webdriver.mjs';
import { startHeadUnitCar, startVirtualCar, warmUpCapture } from './lib/virtualCar.mjs';

const { vmDir, car } = await startVirtualCar();
const app = await AppSession.start({ env: { ZUNO_VIRTUAL_MEASUREMENT_DIR: vmDir } });
await app.cmd('POST', '/timeouts', { script: 60000 });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const PPM = 20;
let player = null;
const stopPlayer = () => {
  player?.kill('SIGTERM');
  player = null;
};

/** Starts the sequence in the page, then the car plays the program like a head unit. */
async function startSequence() {
  const started = await app.executeAsync(`
    import('/probe/guided-run.js')
      .then((m) => m.startHeadUnitSequence({ language: 'en' }))
      .then(done, (e) => done({ failure: String((e && e.stack) || e) }));`);
  assert(started === true, `the sequence did not start: ${JSON.stringify(started)}`);
  // the head unit plays a few cycles more than the sequence needs: when the host starts listening only
  // after a marker went by (a busy machine prepares the amplifier slowly), it anchors on the next one
  player = startHeadUnitCar(vmDir, { startOffsetS: 8, ppm: PPM, cycles: 5 });
}

const probe = () => app.execute(`const p = window.headUnitProbe; return { outcome: p.outcome, segments: p.segments, outputs: p.outputs() };`);

await runSession(app, [
  ['the probe page opens in the real window', async () => {
    await app.navigate('zuno://localhost/probe/blank.html');
    await app.waitFor('!!window.__ZUNO_HOST__');
    await warmUpCapture(app);
    // from here on the car is the head unit's: it plays the program itself
    car.kill('SIGTERM');
    await sleep(500);
  }],
  ['three program cycles: both tweeters on one drift-corrected time reference', async () => {
    const t0 = Date.now();
    await startSequence();
    try {
      await app.waitFor('!!window.headUnitProbe.outcome', { timeoutMs: 170000, what: 'the sequence result' });
    } finally {
      stopPlayer();
    }
    const { outcome, segments, outputs } = await probe();
    console.log(`head-unit sequence: ${((Date.now() - t0) / 1000).toFixed(1)} s, ${segments} cycles, ${JSON.stringify(outcome)}`);
    assert(!outcome.failure, `the sequence failed: ${outcome.failure} (${outcome.code})`);
    const arrivals = outcome.records.map((r) => r.timingReference.relativeArrivalSamples);
    assert(outcome.records.map((r) => r.channelIndex).join(',') === '0,1,0', `segments ${JSON.stringify(outcome.records)}`);
    assert(outcome.records.every((r) => r.timingReference.kind === 'acoustic-sequence'), 'acoustic-sequence references');
    // the right tweeter is 24 samples nearer than the left one (the car's profiles: 120 and 96 samples)
    const found = arrivals[0] - arrivals[1];
    console.log(`right tweeter ${found} samples before the left one (24 expected); drift ${outcome.driftPlan.totalDriftSamples} samples`);
    assert(Math.abs(found - 24) <= 1, `arrivals ${arrivals}`);
    // both references agree once corrected for the drift between them
    assert(Math.abs(arrivals[2] - arrivals[0]) <= 1, `reference arrivals ${arrivals}`);
    assert(outcome.driftPlan.reason === 'interpolated' && outcome.driftPlan.referenceCount === 2, JSON.stringify(outcome.driftPlan));
    // the head unit's 20 ppm over two cycles (2 208 000 samples) is about 44 samples
    assert(Math.abs(Math.abs(outcome.driftPlan.driftPpm) - PPM) <= 3, `drift found: ${JSON.stringify(outcome.driftPlan)}`);
    assert(outputs.unchanged && outputs.mutes.every((m) => m === false), `outputs after: ${JSON.stringify(outputs)}`);
  }],
  ['a cancel after the first cycle ends the sequence and puts the amplifier back unmuted', async () => {
    await startSequence();
    try {
      await app.waitFor('window.headUnitProbe.segments >= 1', { timeoutMs: 60000, what: 'the first cycle' });
      await app.execute('window.headUnitProbe.cancel(); return true;');
      await app.waitFor('!!window.headUnitProbe.outcome', { timeoutMs: 30000, what: 'the cancelled sequence' });
    } finally {
      stopPlayer();
    }
    const { outcome, outputs } = await probe();
    assert(outcome.code === 'RTA_CAPTURE_CANCELLED', `outcome: ${JSON.stringify(outcome)}`);
    assert(outputs.unchanged && outputs.mutes.every((m) => m === false), `outputs after: ${JSON.stringify(outputs)}`);
  }],
]);
