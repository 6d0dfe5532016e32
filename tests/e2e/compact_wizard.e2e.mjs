// The compact setup wizard in the real application window on the demo QZ
// Grand: closing at the start, a second close, and leaving at a later step
// (after its question) each bring the speakers back unmuted; a new set-up
// runs to FINISH and the saved line names the preset; in German the leave
// question and the mute state follow the language. The launcher's
// access-point probe is pointed at a closed loopback port.
import net from "node:net";
import { AppSession, runSession, assert } from "./lib/webdriver.mjs";
import { click, reload } from "./lib/app_pages.mjs";

const closedPort = await new Promise((resolve) => {
  const server = net.createServer();
  server.listen(0, "127.0.0.1", () => {
    const { port } = server.address();
    server.close(() => resolve(port));
  });
});

const app = await AppSession.start();
await app.waitFor(`!!window.__ZUNO_HOST__`);

const TEXT = {
  en: {
    wizard: "Setup wizard",
    newCard: "NEW",
    muted: "MUTED",
    leave: "LEAVE",
    analog: "ANALOG",
    woofer: "WOOFER",
    skip: "SKIP",
  },
  de: {
    wizard: "Einrichtungsassistent",
    newCard: "NEU",
    muted: "STUMM",
    leave: "VERLASSEN",
    analog: "ANALOG",
    woofer: "TIEFTÖNER",
    skip: "ÜBERSPRINGEN",
  },
};
let text = TEXT.en;

const step = `document.querySelector('[data-wizard-step]')?.getAttribute('data-wizard-step')`;
const homeMuted = () =>
  app.execute(
    `return (document.querySelector('.gain-label')?.textContent ?? '').includes(arguments[0]);`,
    [text.muted],
  );
/** Clicks the first button whose text starts with `start` (inside `scope`, when given). */
const tapStarting = (start, scope = "button") =>
  app.execute(
    `const el = [...document.querySelectorAll(arguments[0])].find((b) => b.textContent.trim().startsWith(arguments[1]) && !b.disabled);
     if (!el) return false; el.click(); return true;`,
    [scope, start],
  );
const next = async () => {
  await app.waitFor(
    `!document.querySelector('[data-action="next"]')?.disabled`,
    { what: "NEXT enabled" },
  );
  assert((await click(app, '[data-action="next"]')) === true, "no NEXT");
};
const atStep = (id) =>
  app.waitFor(`${step} === ${JSON.stringify(id)}`, {
    timeoutMs: 15000,
    what: `the step ${id}`,
  });

async function openDemoGrand() {
  await app.waitFor(`!!document.querySelector('.demo-tile button')`, {
    timeoutMs: 15000,
    what: "the demo tiles",
  });
  assert(
    (await app.execute(
      `const tile = [...document.querySelectorAll('.demo-tile')].find((t) => t.querySelector('.demo-label')?.textContent.trim() === 'QZ Grand');
       if (!tile) return false; tile.querySelector('button').click(); return true;`,
    )) === true,
    "no QZ Grand demo tile",
  );
  await app.waitFor(
    `location.hash === '#/home' && !!document.querySelector('.gain-label')`,
    { timeoutMs: 30000, what: "home" },
  );
}

async function openWizardNew() {
  await app.waitFor(`location.hash === '#/home'`, { what: "home" });
  assert(
    (await app.execute(
      `const b = document.querySelector('button[aria-label="' + arguments[0] + '"]'); if (!b) return false; b.click(); return true;`,
      [text.wizard],
    )) === true,
    "no wizard button on home",
  );
  await app.waitFor(
    `location.hash === '#/wizard' && [...document.querySelectorAll('button')].some((b) => b.textContent.trim().startsWith(${JSON.stringify(text.newCard)}))`,
    {
      timeoutMs: 15000,
      what: "the wizard fork",
    },
  );
  assert(
    (await tapStarting(text.newCard, ".wiz-card")) === true,
    "no NEW card",
  );
  await atStep("start");
}

async function backHomeUnmuted() {
  await app.waitFor(`location.hash === '#/home'`, {
    timeoutMs: 15000,
    what: "home after the wizard",
  });
  await app.waitFor(
    `!(document.querySelector('.gain-label')?.textContent ?? '').includes(${JSON.stringify(text.muted)})`,
    {
      timeoutMs: 15000,
      what: "the speakers unmuted again",
    },
  );
}

