// @vitest-environment jsdom
/**
 * The solver and analysis tools on a seeded measurement store (no device):
 * target curves, the EQ fit, sums, comparisons, phase, polarity, scores and
 * the crossover and subwoofer searches.
 */
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { DISPATCH_ERRORS, dispatchMcpTool } from '@/mcp/dispatch';
import { logGrid } from '@/mcp/numeric';
import { mcpToolRegistry } from '@/mcp/registry';
import { noDeviceEnvironment } from './testEnvironment';
import { configureMeasurementServices, MeasurementStore, interpolateTarget, targetCurveById } from '@/tuning';
import { CUSTOM_CURVES_KEY, loadCustomTargetCurves } from '.';

const env = noDeviceEnvironment;
// eslint-disable-next-line @typescript-eslint/no-explicit-any -- tool results are read as loose JSON
type Result = Record<string, any>;
const call = async (name: string, args: Record<string, unknown> = {}) =>
  (await dispatchMcpTool(mcpToolRegistry, name, args, env, false)) as Result;

const FREQ = logGrid(10, 24000, 48);

interface Shape {
  db?: (f: number) => number;
  delayMs?: number;
  invert?: boolean;
  phase?: boolean;
  channel?: number;
  tags?: string[];
  positionLabel?: string;
  peakLevelDb?: number;
  impulse?: number[];
}

let store: MeasurementStore;
let restore: () => void;

function seed(shape: Shape = {}): number {
  const { db = () => 0, delayMs = 0, invert = false, phase = true } = shape;
  return store.add({
    name: 'seed',
    type: 'sweep',
    data: {
      frequencyResponse: {
        freq: [...FREQ],
        magnitude: FREQ.map(db),
        phase: phase ? FREQ.map((f) => -360 * f * (delayMs / 1000) + (invert ? 180 : 0)) : [],
      },
      impulseResponse: shape.impulse,
      sampleRate: 48000,
    },
    config: shape.peakLevelDb !== undefined ? { peakLevelDb: shape.peakLevelDb } : {},
    channel: shape.channel,
    tags: shape.tags,
    positionLabel: shape.positionLabel,
  }).id;
}

beforeEach(() => {
  localStorage.removeItem(CUSTOM_CURVES_KEY);
  loadCustomTargetCurves();
  let t = 1_000_000;
  store = new MeasurementStore(() => (t += 1000));
  restore = configureMeasurementServices({ store: () => store, now: () => t + 5000 });
});

afterEach(() => restore());

describe('target curves', () => {
  it('lists the built-in curves, then the custom ones, which survive a reload', async () => {
    const before = await call('zuno_list_target_curves');
    expect(before.curves.map((c: { value: string }) => c.value)).toEqual([
      'zuno',
      'zuno_warm',
      'harman',
      'flat',
      'free_field',
    ]);
    const made = await call('zuno_create_target_curve', { points: '1000:0, 20:6,80:5', label: 'Mine', id: 'mine' });
    expect(made.points).toEqual([
      { hz: 20, db: 6 },
      { hz: 80, db: 5 },
      { hz: 1000, db: 0 },
    ]);
    expect(loadCustomTargetCurves().map((c) => c.id)).toEqual(['mine']);
    const after = await call('zuno_list_target_curves');
    expect(after.curves.at(-1)).toEqual({ value: 'mine', label: 'Mine', custom: true });
    const read = await call('zuno_get_target_curve', { curveId: 'mine', pointsPerOctave: 3 });
    expect(read.freq[0]).toBe(20);
    expect(read.targetDb[0]).toBe(6);
  });

  it('makes the voicing curve from one scalar with the others at their defaults', async () => {
    const made = await call('zuno_create_target_curve', { trebleDb: -6 });
    expect(made.id).toMatch(/^custom:/);
    expect(made.points.map((p: { hz: number }) => p.hz)).toEqual([20, 80, 150, 400, 1000, 3000, 6000, 10000, 20000]);
    expect(made.points[0].db).toBe(6);
    expect(made.points[2].db).toBe(2.5);
    expect(made.points.at(-1).db).toBe(-6);
  });

  const REFUSED: Array<[string, Record<string, unknown>, string]> = [
    ['zuno_create_target_curve', { points: '20:6,abc' }, "bad breakpoint 'abc' — expected 'hz:db'"],
    ['zuno_create_target_curve', { points: '20:6' }, "provide at least 2 breakpoints, e.g. '20:6,20000:-9'"],
    ['zuno_create_target_curve', {}, "provide either points ('hz:db,…') or the voicing scalars"],
    ['zuno_get_target_curve', { curveId: 'nope' }, "unknown target curve 'nope' — use zuno_list_target_curves"],
  ];
  it.each(REFUSED)('%s %j fails with its text', async (tool, args, text) => {
    await expect(call(tool, args)).rejects.toThrow(text);
  });
});

