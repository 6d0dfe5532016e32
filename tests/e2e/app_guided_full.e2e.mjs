// needs: pulse
// A whole guided run in the real application on the virtual car: launcher →
// Demo → the QZ app page → the measurement suite on the virtual input and
// output (tests/e2e/lib/guidedApp.mjs), a car saved, the workflow with the
// impulse timing and a closing final check chosen on the desk. The start
// check refuses the demo's eight speakers (a rear subwoofer without rear
// speakers has no way to hand off to) before anything plays. The front
// system is then measured as an installer does it, following "Continue"
// wherever the flow waits: survey, crossover plan, EQ, timing sweeps,
// impulse timing, polarity, L/R review and the final check of every speaker,
// to "complete". The run's archive says that the final check passed by its
// own judgement within the verification tolerance, that the delays written
// put every speaker's arrival where the car has it (within half a sample of
// the capture rate), and that no output is left muted.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { AppSession, runSession, assert } from './lib/webdriver.mjs';
import { choose, click, text, waitForTestId } from './lib/page.mjs';
import { QZ_DEMO_CAR, startVirtualCar } from './lib/virtualCar.mjs';
import { openMeasurementSuite, routeThroughVirtualCar, saveArchive, setUpRun } from './lib/guidedApp.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const { vmDir } = await startVirtualCar({ car: QZ_DEMO_CAR });
const app = await AppSession.start({ env: { ZUNO_VIRTUAL_MEASUREMENT_DIR: vmDir } });
await app.waitFor(`!!window.__ZUNO_HOST__`);
await app.cmd('POST', '/timeouts', { script: 60000 });
const mainHandle = (await app.windowHandles())[0];

/** The car's arrival of each output, in samples at 48 kHz (tools/virtual_car/profiles/qz-demo). */
const ARRIVALS = { 0: 100, 1: 80, 2: 110, 3: 90, 4: 120, 5: 100 };
const SUBWOOFERS = [8, 9];

/** What the shell shows: the run's phase and stage, the Next button, a choice, an error and the notice. */
const shell = () =>
  app.execute(`
    const q = (id) => document.querySelector('[data-testid="' + id + '"]');
    const next = q('hub-next');
    return {
      phase: q('measurement-flow-shell')?.dataset.phase ?? null,
      stage: q('measurement-flow-shell')?.dataset.stage ?? null,
      action: next?.dataset.action ?? null,
      enabled: !!next && !next.disabled,
      choice: [...(q('pipeline-choice')?.querySelectorAll('button') ?? [])].map((b) => b.textContent),
      error: q('hub-error')?.textContent ?? null,
      done: q('hub-done')?.textContent ?? null,
      notice: q('hub-notice')?.textContent ?? null,
    };`);

/** The preset finish is the operator's own choice at the end, not a step of the walk. */
const PANEL_STEPS = new Set(['preset-save', 'preset-restore']);

/**
 * Follows the run from its start to "complete" as an installer does: takes
 * "Impulse" at the workflow's fork, clicks "Continue" wherever the flow waits
 * for it and keeps a review's proposal as it is. Returns the phases and the
 * operator's steps.
 */
