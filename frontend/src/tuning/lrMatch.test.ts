import { describe, expect, it } from 'vitest';
import '@/i18n';
import { generateLogGrid } from '@/measurement';
import { peakingBiquad, sectionsResponse } from '@/dsp';
import {
  levelAdjustment,
  levelEnvelope,
  measuredUsableBand,
  pinToWeakestWay,
  sideWindows,
  solveLrMatch,
  taperRamp,
  wayLevelCut,
} from './lrMatch';

const GRID = generateLogGrid(10, 24000, undefined, 48);
/** A flat curve at `db` between lo and hi with 24 dB per octave skirts outside. */
const bandCurve = (lo: number, hi: number, db = 0) => ({
  freq: GRID,
  magnitude: GRID.map((f) => db - (f < lo ? 24 * Math.log2(lo / f) : f > hi ? 24 * Math.log2(f / hi) : 0)),
});

describe('usable band and levels', () => {
  it('left and right with usable bands of 40 … 15000 Hz and 45 … 16000 Hz share 45 … 15000 Hz', () => {
    const l = measuredUsableBand(bandCurve(40 * 1.4, 15000 / 1.4), { minHz: 20, maxHz: 20000 })!;
    const r = measuredUsableBand(bandCurve(45 * 1.4, 16000 / 1.4), { minHz: 20, maxHz: 20000 })!;
    // 12 dB down a 24 dB/oct skirt is half an octave out; the band then widens by a sixth of an octave.
    expect(l.minHz).toBeCloseTo(56 / 2 ** 0.5 / 2 ** (1 / 6), -1);
    const common = { minHz: Math.max(l.minHz, r.minHz), maxHz: Math.min(l.maxHz, r.maxHz) };
    expect(common.minHz).toBe(r.minHz);
    expect(common.maxHz).toBe(l.maxHz);
  });

  it.each([
    [[-7.3, -7.3, -7.3, -7.3], -6],
    [[-2.2, -1.9, -2.1, -2.0], -2],
    [[1, 2, 3, 4], 0],
  ])('a way with residuals %j gets a level cut of %s dB', (residual, cut) => {
    expect(wayLevelCut(residual)).toBe(cut);
  });

  it.each([
    [7, 2, null, 2, true],
    [-7.3, 6, null, -6, true],
    [1.2, 6, null, 1, false],
    [3, 6, 10.5, 1.5, true],
    [-4, 6, -58, -2, true],
  ])(
    'a step of %s dB with a maximum rise of %s (level %s) becomes %s (clamped %s)',
    (step, rise, current, db, clamped) => {
      expect(levelAdjustment(step, rise, current)).toEqual({ db, clamped });
    },
  );

  it('the maximum rise keeps 6 dB above the baseline and the class cap above the EQ peak', () => {
    expect(levelEnvelope(-10, -12, 6, []).maxRiseDb).toBe(4);
    expect(levelEnvelope(-10, -10, 6, [{ freq: 1000, gain: 4.3, q: 1, mode: 'Parametric' }]).maxRiseDb).toBe(1.5);
  });
});

const eqPlan = (minHz: number, maxHz: number) => ({ ready: true, trustedCorrectionWindowHz: { minHz, maxHz } });

describe('side windows', () => {
  it('splits a woofer and a tweeter at their crossover; each keeps its own band', () => {
    const speakers = [
      { channelIndex: 0, speakerType: 'WooferFL' },
      { channelIndex: 1, speakerType: 'TweeterFL' },
    ];
    const w = sideWindows(
      'left',
      { leftRecord: null, rightRecord: null, speakers, plansByChannel: { 0: eqPlan(40, 20000), 1: eqPlan(40, 20000) } },
      [{ lowChannelIndex: 0, highChannelIndex: 1, fc: 3000 }],
      { minHz: 40, maxHz: 18000 },
    );
    expect(w.get(0)).toEqual({ minHz: 40, maxHz: 3000 });
    expect(w.get(1)).toEqual({ minHz: 3000, maxHz: 18000 });
  });
});

type Result = {
  solutionId: string;
  channels: Record<
    string,
    Record<string, unknown> & { filters: Array<{ frequencyHz: number; gainDb: number; q: number }> }
  >;
  diagnostics: Record<string, unknown> & { total: Record<string, unknown> | null; skipped: unknown[] };
};

