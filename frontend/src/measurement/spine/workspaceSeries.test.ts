import { afterEach, describe, expect, it, vi } from 'vitest';
import { bindingMismatch, createWorkspaceStore, normalizeFilter, type MeasurementRecord } from './workspace';
import {
  filterLabel,
  computePlotSeries,
  dropCachedSeries,
  filterSetResponse,
  installSeriesComputer,
  plotSeries,
  plotSeriesOffFrame,
  subscribeOffFrameSeries,
  type PlotSeries,
  readChannelState,
  readDeviceBinding,
  supportsView,
  sweepRecord,
  wedelnRecord,
} from './workspaceSeries';

const freq = [100, 1000, 5000, 8000, 9000, 12000];
const impulse = Array.from({ length: 256 }, (_, i) => (i === 10 ? -0.5 : i === 11 ? 0.25 : 0));
const sweep = () =>
  sweepRecord(
    {
      frequencyResponse: { freq, magnitude: freq.map(() => -3), phase: freq.map(() => 0) },
      impulseResponse: impulse,
      distortion: {
        freq,
        thdPercent: [1, 1, 0.001, 1, 1, Number.NaN],
        h2Percent: freq.map(() => 1),
        h3Percent: freq.map(() => 1),
        fundamentalDb: [-50, 0, 0, 0, 0, 0],
        noiseThdPercent: freq.map(() => 0.5),
      },
      sampleRate: 48000,
      peakLevelDb: 90,
    },
    { channelIndex: 2 },
  );

function addTo(store = createWorkspaceStore()) {
  return { store, rec: store.addRecord(sweep() as Partial<MeasurementRecord>) };
}

describe('workspace records', () => {
  it('builds sweep and Wedeln records with their defaults', () => {
    const s = sweep();
    expect(s).toMatchObject({
      kind: 'sweep',
      name: 'OUT 3 Sweep',
      speakerLabel: 'OUT 3',
      source: 'manual',
      binCount: 6,
    });
    expect((s.distortion as { thdPercent: number[] }).thdPercent.at(-1)).toBe(0);
    const w = wedelnRecord(
      {
        freq: [20, 40],
        magnitude: [0, 1],
        sampleRate: 48000,
        binCount: 2,
        blockCount: 9,
        positions: 5,
        convergenceDb: 0.4,
      },
      { speakerLabel: 'Sub' },
    );
    expect(w).toMatchObject({ name: 'Sub Wedeln', coherence: null, phase: [] });
    expect(supportsView(w, 'spl')).toBe(true);
    expect(supportsView(w, 'phase')).toBe(false);
    expect(plotSeries({ ...w, id: 'w1' } as MeasurementRecord, 'phase')).toEqual([{ values: [], unit: '°' }]);
  });

  it('reads the binding and channel state through the device port, comparing the generation only for a non-real serial', () => {
    const state = {
      model: 3,
      deviceId: 2,
      nodeId: 1,
      serialNumber: ' 0000 ',
      selectedPreset: 1,
      connectionGeneration: 3,
    };
    const expected = readDeviceBinding({ state: () => state, outputChannel: () => null })!;
    expect(expected.serialNumber).toBe('0000');
    expect(
      bindingMismatch(
        expected,
        readDeviceBinding({ state: () => ({ ...state, connectionGeneration: 4 }), outputChannel: () => null }),
      ),
    ).toBe('connection generation');
    const real = readDeviceBinding({ state: () => ({ ...state, serialNumber: 'SN9' }), outputChannel: () => null })!;
    expect(bindingMismatch(real, { ...real, connectionGeneration: 9 })).toBeNull();
    expect(readDeviceBinding({ state: () => null, outputChannel: () => null })).toBeNull();
    const channel = readChannelState(
      {
        state: () => null,
        outputChannel: () => ({
          delay: 12,
          mute: true,
          xoverBypass: true,
          outputLevel: -3,
          eqBands: [
            { freq: 100, gain: 0, q: 1, mode: 'Parametric' },
            { freq: 200, gain: 0, q: 1, mode: 'Allpass' },
            { freq: 0, gain: 3, q: 1, mode: 'Parametric' },
          ],
          hpf: { freq: 80, slope: 24, filterType: 'LinkwitzRiley', q: 0.7, bypass: false },
        }),
      },
      0,
    );
    expect(channel).toMatchObject({
      delaySamples: 12,
      muted: true,
      gainDb: -3,
      eqBands: [{ freq: 200, mode: 'Allpass' }],
      hpf: { bypass: true },
      lpf: null,
    });
    expect(
      readChannelState(
        {
          state: () => null,
          outputChannel: () => {
            throw new Error('gone');
          },
        },
        0,
      ),
    ).toBeNull();
  });

  it('keeps per-record phase-alignment offsets, polarity and gains', () => {
    const { store, rec } = addTo();
    store.setPhaseAlignOffset(rec.id, 0.25);
    store.setPhaseAlignInvert(rec.id, true);
    store.setPhaseAlignGain(rec.id, -1.5);
    expect(store.getState().workspace.phaseAlign).toMatchObject({
      offsetsMs: { [rec.id]: 0.25 },
      invert: { [rec.id]: true },
      gainsDb: { [rec.id]: -1.5 },
    });
  });
});