async function walkToComplete() {
  const phases = [];
  const steps = [];
  let stable = null;
  let last = null;
  let since = Date.now();
  for (;;) {
    const s = await shell();
    const seen = JSON.stringify(s);
    if (seen !== last) [last, since] = [seen, Date.now()];
    // a solve or a capture takes a while on a loaded machine; a flow that waits longer has stopped
    assert(Date.now() - since < 240000, `the run waits: ${seen}, phases ${phases}, steps ${steps}`);
    if (phases.at(-1) !== s.phase) phases.push(s.phase);
    assert(!['failed', 'cancelled'].includes(s.phase), `the run stopped: ${seen}, phases ${phases}`);
    assert(!s.error, `the flow shows an error: ${seen}, phases ${phases}, steps ${steps}`);
    if (s.phase === 'complete') return { phases, steps };
    if (s.choice.length) {
      steps.push(`${s.stage}:choice`);
      const r = await app.execute(
        `const b = [...document.querySelectorAll('[data-testid="pipeline-choice"] button')].find((x) => x.textContent === 'Impulse');
         if (!b) return false; b.click(); return true;`,
      );
      assert(r, `no "Impulse" at the fork: ${s.choice}`);
    } else if (s.enabled && !PANEL_STEPS.has(s.action)) {
      const key = `${s.phase}|${s.stage}|${s.action}`;
      if (stable?.key === key && Date.now() - stable.at > 3000) {
        steps.push(`${s.stage}:${s.action}`);
        await click(app, 'hub-next');
        if (s.action === 'review-eq') {
          // the review opens with its curves; its Keep is enabled once they are drawn
          await app.waitFor(`document.querySelector('[data-testid="eq-preview-keep"]')?.disabled === false`, {
            timeoutMs: 60000,
            what: 'the review ready to keep',
          });
          await click(app, 'eq-preview-keep');
        }
        stable = null;
      } else if (stable?.key !== key) stable = { key, at: Date.now() };
    } else stable = null;
    await sleep(250);
  }
}

