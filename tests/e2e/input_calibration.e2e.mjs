// The input calibration window in the real application, in German, on the
// demo QZ Grand: opened from the input LEVEL page, a started run holds the
// inputs and refuses both closes, STOP keeps them held, APPLY puts them back
// first and the cancel then closes the window. The window frame's close is
// refused too while the inputs are held, and the dialog says why.
import { AppSession, runSession, assert } from "./lib/webdriver.mjs";
import {
  click as clickIn,
  closeCurrentWindow,
  criticalOperationActive,
  openDemoQzSession,
  sessionWindowOpen,
  startGermanApp,
} from "./lib/app_pages.mjs";
import { click, text, waitForTestId } from "./lib/page.mjs";

const { app, mainHandle } = await startGermanApp(AppSession);

const escape = () =>
  app.execute(
    `window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })); return true;`,
  );
const open = () =>
  app.execute(
    `return !!document.querySelector('[data-testid="inputcal-dialog"]');`,
  );

await runSession(app, [
  [
    "the input LEVEL page opens the calibration window",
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
      await click(app, "qz-input-tab-level");
      await app.waitFor(
        `[...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'KALIBRIERUNG')`,
        { what: "the CALIBRATION action" },
      );
      assert(
        (await clickIn(app, "button", "KALIBRIERUNG")) === true,
        "no KALIBRIERUNG button",
      );
      await waitForTestId(app, "inputcal-dialog");
    },
  ],
  [
    "a started run refuses both closes; STOP, APPLY and the cancel end safely",
    async () => {
      await click(app, "inputcal-choose-calibration");
      await click(app, "inputcal-run");
      await app.waitFor(
        `document.querySelector('[data-testid="inputcal-status"]')?.textContent === 'DURCHGANG 1/2'`,
        { timeoutMs: 20000, what: "pass 1" },
      );
      await click(app, "inputcal-cancel");
      const notice = await text(app, "inputcal-notice");
      assert(
        notice ===
          "Schließen während der geschützten Kalibrierung nicht möglich",
        `notice: ${notice}`,
      );
      await escape();
      assert(await open(), "the second close closed the window");
      // Two closes of the window frame: refused, the session window stays, the dialog says why.
      await closeCurrentWindow(app);
      await waitForTestId(app, "inputcal-close-refused");
      await closeCurrentWindow(app);
      await new Promise((r) => setTimeout(r, 1500));
      assert(await sessionWindowOpen(app), "the session window went");
      assert(await open(), "the window close closed the calibration");
      assert(
        (await text(app, "inputcal-close-refused")).startsWith("Eine Messung läuft. Das Fenster bleibt offen"),
        "no close-refused notice",
      );
      assert(await criticalOperationActive(app), "no critical operation while the inputs are held");
      await click(app, "inputcal-run");
      await app.waitFor(
        `(document.querySelector('[data-testid="inputcal-status"]')?.textContent ?? '').startsWith('Gestoppt')`,
        { timeoutMs: 20000, what: "the stopped run" },
      );
      await escape();
      assert(await open(), "a close after STOP lifted the hold");
      await click(app, "inputcal-apply");
      await app.waitFor(
        `(document.querySelector('[data-testid="inputcal-status"]')?.textContent ?? '').startsWith('Bereit')`,
        { timeoutMs: 40000, what: "the restored inputs" },
      );
      await click(app, "inputcal-cancel");
      await app.waitFor(
        `!document.querySelector('[data-testid="inputcal-dialog"]')`,
        {
          timeoutMs: 20000,
          what: "the closed window",
        },
      );
      assert(!(await criticalOperationActive(app)), "the critical operation outlived the calibration");
    },
  ],
]);
