// The assistant's tools in the real application under Xvfb: a demo QZ
// amplifier's session window hosts the tools, and the official MCP SDK client
// lists and calls them through the application's endpoint (on the port that
// run-e2e.sh chose): results, the amplifier's state afterwards, ranges, a
// write the amplifier refuses, a signal refused while a measurement holds the
// resources, and a cancelled call.
import { AppSession, waitForLog, runSession, assert } from '../e2e/lib/webdriver.mjs';
import { click as clickIn, switchToWindow } from '../e2e/lib/app_pages.mjs';
import { loadSdk } from './mcp_host_process.mjs';

const { Client, StreamableHTTPClientTransport } = await loadSdk();
const PORT = Number(process.env.ZUNO_MCP_PORT);
assert(PORT > 0, 'ZUNO_MCP_PORT is not set (run through scripts/run-e2e.sh)');
const MCP_URL = `http://127.0.0.1:${PORT}/mcp`;

const app = await AppSession.start();
await app.waitFor(`!!window.__ZUNO_HOST__`);
const mainHandle = (await app.windowHandles())[0];
const click = (selector, text) => clickIn(app, selector, text);

let session = null;
let client = null;

/** One tool call: its parsed result, or { error } for a tool error. */
async function call(name, args = {}, options = {}) {
  const r = await client.callTool({ name, arguments: args }, undefined, options);
  const text = r.content?.[0]?.text ?? '';
  return r.isError ? { error: text } : JSON.parse(text);
}

/** What the session window's engine holds (the amplifier's state as the editors see it). */
const engineState = (expr) => app.execute(`const s = window.__dsp.getState(); return ${expr};`);