describe('the EQ fit and the target score', () => {
  it('fits a cut to a 10 dB peak and reports the residual before and after', async () => {
    const id = seed({ db: (f) => 10 * Math.exp(-((Math.log2(f / 1000) / 0.15) ** 2)), channel: 3 });
    const r = await call('zuno_auto_eq', { channel: 3, targetCurveId: 'flat', numBands: 3 });
    expect(r.measurementId).toBe(id);
    expect(r.bandCount).toBeGreaterThan(0);
    const main = r.filters.reduce((a: Result, b: Result) => (Math.abs(b.gainDb) > Math.abs(a.gainDb) ? b : a));
    expect(main.freq).toBeGreaterThan(900);
    expect(main.freq).toBeLessThan(1100);
    expect(main.gainDb).toBeLessThan(-5);
    expect(r.residual.maxDbAfter).toBeLessThan(r.residual.maxDbBefore);
    expect(r).toMatchObject({ applied: false, appliedChannel: null, crossoverAware: false });
    await expect(call('zuno_auto_eq', { channel: 3, apply: true })).rejects.toThrow(
      'cannot apply: no device connected',
    );
    await expect(call('zuno_auto_eq', { channel: 9 })).rejects.toThrow(
      'no measurement found for channel 9 — run zuno_run_sweep first (pass channel/tags)',
    );
  });

  it('a measurement equal to its target scores 100', async () => {
    const grid = logGrid(20, 20000, 24);
    const zuno = interpolateTarget(targetCurveById('zuno')!, grid);
    const id = store.add({
      name: 'on target',
      data: { frequencyResponse: { freq: grid, magnitude: zuno.map((v) => v - 3), phase: [] } },
    }).id;
    const r = await call('zuno_score_target', { measurementId: id, smoothing: 'none' });
    expect(r).toMatchObject({ score: 100, verdict: 'excellent — on target', rmsDeviationDb: 0 });
    const off = seed({ db: (f) => (f < 120 ? -12 : 0) });
    const worse = await call('zuno_score_target', { measurementId: off });
    expect(worse.score).toBeLessThan(50);
    expect(worse.bandDeviationDb.bass).toBeLessThan(-10);
  });
});

