import { describe, expect, it } from 'vitest';
import '@/i18n';
import { generateLogGrid } from '@/measurement';
import { peakingBiquad, sectionsResponse } from '@/dsp';
import { lrMatchPrediction } from './lrMatchPrediction';
import { solveLrMatch } from './lrMatch';
import { calibrationFingerprint } from './micCalibration';

type Obj = Record<string, unknown>;
const GRID = generateLogGrid(20, 20000, undefined, 24);
const at = (f: number) => GRID.reduce((best, g, i) => (Math.abs(g - f) < Math.abs(GRID[best] - f) ? i : best), 0);
/** A gently tilted curve, so that anchoring and shifts show. */
const tilt = GRID.map((f) => 80 - 2 * Math.log2(f / 1000));
const peakDb = (f0: number, gain: number, q: number) =>
  GRID.map((f) => {
    const h = sectionsResponse([peakingBiquad(f0, gain, q)], f);
    return 20 * Math.log10(Math.hypot(h.re, h.im));
  });
const band = (freq: number, gain: number, q = 1) => ({ mode: 'Parametric', freq, gain, q, enabled: true });
const set = (...filters: Obj[]) => ({ filters });

/** An L/R match solution with a successful total analysis over 40 … 16000 Hz and two ways. */
const solution = (fields: { total?: Obj; channels?: Obj; diagnostics?: Obj } = {}): Obj => ({
  scope: 'lr-match',
  channels: fields.channels ?? {
    'out-1': { filterSet: set(band(2000, 6)), levelAdjustmentDb: -1 },
    'out-6': { filterSet: set(), levelAdjustmentDb: -4 },
  },
  diagnostics: {
    basis: 'matchLr',
    micCalibration: null,
    analysis: { ok: true, targetCurveId: 'flat' },
    matchGoal: { targetCurveId: 'flat' },
    total: {
      ok: true,
      band: { minHz: 40, maxHz: 16000 },
      anchorBand: { minHz: 300, maxHz: 3000 },
      pinToWeakestWay: { shiftDb: 0 },
      ways: [
        // a mirrored pair: out-2 has no entry and plays unchanged
        { way: 'front:Woofer', channelIndexes: [0, 1], window: { minHz: 1000, maxHz: 4000 } },
        { way: 'sub:5', channelIndexes: [5], window: { minHz: 20, maxHz: 120 } },
        // no window or no channels: no part in the prediction
        { way: 'broken', channelIndexes: [0], window: null },
        { way: 'empty', channelIndexes: [], window: { minHz: 20, maxHz: 20000 } },
      ],
      ...fields.total,
    },
    ...fields.diagnostics,
  },
});
const all = { id: 'T', freq: GRID, magnitude: tilt };

