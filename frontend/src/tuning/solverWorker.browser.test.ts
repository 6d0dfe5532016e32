/**
 * The solver worker as the production build bundles it: started as a module
 * worker from the built page in Chromium, it answers the handshake, solves a
 * task exactly as the page's own copy does and refuses an unknown task.
 */
import { describe, expect, it } from 'vitest';
import { builtPageInChromium, builtWorkerAsset } from '@/testing';
import { solveCompletePhaseCrossoverSystem } from './completeSystem';
import { fractionalOctaveSmooth } from '@/measurement/analysis/smoothing';
import { solvePeq } from './peqSolver';
import { TWELVE_CHANNEL_CAR, twelveChannelCarRecords } from './testing/syntheticCar';
import { computePlotSeries, sweepRecord, type MeasurementRecord, type PlotSeries } from '@/measurement';

const rig = builtPageInChromium({});

/** A result with every number to ten significant digits (and −0 as 0). */
const tenDigits = (v: unknown): unknown =>
  typeof v === 'number'
    ? Number.isFinite(v)
      ? Number(v.toPrecision(10)) + 0
      : v
    : Array.isArray(v)
      ? v.map(tenDigits)
      : v && typeof v === 'object'
        ? Object.fromEntries(Object.entries(v).map(([k, x]) => [k, tenDigits(x)]))
        : v;

const freqs = Array.from({ length: 200 }, (_, i) => 20 * 1000 ** (i / 199));
const measured = freqs.map(
  (f) => 10 * Math.exp(-((Math.log2(f / 1000) / 0.3) ** 2)) - 4 * Math.exp(-((Math.log2(f / 90) / 0.5) ** 2)),
);
const target = freqs.map(() => 0);
const bins = Array.from({ length: 8193 }, (_, i) => (i * 24000) / 8192);
const spectrum = bins.map((_, i) => -40 + 12 * Math.sin(i * 0.37) + 3 * Math.cos(i * 0.011));