/** A whole-system take as the guided run stores it: final processing kept, no protective crossover. */
const take = (id: string, magnitude: number[]) => ({
  id,
  freq: GRID,
  magnitude,
  measurementProtection: false,
  protectionMode: 'preserved-final-processing',
});
const peak = (f0: number, gain: number, q: number) => {
  const s = [peakingBiquad(f0, gain, q)];
  return GRID.map((f) => {
    const h = sectionsResponse(s, f);
    return 20 * Math.log10(Math.hypot(h.re, h.im));
  });
};
const wide = bandCurve(25, 18000).magnitude;

// Woofers crossing into tweeters at 5 kHz with a sub below them at 60 Hz.
const car = [
  { channelIndex: 0, speakerType: 'WooferFL', label: 'Woofer L' },
  { channelIndex: 1, speakerType: 'WooferFR', label: 'Woofer R' },
  { channelIndex: 2, speakerType: 'TweeterFL' },
  { channelIndex: 3, speakerType: 'TweeterFR' },
  { channelIndex: 4, speakerType: 'WooferRL' },
  { channelIndex: 5, speakerType: 'Sub', label: 'Sub' },
];
const carTransitions = [
  { lowChannelIndex: 0, highChannelIndex: 2, fc: 5000 },
  { lowChannelIndex: 1, highChannelIndex: 3, fc: 5000 },
  { lowChannelIndex: 5, highChannelIndex: 0, fc: 60 },
  { lowChannelIndex: 5, highChannelIndex: 1, fc: 60 },
];
const carInput = {
  speakers: car,
  transitions: carTransitions,
  targetCurveId: 'flat',
  plansByChannel: { 2: eqPlan(3000, 20000), 3: eqPlan(3000, 20000) },
  currentLevelByChannel: { 0: -6, 1: -6, 2: -6, 3: -6, 5: -6 },
  lrMatchReserveBands: 4,
  targetToleranceDb: 0.2,
  now: () => 7,
};