await runSession(app, [
  ['the demo QZ amplifier measures through the virtual car, with a final check in its workflow', async () => {
    await openMeasurementSuite(app, mainHandle);
    await routeThroughVirtualCar(app, 'Golf 8');
    await choose(app, 'hub-flow-select', 'impulse-or-phase');
  }],
  ['the start check refuses a rear subwoofer without rear speakers before anything plays', async () => {
    await setUpRun(app);
    const stopped = 'Speaker positions or ways are not configured uniquely';
    await app.waitFor(`document.querySelector('[data-testid="hub-error"]')?.textContent.includes(${JSON.stringify(stopped)})`, {
      timeoutMs: 30000,
      what: 'the topology refusal',
    });
    const s = await shell();
    assert(s.phase === 'draft', `the run stays unstarted: ${JSON.stringify(s)}`);
    const playing = await app.executeAsync(`window.__ZUNO_HOST__.invoke('is_signal_active').then(done, () => done(null));`);
    assert(playing === false, `nothing plays: ${playing}`);
    await click(app, 'hub-to-desk');
  }],
  ['the front system runs through survey, EQ, timing, polarity, L/R and the final check to complete', async () => {
    const started = Date.now();
    await setUpRun(app, { leaveOut: SUBWOOFERS });
    const { phases, steps } = await walkToComplete().catch(async (error) => {
      // the run's record for a post-mortem (ZUNO_KEEP_TEST_DIRS=1 keeps the folder)
      const path = join(process.env.HOME, 'stopped.zuno-measurement.zip');
      await saveArchive(app, path).catch((e) => console.log(`no archive: ${e}`));
      if (process.env.ZUNO_GUIDED_ARCHIVE_COPY) execFileSync('cp', [path, process.env.ZUNO_GUIDED_ARCHIVE_COPY]);
      throw error;
    });
    const seconds = (Date.now() - started) / 1000;
    console.log(`guided run: ${seconds.toFixed(1)} s, phases ${phases}, operator steps ${steps}`);
    for (const p of ['pre-eq-spatial-capture', 'eq-preview', 'timing-capture', 'verifying', 'complete'])
      assert(phases.includes(p), `phase ${p} in ${phases}`);

    const { session: run, workspace, device } = await saveArchive(app, join(process.env.HOME, 'complete.zuno-measurement.zip'));
    assert(run.phase === 'complete', `the run's phase: ${run.phase}`);
    const types = run.history.map((h) => h.type);
    assert(!types.includes('operator-result-accepted'), `no result kept without the final check: ${types.slice(-12)}`);
    // every speaker's final check is a sweep of this run against the written timing ...
    const solution = run.timing.solution;
    for (const c of run.requiredChannels) {
      const entry = run.captures.verification[c.id];
      assert(entry && entry.operatorOverride !== true, `${c.label}: a final-check sweep, no override: ${JSON.stringify(entry)}`);
      const record = workspace.records.find((r) => r.id === entry.measurementId);
      const measured = record?.capture?.measurementRun ?? {};
      assert(
        measured.runId === run.runId && measured.stage === 'verification' && measured.solutionId === solution.solutionId,
        `${c.label}: measured by the final check of the written timing: ${JSON.stringify(measured)}`,
      );
    }
    // ... and the set is judged once, when its last sweep is in: passed by the verification rules' own
    // acceptance (strict, else a repeatable best-effort or measured-limit result), never by an override
    const judged = run.requiredChannels.map((c) => run.captures.verification[c.id].validation).filter((v) => v && v.ok !== undefined);
    assert(judged.length === 1, `one judgement of the set: ${JSON.stringify(judged).slice(0, 400)}`);
    const [v] = judged;
    console.log(`final check: ${JSON.stringify({ ok: v.ok, passed: v.passed, mode: v.acceptanceMode, reason: v.reason })}`);
    assert(v.ok === true && v.passed === true && v.solutionId === solution.solutionId, `the final check: ${JSON.stringify(v).slice(0, 600)}`);
    assert(['strict', 'best-effort', 'measured-limit'].includes(v.acceptanceMode), `acceptance ${v.acceptanceMode}`);
    const transitions = v.transitions ?? [];
    assert(transitions.length > 0, `the final check judged the handoffs: ${JSON.stringify(v).slice(0, 400)}`);
    for (const t of transitions) {
      console.log(`handoff ${t.transitionId}: ${JSON.stringify({ passed: t.passed, strict: t.strictPassed, measuredLimit: t.measuredLimitPassed, score: t.score?.value, worstDeficitDb: t.score?.summedMagnitude?.worstDeficitDb, p90: t.score?.phaseAgreement?.p90AbsDeg })}`);
      assert(t.passed === true, `handoff ${t.transitionId} passed: ${JSON.stringify(t).slice(0, 400)}`);
      if (v.acceptanceMode === 'strict') assert(t.strictPassed === true, `handoff ${t.transitionId} strictly passed`);
    }

    // the timing written against the car: each output's delay and the arrival the car gives it
    const outputs = device.live.outputs;
    const written = Object.keys(ARRIVALS).map(Number).map((o) => ({ o, delay: outputs[o].delay, phase: outputs[o].phase, arrival: ARRIVALS[o] }));
    // at 96 kHz the delay grid has two samples per 48 kHz arrival sample: delay + 2 × arrival is the same for all
    const reference = written[0].delay + 2 * written[0].arrival;
    const errors = written.map((w) => ({ ...w, errorSamples: w.delay + 2 * w.arrival - reference }));
    console.log(`timing written vs the car (96 kHz samples): ${JSON.stringify(errors)}`);
    console.log(`solution: ${JSON.stringify(solution.channels.map((c) => ({ ch: c.channelIndex, delay: c.delaySamples, inverted: c.polarityInverted })))}`);
    // every speaker lands where the others do, to within half a sample of the 48 kHz capture
    for (const e of errors)
      assert(Math.abs(e.errorSamples) <= 1, `output ${e.o + 1} arrives with the others: ${JSON.stringify(errors)}`);
    // the car inverts no speaker: a written inversion of one side only would be a polarity fault
    for (const [left, right] of [[0, 1], [2, 3], [4, 5]])
      assert(outputs[left].phase === outputs[right].phase, `outputs ${left + 1}/${right + 1} share their polarity`);

    // nothing is left muted: neither the measured outputs nor the subwoofers left out of the run
    const muted = outputs.map((o, i) => (o && o.mute ? i + 1 : null)).filter((x) => x !== null);
    assert(muted.length === 0, `outputs left muted: ${muted}`);
    const notice = await text(app, 'hub-notice');
    console.log(`notice at the end: ${notice}`);
  }],
]);