describe('bundled solver worker', () => {
  it('answers the handshake, solves like the page and refuses an unknown task', async () => {
    const page = await rig.chromium.context.newPage();
    await page.goto(rig.served.baseUrl);
    const asset = await builtWorkerAsset(page, 'solver.worker');
    const answers = await page.evaluate(
      async ({ asset, args, smoothing }) => {
        const worker = new Worker(asset, { type: 'module' });
        const seen: unknown[] = [];
        return new Promise<unknown>((resolve) => {
          const timer = setTimeout(() => resolve({ timeout: seen }), 15000);
          worker.onmessage = (e) => {
            seen.push(e.data);
            if (seen.length === 4) {
              clearTimeout(timer);
              worker.terminate();
              resolve(seen);
            }
          };
          worker.onerror = (e) => resolve(`worker error: ${e.message}`);
          worker.postMessage({ id: 0, name: '__ping' });
          worker.postMessage({ id: 1, name: 'solvePeq', args });
          worker.postMessage({ id: 2, name: 'solveEverything' });
          worker.postMessage({
            id: 3,
            name: 'fractionalOctaveSmooth',
            args: [smoothing.bins, smoothing.spectrum, '1/6'],
          });
        });
      },
      { asset, args: [measured, target, freqs, {}], smoothing: { bins, spectrum } },
    );
    // The browser's own maths library may round the last bit of a logarithm
    // differently from the test's: the smoothing agrees to 1e-12 relative.
    const smoothed = (answers as { result?: unknown }[])[3]?.result;
    const want = fractionalOctaveSmooth(bins, spectrum, '1/6');
    expect(Array.isArray(smoothed) && smoothed.length).toBe(want.length);
    const worst = want.reduce((m, v, i) => Math.max(m, Math.abs((smoothed as number[])[i] - v) / Math.abs(v)), 0);
    expect(worst).toBeLessThan(1e-12);
    expect((answers as unknown[]).slice(0, 3)).toEqual([
      { id: 0, ok: true, result: 'pong' },
      { id: 1, ok: true, result: solvePeq(measured, target, freqs, {}) },
      {
        id: 2,
        ok: false,
        error: { message: 'Unknown solver task: solveEverything', name: 'Error', code: 'SOLVER_UNKNOWN' },
      },
    ]);
    await page.close();
  });

  it('solves the twelve-channel car in the worker exactly as on the page, with progress (time printed)', async () => {
    const page = await rig.chromium.context.newPage();
    await page.goto(rig.served.baseUrl);
    const records = twelveChannelCarRecords();
    const speakers = TWELVE_CHANNEL_CAR.map((d) => ({ channelIndex: d.channelIndex, speakerType: d.speakerType }));
    const asset = await builtWorkerAsset(page, 'solver.worker');
    const answer = (await page.evaluate(
      async ({ asset, args }) => {
        const worker = new Worker(asset, { type: 'module' });
        const progress: unknown[] = [];
        return new Promise<unknown>((resolve) => {
          let started = 0;
          const timer = setTimeout(() => resolve({ timeout: progress }), 60000);
          worker.onmessage = (e) => {
            if (e.data.id === 0) {
              started = performance.now();
              worker.postMessage({ id: 1, name: 'solveCompletePhaseCrossoverSystem', args });
              return;
            }
            if ('progress' in e.data) {
              progress.push(e.data.progress);
              return;
            }
            clearTimeout(timer);
            worker.terminate();
            resolve({ ms: performance.now() - started, progress, response: e.data });
          };
          worker.onerror = (e) => resolve({ error: e.message });
          worker.postMessage({ id: 0, name: '__ping' });
        });
      },
      { asset, args: [records, speakers, {}] },
    )) as {
      ms: number;
      progress: Array<{ label: string; fraction: number }>;
      response: { ok: boolean; result: unknown };
    };
    expect(answer.response?.ok, JSON.stringify(answer).slice(0, 300)).toBe(true);
    // The same decisions and settings; the browser's and Node's maths libraries may differ in the last bits.
    expect(tenDigits(answer.response.result)).toEqual(
      tenDigits(solveCompletePhaseCrossoverSystem(records, speakers, {})),
    );
    expect(answer.progress.at(-1)).toMatchObject({ fraction: 1, label: 'rtaSuite.guided.solve.crossoverDone' });
    console.info(`complete solve of the twelve-channel car in the worker: ${answer.ms.toFixed(0)} ms`);
    await page.close();
  });

  it('computes the workspace plot’s series of 65,536 bins in the worker as the page does', async () => {
    const page = await rig.chromium.context.newPage();
    await page.goto(rig.served.baseUrl);
    const n = 65536;
    const freq = Array.from({ length: n }, (_, i) => ((i + 1) * 24000) / n);
    const record = {
      id: 'long',
      ...sweepRecord({
        frequencyResponse: {
          freq,
          magnitude: freq.map((f, i) => -20 + 6 * Math.sin(Math.log(f) * 7) + 2 * Math.cos(i * 0.013)),
          phase: freq.map((f) => -((f / 3000) % 6)),
        },
        sampleRate: 48000,
      }),
      filterSet: { id: 'fs', filters: [{ enabled: true, mode: 'peak', freq: 1000, gain: -4, q: 2 }] },
    } as unknown as MeasurementRecord;
    const cases = [
      { smoothing: '1/6', withFilters: true },
      { smoothing: 'fdw', withFilters: false },
    ];
    const asset = await builtWorkerAsset(page, 'solver.worker');
    const answers = (await page.evaluate(
      async ({ asset, record, cases }) => {
        const worker = new Worker(asset, { type: 'module' });
        const got: unknown[] = [];
        return new Promise<unknown>((resolve) => {
          const timer = setTimeout(() => resolve({ timeout: got }), 30000);
          worker.onmessage = (e) => {
            got.push(e.data);
            if (got.length === cases.length) {
              clearTimeout(timer);
              worker.terminate();
              resolve(got);
            }
          };
          worker.onerror = (e) => resolve(`worker error: ${e.message}`);
          cases.forEach((options, i) =>
            worker.postMessage({ id: i + 1, name: 'workspaceSeries', args: [record, 'spl', options] }),
          );
        });
      },
      { asset, record, cases },
    )) as { id: number; ok: boolean; result: PlotSeries[] }[];
    cases.forEach((options, i) => {
      const answer = answers[i];
      expect(answer.ok, JSON.stringify(answer).slice(0, 200)).toBe(true);
      const [want] = computePlotSeries(record, 'spl', options);
      const [got] = answer.result;
      expect(got.freq).toEqual(want.freq);
      expect(got.values.length).toBe(n);
      const worst = want.values.reduce((m, v, k) => Math.max(m, Math.abs(got.values[k] - v) / Math.abs(v)), 0);
      expect(worst, `${options.smoothing}: worst relative difference`).toBeLessThan(1e-9);
    });
    await page.close();
  });
});
