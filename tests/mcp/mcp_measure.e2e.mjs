// needs: pulse
// The assistant's measurement tools in the real application on the private
// PulseAudio: the official MCP SDK client points the audio configuration at
// the virtual measurement output and its monitor, plays pink noise and reads
// its level and spectrum, runs a real sweep (during which the signal tools are
// refused) and then analyses the stored measurement.
import { AppSession, waitForLog, runSession, assert } from '../e2e/lib/webdriver.mjs';
import { loadSdk } from './mcp_host_process.mjs';

const { Client, StreamableHTTPClientTransport } = await loadSdk();
const PORT = Number(process.env.ZUNO_MCP_PORT);
assert(PORT > 0, 'ZUNO_MCP_PORT is not set (run through scripts/run-e2e.sh)');
const INPUT = 'Zuno Virtual Measurement Input';
const OUTPUT = 'Zuno Virtual Measurement Output';

const app = await AppSession.start();
await app.waitFor(`!!window.__ZUNO_HOST__`);
let client = null;

async function call(name, args = {}) {
  const r = await client.callTool({ name, arguments: args }, undefined, { timeout: 120000 });
  const text = r.content?.[0]?.text ?? '';
  return r.isError ? { error: text } : JSON.parse(text);
}

let measurementId = null;

await runSession(app, [
  ['the main window hosts the tools and the client connects', async () => {
    await waitForLog(/MCP: registered 73 tool\(s\), host window main/, 30000);
    client = new Client({ name: 'zuno-measure-e2e', version: '1.0.0' });
    await client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${PORT}/mcp`)));
  }],
  ['the audio configuration takes the virtual devices', async () => {
    const devices = await call('zuno_list_audio_devices');
    assert(devices.inputs.some((d) => d.name === INPUT), JSON.stringify(devices).slice(0, 400));
    const config = await call('zuno_set_audio_config', { inputDevice: INPUT, outputDevice: OUTPUT });
    assert(config.inputDevice === INPUT && config.outputDevice === OUTPUT, JSON.stringify(config));
  }],
  ['pink noise reads as a level and a spectrum, and stops again', async () => {
    const play = await call('zuno_play_signal', { type: 'pink_noise', levelDbfs: -20 });
    assert(play.playing === true, JSON.stringify(play));
    const spl = await call('zuno_read_spl', { seconds: 1 });
    assert(!spl.error && spl.frames > 0 && spl.leftDb > -60 && spl.leftDb < 0, JSON.stringify(spl));
    const spectrum = await call('zuno_read_spectrum', { seconds: 3, pointsPerOctave: 3 });
    assert(!spectrum.error && spectrum.broadbandDb > -80, JSON.stringify(spectrum).slice(0, 400));
    const stop = await call('zuno_stop_signal');
    assert(stop.playing === false, JSON.stringify(stop));
    // A silent null sink suspends and its monitor delivers nothing: keep it awake with a much quieter noise.
    await call('zuno_play_signal', { type: 'pink_noise', levelDbfs: -60 });
    const quiet = await call('zuno_read_spl', { seconds: 3 });
    assert(quiet.leftDb < spl.leftDb - 30, `after stop ${JSON.stringify(quiet)} vs ${JSON.stringify(spl)}`);
  }],
  ['a sweep measures the loop and is stored; the signal tools are refused while it runs', async () => {
    const sweep = call('zuno_run_sweep', { channel: 0, tags: 'loop', pointsPerOctave: 6 });
    await new Promise((r) => setTimeout(r, 2500));
    const play = await call('zuno_play_signal', { type: 'pink_noise' });
    const stop = await call('zuno_stop_signal');
    const r = await sweep;
    assert(!r.error, JSON.stringify(r).slice(0, 400));
    assert(/mcp-sweep:/.test(play.error ?? ''), `play during the sweep: ${JSON.stringify(play)}`);
    assert(/mcp-sweep:/.test(stop.error ?? ''), `stop during the sweep: ${JSON.stringify(stop)}`);
    assert(r.source === 'sweep' && r.channel === 0 && r.quality.snrDb > 20, JSON.stringify(r).slice(0, 600));
    // The virtual loop is flat: within a few dB over the audio band.
    const mid = r.magnitudeDb.filter((_, i) => r.freq[i] >= 100 && r.freq[i] <= 10000);
    assert(Math.max(...mid) - Math.min(...mid) < 3, `not flat: ${mid.join(',')}`);
    measurementId = r.measurementId;
  }],
  ['the stored sweep is listed and analysed', async () => {
    const list = await call('zuno_list_measurements', { channel: 0 });
    assert(list.count === 1 && list.measurements[0].id === measurementId, JSON.stringify(list).slice(0, 400));
    const impulse = await call('zuno_analyze_impulse', { channel: 0, tag: 'loop' });
    assert(!impulse.error && impulse.measurementId === measurementId, JSON.stringify(impulse));
    const gated = await call('zuno_get_gated_response', { measurementId, gateMs: 5 });
    assert(gated.lowFreqValidHz === 200 && gated.freq[0] === 200, JSON.stringify(gated).slice(0, 300));
    const eq = await call('zuno_auto_eq', { channel: 0, targetCurveId: 'flat' });
    assert(!eq.error && eq.residual.rmsDbAfter <= eq.residual.rmsDbBefore, JSON.stringify(eq).slice(0, 400));
    // The system solvers on the same real sweep: a loopback through a flat path is a wide, flat speaker.
    const traits = await call('zuno_characterize_speaker', { channel: 0, tag: 'loop', speakerType: 'FullRangeFL' });
    assert(!traits.error && traits.usableRange.lowHz < 500 && traits.usableRange.highHz > 5000, JSON.stringify(traits));
    const timing = await call('zuno_solve_time_alignment', { tag: 'loop' });
    assert(!timing.error && timing.referenceChannel === 0 && timing.perChannel[0].delayTicks === 0, JSON.stringify(timing));
    const levels = await call('zuno_solve_levels', { tag: 'loop', mode: 'quietest' });
    assert(!levels.error && levels.perChannel[0].levelDb === 0, JSON.stringify(levels));
    await client.close();
  }],
]);
