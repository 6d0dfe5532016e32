// The real application and a simulated Dravo processor behind a real
// pseudo-terminal (tools/dravo_sim_pty.mjs, made by socat at 38,400 baud),
// reached through the lab port that ZUNO_LAB_PTY_PATH moves into this run's
// private folder: the port is listed, a Dravo session opens on it from the
// device-select dialog at the Dravo line speed and reads the processor, an
// output delay set on its page goes to the device, and a second session reads
// the new value back from it. No other window can speak for the host: a
// forged link event from the launcher neither reaches the session through the
// page relay nor, carrying a page sender, is believed by it.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { AppSession, appLog, runTests, assert, waitForLog } from './lib/webdriver.mjs';
import { emitTo } from './lib/bridge.mjs';
import { REPO, click, invoke, openDeviceSelect, setField, startHelper, waitForLauncherScan, windowOf } from './lib/appDriver.mjs';

const ptyPath = join(process.env.ZUNO_E2E_WORK, 'dravo-pty');
const app = await AppSession.start({ env: { ZUNO_LAB_PTY_PATH: ptyPath, ZUNO_TEST_COMMANDS: '1' } });
await app.waitFor(`!!window.__ZUNO_HOST__`);
const mainHandle = (await app.windowHandles())[0];
// The launcher takes the lab port for a QZ amplifier and probes it with QZ
// frames; the processor comes up once that first scan is over, so that no
// half line of QZ bytes sits in front of the first Dravo request.
await waitForLauncherScan(app);
const sim = await startHelper(process.execPath, [join(REPO, 'tools/dravo_sim_pty.mjs'), ptyPath, '--type', 'VOLAK6'], {
  ready: () => existsSync(ptyPath),
  what: 'the simulated Dravo behind its pseudo-terminal',
});

// The second output's delay in samples, as the delay page shows it.
const OUT2_DELAY = `.zuno-dravo-delay input[type="range"][aria-label="CH 2"]`;

/** Opens a Dravo session on the pseudo-terminal from the launcher's device-select dialog. */
async function openDravoSession(except = []) {
  await app.switchTo(mainHandle);
  await invoke(app, 'plugin:window|show', { label: 'main' });
  await openDeviceSelect(app, 'dravo-real');
  await app.waitFor(`[...document.querySelectorAll('.zuno-field select option')].some((o) => o.value === ${JSON.stringify(ptyPath)})`, {
    what: 'the pseudo-terminal in the dialog’s port list',
  });
  assert(await setField(app, '.zuno-field select', ptyPath), 'no port list');
  assert(await click(app, '.zuno-btn--primary'), 'no Connect button');
  const session = await windowOf(app, 'session-', { except });
  try {
    await app.waitFor(`!!document.querySelector('.zuno-app-shell.zuno-dravo')`, { timeoutMs: 40000, what: 'the Dravo shell' });
  } catch (error) {
    const page = await app.execute(`return location.hash + '\\n' + document.body.innerText;`);
    throw new Error(`${error.message}; the session window shows:\n${page}`);
  }
  return session;
}

async function showDelays() {
  assert(await click(app, '.zuno-dravo-tabs button', 'DELAY'), 'no DELAY tab');
  await app.waitFor(`!!document.querySelector(${JSON.stringify(OUT2_DELAY)})`, { what: 'the delay page' });
}

async function closeSession(session) {
  await app.switchTo(session.handle);
  await app.execute(`window.__ZUNO_HOST__.invoke('plugin:window|close', {}); return true;`);
  await waitForLog(new RegExp(`\\[Window\\] ${session.label} destroyed`), 15000);
}

let first = null;

let failed = 1;
try {
  failed = await runTests([
    ['the serial port list offers the pseudo-terminal as the lab port', async () => {
      await app.switchTo(mainHandle);
      const list = await invoke(app, 'list_serial_devices');
      assert(Array.isArray(list.ok), JSON.stringify(list));
      const entry = list.ok.find((d) => d.id === ptyPath);
      assert(entry && entry.device_type === 'usb' && entry.name === 'ZUNO LAB DSP', JSON.stringify(list.ok));
    }],
    ['a Dravo session opens on it at 38,400 baud and reads the processor', async () => {
      first = await openDravoSession();
      const port = ptyPath.replace(/[.]/g, '\\.');
      await waitForLog(new RegExp(`connect_serial called by ${first.label}: port=${port}, baud=38400`));
      await showDelays();
      const delay = await app.execute(`return document.querySelector(${JSON.stringify(OUT2_DELAY)}).value;`);
      assert(delay === '0', `the simulated processor starts with no delay, the page shows ${delay}`);
      const lines = sim.stderr();
      assert(!/write failed/.test(lines), lines);
    }],
    ['a link event forged by another window neither closes nor reopens the session’s port', async () => {
      const logStart = appLog().length;
      await app.switchTo(mainHandle);
      const forged = { owner: first.label, type: 'serial', reason: 'forged' };
      const relayed = await emitTo(app, first.label, 'connection:disconnected', forged);
      assert(/event connection:disconnected is sent by the application only/.test(relayed.err), JSON.stringify(relayed));
      const broadcast = await invoke(app, 'plugin:event|emit', { event: 'connection:error', payload: { ...forged, error: 'x' } });
      assert(/is sent by the application only/.test(broadcast.err), JSON.stringify(broadcast));
      // Should a page's event ever arrive under a host event's name, its page sender gives it away.
      const delivered = await invoke(app, 'test_emit_owner', { owner: first.label, event: 'connection:disconnected', payload: { ...forged, sender: 'main' } });
      assert('ok' in delivered, JSON.stringify(delivered));
      await new Promise((r) => setTimeout(r, 2000));
      const since = appLog().slice(logStart);
      assert(!/connect_serial called|Disconnected from serial port/.test(since), `the session reopened its port:\n${since}`);
      await app.switchTo(first.handle);
      const shell = await app.execute(`return !!document.querySelector(${JSON.stringify(OUT2_DELAY)});`);
      assert(shell === true, 'the session left its delay page');
    }],
    ['an output delay set on the page reaches the processor and a new session reads it back', async () => {
      await app.switchTo(first.handle);
      assert(await setField(app, OUT2_DELAY, 96), 'no delay slider');
      await app.waitFor(`document.querySelector(${JSON.stringify(OUT2_DELAY)}).value === '96'`, { what: 'the new delay' });
      // Give the device time to confirm the line before the window closes.
      await new Promise((r) => setTimeout(r, 1000));
      await closeSession(first);
      const second = await openDravoSession([first.label]);
      await showDelays();
      await app.waitFor(`document.querySelector(${JSON.stringify(OUT2_DELAY)}).value === '96'`, {
        what: 'the delay read back from the processor',
      });
      await closeSession(second);
    }],
  ]);
} finally {
  await app.stop();
  await sim.stop();
}
process.exit(failed === 0 ? 0 : 1);
