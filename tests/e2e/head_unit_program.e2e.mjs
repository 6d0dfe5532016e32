// needs: pulse
// The test-signal files as the front end writes them, played into the
// private PulseAudio ("Zuno Virtual Measurement Output", recorded by "Zuno
// Virtual Measurement Input") like a head unit would play them:
// - the sweep program while the real application runs its capture-only
//   measurement: the host finds the program's sync marker with its own
//   templates and measures the sweep that follows it;
// - the 10-minute pink noise while the analyser listens: equal energy per band.
import { execFileSync, spawn } from 'node:child_process';
import { createWriteStream } from 'node:fs';
import { choose, click, openRtaAudioConfig, text } from './lib/page.mjs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { AppSession, runSession, assert, waitForLog } from './lib/webdriver.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const WORK = process.env.ZUNO_E2E_WORK;
const INPUT = 'Zuno Virtual Measurement Input';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The front end's own writer, bundled for node.
const bundle = join(WORK, 'test-signal-writer.mjs');
execFileSync(join(ROOT, 'frontend/node_modules/.bin/esbuild'), [
  join(ROOT, 'frontend/src/measurement/testSignals/pieces.ts'),
  '--bundle',
  '--platform=node',
  '--format=esm',
  '--log-level=warning',
  `--outfile=${bundle}`,
]);
const { openPieceSession } = await import(pathToFileURL(bundle).href);

async function writeSignal(id, format, path) {
  const session = openPieceSession(id, format);
  const out = createWriteStream(path);
  for (let piece = await session.next(); piece; piece = await session.next()) {
    if (!out.write(piece.bytes)) await new Promise((r) => out.once('drain', r));
  }
  await new Promise((r, j) => out.end((e) => (e ? j(e) : r())));
  return session.fileName;
}

const programPath = join(WORK, 'zuno-logsweep-20-20k-auto-10min44s.wav');
const name = await writeSignal('sweep', 'wav', programPath);
assert(name === 'zuno-logsweep-20-20k-auto-10min44s.wav', `file name ${name}`);

const pinkPath = join(WORK, 'zuno-pink-noise-12dbfs-10min.wav');
await writeSignal('pink', 'wav', pinkPath);

const app = await AppSession.start();
await app.waitFor(`!!window.__ZUNO_HOST__`);
let player = null;
let confidence = 0;

await runSession(app, [
  [
    'the capture-only measurement finds the marker of the played program and measures its sweep',
    async () => {
      // Listen for the result, start the measurement, then let the "head unit" play.
      await app.executeAsync(`
        const host = window.__ZUNO_HOST__;
        window.__programRun = { result: null, error: null };
        Promise.all(['sweep-result', 'sweep-error'].map(async (event) => {
          await host.listen(event, (e) => {
            const p = e.payload;
            if (p.operationId !== 'program-round-trip') return;
            if (event === 'sweep-result') {
              const ir = p.payload.impulse_response;
              let peak = 0;
              for (let i = 1; i < ir.length; i++) if (Math.abs(ir[i]) > Math.abs(ir[peak])) peak = i;
              // Spread of the response over 100 Hz … 10 kHz: a sweep cut at the wrong place is far from flat.
              const band = p.payload.frequencies.map((f, i) => [f, p.payload.magnitude[i]]).filter(([f]) => f >= 100 && f <= 10000);
              const levels = band.map(([, m]) => m);
              window.__programRun.result = {
                peak, length: ir.length, next: Math.abs(ir[peak + 1] / ir[peak]), rate: p.payload.sample_rate,
                spread: Math.max(...levels) - Math.min(...levels), points: levels.length,
              };
            } else window.__programRun.error = p.error;
          });
          await host.invoke('plugin:event|listen', { event });
        })).then(() => {
          host.invoke('run_capture_only_measurement', {
            operationId: 'program-round-trip', inputDevice: ${JSON.stringify(INPUT)}, startFreq: 20, endFreq: 20000,
            sweepLengthSamples: 576000, sweepSampleRate: 48000, captureSeconds: 30, micChannels: [0],
          }).catch((e) => { window.__programRun.error = String(e); });
          done(true);
        });`);
      await sleep(1500);
      player = spawn('paplay', ['--device=zuno_vm_out', programPath], {
        stdio: 'ignore',
      });
      try {
        const log = await waitForLog(/OEM sync marker detected at sample \d+, confidence=[\d.]+/, 20000);
        confidence = Number(/OEM sync marker detected at sample \d+, confidence=([\d.]+)/.exec(log)[1]);
        await app.waitFor(`!!(window.__programRun.result || window.__programRun.error)`, {
          timeoutMs: 60000,
          what: 'the capture-only result',
        });
      } finally {
        player.kill();
      }
      const run = await app.execute(`return window.__programRun;`);
      assert(!run.error, `measurement failed: ${run.error}`);
      console.log(`marker confidence ${confidence}; capture-only result: ${JSON.stringify(run.result)}`);
      // The marker as written correlates almost perfectly with the host's templates over the lossless path.
      assert(confidence >= 0.9, `marker confidence ${confidence}`);
      assert(run.result.points > 100 && run.result.spread < 3, `response spread ${run.result.spread} dB`);
      // The sweep cut one second after the marker start puts the impulse at the
      // analysis' reference position; a marker or lead off by even a few samples moves it.
      assert(run.result.peak === 16384, `impulse peak at ${run.result.peak}`);
      assert(run.result.next < 1 / 3, `impulse not sharp: ${run.result.next}`);
    },
  ],
  [
    'the generated 10-minute pink noise reads equal energy per band in the analyser',
    async () => {
      await openRtaAudioConfig(app, INPUT);
      await choose(app, 'rta-config-mic', 0);
      await click(app, 'rta-tab-workspace');
      const channel = await text(app, 'rta-channel');
      assert(channel.includes(INPUT), `channel list: ${channel}`);
      await choose(app, 'rta-source', 'external');
      await choose(app, 'rta-resolution', '1/3');
      player = spawn('paplay', ['--device=zuno_vm_out', pinkPath], {
        stdio: 'ignore',
      });
      try {
        await click(app, 'rta-start');
        await app.waitFor(`(document.querySelector('[data-testid="rta-bands"]').dataset.bands || '').length > 10`, {
          timeoutMs: 20000,
          what: 'the first spectrum',
        });
        await sleep(8000);
        const raw = await app.execute(`return document.querySelector('[data-testid="rta-bands"]').dataset.bands;`);
        const b = JSON.parse(raw);
        const inRange = b.f.map((f, i) => [f, b.l[i]]).filter(([f]) => f >= 100 && f <= 10000);
        const mean = inRange.reduce((sum, [, l]) => sum + l, 0) / inRange.length;
        const worst = Math.max(...inRange.map(([, l]) => Math.abs(l - mean)));
        console.log(
          `pink file: ${inRange.length} bands 100 Hz–10 kHz, mean ${mean.toFixed(2)} dB, largest deviation ${worst.toFixed(2)} dB`,
        );
        assert(inRange.length >= 19, `bands: ${JSON.stringify(inRange)}`);
        // Pink noise has equal energy per constant-percentage band.
        assert(worst <= 1.5, `band levels ${JSON.stringify(inRange.map(([f, l]) => [Math.round(f), l.toFixed(2)]))}`);
        await click(app, 'rta-start');
      } finally {
        player.kill();
      }
    },
  ],
]);