await runSession(app, [
  ['a demo QZ amplifier opens in a session window, which hosts the tools', async () => {
    await app.switchTo(mainHandle);
    await app.waitFor(`!!document.querySelector('[data-page="launcher"]')`, { what: 'the launcher page' });
    assert((await click('.zuno-launcher__foot button', 'Demo')) === true, 'no Demo button');
    await app.waitFor(`!!document.querySelector('[data-card="qz-grand"] button')`, { what: 'the demo cards' });
    assert((await click('[data-card="qz-grand"] button')) === true, 'no start button');
    session = await switchToWindow(app, 'session-');
    await app.switchTo(session.handle);
    await app.waitFor(`!!window.__dsp && window.__dsp.isHardwareConnected() && window.__dsp.getState().connected`, {
      timeoutMs: 30000,
      what: 'the connected demo amplifier',
    });
    const log = await waitForLog(new RegExp(`MCP: registered \\d+ tool\\(s\\), host window ${session.label}`), 30000);
    assert(/registered 73 tool\(s\)/.test(log), 'expected 73 registered tools');
  }],
  ['tools/list gives every tool with its schema', async () => {
    client = new Client({ name: 'zuno-tools-e2e', version: '1.0.0' });
    await client.connect(new StreamableHTTPClientTransport(new URL(MCP_URL)));
    const { tools } = await client.listTools();
    assert(tools.length === 73, `tools: ${tools.length}`);
    const names = tools.map((t) => t.name);
    assert(names[0] === 'zuno_get_status' && names.at(-1) === 'zuno_list_snapshots', names.join());
    const delay = tools.find((t) => t.name === 'zuno_set_output_delay');
    assert(JSON.stringify(delay.inputSchema.required) === '["channel","ticks"]', JSON.stringify(delay.inputSchema));
    assert(delay.inputSchema.properties.ticks.maximum === 1300, JSON.stringify(delay.inputSchema));
  }],
  ['a table of calls: each result, and what the amplifier holds afterwards', async () => {
    await app.switchTo(session.handle);
    const CASES = [
      ['zuno_get_status', {}, (r) => r.connected === true && r.model === 'QZ Grand', null],
      ['zuno_set_master_volume', { db: -21.5 }, (r) => r.masterVolumeDb === -21.5, 's.masterVolume === -21.5'],
      ['zuno_set_output_level', { channel: 2, db: -7.5 }, (r) => r.levelDb === -7.5, 's.outputChannels[2].outputLevel === -7.5'],
      ['zuno_set_output_delay', { channel: 4, ticks: 480 }, (r) => r.delayTicks === 480, 's.outputChannels[4].delay === 480'],
      ['zuno_set_output_phase', { channel: 1, phase: 180 }, (r) => r.phase === 180, 's.outputChannels[1].phase === 180'],
      ['zuno_set_output_eq_band', { channel: 0, band: 5, freq: 90, gain: -4, q: 2 }, (r) => r.eq.gain === -4 && r.eq.freq === 90, 's.outputChannels[0].eqBands[5].gain === -4'],
      ['zuno_set_routing', { output: 7, input: 11, weight: 40 }, (r) => r.weight === 40, 's.routingMatrix[7][11] === 40'],
      ['zuno_set_output_bridged', { channel: 3, mode: 'First' }, (r) => r.bridged === 'First' && r.partnerBridged === 'Second', "s.outputChannels[2].bridged === 'Second'"],
      ['zuno_set_output_bridged', { channel: 3, mode: 'None' }, (r) => r.bridged === 'None', "s.outputChannels[2].bridged === 'None'"],
      ['zuno_get_output_channel', { channel: 2 }, (r) => r.levelDb === -7.5 && r.eq.length === 30, null],
      ['zuno_rta_read', { seconds: 0.5 }, (r) => r.bandCount === 31 && r.frames > 0, null],
      ['zuno_list_snapshots', {}, (r) => Array.isArray(r.snapshots), null],
      ['zuno_snapshot', { label: 'e2e', unsaved_edits: 'discard' }, (r) => r.id === 'snap-1' && r.sizeBytes > 0, null],
      ['zuno_list_target_curves', {}, (r) => r.curves.length >= 5, null],
      ['zuno_create_target_curve', { points: '20:6,1000:0,20000:-6', id: 'e2e' }, (r) => r.breakpointCount === 3, null],
      ['zuno_list_measurements', {}, (r) => r.count === 0, null],
      ['zuno_get_audio_config', {}, (r) => r.inputDevice === '(auto)', null],
    ];
    for (const [name, args, check, device] of CASES) {
      const r = await call(name, args);
      assert(!r.error && check(r), `${name}: ${JSON.stringify(r).slice(0, 400)}`);
      if (device) assert((await engineState(device)) === true, `${name}: the amplifier holds ${device} false`);
    }
  }],
  ['the exported backup carries no Bluetooth PIN', async () => {
    const r = await call('zuno_export_tuning', { unsaved_edits: 'discard' });
    assert(!r.error && r.sizeBytes > 0, JSON.stringify(r).slice(0, 300));
    const text = Buffer.from(r.base64, 'base64').toString('utf8');
    assert(!/blePin/.test(text), 'the backup names a PIN');
  }],
  ['out-of-range arguments are refused with a clear error and change nothing', async () => {
    const REFUSED = [
      ['zuno_set_output_delay', { channel: 4, ticks: 5000 }, "'ticks' must be <= 1300"],
      ['zuno_set_input_delay', { channel: 0, ticks: 99999 }, "'ticks' must be <= 1300"],
      ['zuno_set_routing', { output: 7, input: 40, weight: 10 }, 'input channel 40 out of range (0..11)'],
      ['zuno_set_output_level', { channel: 99, db: 0 }, 'output channel 99 out of range (0..'],
      ['zuno_set_output_phase', { channel: 1, phase: 90 }, "'phase' must be 0 or 180"],
    ];
    for (const [name, args, text] of REFUSED) {
      const r = await call(name, args);
      assert(r.error?.startsWith(text), `${name}: ${JSON.stringify(r)}`);
    }
    assert((await engineState('s.outputChannels[4].delay === 480 && s.routingMatrix[7][11] === 40')) === true, 'state changed');
  }],
  ['a write the amplifier refuses is reported as an error', async () => {
    await app.switchTo(session.handle);
    await app.execute(`const c = window.__dsp.getController();
      window.__e2eSetDelay = c.setOutputDelay;
      c.setOutputDelay = () => Promise.reject(new Error('SET:OutputDelay failed: device returned status 0x03'));
      return true;`);
    const r = await call('zuno_set_output_delay', { channel: 5, ticks: 200 });
    await app.execute(`window.__dsp.getController().setOutputDelay = window.__e2eSetDelay; return true;`);
    assert(/status 0x03/.test(r.error ?? ''), JSON.stringify(r));
    // The amplifier itself never took the value.
    const held = await app.executeAsync(`const d = window.__dsp;
      d.getController().getOutputDelay(d.getState().selectedPreset).then((v) => done(v[5]), (e) => done(String(e)));`);
    assert(held !== 200 && typeof held === 'number', `the amplifier holds ${held}`);
  }],
  ['a signal tool is refused while a measurement holds the resources', async () => {
    const reading = call('zuno_rta_read', { seconds: 3 });
    await new Promise((r) => setTimeout(r, 500));
    const refused = await call('zuno_play_signal', { type: 'pink_noise', levelDbfs: -30 });
    const stop = await call('zuno_stop_signal');
    const read = await reading;
    assert(/mcp-device-rta/.test(refused.error ?? ''), `play: ${JSON.stringify(refused)}`);
    assert(/mcp-device-rta/.test(stop.error ?? ''), `stop: ${JSON.stringify(stop)}`);
    assert(read.frames > 0, JSON.stringify(read).slice(0, 200));
  }],
  ['a cancelled call ends at once, and the next call runs', async () => {
    const controller = new AbortController();
    const started = Date.now();
    const pending = call('zuno_rta_read', { seconds: 8 }, { signal: controller.signal }).then(
      () => 'finished',
      (e) => `cancelled: ${e.message}`,
    );
    await new Promise((r) => setTimeout(r, 300));
    controller.abort();
    const outcome = await pending;
    assert(outcome.startsWith('cancelled') && Date.now() - started < 3000, `${outcome} after ${Date.now() - started} ms`);
    const status = await call('zuno_get_status');
    assert(status.connected === true, JSON.stringify(status));
    await client.close();
  }],
]);
