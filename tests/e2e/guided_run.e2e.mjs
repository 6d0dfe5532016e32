// needs: pulse
// The guided run's captures in the real window on the private PulseAudio with
// the virtual car: the car records what the application plays on "Zuno Virtual
// Measurement Output", sends it through the speaker the published processing
// names (left tweeter 120 samples away, right tweeter 96) and plays the result
// with the dry loopback into the bus behind "Zuno Virtual Measurement Input".
// A simulated QZ amplifier in the page (the test build's driver script) is
// flattened, its loopback proven, both speakers captured, a sweep of each
// speaker finds its distance, and a cancel puts the old tuning back; a second
// run is cancelled in the middle of a capture, in German. A whole run then goes
// on by itself from the captures: the EQ solved (its review closed unchanged)
// and written with read-back, captured again, frozen, the timing swept, solved
// and written with read-back, and the final sweeps pass the check; the result
// is saved to the active preset slot; a last run is
// cancelled during its timing sweeps, in German, and puts the old tuning back.
import { AppSession, runSession, assert } from './lib/webdriver.mjs';
import { startVirtualCar, warmUpCapture } from './lib/virtualCar.mjs';

const { vmDir } = await startVirtualCar();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const app = await AppSession.start({ env: { ZUNO_VIRTUAL_MEASUREMENT_DIR: vmDir } });
// A run takes longer than a script's default 30 s.
await app.cmd('POST', '/timeouts', { script: 240000 });
const drive = (options) =>
  app.executeAsync(`
    const options = arguments[0];
    import('/probe/guided-run.js')
      .then((m) => m.runGuided(options))
      .then(done, (e) => done({ failure: String((e && e.stack) || e) }));`, [options]);