describe('plot series', () => {
  it('shows no H3 above 8 kHz at 48 kHz, hides THD under the floor or near the noise, floors zero', () => {
    const { rec } = addTo();
    const [thd, h2, h3] = plotSeries(rec, 'distortion');
    expect(h3.values.map((v) => Number.isNaN(v))).toEqual([true, false, false, false, true, true]);
    expect(h2.values[1]).toBeCloseTo(-40, 9);
    expect(thd).toMatchObject({ label: 'THD', opacity: 1, dash: null });
    expect(h2).toMatchObject({ label: 'H2', opacity: 0.75, dash: [4, 3] });
    // 0.001 % is less than 6 dB above the noise THD
    expect(Number.isNaN(thd.values[2])).toBe(true);
    expect(plotSeries(rec, 'distortion', { unit: 'percent', series: ['h2'] })[0].values[1]).toBe(1);
  });

  it('adds the filter set to SPL and drops cached series when the record changes', () => {
    const { store, rec } = addTo();
    const plain = plotSeries(rec, 'spl', { withFilters: true, absolute: true });
    expect(plain[0].values[1]).toBeCloseTo(87, 9);
    store.setFilterSet(rec.id, { filters: [{ mode: 'Parametric', freq: 1000, gain: 6, q: 2 }] });
    const updated = store.getState().workspace.records[0];
    const filtered = plotSeries(updated, 'spl', { withFilters: true, absolute: true });
    expect(filtered[0].values[1]).toBeCloseTo(93, 1);
    expect(plotSeries(updated, 'spl', { withFilters: true, absolute: true })).toBe(filtered);
  });

  it('normalises the impulse around its peak and inverts it on request', () => {
    const { rec } = addTo();
    const [ir] = plotSeries(rec, 'impulse', { invert: true });
    expect(ir).toMatchObject({ peakIndex: 10, peakAbs: 0.5, sampleRate: 48000, unit: '' });
    expect(ir.time![10]).toBe(0);
    expect(ir.values[10]).toBe(1);
    expect(ir.values[11]).toBe(-0.5);
    const [step] = plotSeries(rec, 'step');
    expect(Math.max(...step.values.map(Math.abs))).toBe(1);
  });

  it('labels filters and responds with the section maths', () => {
    const notch = normalizeFilter({ mode: 'Notch', freq: 10, gain: 6, q: 20 });
    expect(notch).toMatchObject({ gain: 0, freq: 20, q: 15 });
    expect(filterLabel(normalizeFilter({ freq: 1250, gain: -3, q: 1.4 }))).toBe(
      'Parametric 1.25 kHz \u22123.0 dB Q1.40',
    );
    expect(filterLabel(normalizeFilter({ mode: 'Allpass', freq: 2000, q: 0.7 }))).toBe('Allpass 2 kHz Q0.70');
    const peak = filterSetResponse([normalizeFilter({ freq: 1000, gain: 6, q: 1 })], [0, 1000]);
    expect(peak.magnitude[0]).toBe(0);
    expect(peak.magnitude[1]).toBeCloseTo(6, 6);
  });

  // A one-pole low-pass is minimum phase: its analytic phase is the minimum phase of its magnitude.
  const POLE = 0.9;
  const onePole = (f: number, fs: number) => {
    const w = (2 * Math.PI * f) / fs;
    const re = 1 - POLE * Math.cos(w);
    const im = POLE * Math.sin(w);
    return { db: 20 * Math.log10((1 - POLE) / Math.hypot(re, im)), rad: -Math.atan2(im, re) };
  };
  const analytic = (fs = 48000) => {
    const f = Array.from({ length: 2048 }, (_, k) => ((k + 1) * fs) / 2 / 2048);
    return { freq: f, magnitude: f.map((x) => onePole(x, fs).db), phase: f.map((x) => onePole(x, fs).rad) };
  };

  it('draws the minimum phase of the magnitude and the excess phase beside it', () => {
    const rec = sweepRecord({ frequencyResponse: analytic(), impulseResponse: impulse, sampleRate: 48000 }, {});
    const a = analytic();
    const inBand = a.freq.map((f, i) => [f, i] as const).filter(([f]) => f >= 20 && f <= 20000);
    const [min] = plotSeries(rec as MeasurementRecord, 'phase', { mode: 'minimum' });
    const [excess] = plotSeries(rec as MeasurementRecord, 'phase', { mode: 'excess' });
    for (const [, i] of inBand) {
      expect(Math.abs(min.values[i] - (a.phase[i] * 180) / Math.PI)).toBeLessThan(2);
      expect(Math.abs(excess.values[i])).toBeLessThan(2);
    }
  });

  it('gates the impulse before its reflection: the comb of a 10 ms echo leaves SPL and phase', () => {
    const ir = new Array<number>(4096).fill(0);
    ir[100] = 1;
    ir[580] = 0.5;
    const rec = sweepRecord(
      {
        frequencyResponse: { freq, magnitude: freq.map(() => 0), phase: freq.map(() => 0) },
        impulseResponse: ir,
        sampleRate: 48000,
      },
      {},
    ) as MeasurementRecord;
    const [open] = plotSeries(rec, 'spl', { gateMs: 100 });
    const [gated] = plotSeries(rec, 'spl', { gateMs: 5 });
    const band = (s: { freq?: number[]; values: number[] }) =>
      s.values.filter((_, i) => s.freq![i] >= 200 && s.freq![i] <= 20000);
    expect(Math.max(...band(open)) - Math.min(...band(open))).toBeGreaterThan(9);
    expect(Math.max(...band(gated).map(Math.abs))).toBeLessThan(0.1);
    const [phase] = plotSeries(rec, 'phase', { gateMs: 5, mode: 'unwrapped' });
    expect(phase.values.length).toBe(gated.values.length);
  });

  it.each([
    ['waterfall', ['0.0 ms', '2.5 ms', '5.0 ms', '7.5 ms', '10.0 ms', '12.5 ms', '15.0 ms', '17.5 ms', '20.0 ms']],
    ['burstDecay', ['0 cyc', '1 cyc', '2 cyc', '3 cyc', '5 cyc', '8 cyc', '12 cyc']],
  ] as const)('%s: one series per slice, fading and receding towards the back', (view, labels) => {
    const ir = Array.from({ length: 8192 }, (_, i) =>
      i < 200 ? 0 : Math.exp(-(i - 200) / 240) * Math.sin(0.3 * (i - 200)),
    );
    const rec = sweepRecord(
      { frequencyResponse: { freq, magnitude: freq, phase: [] }, impulseResponse: ir, sampleRate: 48000 },
      {},
    );
    const series = plotSeries(rec as MeasurementRecord, view);
    expect(series.map((x) => x.label)).toEqual(labels);
    const n = labels.length;
    series.forEach((x, i) => {
      expect(x.depth).toBeCloseTo(i / (n - 1), 12);
      expect(x.opacity).toBeCloseTo(i === 0 ? 1 : Math.max(0.42, 1 - (i / (n - 1)) * 0.5), 12);
      expect(x.freq![0]).toBeGreaterThanOrEqual(30);
      expect(x.freq!.at(-1)).toBeLessThanOrEqual(16000);
      expect(Math.min(...x.values)).toBeGreaterThanOrEqual(-40 - 1e-9);
    });
    // A decaying tone at 0.3 rad/sample (about 2.29 kHz): the back slice sits below the front one there.
    const at = (x: (typeof series)[number]) => {
      const k = x.freq!.reduce((b, f, idx) => (Math.abs(f - 2292) < Math.abs(x.freq![b] - 2292) ? idx : b), 0);
      return x.values[k];
    };
    expect(at(series[n - 1])).toBeLessThan(at(series[0]) - 3);
  });
});

