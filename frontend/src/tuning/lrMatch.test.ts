import { describe, expect, it } from 'vitest';
import '@/i18n';
import { generateLogGrid } from '@/measurement/analysis';
import { levelAdjustment, levelEnvelope, measuredUsableBand, sideWindows, solveLrMatch, wayLevelCut } from './lrMatch';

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

describe('side windows', () => {
  it('splits a woofer and a tweeter at their crossover; each keeps its own band', () => {
    const speakers = [
      { channelIndex: 0, speakerType: 'WooferFL' },
      { channelIndex: 1, speakerType: 'TweeterFL' },
    ];
    const w = sideWindows(
      'left',
      { leftRecord: null, rightRecord: null, speakers },
      [{ lowChannelIndex: 0, highChannelIndex: 1, fc: 3000 }],
      { minHz: 40, maxHz: 18000 },
    );
    expect(w.get(0)).toEqual({ minHz: 40, maxHz: 3000 });
    expect(w.get(1)).toEqual({ minHz: 3000, maxHz: 18000 });
  });
});

describe('solveLrMatch', () => {
  const speakers = [
    { channelIndex: 0, speakerType: 'WooferFL', label: 'Woofer L' },
    { channelIndex: 1, speakerType: 'WooferFR', label: 'Woofer R' },
    { channelIndex: 2, speakerType: 'WooferRL' },
    { channelIndex: 3, speakerType: 'Sub' },
  ];
  const flat = [
    { freq: 20, db: 0 },
    { freq: 20000, db: 0 },
  ];

  it('meets left and right in the middle: the louder side down, the quieter up; rears and subs are skipped', () => {
    const r = solveLrMatch({
      leftRecord: { id: 'L', ...bandCurve(5, 30000, 2) },
      rightRecord: { id: 'R', ...bandCurve(5, 30000, 0) },
      speakers,
      targetCurvePoints: flat,
      currentLevelByChannel: { 0: -6, 1: -6 },
      now: () => 7,
    }) as {
      solutionId: string;
      channels: Record<string, Record<string, unknown>>;
      diagnostics: Record<string, unknown>;
    };
    expect(r.solutionId).toBe('lr-match-7');
    expect(r.channels['out-1']).toMatchObject({
      levelAdjustmentDb: -1,
      outputLevelTargetDb: -7,
      label: 'Woofer L L/R match',
    });
    expect(r.channels['out-2']).toMatchObject({ levelAdjustmentDb: 1, outputLevelTargetDb: -5 });
    expect(r.diagnostics.skipped).toEqual([
      { channelIndex: 2, reason: 'rear-fill' },
      { channelIndex: 3, reason: 'shared-sub-or-center' },
    ]);
  });

  it.each([
    [{ leftRecord: null }, 'the left or the right whole-system take is missing'],
    [{ targetCurvePoints: [] }, 'the target curve is unknown'],
    [
      { rightRecord: { ...bandCurve(3000, 12000) }, leftRecord: { ...bandCurve(40, 300) } },
      'left and right share no usable band',
    ],
  ])('fails %j with LR_MATCH_NO_BAND', (over, reason) => {
    const run = () =>
      solveLrMatch({
        leftRecord: { ...bandCurve(60, 12000) },
        rightRecord: { ...bandCurve(60, 12000) },
        speakers,
        targetCurvePoints: flat,
        ...over,
      });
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
        leftRecord: { ...bandCurve(60, 12000) },
        rightRecord: { ...bandCurve(60, 12000) },
        speakers: [{ channelIndex: 0, speakerType: 'WooferFL' }],
        targetCurvePoints: flat,
      }),
    ).toThrow('L/R match found no speaker band that can take residual EQ');
  });
});
