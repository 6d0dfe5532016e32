// The real application and a simulated Morvik amplifier served on a loopback
// TCP port (tools/morvik_sim_server.mjs): the host's `connect_tcp` link reads
// the amplifier and a written channel level reads back, with frames built
// here from the wire layout; then a Morvik session opens on the same port from
// the device-select dialog's host and port entry. The run is loopback-only
// (ZUNO_LOOPBACK_ONLY=1 from the test script), so the amplifier's default
// address is never contacted.
import { join } from 'node:path';
import { AppSession, appLog, runTests, assert, waitForLog } from './lib/webdriver.mjs';
import { REPO, click, invoke, openDeviceSelect, setField, startHelper, waitForLauncherScan, windowOf } from './lib/appDriver.mjs';

const sim = await startHelper(process.execPath, [join(REPO, 'tools/morvik_sim_server.mjs'), '0'], {
  ready: (out) => /MORVIK_SIM_LISTENING 127\.0\.0\.1:\d+/.test(out),
  what: 'the simulated Morvik server',
});
const port = Number(/MORVIK_SIM_LISTENING 127\.0\.0\.1:(\d+)/.exec(sim.stdout())[1]);
const app = await AppSession.start();
await app.waitFor(`!!window.__ZUNO_HOST__`);
const mainHandle = (await app.windowHandles())[0];

// Towards the amplifier: A5 5A, length (payload + 3), command, parameter id,
// payload, and the 8-bit sum of command, id and payload.
function frame(command, id, payload) {
  const body = [command, id, ...payload];
  return [0xa5, 0x5a, payload.length + 3, ...body, body.reduce((a, b) => (a + b) & 0xff, 0)];
}
const PARAM = 0;
const MCU_VERSION = 39;
const CH3_LEVEL = 30;
const REQUEST_PAGE = 36;

/** The frames from the amplifier (5A A5 …) that this window received so far, checked and split. */
const RECEIVED = `(() => {
  const b = window.__e2eRx, out = [];
  for (let i = 0; i + 6 <= b.length; ) {
    if (b[i] !== 0x5a || b[i + 1] !== 0xa5) { i++; continue; }
    const n = b[i + 2] + 3;
    if (i + n > b.length) break;
    const body = b.slice(i + 3, i + n - 1);
    if (body.reduce((a, x) => (a + x) & 0xff, 0) === b[i + n - 1]) out.push({ id: body[1], payload: body.slice(2) });
    i += n;
  }
  return out;
})()`;

const write = (bytes) => invoke(app, 'write_data', { data: bytes });

let failed = 1;
try {
  failed = await runTests([
    ['connect_tcp reaches the simulated amplifier on loopback and reads its MCU version', async () => {
      await app.switchTo(mainHandle);
      await waitForLauncherScan(app);
      await app.execute(`window.__e2eRx = [];
        window.__ZUNO_HOST__.listen('connection:data', (e) => window.__e2eRx.push(...e.payload.data)); return true;`);
      const connected = await invoke(app, 'connect_tcp', { host: '127.0.0.1', port });
      assert(!connected.err, JSON.stringify(connected));
      assert((await write(frame(PARAM, MCU_VERSION, [0, 0]))).err === undefined, 'write failed');
      const mcu = await app.waitFor(`${RECEIVED}.find((f) => f.id === ${MCU_VERSION})`, { what: 'the MCU version' });
      assert(mcu.payload[1] === 62, JSON.stringify(mcu));
    }],
    ['a channel level written over the link reads back in the next parameter page', async () => {
      await write(frame(PARAM, CH3_LEVEL, [0, 77]));
      await write(frame(PARAM, REQUEST_PAGE, [1]));
      const levels = await app.waitFor(`(() => { const l = ${RECEIVED}.filter((f) => f.id === ${CH3_LEVEL}); return l.length >= 2 && l; })()`, {
        what: 'the channel level in the page',
      });
      assert(levels.every((f) => f.payload[1] === 77), JSON.stringify(levels));
      const down = await invoke(app, 'disconnect', {});
      assert(!down.err, JSON.stringify(down));
    }],
    ['the device-select dialog’s host and port entry opens a Morvik session on the same port', async () => {
      await app.switchTo(mainHandle);
      await openDeviceSelect(app, 'morvik-real');
      await app.waitFor(`document.querySelectorAll('.zuno-field input').length >= 2`, { what: 'the host and port entry' });
      assert(await setField(app, '.zuno-field label.zuno-field input:nth-of-type(1)', '127.0.0.1'), 'no host entry');
      assert(await setField(app, '.zuno-field label.zuno-field input:nth-of-type(2)', port), 'no port entry');
      assert(await click(app, '.zuno-btn--primary'), 'no Connect button');
      const session = await windowOf(app, 'session-');
      await app.waitFor(`!!document.querySelector('[data-page="morvik-app"] .zuno-eqpanel')`, {
        timeoutMs: 40000,
        what: 'the Morvik pages with the amplifier read',
      });
      await waitForLog(new RegExp(`connect_tcp called by ${session.label}: host=127\\.0\\.0\\.1, port=${port}`));
      await app.execute(`window.__ZUNO_HOST__.invoke('plugin:window|close', {}); return true;`);
      await waitForLog(new RegExp(`\\[Window\\] ${session.label} destroyed`));
    }],
    ['nothing in the run dialled the amplifier’s default address', async () => {
      assert(!/connect_tcp called by [^:]+: host=10\.10\.10\.254/.test(appLog()), 'a link to the default address was opened');
    }],
  ]);
} finally {
  await app.stop();
  await sim.stop();
}
process.exit(failed === 0 ? 0 : 1);
