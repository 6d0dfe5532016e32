// needs: pulse
// What a running eight-channel analyser costs the whole application: the
// host process and the page's web process, thread by thread, read from
// /proc/<pid>/task/*/stat over a few seconds, first with the generator alone
// playing into an eight-channel virtual output, then with the RTA page's
// analyser listening to that output's monitor at 48 kHz. Prints
//
//   rta_cost {"generator": {...}, "analyser": {...}}
//
// with the per-cent of one core each thread (by name) took in each phase.
// Run through scripts/run-e2e.sh (make bench does).
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { basename } from 'node:path';
import { AppSession, assert } from './lib/webdriver.mjs';
import { choose, click, invoke, openRtaAudioConfig } from './lib/page.mjs';

const OUTPUT = 'Zuno-Bench-8ch-Output';
const INPUT = 'Zuno-Bench-8ch-Input';
const SECONDS = Number(process.env.ZUNO_RTA_COST_SECONDS || 8);
const TICKS = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

execFileSync('pactl', ['load-module', 'module-null-sink', 'sink_name=zuno_bench8', 'rate=48000', 'channels=8',
  'format=float32le', `sink_properties=device.description=${OUTPUT}`], { env: process.env });
execFileSync('pactl', ['load-module', 'module-remap-source', 'master=zuno_bench8.monitor', 'source_name=zuno_bench8_in',
  `source_properties=device.description=${INPUT}`], { env: process.env });

function stat(path) {
  const text = readFileSync(path, 'utf8');
  const name = text.slice(text.indexOf('(') + 1, text.lastIndexOf(')'));
  const rest = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return { name, ppid: Number(rest[1]), ticks: Number(rest[11]) + Number(rest[12]) };
}

function processes() {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      out.push({ pid: Number(entry), exe: readlinkSync(`/proc/${entry}/exe`), ...stat(`/proc/${entry}/stat`) });
    } catch {
      // gone or not ours
    }
  }
  return out;
}

function threadTicks(pid) {
  const out = new Map();
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      const s = stat(`/proc/${pid}/task/${tid}/stat`);
      out.set(`${s.name}#${tid}`, s.ticks);
    } catch {
      // thread ended
    }
  }
  return out;
}

// Per-cent of one core per thread name (threads of the same name summed) over `seconds`.
async function measure(pids, seconds) {
  const before = Object.fromEntries(Object.entries(pids).map(([k, pid]) => [k, threadTicks(pid)]));
  const t0 = performance.now();
  await sleep(seconds * 1000);
  const wall = (performance.now() - t0) / 1000;
  const result = {};
  for (const [k, pid] of Object.entries(pids)) {
    const after = threadTicks(pid);
    const threads = {};
    let total = 0;
    for (const [key, ticks] of after) {
      const used = ticks - (before[k].get(key) ?? 0);
      const name = key.slice(0, key.lastIndexOf('#'));
      threads[name] = (threads[name] ?? 0) + used;
      total += used;
    }
    const pct = (t) => Math.round((1000 * t) / TICKS / wall) / 10;
    result[k] = {
      total: pct(total),
      threads: Object.fromEntries(Object.entries(threads).filter(([, t]) => t > 0).sort((a, b) => b[1] - a[1]).map(([n, t]) => [n, pct(t)])),
    };
  }
  return result;
}

const app = await AppSession.start();
try {
  await app.waitFor(`!!window.__ZUNO_HOST__`);
  const all = processes();
  const host = all.find((p) => basename(p.exe) === basename(process.env.ZUNO_APP_BINARY) && p.ppid !== 0 &&
    readFileSync(`/proc/${p.pid}/environ`, 'utf8').includes(`ZUNO_E2E_RUN=${process.env.ZUNO_E2E_WORK}`));
  assert(host, 'the application process');
  const web = all.find((p) => p.ppid === host.pid && p.name.startsWith('WebKitWebProces'));
  assert(web, 'the web process');
  const pids = { host: host.pid, web: web.pid };

  await openRtaAudioConfig(app, INPUT);
  await click(app, 'rta-tab-workspace');
  await sleep(2000);
  const idle = await measure(pids, SECONDS);

  const played = await invoke(app, 'start_signal_generator', { deviceName: OUTPUT, signalType: { type: 'pink_noise' }, levelDbfs: -12 });
  assert(played.ok, JSON.stringify(played));
  await sleep(1000);
  const generator = await measure(pids, SECONDS);
  await invoke(app, 'stop_signal_generator');

  await choose(app, 'rta-source', 'usb_pink');
  await choose(app, 'rta-output', OUTPUT);
  await click(app, 'rta-start');
  await app.waitFor(`(document.querySelector('[data-testid="rta-bands"]').dataset.bands || '').length > 10`, {
    timeoutMs: 20000,
    what: 'the first spectrum',
  });
  await sleep(3000);
  const analyser = await measure(pids, SECONDS);
  await click(app, 'rta-start');
  console.log(`rta_cost ${JSON.stringify({ seconds: SECONDS, idle, generator, analyser })}`);
} finally {
  await app.stop();
}