describe('solveLrMatch', () => {
  it('finds a known level offset between left and right within 0.1 dB and splits it between the sides', () => {
    const offset = 2.7;
    const r = solveLrMatch({
      ...carInput,
      leftRecord: take(
        'L',
        wide.map((v) => v + offset),
      ),
      rightRecord: take('R', wide),
    }) as Result;
    const step = (ch: string) =>
      (r.channels[ch].diagnostics as { lrLevelAdjustment: { requestedDb: number } }).lrLevelAdjustment.requestedDb;
    const found = step('out-2') - step('out-1');
    figures['level offset error (dB)'] = Math.abs(found - offset);
    expect(Math.abs(found - offset)).toBeLessThanOrEqual(0.1);
    expect(r.solutionId).toBe('lr-match-7');
    expect(r.channels['out-1']).toMatchObject({
      levelAdjustmentDb: -1.5,
      outputLevelTargetDb: -7.5,
      label: 'Woofer L L/R match',
    });
    expect(r.channels['out-2']).toMatchObject({ levelAdjustmentDb: 1.5, outputLevelTargetDb: -4.5 });
    // A flat offset needs no EQ at all.
    expect(r.channels['out-1'].filters).toEqual([]);
    expect(r.diagnostics.skipped).toEqual(
      expect.arrayContaining([
        { channelIndex: 4, reason: 'rear-fill' },
        { channelIndex: 5, reason: 'shared-sub-or-center' },
      ]),
    );
  });

  it.each([
    ['without', null],
    ['with', 'T'],
  ])('corrects a known biquad difference between the sides (%s a take of both)', (_, withTotal) => {
    const bump = peak(700, 3, 0.7);
    const left = wide.map((v, i) => v + bump[i]);
    const r = solveLrMatch({
      ...carInput,
      leftRecord: take('L', left),
      rightRecord: take('R', wide),
      totalRecord: withTotal
        ? take(
            'T',
            left.map((v, i) => v + wide[i]),
          )
        : null,
    }) as Result;
    type Ch = { targetDb: number[]; predictedDb: number[]; levelAdjustmentDb: number };
    const [l, rr] = [r.channels['out-1'] as unknown as Ch, r.channels['out-2'] as unknown as Ch];
    let intended = 0;
    let realised = 0;
    GRID.forEach((f, i) => {
      if (f < 100 || f > 3000) return;
      intended = Math.max(
        intended,
        Math.abs(l.targetDb[i] + l.levelAdjustmentDb - rr.targetDb[i] - rr.levelAdjustmentDb),
      );
      realised = Math.max(
        realised,
        Math.abs(l.predictedDb[i] + l.levelAdjustmentDb - rr.predictedDb[i] - rr.levelAdjustmentDb),
      );
    });
    figures[`biquad: intended L-R after match ${String(_)} total (dB)`] = intended;
    figures[`biquad: realised L-R after match ${String(_)} total (dB)`] = realised;
    // Both sides aim at one curve; the few bands the fit may place (0.1 dB and 0.1 Q steps, nothing under
    // the 0.25 dB peak floor) realise it to within a dB.
    expect(intended).toBeLessThanOrEqual(0.1);
    expect(realised).toBeLessThanOrEqual(1);
  });

  it('with a take of both sides the weakest way pins the target and the sub is matched from the total', () => {
    // The sub plays 5 dB too loud below 60 Hz in the take of both sides together.
    const total = GRID.map((f, i) => wide[i] + 6 + (f < 60 ? 5 : 0));
    const r = solveLrMatch({
      ...carInput,
      leftRecord: take('L', wide),
      rightRecord: take('R', wide),
      totalRecord: take('T', total),
      plansByChannel: { ...carInput.plansByChannel, 5: eqPlan(20, 200) },
    }) as Result;
    const sub = r.channels['out-6'];
    expect(sub).toMatchObject({ label: 'Sub total match', recordId: 'T-ch5' });
    expect(sub.levelAdjustmentDb as number).toBeLessThan(0);
    const total_ = r.diagnostics.total as { ok: boolean; ways: Array<{ way: string; levelCutDb: number }> };
    expect(total_.ok).toBe(true);
    expect(total_.ways.find((w) => w.way === 'sub:5')!.levelCutDb).toBe(sub.levelAdjustmentDb);
    expect((r.diagnostics.matchGoal as { mode: string }).mode).toBe('stereo-midpoint-plus-total-shape');
  });

  it('pins the target to the weakest way by at most 3 dB', () => {
    const freq = [100, 200, 400, 800, 1600, 3200];
    const residual = [5, 5, 5, 1, 1, 1];
    const p = pinToWeakestWay(freq, residual, [
      { way: 'front:Woofer', channelIndexes: [0, 1], window: { minHz: 90, maxHz: 450 } },
      { way: 'front:Tweeter', channelIndexes: [2, 3], window: { minHz: 700, maxHz: 4000 } },
    ]);
    expect(p).toMatchObject({ shiftDb: 3, weakestWay: 'front:Woofer' });
    expect(p.corrections.map((c) => c.levelCutDb)).toEqual([0, -2]);
  });

  it.each([
    [0, 0],
    [1 / 6, 0.5],
    [1 / 3, 1],
    [1, 1],
  ])('the edge taper %s octaves in is %s', (x, v) => expect(taperRamp(x)).toBeCloseTo(v, 9));

  it.each([
    [{ leftRecord: null }, 'the left or the right whole-system take is missing'],
    [{ targetCurveId: 'no-such-curve' }, 'the target curve is unknown'],
    [
      { rightRecord: take('R', bandCurve(3000, 12000).magnitude), leftRecord: take('L', bandCurve(40, 300).magnitude) },
      'left and right share no usable band',
    ],
  ])('fails %j with LR_MATCH_NO_BAND', (over, reason) => {
    const run = () => solveLrMatch({ ...carInput, leftRecord: take('L', wide), rightRecord: take('R', wide), ...over });
    expect(run).toThrow(`L/R match analysis failed: ${reason}`);
    try {
      run();
    } catch (e) {
      expect((e as { code?: string }).code).toBe('LR_MATCH_NO_BAND');
    }
  });

  it('without a mirrored band it throws that no speaker can take residual EQ', () => {
    expect(() =>
      solveLrMatch({
        ...carInput,
        leftRecord: take('L', wide),
        rightRecord: take('R', wide),
        speakers: [{ channelIndex: 0, speakerType: 'WooferFL' }],
      }),
    ).toThrow('L/R match found no speaker band that can take residual EQ');
  });

  it('refuses a run capture whose microphone calibration changed since it was taken', () => {
    const cal = { name: 'mic', frequencies: [20, 20000], corrections: [0.5, -0.5] };
    const stale = { runId: 'run-1', micCalibration: { fingerprint: 'fnv1a-00000000' } };
    expect(() =>
      solveLrMatch({
        ...carInput,
        micCalibration: cal,
        leftRecord: { ...take('L', wide), ...stale },
        rightRecord: { ...take('R', wide), ...stale },
      }),
    ).toThrow('Microphone calibration changed after the measurement capture');
  });
});

const figures: Record<string, number> = {};
it('reports the figures', () => {
  console.info(JSON.stringify(figures, null, 1));
  expect(Object.keys(figures).length).toBe(5);
});
