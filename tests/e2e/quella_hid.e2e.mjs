// The real application's `quella_hid_*` commands against a simulated Quella
// processor: the machine has no HID device (nor /dev/uhid), so in test mode
// the host's HID backend is a Unix socket (ZUNO_TEST_HID_SOCKET) served by
// tools/quella_sim_hid.mjs, which runs the front end's simulator behind the
// HID framing. Frames are built here from the wire layout: mark 0x50, flags
// and length, sequence number, payload, and the sum of bytes 1..62.
import { join } from 'node:path';
import { AppSession, runTests, assert } from './lib/webdriver.mjs';
import { REPO, invoke, startHelper, waitForLauncherScan } from './lib/appDriver.mjs';

const socketPath = join(process.env.ZUNO_E2E_WORK, 'quella-hid.sock');
const sim = await startHelper(process.execPath, [join(REPO, 'tools/quella_sim_hid.mjs'), socketPath, '--model', 'Quella A5'], {
  ready: (out) => out.includes('QUELLA_SIM_LISTENING'),
  what: 'the simulated Quella processor',
});
const app = await AppSession.start({ env: { ZUNO_TEST_COMMANDS: '1', ZUNO_TEST_HID_SOCKET: socketPath } });
await app.waitFor(`!!window.__ZUNO_HOST__`);

/** A request that fits one frame (sequence number 255). */
function frame(text) {
  const bytes = [...Buffer.from(text, 'utf8')];
  const f = new Array(64).fill(0);
  f[0] = 0x50;
  f[1] = bytes.length;
  f[2] = 255;
  f.splice(3, bytes.length, ...bytes);
  f[63] = f.slice(1, 63).reduce((a, b) => (a + b) & 0xff, 0);
  return f;
}

/** The text of a one-frame answer, after checking its mark and sum. */
function textOf(report) {
  assert(report.length === 64 && report[0] === 0x50, `not a frame: ${JSON.stringify(report)}`);
  assert(report.slice(1, 63).reduce((a, b) => (a + b) & 0xff, 0) === report[63], 'bad frame sum');
  return Buffer.from(report.slice(3, 3 + (report[1] & 0x3f))).toString('utf8');
}

async function ask(id, payload) {
  const written = await invoke(app, 'quella_hid_write', { frame: frame(`${id}::${payload}`) });
  assert(!written.err, JSON.stringify(written));
  const read = await invoke(app, 'quella_hid_read', { timeoutMs: 3000 });
  assert(Array.isArray(read.ok) && read.ok.length > 0, `no answer to ${payload}: ${JSON.stringify(read)}`);
  const text = textOf(read.ok);
  assert(text.startsWith(`${id}::`), `answer to another request: ${text}`);
  return text.slice(`${id}::`.length);
}

let path = null;
let failed = 1;
try {
  failed = await runTests([
    ['quella_hid_list finds the processor by its USB ids', async () => {
      const list = await invoke(app, 'quella_hid_list');
      assert(Array.isArray(list.ok) && list.ok.length === 1, JSON.stringify(list));
      const [device] = list.ok;
      assert(device.vid === 0x0525 && device.pid === 0xffff && device.product === 'Quella A5', JSON.stringify(device));
      path = device.path;
    }],
    ['quella_hid_open opens it for this window, and a read before any request times out empty', async () => {
      const opened = await invoke(app, 'quella_hid_open', { path });
      assert(opened.ok && opened.ok.path === path, JSON.stringify(opened));
      assert((await invoke(app, 'quella_hid_is_open')).ok === true, 'not open');
      const idle = await invoke(app, 'quella_hid_read', { timeoutMs: 200 });
      assert(Array.isArray(idle.ok) && idle.ok.length === 0, JSON.stringify(idle));
    }],
    ['the processor is read through write and read: login and its identity', async () => {
      assert((await ask(1, 'checkPassword?')) === 'empty', 'login');
      const identity = (await ask(2, 'devType?DSP1.0')).split(',');
      assert(identity[0] === 'Quella A5' && identity[4] === '1.4.0', JSON.stringify(identity));
    }],
    ['a mute written to output 2 reads back', async () => {
      assert((await ask(3, 'getMute?')).startsWith('mute?0:0?1:0?'), 'outputs start unmuted');
      assert((await ask(4, 'setMute?1:1')) === 'ok', 'the set was refused');
      assert((await ask(5, 'getMute?')).startsWith('mute?0:0?1:1?2:0'), 'the mute did not read back');
    }],
    ['a frame that is not 64 bytes is refused before it reaches the device', async () => {
      const short = await invoke(app, 'quella_hid_write', { frame: [0x50, 1, 255] });
      assert(short.err === 'quella frame must be 64 bytes, got 3', JSON.stringify(short));
    }],
    ['quella_hid_close closes it, and a write afterwards is refused', async () => {
      assert(!(await invoke(app, 'quella_hid_close')).err, 'close failed');
      assert((await invoke(app, 'quella_hid_is_open')).ok === false, 'still open');
      const late = await invoke(app, 'quella_hid_write', { frame: frame('6::getMute?') });
      assert(late.err === 'hid have not opened', JSON.stringify(late));
    }],
    ['in developer mode the launcher lists the processor from the HID list and identifies it', async () => {
      await app.execute(`localStorage.setItem('zuno.guiDev', '1'); location.reload(); return true;`);
      await waitForLauncherScan(app);
      const row = await app.waitFor(
        `(() => { const r = document.querySelector(${JSON.stringify(`.zuno-launcher__row[data-handle="${path}"]`)});
           return r && /FW/.test(r.textContent) && r.textContent; })()`,
        { what: 'the identified Quella row' },
      );
      assert(/JWX Quella A5/.test(row) && /S\/N 43501210100001 {2}· {2}FW 1\.4\.0 \(10021\)/.test(row), row);
    }],
  ]);
} finally {
  await app.stop();
  await sim.stop();
}
process.exit(failed === 0 ? 0 : 1);
