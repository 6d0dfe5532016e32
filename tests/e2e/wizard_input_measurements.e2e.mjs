// needs: pulse
// The setup wizard's INPUT EQ and INPUT TIME steps in the real application,
// in German, on the demo QZ Grand: while a measurement runs, closing the
// window is refused twice and says why; STOP writes the amplifier back; the
// front end's pink-noise loop played into the private PulseAudio like a head
// unit is measured, verified and kept; closing the wizard afterwards brings
// the general mute back and leaves the outputs free.
import { spawn } from "node:child_process";
import { join } from "node:path";
import { AppSession, runSession, assert } from "./lib/webdriver.mjs";
import {
  click as clickIn,
  closeCurrentWindow,
  criticalOperationActive,
  openDemoQzSession,
  sessionWindowOpen as sessionWindowOpenIn,
  startGermanApp,
} from "./lib/app_pages.mjs";
import { choose, click, invoke, text, waitForTestId } from "./lib/page.mjs";
import { writeRightDelayedCopy, writeTestSignal } from "./lib/signal_files.mjs";

const WORK = process.env.ZUNO_E2E_WORK;

// The 60 s pink-noise loop and the OEM timing sweep program the installer plays on the head unit.
const pinkPath = join(WORK, "zuno-pink-noise-12dbfs-60s-loop.wav");
await writeTestSignal("pinkShort", pinkPath);
const sweepPath = join(WORK, "zuno-logsweep-20-20k-auto-10min44s.wav");
await writeTestSignal("sweep", sweepPath);
// The same program with the right side 7 frames (at 48 kHz: 14 device samples, 0.146 ms) late.
const LATE_FRAMES = 7;
const latePath = join(WORK, "zuno-logsweep-right-late.wav");
const lateRate = await writeRightDelayedCopy(sweepPath, latePath, LATE_FRAMES, 150);
assert(lateRate === 48000, `the timing sweep is written at ${lateRate} Hz`);

const { app, mainHandle } = await startGermanApp(AppSession);
let player = null;

const present = (selector) =>
  app.execute(`return !!document.querySelector(arguments[0]);`, [selector]);
const atStep = (id) =>
  app.waitFor(
    `!!document.querySelector('.zuno-wizard[data-wizard-step="${id}"]')`,
    { timeoutMs: 20000, what: `the wizard step ${id}` },
  );
const clickSel = async (selector, label) =>
  assert((await clickIn(app, selector, label)) === true, `no ${selector}`);
const next = () => clickSel('.zuno-wizard [data-action="next"]');
const generalMute = () =>
  app.execute(
    `return !!document.querySelector('.zuno-volume__mute')?.classList.contains('is-active');`,
  );
const critical = () => criticalOperationActive(app);
const closeWindow = () => closeCurrentWindow(app);
const sessionWindowOpen = () => sessionWindowOpenIn(app);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Plays `file` into the virtual input like a head unit while `prefix`'s
 * measurement runs to its end; fails on an alert; the input cards' texts.
 */
async function measureWhilePlaying(file, prefix, timeoutMs) {
  player = spawn("paplay", ["--device=zuno_vm_out", file], { stdio: "ignore" });
  try {
    await click(app, `${prefix}-measure`);
    await app.waitFor(
      `!!document.querySelector('[data-testid="${prefix}-measure"]') &&
       (!document.querySelector('.zuno-wizard [data-action="next"]').disabled ||
        !!document.querySelector('.zuno-wizard [role="alert"]'))`,
      { timeoutMs, what: `the end of the ${prefix} measurement` },
    );
  } finally {
    player.kill();
    player = null;
  }
  const alert = await app.execute(
    `return [...document.querySelectorAll('.zuno-wizard [role="alert"]')].map((a) => a.textContent).join(' | ');`,
  );
  assert(!alert, `measurement failed: ${alert}`);
  return app.execute(
    `return [...document.querySelectorAll('.zuno-wizard-delay__card')].map((c) => c.innerText.replace(/\\s+/g, ' '));`,
  );
}