describe('sums, comparisons, phase and polarity', () => {
  it('two equal in-phase sources sum 6 dB up; a source without phase is refused', async () => {
    const a = seed({ channel: 0 });
    const b = seed({ channel: 1 });
    const r = await call('zuno_sum_channels', { ids: `${a},${b}` });
    expect(r.summary.gainVsLoudestDb).toBeCloseTo(6, 0);
    expect(r.aligned).toBeNull();
    const byChannel = await call('zuno_sum_channels', { channels: '0,1' });
    expect(byChannel.sources.map((s: Result) => s.id)).toEqual([a, b]);
    const noPhase = seed({ phase: false });
    await expect(call('zuno_sum_channels', { ids: `${a},${noPhase}` })).rejects.toThrow(
      `measurement ${noPhase} has no phase — acoustic summation needs phase`,
    );
    await expect(call('zuno_sum_channels', { ids: `${a}` })).rejects.toThrow('provide at least 2 measurements to sum');
    await expect(call('zuno_sum_channels', {})).rejects.toThrow(
      'provide ids (comma) or channels (comma, + optional tag)',
    );
  });

  it('auto-align recovers the inversion and delay of the second source', async () => {
    const a = seed();
    const b = seed({ invert: true, delayMs: 0.5 });
    const r = await call('zuno_sum_channels', { ids: `${a},${b}`, autoAlign: true, fmin: 100, fmax: 2000 });
    expect(r.aligned).toEqual([{ source: 1, delayMs: -0.5, inverted: true }]);
    expect(r.summary.gainVsLoudestDb).toBeCloseTo(6, 0);
  });

  it('a measurement compared with itself is well matched', async () => {
    const a = seed({ db: (f) => Math.sin(f / 300) });
    const r = await call('zuno_compare_measurements', { aId: a, bId: a });
    expect(r.summary).toMatchObject({ maxAbsDiffDb: 0, rmsDiffDb: 0, verdict: 'well matched (within ±1.5 dB)' });
    const louder = seed({ db: () => 5 });
    const diff = await call('zuno_compare_measurements', { aId: louder, bId: a, smoothing: 'none' });
    expect(diff.summary.verdict).toMatch(/^mismatch up to \d/);
    await expect(call('zuno_compare_measurements', { aId: a })).rejects.toThrow(
      'provide bId, or bChannel (+ optional tag)',
    );
    await expect(call('zuno_compare_measurements', { aId: a, bId: 99 })).rejects.toThrow('no measurement with bId 99');
  });

  it('polarity: an inverted twin is flagged, an equal one reinforces', async () => {
    const a = seed();
    const inv = seed({ invert: true });
    expect((await call('zuno_check_polarity', { aId: a, bId: inv })).verdict).toMatch(/^likely INVERTED/);
    expect((await call('zuno_check_polarity', { aId: a, bId: a })).verdict).toBe('in polarity (sum reinforces)');
    const phaseRead = await call('zuno_analyze_phase', { ids: `${a},${inv}`, atFreq: 1000 });
    expect(phaseRead.pairs).toEqual([
      { a, b: inv, relPhaseDeg: 180, verdict: 'near anti-phase — cancels (flip polarity or adjust delay)' },
    ]);
    expect(phaseRead.channels[0].label).toBe('—');
  });

  it('lists measurements with their roles, ranges and ages', async () => {
    const a = seed({ channel: 2, tags: ['x'], positionLabel: 'seat' });
    seed({ phase: false });
    const r = await call('zuno_list_measurements', { withPhaseOnly: true, channel: 2 });
    expect(r.count).toBe(1);
    expect(r.measurements[0]).toMatchObject({
      id: a,
      channel: 2,
      tags: ['x'],
      positionLabel: 'seat',
      hasPhase: true,
      role: 'single',
      points: FREQ.length,
      freqRangeHz: [10, 24000],
    });
    expect(r.measurements[0].ageSec).toBeGreaterThan(0);
  });
});

describe('crossover and subwoofer searches', () => {
  it('pairs positions by order when the labels differ, and rejects an unknown filter type', async () => {
    seed({ channel: 4, positionLabel: 'a' });
    seed({ channel: 4, positionLabel: 'b' });
    seed({ channel: 5, positionLabel: 'c', delayMs: 0.2 });
    seed({ channel: 5, positionLabel: 'd' });
    const r = await call('zuno_evaluate_crossover', { lowChannel: 4, highChannel: 5, fc: 2000 });
    expect(r.positions.map((p: Result) => p.position)).toEqual(['pos0', 'pos1']);
    expect(r.positionCount).toBe(2);
    expect(r.worstScore).toBeLessThanOrEqual(r.meanScore);
    await expect(
      call('zuno_evaluate_crossover', { lowChannel: 4, highChannel: 5, fc: 2000, filterType: 'Elliptic' }),
    ).rejects.toThrow('filterType must be one of: Butterworth, LinkwitzRiley, Bessel, Chebyshev');
    await expect(call('zuno_evaluate_crossover', { lowChannel: 7, highChannel: 5, fc: 2000 })).rejects.toThrow(
      'need per-position sweeps (with phase) for both channels',
    );
  });

  it('finds the sub delay and trim; a capture without a peak level clears levelMatched', async () => {
    seed({ channel: 8, positionLabel: 'p1' });
    seed({ channel: 0, positionLabel: 'p1', delayMs: 2, peakLevelDb: -3 });
    const r = await call('zuno_align_subwoofer', { subChannel: 8, mainChannel: 0 });
    expect(r.levelMatched).toBe(false);
    expect(r.hint).toMatch(/^no peakLevelDb on these captures/);
    expect(r.recommendation).toMatchObject({
      relativeDelayMs: 2,
      delayChannel: 8,
      delayTicks: 192,
      invertSubPolarity: false,
    });
    expect(r.score.afterWorst).toBeGreaterThanOrEqual(r.score.beforeWorst);
    await expect(call('zuno_align_subwoofer', { subChannel: 1, mainChannel: 1 })).rejects.toThrow(
      'provide distinct integer subChannel and mainChannel',
    );
  });

  it('analyses an impulse; one without an impulse is refused', async () => {
    const ir = Array.from({ length: 9600 }, (_, i) => (i === 480 ? 1 : i > 480 ? 0.2 * Math.exp(-(i - 480) / 500) : 0));
    const id = seed({ impulse: ir });
    const r = await call('zuno_analyze_impulse', { measurementId: id });
    expect(r).toMatchObject({ measurementId: id, sampleRate: 48000, peakMs: 10 });
    expect(r.firstArrivalMs).toBeLessThanOrEqual(10);
    const none = seed();
    await expect(call('zuno_analyze_impulse', { measurementId: none })).rejects.toThrow(
      `measurement ${none} has no impulse response — use a single-position sweep`,
    );
  });
});