describe('plot series off the page’s frame', () => {
  let uninstall: (() => void) | null = null;
  afterEach(() => uninstall?.());

  /** A computer whose answers the test releases one by one. */
  function heldComputer() {
    const asked: { smoothing: unknown; settle(fail?: boolean): void }[] = [];
    uninstall = installSeriesComputer(
      (record, view, options) =>
        new Promise<PlotSeries[]>((resolve, reject) =>
          asked.push({
            smoothing: options.smoothing,
            settle: (fail) =>
              fail ? reject(new Error('worker died')) : resolve(computePlotSeries(record, view, options)),
          }),
        ),
    );
    return asked;
  }
  const flush = () => new Promise((done) => setTimeout(done, 0));

  it('shows the previous series until the new arrive, asks once per key and keeps no stale result', async () => {
    const asked = heldComputer();
    // Records of their own: the series cache is the page's.
    const rec = { ...addTo().rec, id: 'off-frame-1' };
    const heard = vi.fn();
    const stop = subscribeOffFrameSeries(heard);
    // Nothing to show before the first series arrive; a second ask waits on the same computation.
    expect(plotSeriesOffFrame(rec, 'spl', { smoothing: '1/3' })).toBeNull();
    expect(plotSeriesOffFrame(rec, 'spl', { smoothing: '1/3' })).toBeNull();
    expect(asked.map((a) => a.smoothing)).toEqual(['1/3']);
    asked[0].settle();
    await flush();
    expect(heard).toHaveBeenCalledTimes(1);
    const third = plotSeriesOffFrame(rec, 'spl', { smoothing: '1/3' });
    expect(third).toEqual(plotSeries(rec, 'spl', { smoothing: '1/3' }));
    // Another smoothing: the third-octave series stand in while it is computed.
    expect(plotSeriesOffFrame(rec, 'spl', { smoothing: '1/6' })).toBe(third);
    // The record changes while the series are computed: the answer is not kept for the new record.
    dropCachedSeries(rec.id);
    asked[1].settle();
    await flush();
    expect(plotSeriesOffFrame(rec, 'spl', { smoothing: '1/6' })).toBe(third);
    expect(asked.map((a) => a.smoothing)).toEqual(['1/3', '1/6', '1/6']);
    stop();
  });

  it('computes on the page the series that failed off the frame', async () => {
    const asked = heldComputer();
    const rec = { ...addTo().rec, id: 'off-frame-2' };
    expect(plotSeriesOffFrame(rec, 'spl', { smoothing: '1/12' })).toBeNull();
    asked[0].settle(true);
    await flush();
    expect(plotSeriesOffFrame(rec, 'spl', { smoothing: '1/12' })).toEqual(
      plotSeries(rec, 'spl', { smoothing: '1/12' }),
    );
    expect(asked).toHaveLength(1);
  });
});
