// Helpers for end-to-end tests that span several windows: finding a window by
// its label, page-to-page events sent through the host, console lines kept in
// the shared page storage, and QZ frames built independently of the front end.
import { invoke } from './page.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The window labels by WebDriver handle. */
export async function windowLabels(app) {
  const labels = new Map();
  for (const handle of await app.windowHandles()) {
    await app.switchTo(handle);
    labels.set(handle, await app.execute('return window.__ZUNO_HOST__ ? window.__ZUNO_HOST__.label : null;'));
  }
  return labels;
}

/** Waits for a window whose label starts with `prefix` and is not in `except`; leaves it selected. */
export async function findWindow(app, prefix, { except = [], timeoutMs = 15000 } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    for (const [handle, label] of await windowLabels(app)) {
      if (typeof label === 'string' && label.startsWith(prefix) && !except.includes(label)) {
        await app.switchTo(handle);
        return { handle, label };
      }
    }
    if (Date.now() > deadline) throw new Error(`no window whose label starts with ${prefix} (besides ${except})`);
    await sleep(200);
  }
}

/** Sends a page-to-page event from the selected window, as any page can; resolves to {ok} or {err}. */
export function emitTo(app, target, event, payload) {
  return invoke(app, 'plugin:event|emit_to', { target, event, payload });
}

/** Copies the selected window's console lines into the shared page storage under `key` (they outlive the window). */
export function keepConsoleLines(app, key) {
  return app.execute(
    `const key = arguments[0];
     for (const level of ['log', 'info', 'warn', 'error']) {
       const original = console[level].bind(console);
       console[level] = (...args) => {
         original(...args);
         const line = args.map((a) => (a instanceof Error ? a.message : typeof a === 'string' ? a : JSON.stringify(a))).join(' ');
         localStorage.setItem(key, (localStorage.getItem(key) || '') + line + '\\n');
       };
     }
     return true;`,
    [key],
  );
}

/** The console lines kept under `key`, read in the selected window. */
export function keptConsoleLines(app, key) {
  return app.execute('return localStorage.getItem(arguments[0]) || "";', [key]);
}

/** CRC-16/XMODEM (polynomial 0x1021, start 0). */
function crc16Xmodem(bytes) {
  let crc = 0;
  for (const b of bytes) {
    crc ^= b << 8;
    for (let i = 0; i < 8; i++) crc = crc & 0x8000 ? ((crc << 1) ^ 0x1021) & 0xffff : (crc << 1) & 0xffff;
  }
  return crc;
}

/** A QZ frame as a list of byte values: AA 55, command, length, node, sequence, payload, CRC. */
export function qzFrame({ cmdHi, cmdLo, nodeId, seqId, payload = [] }) {
  const body = [cmdHi, cmdLo, payload.length + 5, nodeId, seqId >> 8, seqId & 0xff, ...payload];
  const crc = crc16Xmodem(body);
  return [0xaa, 0x55, ...body, crc >> 8, crc & 0xff];
}