describe('system solvers without a device', () => {
  /** 0 dB between lo and hi, falling 24 dB per octave outside. */
  const band = (lo: number, hi: number) => (f: number) =>
    f < lo ? -24 * Math.log2(lo / f) : f > hi ? -24 * Math.log2(f / hi) : 0;
  /** An impulse arriving at `at` samples (48 kHz) with a short decaying tail. */
  const impulse = (at: number, sign = 1) =>
    Array.from({ length: 4096 }, (_, i) => (i < at ? 0 : sign * Math.exp(-(i - at) / 4) * Math.cos((i - at) / 3)));

  it('characterises a speaker: usable range at the −6 dB points, sensitivity in its band; refusals', async () => {
    const id = seed({ db: (f) => band(300, 3000)(f) + 4, channel: 2 });
    const r = await call('zuno_characterize_speaker', { channel: 2, speakerType: 'MidrangeFL' });
    expect(r).toMatchObject({ measurementId: id, speakerType: 'MidrangeFL', sensitivityDb: 4 });
    // −6 dB a quarter octave outside each corner, within the third-octave smoothing.
    expect(r.usableRange.lowHz / (300 / 2 ** 0.25)).toBeCloseTo(1, 1);
    expect(r.usableRange.highHz / (3000 * 2 ** 0.25)).toBeCloseTo(1, 1);
    expect(r.minus3dbRange.lowHz).toBeGreaterThan(r.usableRange.lowHz);
    expect((await call('zuno_characterize_speaker', { measurementId: id })).speakerType).toBeNull();
    const flat = seed({ db: () => 0 });
    store.update(flat, { data: { frequencyResponse: { freq: [], magnitude: [], phase: [] } } });
    await expect(call('zuno_characterize_speaker', { measurementId: flat })).rejects.toThrow(
      `measurement ${flat} has no frequency response`,
    );
    await expect(call('zuno_characterize_speaker', { channel: 9 })).rejects.toThrow(
      'no measurement found for channel 9 — run zuno_run_sweep first (pass channel/tags)',
    );
  });

  it('time alignment delays every channel to the latest arrival; an implausible plan is refused before writing', async () => {
    seed({ channel: 0, impulse: impulse(100), tags: ['car'] });
    seed({ channel: 1, impulse: impulse(196), tags: ['car'] });
    seed({ channel: 2, impulse: impulse(148, -1), tags: ['car'] });
    seed({ channel: 1, impulse: impulse(1500), tags: ['other'] });
    const r = await call('zuno_solve_time_alignment', { tag: 'car' });
    expect(r.referenceChannel).toBe(1);
    const by = Object.fromEntries(r.perChannel.map((c: Result) => [c.channel, c]));
    expect(by[0]).toMatchObject({
      delayMs: 2,
      delayTicks: 192,
      isReference: false,
      delayClipped: false,
      label: 'Ch 0',
    });
    expect(by[2]).toMatchObject({ delayMs: 1, delayTicks: 96 });
    expect(by[1]).toMatchObject({ delayMs: 0, delayTicks: 0, isReference: true });
    expect(by[1].arrivalMs - by[0].arrivalMs).toBeCloseTo(2, 3);
    expect(r.plausibility).toMatchObject({ ok: true, overflowMs: 0 });
    await expect(call('zuno_solve_time_alignment', { tag: 'car', apply: true })).rejects.toThrow(
      'cannot apply: no device connected',
    );
    // Without the tag the newest sweep of channel 1 arrives 29 ms late: over the 13.5 ms budget.
    const late = await call('zuno_solve_time_alignment', {});
    expect(late.perChannel.find((c: Result) => c.channel === 0).delayClipped).toBe(true);
    expect(late.plausibility).toMatchObject({ ok: false, fault: 'measurement' });
    await expect(call('zuno_solve_time_alignment', { apply: true })).rejects.toThrow(
      /^cannot apply: timing plan is implausible — measurement \(.+\), 15\.\d ms over the device's delay budget\. Re-measure .+, then re-solve before applying\.$/,
    );
  });

  it('time alignment and levels name what is missing', async () => {
    await expect(call('zuno_solve_time_alignment')).rejects.toThrow(
      'no channel-tagged sweep measurements — run zuno_run_sweep with a channel first',
    );
    seed({ channel: 0 });
    await expect(call('zuno_solve_time_alignment')).rejects.toThrow(
      'the channel measurements have no impulse response for alignment',
    );
    store.update(seed({ channel: 1 }), { data: { frequencyResponse: { freq: [], magnitude: [], phase: [] } } });
    await expect(call('zuno_solve_levels', { tag: 'none' })).rejects.toThrow('no channel-tagged sweep');
  });

  it('system EQ: gentle bands within the boost and cut limits; unknown targets and applying without a device refused', async () => {
    const id = seed({
      db: (f) => 8 * Math.exp(-((Math.log2(f / 150) / 0.4) ** 2)) - 6 * Math.exp(-((Math.log2(f / 4000) / 0.5) ** 2)),
    });
    const r = await call('zuno_solve_global_eq', { measurementId: id });
    expect(r).toMatchObject({ measurementId: id, targetCurveId: 'zuno', applied: false, appliedChannels: null });
    expect(r.bandCount).toBeGreaterThan(0);
    expect(r.bandCount).toBeLessThanOrEqual(8);
    expect(r.filters.every((b: Result) => b.gainDb <= 3 && b.gainDb >= -6)).toBe(true);
    expect(r.hint).toMatch(/^set apply:true to append automatically/);
    const tight = await call('zuno_solve_global_eq', { measurementId: id, maxCutDb: 2, maxBoostDb: 0 });
    expect(tight.filters.every((b: Result) => b.gainDb <= 0 && b.gainDb >= -2)).toBe(true);
    await expect(call('zuno_solve_global_eq', { measurementId: id, targetCurveId: 'nope' })).rejects.toThrow(
      "unknown target curve 'nope' — use zuno_list_target_curves",
    );
    await expect(call('zuno_solve_global_eq', { measurementId: id, apply: true })).rejects.toThrow(
      'cannot apply: no device connected',
    );
  });

  it('levels: cut-only trims from sensitivity plus capture level; an unknown mode becomes target', async () => {
    seed({ channel: 0, db: band(100, 10000), peakLevelDb: -10 });
    seed({ channel: 1, db: (f) => band(100, 10000)(f) + 3, peakLevelDb: -10 });
    seed({ channel: 2, db: band(100, 10000), peakLevelDb: -5 });
    const quiet = await call('zuno_solve_levels', { mode: 'quietest' });
    expect(quiet.mode).toBe('quietest');
    expect(quiet.perChannel.map((c: Result) => [c.channel, c.levelDb])).toEqual([
      [0, 0],
      [1, -3],
      [2, -5],
    ]);
    expect(quiet.perChannel[2].sensitivityDb - quiet.perChannel[0].sensitivityDb).toBeCloseTo(5, 1);
    const target = await call('zuno_solve_levels', { mode: 'loudest' });
    expect(target.mode).toBe('target');
    expect(target.perChannel.every((c: Result) => c.levelDb <= 0)).toBe(true);
    await expect(call('zuno_solve_levels', { apply: true })).rejects.toThrow('cannot apply: no device connected');
  });

  it('crossover and phase-delay solves need a connected amplifier', async () => {
    for (const name of ['zuno_solve_crossovers', 'zuno_solve_phase_delays']) {
      await expect(call(name)).rejects.toThrow(DISPATCH_ERRORS.noDevice);
    }
  });
});