/** Two window closes while `prefix`'s measurement runs: both refused, the window stays, the step says why. */
async function closeTwiceRefused(prefix) {
  await closeWindow();
  await waitForTestId(app, "wizard-close-refused");
  await closeWindow();
  await sleep(1500);
  assert(await sessionWindowOpen(), "the session window went");
  assert(
    await present(`[data-testid="${prefix}-stop"]`),
    `the run ended: ${await app.execute(`return document.querySelector('.zuno-wizard')?.innerText ?? '';`)}`,
  );
  const notice = await text(app, "wizard-close-refused");
  assert(
    notice.startsWith("Eine Messung läuft. Das Fenster bleibt offen"),
    `notice: ${notice}`,
  );
  assert((await critical()) === true, "no critical operation while measuring");
}

/** STOP: the run ends, writes the amplifier back and lets the window close again. */
async function stop(prefix) {
  await click(app, `${prefix}-stop`);
  await app.waitFor(
    `!!document.querySelector('[data-testid="${prefix}-measure"]')`,
    { timeoutMs: 30000, what: "the stopped measurement" },
  );
  await app.waitFor(
    `!document.querySelector('[data-testid="wizard-close-refused"]')`,
    { what: "the notice gone" },
  );
  for (let i = 0; i < 20 && (await critical()); i++) await sleep(250);
  assert((await critical()) === false, "the critical operation outlived the run");
}