describe('lrMatchPrediction', () => {
  it('raises the measured total in each way by the average change of its channels, measured elsewhere', () => {
    const p = lrMatchPrediction(solution(), { left: { freq: GRID, magnitude: tilt }, all })!;
    expect(p.freq).toEqual(GRID);
    expect(p.measuredDb).toEqual(tilt.map((v) => expect.closeTo(v, 9)));
    const bump = peakDb(2000, 6, 1);
    const i2k = at(2000);
    // (6 dB band − 1 dB level on out-1, nothing on out-2) / 2
    expect(p.predictedDb[i2k] - p.measuredDb[i2k]).toBeCloseTo((bump[i2k] - 1) / 2, 6);
    expect(p.predictedDb[at(50)] - p.measuredDb[at(50)]).toBeCloseTo(-4, 6);
    for (const f of [300, 600, 8000]) expect(p.predictedDb[at(f)]).toBeCloseTo(p.measuredDb[at(f)], 9);
    expect(p.band).toEqual({ minHz: 40, maxHz: 16000 });
    expect(p.anchorBandHz).toEqual({ minHz: 300, maxHz: 3000 });
  });

  it('averages the deltas of overlapping ways and counts a written EQ against the one before it', () => {
    const p = lrMatchPrediction(
      solution({
        channels: {
          // the same band written before and now: only the level step is a change
          'out-1': {
            hardwareFilterSet: set(band(2000, 6)),
            baselineHardwareFilterSet: set(band(2000, 6)),
            filterSet: set(band(2000, 6), band(3000, 5)),
            levelAdjustmentDb: 2,
          },
          'out-2': { levelAdjustmentDb: 2 },
          'out-6': { filterSet: set(), levelAdjustmentDb: -4 },
        },
        total: {
          ways: [
            { way: 'front:Woofer', channelIndexes: [0, 1], window: { minHz: 1000, maxHz: 4000 } },
            { way: 'sub:5', channelIndexes: [5], window: { minHz: 20, maxHz: 2000 } },
          ],
        },
      }),
      { all },
    )!;
    expect(p.predictedDb[at(2500)] - p.measuredDb[at(2500)]).toBeCloseTo(2, 6);
    // 1000 … 2000 Hz lies in both ways: (2 + (−4)) / 2
    expect(p.predictedDb[at(1400)] - p.measuredDb[at(1400)]).toBeCloseTo(-1, 6);
  });

  it('lowers the target by a positive pin shift and anchors it over the anchor band', () => {
    const flat = lrMatchPrediction(solution(), { all })!;
    const pinned = lrMatchPrediction(solution({ total: { pinToWeakestWay: { shiftDb: 2.5 } } }), { all })!;
    const negative = lrMatchPrediction(solution({ total: { pinToWeakestWay: { shiftDb: -2 } } }), { all })!;
    pinned.targetDb.forEach((v, i) => expect(flat.targetDb[i] - v).toBeCloseTo(2.5, 9));
    expect(negative.targetDb).toEqual(flat.targetDb);
    // a flat target anchored to the smoothed total between 300 and 3000 Hz sits at the tilt's mean there
    const inside = GRID.map((f, i) => (f >= 300 && f <= 3000 ? i : -1)).filter((i) => i >= 0);
    expect(flat.targetDb[0]).toBeCloseTo(inside.reduce((s, i) => s + tilt[i], 0) / inside.length, 0);
  });

  it('applies the microphone calibration the solve named, and reports the comparable level', () => {
    const calibration = { name: 'mic', frequencies: [20, 20000], corrections: [3, 3] };
    const named = { ...calibrationFingerprint(calibration), applied: true };
    const wedeln = { ...all, kind: 'wedeln', capture: { stimulusLevelDbfs: -12 } };
    const p = lrMatchPrediction(
      solution({ diagnostics: { micCalibration: named } }),
      { all: wedeln },
      {
        micCalibration: calibration,
      },
    )!;
    expect(p.measuredDb[at(1000)]).toBeCloseTo(tilt[at(1000)] + 3, 6);
    expect(p.comparableLevelDb).toBe(12);
    expect(lrMatchPrediction(solution(), { all })!.comparableLevelDb).toBeNull();
  });

  const noTotal = { ...all, magnitude: tilt.slice(1) };
  it.each<[string, Obj | null, Obj | null, Obj]>([
    ['no take of both sides', solution(), null, {}],
    ['frequencies and magnitudes of different lengths', solution(), noTotal, {}],
    ['a failed total analysis', solution({ total: { ok: false, reason: 'no-usable-band' } }), all, {}],
    ['no total analysis', { ...solution(), diagnostics: { analysis: { ok: true } } }, all, {}],
    ['no solution', null, all, {}],
    [
      'a calibration the solve named that is not at hand',
      solution({ diagnostics: { micCalibration: { name: 'mic', fingerprint: 'fnv1a-1' } } }),
      all,
      {},
    ],
    [
      'another calibration than the solve named',
      solution({ diagnostics: { micCalibration: { name: 'mic', fingerprint: 'fnv1a-1' } } }),
      all,
      { micCalibration: { name: 'other', frequencies: [20, 20000], corrections: [1, 1] } },
    ],
    [
      'an unknown target curve',
      solution({ diagnostics: { matchGoal: { targetCurveId: 'nope' }, analysis: { targetCurveId: 'nope' } } }),
      all,
      {},
    ],
    ['a total analysis without a usable band', solution({ total: { band: { minHz: 30000, maxHz: 40000 } } }), all, {}],
  ])('gives null for %s', (_, s, total, options) => {
    expect(lrMatchPrediction(s, { all: total }, options)).toBeNull();
  });

  it("takes the left curve's frequencies when it has them, else the total's", () => {
    const left = GRID.filter((_, i) => i % 2 === 0);
    const p = lrMatchPrediction(solution(), { left: { freq: left }, all })!;
    expect(p.freq).toEqual(left);
    expect(p.predictedDb).toHaveLength(left.length);
  });
});