await runSession(app, [
    ['the driver page opens in the real window', async () => {
      await app.navigate('zuno://localhost/probe/blank.html');
      await app.waitFor('!!window.__ZUNO_HOST__');
      await warmUpCapture(app);
    }],
    ['a whole run solves, writes with read-back, passes the final check and saves the preset', async () => {
      const r = await drive({ wedelnDurationS: 10, through: 'verification', finish: 'save' });
      console.log(`guided run to verification: ${JSON.stringify(r)}`);
      assert(!r.failure, r.failure);
      const want = ['pre-eq-spatial-ready', 'eq-preview', 'eq-applying', 'post-eq-spatial-capture',
        'post-eq-spatial-ready', 'eq-frozen', 'timing-capture', 'timing-ready', 'timing-preview', 'timing-applying',
        'verifying'];
      let at = 0;
      for (const p of r.phases) if (p === want[at]) at++;
      assert(at === want.length, `phases: ${r.phases}, error ${r.error}, runner ${r.runnerError}`);
      assert(r.eqChannels.join(',') === 'out-1,out-2', `EQ channels: ${r.eqChannels}`);
      assert(r.records.filter((x) => / final check$/.test(x.name)).length === 2, `records: ${JSON.stringify(r.records)}`);
      // The right tweeter is 24 samples (48 kHz) nearer: the solve delays it by 0.5 ms.
      const [left, right] = r.timingDelays;
      const error = (right.delayMs - left.delayMs - 0.5) * 48;
      console.log(`timing error found: ${error.toFixed(2)} samples at 48 kHz`);
      assert(Math.abs(error) <= 2, `delays solved: ${JSON.stringify(r.timingDelays)}`);
      // The final check passes: the written timing brings both tweeters' arrivals together.
      assert(r.finalPhase === 'complete', `phase ${r.finalPhase}, judgement ${JSON.stringify(r.lastJudgement)}, error ${r.error}`);
      assert(r.validation?.ok === true && r.validation?.passed === true, `validation: ${JSON.stringify(r.validation)}`);
      // 0.5 ms is 48 samples on the amplifier's 96 kHz delay grid (the solve's 2 samples at 48 kHz are 4 here)
      assert(Math.abs(r.written[1].delay - r.written[0].delay - 48) <= 4, `written: ${JSON.stringify(r.written)}`);
      assert(r.mutes.every((m) => m === false), `mutes ${r.mutes}`);
      // the installer keeps the result: it is saved to the active preset slot
      assert(r.saved?.presetSaved === true && Number.isInteger(r.saved.slot), `saved: ${JSON.stringify(r.saved)}`);
      assert(/^The new tuning is saved in preset \d+\.$/.test(r.notice), `notice: ${r.notice}`);
      console.log(`guided run to verification: ${r.seconds.toFixed(1)} s`);
    }],
    ['a cancel during the timing sweeps puts the old tuning back exactly, in German', async () => {
      const r = await drive({ wedelnDurationS: 10, through: 'verification', cancelAt: 'timing', language: 'de' });
      assert(!r.failure, r.failure);
      assert(r.finalPhase === 'cancelled', `phase ${r.finalPhase}, error ${r.error}`);
      assert(r.phases.includes('timing-capture'), `phases: ${r.phases}`);
      assert(r.restored === true, `the old tuning is back: ${JSON.stringify(r.written)}`);
      assert(r.mutes.every((m) => m === false), `mutes: ${r.mutes}`);
    }],
    ['a run flattens, proves the loopback, captures both speakers, and a cancel restores the old tuning', async () => {
      const r = await drive({ wedelnDurationS: 10 });
      console.log(`guided run: ${JSON.stringify({ ...r, preflight: undefined })}`);
      assert(!r.failure, r.failure);
      assert(r.phases.join(' ') === 'draft capability-check capability-ready pre-eq-spatial-capture pre-eq-spatial-ready restoring cancelled',
        `phases: ${r.phases}`);
      assert(r.preflight?.loopbackProbe?.verified === true, `preflight: ${JSON.stringify(r.preflight)}`);
      assert(r.preEq === true, 'pre-EQ captures');
      assert(r.records.map((x) => x.name).join('|') === 'Tweeter left before EQ|Tweeter right before EQ',
        `records: ${JSON.stringify(r.records)}`);
      assert(r.records.every((x) => x.bins >= 8 && x.blockCount >= 2), `records: ${JSON.stringify(r.records)}`);
      // The car's left tweeter is 120 samples away, the right one 96: the impulse peaks lie
      // there and the first arrivals (30 % of the peak) at most a sample before. The car is a
      // real-time process: on a loaded machine it can slip a sample or two, which the quality
      // gate lets through; swapped or unprocessed speakers (24 samples apart) never pass.
      const near = (got, want) => got !== null && Math.abs(got - want) <= 2;
      assert(near(r.peaks[0], 120) && near(r.peaks[1], 96), `peaks: ${r.peaks}`);
      assert(r.arrivals.every((a, i) => near(a, r.peaks[i])), `arrivals: ${r.arrivals}`);
      if (r.peaks[0] !== 120 || r.peaks[1] !== 96) console.log(`the car slipped: peaks ${r.peaks}, SNR ${r.snrs} dB`);
      assert(r.restored === true, 'the old tuning is back');
      assert(r.mutes.every((m) => m === false), `mutes: ${r.mutes}`);
      console.log(`guided captures end to end: ${r.seconds.toFixed(1)} s`);
    }],
    ['a cancel in the middle of a capture restores, in German', async () => {
      const r = await drive({ wedelnDurationS: 20, cancelAt: 'preEq', language: 'de' });
      assert(!r.failure, r.failure);
      assert(r.finalPhase === 'cancelled', `phase: ${r.finalPhase}`);
      assert(r.restored === true, 'the old tuning is back');
      assert(r.mutes.every((m) => m === false), `mutes: ${r.mutes}`);
      for (let i = 0; i < 50; i++) {
        const signal = await app.executeAsync(`window.__ZUNO_HOST__.invoke('is_signal_active').then(done, () => done(null));`);
        if (signal === false) return;
        await sleep(100);
      }
      throw new Error('the generator still plays after the cancel');
    }],
]);
