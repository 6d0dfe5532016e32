// Page helpers for end-to-end tests: host calls from the page, form controls
// by test id (React sees a real change event), and reading test-id data.

/** Calls a host command from the current window; resolves to {ok} (bytes as a number list) or {err}. */
export function invoke(app, command, args = {}) {
  return app.executeAsync(`window.__ZUNO_HOST__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args ?? {})})
      .then((v) => done({ ok: v instanceof ArrayBuffer ? Array.from(new Uint8Array(v)) : ArrayBuffer.isView(v) ? Array.from(v) : v }),
            (e) => done({ err: typeof e === 'string' ? e : String(e) }));`);
}

/** Navigates the current window's router to a route. */
export function route(app, path) {
  return app.execute(
    `window.location.hash = ${JSON.stringify(`#${path}`)}; return true;`,
  );
}

/** Chooses a value in a select (by test id); fails when the select has no such option or is disabled. */
export async function choose(app, testId, value) {
  const r = await app.execute(
    `const el = document.querySelector('[data-testid="${testId}"]');
     if (!el) return 'missing';
     if (el.disabled) return 'disabled';
     const values = [...el.options].map((o) => o.value);
     if (!values.includes(arguments[0])) return 'no option ' + arguments[0] + ' in ' + JSON.stringify(values);
     const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;
     set.call(el, arguments[0]);
     el.dispatchEvent(new Event('change', { bubbles: true }));
     return 'ok';`,
    [String(value)],
  );
  if (r !== "ok") throw new Error(`choose ${testId}=${value}: ${r}`);
}

/** Clicks an element by test id. */
export async function click(app, testId) {
  const r = await app.execute(
    `const el = document.querySelector('[data-testid="${testId}"]');
     if (!el) return 'missing'; if (el.disabled) return 'disabled'; el.click(); return 'ok';`,
  );
  if (r !== "ok") throw new Error(`click ${testId}: ${r}`);
}

/** The text of an element by test id, or null. */
export function text(app, testId) {
  return app.execute(
    `const el = document.querySelector('[data-testid="${testId}"]'); return el ? el.textContent : null;`,
  );
}

/** Waits until an element with the test id exists. */
export function waitForTestId(app, testId, timeoutMs = 15000) {
  return app.waitFor(`!!document.querySelector('[data-testid="${testId}"]')`, {
    timeoutMs,
    what: testId,
  });
}

/**
 * Opens the RTA page on its audio configuration and chooses `input` (a capture
 * device's name) once the device list offers it; stays on the configuration tab.
 */
export async function openRtaAudioConfig(app, input) {
  await route(app, "/rta");
  await waitForTestId(app, "rta-page");
  await click(app, "rta-tab-audio");
  await waitForTestId(app, "rta-audio-config");
  await app.waitFor(
    `[...document.querySelector('[data-testid="rta-config-input"]').options].some((o) => o.value === ${JSON.stringify(input)})`,
    { what: `${input} in the device list` },
  );
  await choose(app, "rta-config-input", input);
}

/**
 * The pixels of a canvas (by CSS selector) that differ from its corner pixel,
 * and the canvas width against its box at the pixel ratio; null without it.
 */
export function canvasPaint(app, selector) {
  return app.execute(
    `const c = document.querySelector(arguments[0]);
     if (!c) return null;
     const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
     let n = 0;
     for (let i = 0; i < d.length; i += 4)
       if (Math.abs(d[i] - d[0]) + Math.abs(d[i + 1] - d[1]) + Math.abs(d[i + 2] - d[2]) + Math.abs(d[i + 3] - d[3]) > 60) n++;
     const box = c.getBoundingClientRect();
     return { n, width: c.width, boxWidth: box.width, ratio: window.devicePixelRatio };`,
    [selector],
  );
}