describe('lrMatchPrediction of a solved match', () => {
  // Woofers crossing into tweeters at 5 kHz, a sub below them at 60 Hz, 5 dB too loud in the take of both sides.
  const grid = generateLogGrid(10, 24000, undefined, 48);
  const wide = grid.map((f) => -(f < 25 ? 24 * Math.log2(25 / f) : f > 18000 ? 24 * Math.log2(f / 18000) : 0));
  const take = (id: string, magnitude: number[]) => ({
    id,
    freq: grid,
    magnitude,
    measurementProtection: false,
    protectionMode: 'preserved-final-processing',
  });
  const eqPlan = (lo: number, hi: number) => ({ ready: true, trustedCorrectionWindowHz: { minHz: lo, maxHz: hi } });
  const total = grid.map((f, i) => wide[i] + 6 + (f < 60 ? 5 : 0));
  const solved = solveLrMatch({
    speakers: [
      { channelIndex: 0, speakerType: 'WooferFL', label: 'Woofer L' },
      { channelIndex: 1, speakerType: 'WooferFR', label: 'Woofer R' },
      { channelIndex: 2, speakerType: 'TweeterFL' },
      { channelIndex: 3, speakerType: 'TweeterFR' },
      { channelIndex: 5, speakerType: 'Sub', label: 'Sub' },
    ],
    transitions: [
      { lowChannelIndex: 0, highChannelIndex: 2, fc: 5000 },
      { lowChannelIndex: 1, highChannelIndex: 3, fc: 5000 },
      { lowChannelIndex: 5, highChannelIndex: 0, fc: 60 },
      { lowChannelIndex: 5, highChannelIndex: 1, fc: 60 },
    ],
    targetCurveId: 'flat',
    plansByChannel: { 2: eqPlan(3000, 20000), 3: eqPlan(3000, 20000), 5: eqPlan(20, 200) },
    currentLevelByChannel: { 0: -6, 1: -6, 2: -6, 3: -6, 5: -6 },
    lrMatchReserveBands: 4,
    targetToleranceDb: 0.2,
    leftRecord: take('L', wide),
    rightRecord: take('R', wide),
    totalRecord: take('T', total),
    now: () => 7,
  });

  it('brings the loud bass of the whole system towards the target', () => {
    const p = lrMatchPrediction(solved, { left: take('L', wide), right: take('R', wide), all: take('T', total) })!;
    expect(p).not.toBeNull();
    const bass = p.freq.map((f, i) => (f >= 35 && f <= 55 ? i : -1)).filter((i) => i >= 0);
    const excess = (curve: number[]) => bass.reduce((s, i) => s + (curve[i] - p.targetDb[i]), 0) / bass.length;
    // the sub's level cut takes most of the 5 dB off; a prediction without the sub's change keeps all of it
    expect(excess(p.measuredDb)).toBeGreaterThan(4);
    expect(excess(p.predictedDb)).toBeLessThan(excess(p.measuredDb) - 3);
  });
});
