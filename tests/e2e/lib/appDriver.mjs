// Page-level helpers for end-to-end tests of the real application: host
// commands through the page's bridge, windows by label, React-friendly form
// input, and simulator processes that live as long as the test.
import { spawn } from 'node:child_process';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Calls a host command from the current window; resolves `{ ok }` (bytes as a number list) or `{ err }`. */
export function invoke(app, command, args) {
  return app.executeAsync(`window.__ZUNO_HOST__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args ?? {})})
      .then((v) => done({ ok: v instanceof ArrayBuffer ? Array.from(new Uint8Array(v)) : ArrayBuffer.isView(v) ? Array.from(v) : v }),
            (e) => done({ err: String(e) }));`);
}

/** Switches to the first window whose label starts with `prefix` (and is not in `except`). */
export async function windowOf(app, prefix, { timeoutMs = 15000, except = [] } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    for (const h of await app.windowHandles()) {
      await app.switchTo(h);
      const label = await app.execute('return window.__ZUNO_HOST__ && window.__ZUNO_HOST__.label;');
      if (typeof label === 'string' && label.startsWith(prefix) && !except.includes(label)) return { handle: h, label };
    }
    if (Date.now() > deadline) throw new Error(`no window whose label starts with ${prefix}`);
    await sleep(200);
  }
}

/** Clicks the first element matching the selector (and, when given, whose text includes `text`). */
export function click(app, selector, text = null) {
  return app.execute(
    `const all = [...document.querySelectorAll(arguments[0])];
     const el = arguments[1] === null ? all[0] : all.find((x) => x.textContent.includes(arguments[1]));
     if (!el) return false; el.click(); return true;`,
    [selector, text],
  );
}

/**
 * Sets an input's or select's value the way typing does, so React sees it
 * (the native setter, then input and change events); `enter` also presses Enter.
 */
export function setField(app, selector, value, { enter = false } = {}) {
  return app.execute(
    `const el = document.querySelector(arguments[0]);
     if (!el) return false;
     const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, arguments[1]);
     el.dispatchEvent(new Event('input', { bubbles: true }));
     el.dispatchEvent(new Event('change', { bubbles: true }));
     if (arguments[2]) {
       el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
       el.dispatchEvent(new KeyboardEvent('keyup', { key: 'Enter', bubbles: true }));
     }
     return true;`,
    [selector, String(value), enter],
  );
}

/** Waits until the launcher shows and its scan (which may hold a port for a probe) has ended. */
export function waitForLauncherScan(app) {
  return app.waitFor(
    `!!document.querySelector('[data-page="launcher"]') && !document.querySelector('.zuno-launcher__list-head button[disabled]')`,
    { timeoutMs: 40000, what: 'the launcher’s scan to end' },
  );
}

/**
 * Opens the launcher's device-select dialog (Ctrl+Shift+D) in the current
 * window and picks the mode with this id ("dravo-real", "morvik-real", …).
 */
export async function openDeviceSelect(app, modeId) {
  await waitForLauncherScan(app);
  await app.execute(
    `window.dispatchEvent(new KeyboardEvent('keydown', { key: 'D', ctrlKey: true, shiftKey: true, bubbles: true })); return true;`,
  );
  await app.waitFor(`document.querySelectorAll('input[name="device-select-mode"]').length > 0`, {
    what: 'the device-select dialog',
  });
  if ((await click(app, `label[data-mode="${modeId}"] input`)) !== true) throw new Error(`no device-select mode ${modeId}`);
}

/** Waits until `check()` holds. */
export async function until(check, what, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/**
 * Starts a helper process (a simulator) that the test stops at its end; its
 * standard error is kept for failure messages. `ready(stdoutText)` says when
 * it is up.
 */
export async function startHelper(command, args, { ready, what, timeoutMs = 30000 }) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stdout.on('data', (c) => (out += c));
  child.stderr.on('data', (c) => (err += c));
  await until(
    async () => {
      if (child.exitCode !== null) throw new Error(`${what} ended (${child.exitCode}): ${err}`);
      return ready(out);
    },
    what,
    timeoutMs,
  );
  return {
    child,
    stdout: () => out,
    stderr: () => err,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const gone = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      await Promise.race([gone, sleep(5000)]);
    },
  };
}
