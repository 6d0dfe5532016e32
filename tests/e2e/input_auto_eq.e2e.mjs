// needs: pulse
// AUTO-LINEARIZE INPUT in the real application, in German, on the demo QZ
// Grand: the front end's 60 s pink-noise loop plays into the private
// PulseAudio like a head unit, the dialog captures it through the host's
// spectrum events and previews the correction; STOP during the capture, the
// close asked twice and the restore after "file stopped" all end safely.
import { spawn } from "node:child_process";
import { join } from "node:path";
import { AppSession, runSession, assert } from "./lib/webdriver.mjs";
import {
  click as clickIn,
  openDemoQzSession,
  startGermanApp,
} from "./lib/app_pages.mjs";
import { choose, click, text, waitForTestId } from "./lib/page.mjs";
import { writeTestSignal } from "./lib/signal_files.mjs";

const pinkPath = join(process.env.ZUNO_E2E_WORK, "zuno-pink-noise-12dbfs-60s-loop.wav");
await writeTestSignal("pinkShort", pinkPath);

const { app, mainHandle } = await startGermanApp(AppSession);

const dialogState = () =>
  app.execute(
    `const el = document.querySelector('[data-testid="autolin"]'); return el ? el.dataset.state : null;`,
  );
const escape = () =>
  app.execute(
    `window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })); return true;`,
  );
let player = null;

async function openDialog() {
  await click(app, "input-auto-eq-open");
  await waitForTestId(app, "autolin");
}

async function closeSafely() {
  await escape();
  await app.waitFor(
    `document.querySelector('[data-testid="autolin"]')?.dataset.state === 'confirm-stop'`,
    {
      what: "the stop-the-file question",
    },
  );
  const ask = await app.execute(
    `return document.querySelector('.zuno-autolin__ask')?.textContent ?? '';`,
  );
  assert(
    ask === "Zuerst die Datei mit dem rosa Rauschen stoppen",
    `question: ${ask}`,
  );
  // A second close asks again and lifts nothing.
  await escape();
  assert(
    (await dialogState()) === "confirm-stop",
    "the second close still asks",
  );
  await click(app, "autolin-restore");
  await app.waitFor(`!document.querySelector('[data-testid="autolin"]')`, {
    timeoutMs: 20000,
    what: "the closed dialog",
  });
}

await runSession(app, [
  [
    "the input page offers Auto EQ for an analog input of the demo amplifier",
    async () => {
      await openDemoQzSession(app, mainHandle);
      await app.waitFor(`!!document.querySelector('[data-page="qz-app"]')`, {
        timeoutMs: 20000,
        what: "the QZ app",
      });
      assert(
        (await clickIn(app, ".zuno-sidebar__item", "EINGANG")) === true,
        "no EINGANG entry",
      );
      await waitForTestId(app, "input-auto-eq");
      const values = await app.execute(
        `return [...document.querySelector('[data-testid="input-auto-eq-channel"]').options].map((o) => o.value);`,
      );
      let found = false;
      for (const v of values) {
        await choose(app, "input-auto-eq-channel", v);
        if (
          await app.execute(
            `return !document.querySelector('[data-testid="input-auto-eq-open"]').disabled;`,
          )
        ) {
          found = true;
          break;
        }
      }
      assert(
        found,
        `no input allows Auto EQ: ${await text(app, "input-auto-eq")}`,
      );
    },
  ],
  [
    "STOP during the capture ends in the stop-the-file question, and the restore closes",
    async () => {
      await openDialog();
      await click(app, "autolin-start");
      await app.waitFor(
        `document.querySelector('[data-testid="autolin"]')?.dataset.state === 'capturing'`,
        {
          timeoutMs: 20000,
          what: "the capture",
        },
      );
      await click(app, "autolin-stop");
      await app.waitFor(
        `document.querySelector('[data-testid="autolin"]')?.dataset.state === 'confirm-stop'`,
        {
          timeoutMs: 20000,
          what: "the stopped measurement",
        },
      );
      await click(app, "autolin-restore");
      await app.waitFor(`!document.querySelector('[data-testid="autolin"]')`, {
        timeoutMs: 20000,
        what: "the closed dialog",
      });
    },
  ],
  [
    "the played pink file is captured and previewed, then the dialog closes safely",
    async () => {
      await openDialog();
      await choose(app, "autolin-seconds", 3);
      player = spawn("paplay", ["--device=zuno_vm_out", pinkPath], {
        stdio: "ignore",
      });
      try {
        await click(app, "autolin-start");
        await app.waitFor(
          `['preview', 'idle'].includes(document.querySelector('[data-testid="autolin"]')?.dataset.state) &&
         !!(document.querySelector('[data-testid="autolin-message"]') || document.querySelector('[data-testid="autolin-error"]'))`,
          { timeoutMs: 40000, what: "the preview" },
        );
        const error = await text(app, "autolin-error");
        assert(!error, `measurement failed: ${error}`);
        assert(
          (await dialogState()) === "preview",
          `state ${await dialogState()}`,
        );
        const message = await text(app, "autolin-message");
        const bands = await app.execute(
          `return [...document.querySelectorAll('[data-testid="autolin-bands"] li')].map((li) => li.textContent).join(' | ');`,
        );
        console.log(`preview: ${message} ${bands}`);
        // Pink noise straight from the file is flat: at most a small correction.
        assert(/Hz/.test(message), `message: ${message}`);
        assert(
          await app.execute(
            `return !!document.querySelector('[data-testid="autolin-chart"] path');`,
          ),
          "no chart",
        );
      } finally {
        player.kill();
      }
      await closeSafely();
    },
  ],
]);
