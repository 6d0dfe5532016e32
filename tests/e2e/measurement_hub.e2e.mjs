// The measurement hub in the real window: on a demo QZ amplifier the app's
// navigation opens the tuning desk, a car is made from a brand preset, a run
// walks the speaker, target and microphone panels (WebKitGTK draws the target
// plot sharply), the start check on the demo's head-unit source offers the
// head unit's sweep sequence as the timing reference and starts the survey,
// a cancel puts the outputs back, the tuning-flow editor adds a
// block, and the German texts follow the language.
import { AppSession, runSession, assert } from "./lib/webdriver.mjs";
import { click as clickIn, openDemoQzSession } from "./lib/app_pages.mjs";
import {
  canvasPaint,
  choose,
  click,
  text,
  waitForTestId,
} from "./lib/page.mjs";

const app = await AppSession.start();
await app.waitFor(`!!window.__ZUNO_HOST__`);
const mainHandle = (await app.windowHandles())[0];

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
  if (r !== "ok") throw new Error(`fill ${testId}: ${r}`);
}

/** Painted pixels of the large target plot, and its canvas width against its box at the pixel ratio. */
const targetPlot = () =>
  canvasPaint(app, '[data-testid="eq-target-plot"] canvas');

await runSession(app, [
  [
    "a demo QZ amplifier opens the tuning desk from the navigation",
    async () => {
      await openDemoQzSession(app, mainHandle);
      await app.waitFor(
        `location.hash === '#/qz/app' && !!document.querySelector('[data-testid="sidebar-measurement-suite"]')`,
        {
          timeoutMs: 30000,
          what: "the app shell with the measurement suite entry",
        },
      );
      assert(
        await clickIn(app, '[data-testid="sidebar-measurement-suite"]'),
        "no measurement suite entry",
      );
      await waitForTestId(app, "measurement-hub", 30000);
    },
  ],
  [
    "a car from a brand preset, then a run through the setup panels",
    async () => {
      await click(app, "hub-new-run");
      await waitForTestId(app, "vehicle-editor");
      await fill("vehicle-name", "Golf 8");
      await choose(app, "vehicle-preset", "vw-door-3way");
      await click(app, "vehicle-save");
      await app.waitFor(
        `document.querySelector('[data-testid="hub-vehicle-card"]')?.textContent.includes('Golf 8')`,
        {
          what: "the saved car on the desk",
        },
      );
      await click(app, "hub-new-run");
      await waitForTestId(app, "speaker-panel");
      const speakers = await text(app, "speaker-panel");
      assert(
        /(\d+) of \1 speakers are measured\./.test(speakers),
        `every speaker chosen: ${speakers}`,
      );
      // the demo's two subwoofers stay out: a rear one without rear speakers has nothing to hand off to
      for (const output of [9, 10]) await click(app, `speaker-out-${output}`);
      await app.waitFor(
        `/6 of 8 speakers are measured\./.test(document.querySelector('[data-testid="speaker-panel"]')?.textContent ?? '')`,
        { what: "the subwoofers left out" },
      );
      await click(app, "hub-next");
      await waitForTestId(app, "eq-target-panel");
      await click(app, "eq-target-chip-harman");
      await app.waitFor(
        `document.querySelector('[data-testid="eq-target-name"]')?.textContent === 'Harman'`,
        {
          what: "the Harman target chosen",
        },
      );
      const plot = await targetPlot();
      console.log(
        `target plot ${plot.width} px for a ${plot.boxWidth} px box at ratio ${plot.ratio}: ${plot.n} inked pixels`,
      );
      assert(plot.n > 1000, `the target curve drawn: ${JSON.stringify(plot)}`);
      assert(
        Math.abs(plot.width - plot.boxWidth * plot.ratio) <= 1,
        `canvas scaled to the pixel ratio: ${JSON.stringify(plot)}`,
      );
      await click(app, "hub-next");
      await waitForTestId(app, "mic-check");
      assert(
        (await text(app, "mic-level")) !== null,
        "the microphone level readout",
      );
    },
  ],
  [
    "the start check on the demo's head-unit source offers the head unit's sweep sequence and starts the survey",
    async () => {
      await click(app, "hub-next");
      await waitForTestId(app, "hub-safety");
      await click(app, "hub-next");
      await app.waitFor(
        `!['draft', 'capability-check'].includes(document.querySelector('[data-testid="measurement-flow-shell"]')?.dataset.phase)`,
        { timeoutMs: 30000, what: "the start check's end" },
      );
      const state = await app.execute(
        `const shell = document.querySelector('[data-testid="measurement-flow-shell"]');
         return { phase: shell?.dataset.phase, text: shell?.textContent ?? '' };`,
      );
      console.log(`after the start check: ${state.phase}`);
      // no "head-unit sequence unavailable" blocker: the sweeps can be timed from the head unit's program
      assert(
        state.phase === "pre-eq-spatial-capture",
        `the survey did not start: ${JSON.stringify(state).slice(0, 600)}`,
      );
    },
  ],
  [
    "cancel puts the outputs back and the run joins the last runs",
    async () => {
      await click(app, "hub-cancel");
      await app.waitFor(
        `document.body.textContent.includes('Measurement cancelled. The outputs were put back.')`,
        {
          timeoutMs: 20000,
          what: "the cancel notice",
        },
      );
      await click(app, "hub-to-desk");
      await app.waitFor(
        `!document.querySelector('[data-testid="hub-last-runs"]')?.textContent.includes('Nothing stored yet.')`,
        {
          what: "the run under the last runs",
        },
      );
    },
  ],
  [
    "the tuning-flow editor adds a block to the workflow",
    async () => {
      await click(app, "hub-edit-flow");
      await waitForTestId(app, "measurement-pipeline-editor");
      const before = await app.execute(
        `return document.querySelectorAll('.pipe-node').length;`,
      );
      await click(app, "pipe-chip-listen");
      await app.waitFor(
        `document.querySelectorAll('.pipe-node').length === ${before + 1}`,
        { what: "the added block" },
      );
      assert(
        await clickIn(app, ".pipe-modal .zuno-modal__close"),
        "no close button on the editor",
      );
      await app.waitFor(
        `!document.querySelector('[data-testid="measurement-pipeline-editor"]')`,
        { what: "the editor closed" },
      );
    },
  ],
  [
    "in German the panels speak German",
    async () => {
      await app.execute(
        `localStorage.setItem('zuno-language', 'de'); location.reload(); return true;`,
      );
      await app.waitFor(
        `!!window.__ZUNO_HOST__ && !!document.querySelector('[data-testid="measurement-hub"]')`,
        {
          timeoutMs: 30000,
          what: "the reloaded hub",
        },
      );
      // The reloaded hub shows its frame before its run controls.
      await waitForTestId(app, "hub-new-run");
      await click(app, "hub-new-run");
      await waitForTestId(app, "speaker-panel");
      const speakers = await text(app, "speaker-panel");
      assert(
        /von \d+ Lautsprechern werden gemessen/.test(speakers),
        `German speaker panel: ${speakers}`,
      );
      await click(app, "hub-next");
      await waitForTestId(app, "eq-target-panel");
      await click(app, "eq-target-chip-free_field");
      await app.waitFor(
        `document.querySelector('[data-testid="eq-target-name"]')?.textContent === 'Freifeld'`,
        {
          what: "the German target name",
        },
      );
      await click(app, "hub-cancel");
      await app.execute(
        `localStorage.setItem('zuno-language', 'en'); return true;`,
      );
    },
  ],
]);
