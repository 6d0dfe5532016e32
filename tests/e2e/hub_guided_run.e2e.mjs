// needs: pulse
// The measurement hub's guided run in the real window on the private
// PulseAudio with the virtual car (tests/e2e/lib/virtualCar.mjs): the hub page
// on a simulated QZ amplifier with two tweeters (the test build's probe
// script) is clicked through as an installer would — speakers, target, mic
// check, start — and the run goes on through the survey, the EQ (applied from
// the hub), the timing and the final check to "complete"; the preset-finish
// panel saves the result to the amplifier's slot, the report shows, and its
// PDF is saved through the native save dialog and checked with qpdf and
// pdftotext. Once in English, once in German.
import { execFileSync } from 'node:child_process';
import { existsSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { AppSession, runSession, assert } from './lib/webdriver.mjs';
import { click, text, waitForTestId } from './lib/page.mjs';
import { startVirtualCar, warmUpCapture } from './lib/virtualCar.mjs';

const { vmDir } = await startVirtualCar();
const app = await AppSession.start({ env: { ZUNO_VIRTUAL_MEASUREMENT_DIR: vmDir } });
await app.cmd('POST', '/timeouts', { script: 60000 });
const dialogKey = join(dirname(process.env.ZUNO_APP_BINARY), 'zuno-dialog-key');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const mount = (language) =>
  app.executeAsync(`
    import('/probe/guided-run.js')
      .then((m) => m.mountHub({ language: arguments[0], wedelnDurationS: 10 }))
      .then(done, (e) => done({ failure: String((e && e.stack) || e) }));`, [language]);

/** What the shell shows: the run's phase, the Next button and the panels that matter here. */
const shell = () =>
  app.execute(`
    const q = (id) => document.querySelector('[data-testid="' + id + '"]');
    const next = q('hub-next');
    return {
      phase: q('measurement-flow-shell')?.dataset.phase ?? null,
      stage: q('measurement-flow-shell')?.dataset.stage ?? null,
      hint: q('hub-hint')?.textContent ?? null,
      action: next?.dataset.action ?? null,
      enabled: !!next && !next.disabled,
      error: q('hub-error')?.textContent ?? null,
      done: q('hub-done')?.textContent ?? null,
      preset: !!q('preset-finish-panel'),
      report: !!q('measurement-report'),
      notice: q('hub-notice')?.textContent ?? null,
    };`);

/** The preset finish is taken with the panel's own buttons, not the Next button. */
const PANEL_STEPS = new Set(['preset-save', 'preset-restore']);

/**
 * Clicks a run from "New run" through to its preset finish; returns the
 * phases seen and the operator steps taken.
 */
async function walkRun() {
  await click(app, 'hub-new-run');
  await waitForTestId(app, 'speaker-panel');
  await click(app, 'hub-next');
  await waitForTestId(app, 'eq-target-panel');
  await click(app, 'hub-next');
  await waitForTestId(app, 'mic-check');
  await click(app, 'hub-next');
  await waitForTestId(app, 'hub-safety');
  await click(app, 'hub-next');
  const phases = [];
  const steps = [];
  let stable = null;
  const started = Date.now();
  let last = null;
  let since = Date.now();
  for (;;) {
    const s = await shell();
    const seen = JSON.stringify(s);
    if (seen !== last) [last, since] = [seen, Date.now()];
    assert(Date.now() - since < 60000, `the run waits: ${seen}, phases ${phases}, steps ${steps}`);
    if (phases[phases.length - 1] !== s.phase) phases.push(s.phase);
    assert(!['failed', 'cancelled'].includes(s.phase) && !s.error, `the run stopped: ${JSON.stringify(s)} ${phases}`);
    if (s.phase === 'complete' && s.preset) return { phases, steps, started };
    // the installer follows "Continue" wherever the flow waits for it
    const key = `${s.phase}|${s.stage}|${s.action}|${s.enabled}`;
    if (s.enabled && !PANEL_STEPS.has(s.action)) {
      if (stable?.key === key && Date.now() - stable.at > 3000) {
        steps.push(`${s.stage}:${s.action}`);
        await click(app, 'hub-next');
        // the EQ's review: the installer keeps the proposal as it is
        if (s.action === 'review-eq') {
          await waitForTestId(app, 'eq-preview-keep');
          await click(app, 'eq-preview-keep');
        }
        stable = null;
      } else if (stable?.key !== key) stable = { key, at: Date.now() };
    } else stable = null;
    await sleep(250);
  }
}

/** Saves the report's PDF through the native dialog into `path`; returns the PDF's text. */
async function savePdf(path) {
  // the dialog runs inside the click's host call: click without waiting for it
  await app.execute(`setTimeout(() => document.querySelector('[data-testid="report-pdf"]').click(), 0); return true;`);
  execFileSync(dialogKey, ['--type', path, '--timeout-ms', '20000'], { stdio: 'inherit' });
  await app.waitFor(`!document.querySelector('[data-testid="report-pdf"]')?.disabled`, { what: 'the PDF written' });
  const failure = await text(app, 'report-pdf-error');
  assert(failure === null, `the PDF failed: ${failure}`);
  assert(existsSync(path) && statSync(path).size > 1000, `no PDF at ${path}`);
  execFileSync('qpdf', ['--check', path], { stdio: 'pipe' });
  return execFileSync('pdftotext', ['-enc', 'UTF-8', path, '-']).toString();
}

async function runInLanguage(language, texts) {
  const mounted = await mount(language);
  assert(!mounted.failure, mounted.failure);
  await waitForTestId(app, 'measurement-hub');
  const { phases, steps, started } = await walkRun();
  console.log(`hub run (${language}): ${((Date.now() - started) / 1000).toFixed(1)} s, phases ${phases}, steps ${steps}`);
  for (const p of ['pre-eq-spatial-capture', 'eq-preview', 'post-eq-spatial-capture', 'timing-capture', 'verifying'])
    assert(phases.includes(p), `phase ${p} in ${phases}`);
  assert(steps.some((x) => x.endsWith(':review-eq')), `the EQ reviewed in the hub: ${steps}`);
  // the flow solves the timing of every stage that asks for it by itself: no operator step solves it
  assert(!steps.some((x) => x.endsWith(':solve-timing')), `timing solved by the operator: ${steps}`);
  // the report of the complete run is on screen with the preset finish
  const report = await text(app, 'measurement-report');
  assert(report.includes(texts.title) && report.includes('Golf 8'), `report: ${report}`);
  await click(app, 'preset-finish-save');
  await app.waitFor(`/${texts.saved}/.test(document.querySelector('[data-testid="hub-notice"]')?.textContent ?? '')`, {
    timeoutMs: 20000,
    what: 'the preset saved notice',
  });
  const probe = await app.execute(`return { outputs: window.hubProbe.outputs(), saved: window.hubProbe.presetSaved() };`);
  assert(probe.saved === true, `the amplifier saved the preset: ${JSON.stringify(probe)}`);
  assert(probe.outputs.every((o) => o.mute === false), `outputs unmuted: ${JSON.stringify(probe.outputs)}`);
  // the right tweeter is 24 samples (48 kHz) nearer: 48 samples on the amplifier's 96 kHz delay grid
  const [left, right] = probe.outputs;
  assert(Math.abs(right.delay - left.delay - 48) <= 4, `delays written: ${JSON.stringify(probe.outputs)}`);
  assert(!(await shell()).preset, 'the preset-finish panel is done once the result is kept');
  const pdf = await savePdf(join(process.env.HOME, `hub-report-${language}.pdf`));
  assert(pdf.includes(texts.title) && pdf.includes('Golf 8'), `PDF text: ${pdf.slice(0, 400)}`);
  assert(pdf.includes('Tweeter left') && pdf.includes('Tweeter right'), `PDF channels: ${pdf.slice(0, 800)}`);
}

await runSession(app, [
  ['the probe page opens in the real window', async () => {
    await app.navigate('zuno://localhost/probe/blank.html');
    await app.waitFor('!!window.__ZUNO_HOST__');
    await warmUpCapture(app);
  }],
  ['a hub run goes through to complete, saves the preset, and its report is saved as a PDF', async () => {
    await runInLanguage('en', { title: 'Measurement report', saved: '^The new tuning is saved in preset \\d+\\.$' });
  }],
  ['the same run in German', async () => {
    await runInLanguage('de', { title: 'Messbericht', saved: '^Die neue Abstimmung ist in Preset \\d+ gespeichert\\.$' });
    await app.executeAsync(`window.hubProbe.unmount().then(() => done(true));`);
  }],
]);