await runSession(app, [
  [
    "the wizard reaches the INPUT EQ step for the front inputs with manual sensitivities",
    async () => {
      await openDemoQzSession(app, mainHandle);
      await app.waitFor(`!!document.querySelector('[data-page="qz-app"]')`, {
        timeoutMs: 20000,
        what: "the QZ app",
      });
      await clickSel(".zuno-sidebar__item", "ASSISTENT");
      await app.waitFor(`!!document.querySelector('.zuno-wizard')`, {
        what: "the wizard",
      });
      // the wizard's cards come with its lazily loaded steps
      await app.waitFor(`!!document.querySelector('[data-card="mode-new"]')`, { what: "the wizard's start cards" });
      await clickSel('[data-card="mode-new"]');
      await atStep("start");
      assert(await generalMute(), "the wizard did not mute");
      await next();
      await atStep("inputType");
      await clickSel('[data-card="input-analog"]');
      await next();
      await atStep("analogConfig");
      // Front left and right on the high-level inputs: one input pair keeps the run short.
      await clickSel('[data-card="path-highlevel"]');
      await clickSel('[data-card="preset-front"]');
      await atStep("layout");
      await clickSel('[data-card="layout-2way-rear-sub"]');
      await atStep("sensitivity");
      await click(app, "inputcal-choose-manual");
      await next();
      await atStep("linearization");
      assert(
        !(await app.execute(
          `return document.querySelector('[data-testid="wizard-input-eq-measure"]').disabled;`,
        )),
        "MESSUNG STARTEN is disabled in the desktop application",
      );
    },
  ],
  [
    "INPUT EQ: two window closes during the capture are refused; STOP writes the amplifier back",
    async () => {
      await choose(app, "wizard-input-eq-seconds", 6);
      await click(app, "wizard-input-eq-measure");
      await waitForTestId(app, "wizard-input-eq-stop");
      await closeTwiceRefused("wizard-input-eq");
      await stop("wizard-input-eq");
      const status = await app.execute(
        `return document.querySelector('.zuno-wizard')?.innerText ?? '';`,
      );
      assert(
        status.includes("Messung gestoppt"),
        `no stopped notice: ${status.slice(0, 400)}`,
      );
      assert(await generalMute(), "the wizard's mute went with the stop");
    },
  ],
  [
    "INPUT EQ: the played pink noise is measured, verified and kept for the write",
    async () => {
      const cards = await measureWhilePlaying(pinkPath, "wizard-input-eq", 150000);
      console.log(`input EQ: ${cards.join(" | ")}`);
      assert(cards.length === 2, `input cards: ${cards.length}`);
      for (const card of cards)
        assert(/Geprüft|Übernommen/.test(card), `input not corrected: ${card}`);
      for (const curve of ["measured", "expected", "verified", "passband"])
        assert(
          await present(`[data-testid="wizard-input-eq-curve-${curve}"]`),
          `the graph has no ${curve} curve`,
        );
      assert((await critical()) === false, "the critical operation outlived the run");
      await next();
      await atStep("delay");
    },
  ],
  [
    "INPUT TIME: the played timing sweep lines the inputs up within half a sample",
    async () => {
      const cards = await measureWhilePlaying(sweepPath, "wizard-input-delay", 200000);
      console.log(`input time: ${cards.join(" | ")}`);
      assert(cards.length === 2, `input cards: ${cards.length}`);
      // Both sides of the virtual input carry the same signal: no delay, and a residual of at most one device sample.
      for (const card of cards) {
        assert(/Geprüft/.test(card), `input not verified: ${card}`);
        const delay = /(-?\d+) Samples/.exec(card);
        assert(delay && Number(delay[1]) === 0, `input delay: ${card}`);
        const residual = /Prüffehler: (-?\d+) Samples/.exec(card);
        assert(!residual || Math.abs(Number(residual[1])) <= 1, `residual: ${card}`);
      }
      assert((await critical()) === false, "the critical operation outlived the run");
    },
  ],
  [
    "INPUT TIME: a right side 7 frames late is found within half a sample",
    async () => {
      const cards = await measureWhilePlaying(latePath, "wizard-input-delay", 200000);
      console.log(`input time, right side late: ${cards.join(" | ")}`);
      assert(cards.length === 2, `input cards: ${cards.length}`);
      // The earlier side waits for the later one: 14 device samples on one input, none on the other.
      // One device sample is half a sample of the 48 kHz capture.
      const delays = cards
        .map((card) => Number(/(-?\d+) Samples/.exec(card)?.[1]))
        .sort((a, b) => a - b);
      assert(delays[0] === 0, `input delays: ${cards.join(" | ")}`);
      assert(Math.abs(delays[1] - 2 * LATE_FRAMES) <= 1, `input delays: ${cards.join(" | ")}`);
      assert((await critical()) === false, "the critical operation outlived the run");
    },
  ],
  [
    "INPUT TIME: two window closes during the measurement are refused; STOP, then closing the wizard unmutes",
    async () => {
      await click(app, "wizard-input-delay-measure");
      await waitForTestId(app, "wizard-input-delay-stop");
      await closeTwiceRefused("wizard-input-delay");
      await stop("wizard-input-delay");
      await clickSel('.zuno-wizard__close');
      // A second close right after the first.
      await clickIn(app, ".zuno-wizard__close");
      await app.waitFor(`!document.querySelector('.zuno-wizard')`, {
        timeoutMs: 20000,
        what: "the closed wizard",
      });
      await app.waitFor(
        `!document.querySelector('.zuno-volume__mute')?.classList.contains('is-active')`,
        { timeoutMs: 20000, what: "the general mute back off" },
      );
      // The outputs are free again: the input page's delay set-aside is not refused for a measurement.
      await clickSel(".zuno-sidebar__item", "EINGANG");
      await app.waitFor(`document.querySelector('[data-qz-page]')?.dataset.qzPage === 'input'`, {
        what: "the input page",
      });
      const note = await text(app, "qz-delay-aside-note");
      assert(
        !note || !note.includes("Messung"),
        `the outputs are still held: ${note}`,
      );
      assert(await sessionWindowOpen(), "the session window went");
    },
  ],
]);