await runSession(app, [
  [
    "the compact UI on a demo QZ Grand",
    async () => {
      await app.execute(
        `localStorage.setItem('zuno-shell-override', 'mobile');
       localStorage.setItem('zuno-mobile-access-point', '127.0.0.1:${closedPort}');
       localStorage.setItem('zuno-language', 'en');
       location.hash = '#/launcher';
       return true;`,
      );
      await reload(app);
      await openDemoGrand();
      assert((await homeMuted()) === false, "the demo amplifier starts muted");
    },
  ],
  [
    "close at the start brings the speakers back unmuted",
    async () => {
      await openWizardNew();
      assert(
        (await click(app, '[data-action="close"]')) === true,
        "no close button",
      );
      await backHomeUnmuted();
    },
  ],
  [
    "a second close while the first one restores does no harm",
    async () => {
      await openWizardNew();
      await app.execute(
        `const b = document.querySelector('[data-action="close"]'); b.click(); b.click(); return true;`,
      );
      await backHomeUnmuted();
    },
  ],
  [
    "leaving at a later step asks first, then restores",
    async () => {
      await openWizardNew();
      await next();
      await atStep("input-type");
      assert(
        (await tapStarting(text.analog, ".wiz-card")) === true,
        "no ANALOG card",
      );
      await next();
      await atStep("analog-config");
      assert(
        (await click(app, '[data-action="close"]')) === true,
        "no close button",
      );
      await app.waitFor(`!!document.querySelector('[role="alertdialog"]')`, {
        what: "the leave question",
      });
      assert(
        (await click(app, '[role="alertdialog"] button', text.leave)) === true,
        "no LEAVE",
      );
      await backHomeUnmuted();
    },
  ],
  [
    "a new set-up runs to FINISH and names the preset it saved",
    async () => {
      await openWizardNew();
      await next();
      await atStep("input-type");
      await tapStarting(text.analog, ".wiz-card");
      await next();
      await atStep("analog-config");
      assert(
        (await tapStarting("HIGH-LEVEL", ".wiz-card")) === true,
        "no HIGH-LEVEL card",
      );
      assert(
        (await tapStarting("FRONT L/R", ".wiz-card")) === true,
        "no FRONT L/R preset",
      );
      await next();
      await atStep("layout");
      assert(
        (await tapStarting("CUSTOM", ".wiz-card")) === true,
        "no CUSTOM layout",
      );
      await next();
      await atStep("speakers");
      for (const output of [0, 1])
        assert(
          (await click(
            app,
            `.wiz-output[data-output="${output}"] button`,
            text.woofer,
          )) === true,
          `no WOOFER on ${output}`,
        );
      await next();
      await atStep("sensitivity");
      assert(
        (await click(app, ".page-wizard button", text.skip)) === true,
        "no SKIP",
      );
      await next();
      await atStep("routing");
      await next();
      await atStep("done");
      await next();
      await app.waitFor(
        `(document.querySelector('[data-testid="wizard-saved"]')?.textContent ?? '').includes('Saved to preset 1 — 2 speakers on 2 outputs.')`,
        {
          timeoutMs: 60000,
          what: "the saved line",
        },
      );
      assert((await click(app, "button", "TO HOME")) === true, "no TO HOME");
      await backHomeUnmuted();
    },
  ],
  [
    "in German the leave question and the mute follow the language",
    async () => {
      text = TEXT.de;
      // The demo amplifier is closed first, so the reloaded launcher shows its demo tiles again.
      await app.execute(`location.hash = '#/connect'; return true;`);
      await app.waitFor(
        `[...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'DISCONNECT')`,
        {
          what: "the DISCONNECT button",
        },
      );
      assert(
        (await click(app, "button", "DISCONNECT")) === true,
        "no DISCONNECT",
      );
      await app.waitFor(
        `![...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'DISCONNECT')`,
        {
          what: "the closed connection",
        },
      );
      await app.execute(
        `localStorage.setItem('zuno-language', 'de'); location.hash = '#/launcher'; return true;`,
      );
      await reload(app);
      await openDemoGrand();
      await openWizardNew();
      await next();
      await atStep("input-type");
      await tapStarting(text.analog, ".wiz-card");
      assert(
        (await click(app, '[data-action="close"]')) === true,
        "no close button",
      );
      await app.waitFor(
        `(document.querySelector('[role="alertdialog"]')?.textContent ?? '').includes('Assistenten verlassen?')`,
        {
          what: "the German leave question",
        },
      );
      assert(
        (await click(app, '[role="alertdialog"] button', text.leave)) === true,
        "no VERLASSEN",
      );
      await backHomeUnmuted();
    },
  ],
]);
