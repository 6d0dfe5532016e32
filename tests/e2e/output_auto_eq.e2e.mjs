// needs: pulse
// The moving measurement and OUTPUT AUTO EQ of the output page in the real
// application, in German, on the demo QZ Grand: the pink noise the host
// plays goes round the private PulseAudio into the capture; a run cancelled
// half-way stores nothing, a full run of 30 s makes AUTO EQ ready, and the
// dialog previews and writes the correction.
import { AppSession, runSession, assert } from "./lib/webdriver.mjs";
import { openDemoQzSession, startGermanApp } from "./lib/app_pages.mjs";
import { click, text, waitForTestId } from "./lib/page.mjs";

const { app, mainHandle } = await startGermanApp(AppSession);

const status = () =>
  app.execute(
    `return document.querySelector('[data-testid="parameter-rta-toolbar"]')?.dataset.status ?? null;`,
  );
const escape = () =>
  app.execute(
    `window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })); return true;`,
  );
const autoEqDisabled = () =>
  app.execute(
    `return document.querySelector('[data-testid="parameter-rta-autoeq"]').disabled;`,
  );

await runSession(app, [
  [
    "the output page shows the moving measurement, ready to start",
    async () => {
      await openDemoQzSession(app, mainHandle);
      await app.waitFor(`!!document.querySelector('[data-page="qz-app"]')`, {
        timeoutMs: 20000,
        what: "the QZ app",
      });
      await waitForTestId(app, "parameter-rta-toolbar");
      assert(
        (await text(app, "parameter-rta-tag")) === "0:30",
        `tag: ${await text(app, "parameter-rta-tag")}`,
      );
      assert(
        await app.execute(
          `return !document.querySelector('[data-testid="parameter-rta-move"]').disabled;`,
        ),
        `MOVE disabled: ${await text(app, "parameter-rta-status")}`,
      );
      assert(await autoEqDisabled(), "AUTO EQ enabled without a measurement");
    },
  ],
  [
    "a run stopped half-way stores nothing",
    async () => {
      await click(app, "parameter-rta-move");
      await app.waitFor(
        `/^\\d+ s · \\d+ Frames$/.test(document.querySelector('[data-testid="parameter-rta-status"]')?.textContent ?? '')`,
        {
          timeoutMs: 20000,
          what: "the running capture",
        },
      );
      await click(app, "parameter-rta-move");
      await app.waitFor(
        `document.querySelector('[data-testid="parameter-rta-toolbar"]')?.dataset.status === 'idle'`,
        { timeoutMs: 20000, what: "the cancelled capture" },
      );
      assert(await autoEqDisabled(), "a cancelled run enabled AUTO EQ");
    },
  ],
  [
    "a full run makes AUTO EQ ready; the dialog previews and writes the correction",
    async () => {
      await click(app, "parameter-rta-move");
      await app.waitFor(
        `['success', 'error'].includes(document.querySelector('[data-testid="parameter-rta-toolbar"]')?.dataset.status)`,
        { timeoutMs: 60000, what: "the end of the 30-second capture" },
      );
      const end = await text(app, "parameter-rta-status");
      console.log(`capture: ${await status()} ${end}`);
      assert((await status()) === "success", `capture failed: ${end}`);
      assert(
        end === "Messung abgeschlossen – AUTO EQ ist jetzt bereit.",
        `status: ${end}`,
      );
      assert(!(await autoEqDisabled()), "AUTO EQ still disabled");
      await click(app, "parameter-rta-autoeq");
      await app.waitFor(
        `['preview', 'blocked'].includes(document.querySelector('[data-testid="output-autoeq"]')?.dataset.view)`,
        { timeoutMs: 20000, what: "the Auto EQ preview" },
      );
      const view = await app.execute(
        `return document.querySelector('[data-testid="output-autoeq"]').dataset.view;`,
      );
      assert(
        view === "preview",
        `blocked: ${await text(app, "output-autoeq-error")}`,
      );
      console.log(`preview: ${await text(app, "output-autoeq-preview")}`);
      const canApply = await app.execute(
        `return !document.querySelector('[data-testid="output-autoeq-apply"]').disabled;`,
      );
      if (canApply) {
        // The demo amplifier answers within a few milliseconds, so the write
        // ends before a close could be asked; the refusal while writing is
        // covered where the write can be held.
        await click(app, "output-autoeq-apply");
        await app.waitFor(
          `['done', 'preview', 'blocked'].includes(document.querySelector('[data-testid="output-autoeq"]')?.dataset.view)`,
          { timeoutMs: 30000, what: "the end of the write" },
        );
        const done = await text(app, "output-autoeq-done");
        assert(
          /^AUTO EQ wurde auf CH \d+ angewendet\./.test(done),
          `write: ${done} ${await text(app, "output-autoeq-error")}`,
        );
      } else {
        const none = await text(app, "output-autoeq-preview");
        assert(
          /Im sicheren Durchlassbereich ist keine Korrektur nötig\.|Sicherheitsprüfung/.test(
            none,
          ),
          `no bands and no reason: ${none}`,
        );
      }
      await escape();
      await escape();
      await app.waitFor(
        `!document.querySelector('[data-testid="output-autoeq"]')`,
        {
          what: "the closed dialog",
        },
      );
      if (canApply)
        assert(
          await autoEqDisabled(),
          "AUTO EQ offered again on a used measurement",
        );
    },
  ],
]);
