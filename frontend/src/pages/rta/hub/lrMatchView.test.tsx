// @vitest-environment jsdom
import { cleanup, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { generateLogGrid } from '@/measurement';
import { levelOnGrid, lrMatchReview, lrReviewDialogInputs } from './lrMatchView';
import { MatchLrPanel, StereoCheckPanel } from './StagePanels';

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

type Obj = Record<string, unknown>;
const GRID = generateLogGrid(20, 20000, undefined, 12);
const curve = (offset: number) => ({ freq: GRID, magnitude: GRID.map((f) => offset - 2 * Math.log2(f / 1000)) });
const speakers = [
  { channelIndex: 0, label: 'Woofer L' },
  { channelIndex: 1, label: 'Woofer R' },
  { channelIndex: 5, label: 'Sub' },
];
/** An L/R preview as the solve leaves it: the sides 2 dB apart, the sub trimmed by 4.5 dB. */
const lrMatch = (withTotal: boolean) => ({
  preview: {
    solutionId: 'lr-match-7',
    channels: {
      'out-1': { filterSet: { filters: [] }, levelAdjustmentDb: -1 },
      'out-2': { filterSet: { filters: [] }, levelAdjustmentDb: 1 },
      'out-6': { filterSet: { filters: [] }, levelAdjustmentDb: -4.5 },
    },
    diagnostics: {
      analysis: { ok: true, targetCurveId: 'flat', metrics: { stereoMismatchRmsDb: 2.04 } },
      matchGoal: { targetCurveId: 'flat' },
      total: withTotal
        ? {
            ok: true,
            band: { minHz: 25, maxHz: 18000 },
            anchorBand: { minHz: 300, maxHz: 3000 },
            metrics: { excessRmsDb: 2.61, worstExcessDb: 5.2, worstExcessHz: 42.5 },
            pinToWeakestWay: { shiftDb: 0 },
            ways: [
              { way: 'front:Woofer', channelIndexes: [0, 1], window: { minHz: 60, maxHz: 5000 }, levelCutDb: 0 },
              { way: 'sub:5', channelIndexes: [5], window: { minHz: 20, maxHz: 80 }, levelCutDb: -4.5 },
            ],
          }
        : null,
    },
  },
  records: { left: curve(81), right: curve(79), ...(withTotal ? { all: curve(86) } : {}) },
});
const budget = { eqSolveMaxBands: 20, lrMatchReserveBands: 10 };

describe('lrMatchReview', () => {
  it('is null without a preview', () => {
    expect(lrMatchReview({ preview: null, records: null }, speakers)).toBeNull();
    expect(lrMatchReview(null, speakers)).toBeNull();
  });

  it('reads the mismatch, the total above the target, the trim per way and the prediction', () => {
    const review = lrMatchReview(lrMatch(true), speakers)!;
    expect(review.mismatchRmsDb).toBe(2.04);
    expect(review.total).toMatchObject({ kind: 'measured' });
    expect(review.total).toEqual({ kind: 'measured', excessRmsDb: 2.61, worstExcessDb: 5.2, worstExcessHz: 42.5 });
    expect(review.ways).toEqual([
      { way: 'front:Woofer', label: 'Woofer L + Woofer R', levelCutDb: 0 },
      { way: 'sub:5', label: 'Sub', levelCutDb: -4.5 },
    ]);
    // the sub's trim lowers the predicted bass by its 4.5 dB
    const p = review.prediction!;
    const at40 = p.freq.findIndex((f) => f >= 40);
    expect(p.predictedDb[at40] - p.measuredDb[at40]).toBeCloseTo(-4.5, 6);
  });

  it.each<[string, Obj, string]>([
    ['no take of both sides', lrMatch(false), 'none'],
    [
      'an unusable take of both sides',
      (() => {
        const m = lrMatch(true);
        const d = m.preview.diagnostics as Obj;
        return {
          ...m,
          preview: { ...m.preview, diagnostics: { ...d, total: { ok: false, reason: 'no-usable-band' } } },
        };
      })(),
      'unusable',
    ],
  ])('has no ways and no prediction with %s', (_, m, kind) => {
    const review = lrMatchReview(m as never, speakers)!;
    expect(review.total.kind).toBe(kind);
    expect(review.ways).toEqual([]);
    expect(review.prediction).toBeNull();
  });
});

describe('L/R match panel', () => {
  it('shows the figures and the whole-system curves of a preview, in English and German', async () => {
    const review = lrMatchReview(lrMatch(true), speakers);
    const view = render(<MatchLrPanel budget={budget} review={review} />);
    expect(screen.getByTestId('match-lr-mismatch').textContent).toBe('L/R mismatch 2.0 dB RMS');
    expect(screen.getByTestId('match-lr-total').textContent).toBe(
      'Whole system above the target: 2.6 dB RMS, at most 5.2 dB at 43 Hz.',
    );
    const ways = within(screen.getByTestId('match-lr-ways'));
    expect(ways.getByText('Level trim per way')).toBeTruthy();
    expect(ways.getByText('Sub')).toBeTruthy();
    expect(screen.getByTestId('match-lr-plot').textContent).toContain('Predicted');
    await i18n.changeLanguage('de');
    view.rerender(<MatchLrPanel budget={budget} review={review} />);
    expect(screen.getByTestId('match-lr-mismatch').textContent).toBe('L/R-Abweichung 2,0 dB RMS');
    expect(screen.getByTestId('match-lr-total').textContent).toBe(
      'Gesamtsystem über dem Ziel: 2,6 dB RMS, höchstens 5,2 dB bei 43 Hz.',
    );
    expect(screen.getByTestId('match-lr-ways').textContent).toContain('Sub−4,5 dB');
    expect(screen.getByTestId('match-lr-plot').textContent).toContain('Vorhersage');
  });

  it('says why there is no prediction without a take of both sides, and shows nothing before a preview', async () => {
    const view = render(<MatchLrPanel budget={budget} review={lrMatchReview(lrMatch(false), speakers)} />);
    expect(screen.getByTestId('match-lr-total').textContent).toContain('No take of both sides together');
    expect(screen.getByTestId('match-lr-no-prediction')).toBeTruthy();
    expect(screen.queryByTestId('match-lr-plot')).toBeNull();
    await i18n.changeLanguage('de');
    view.rerender(<MatchLrPanel budget={budget} review={null} />);
    expect(screen.queryByTestId('match-lr-review')).toBeNull();
    expect(screen.getByTestId('match-lr-budget').textContent).toContain('L/R-Abgleich');
  });
});

describe('stereo check', () => {
  /** The preview with its stereo analysis: both takes share 100 Hz … 10 kHz, the sides pull apart at 2 kHz. */
  const withStereo = (extra: Obj = {}) => {
    const m = lrMatch(true);
    const d = m.preview.diagnostics as Obj;
    return {
      ...m,
      preview: {
        ...m.preview,
        diagnostics: {
          ...d,
          analysis: {
            ok: true,
            targetCurveId: 'flat',
            band: { minHz: 100, maxHz: 10000 },
            metrics: {
              leftCorrectionRmsDb: 1.04,
              rightCorrectionRmsDb: 1.26,
              stereoMismatchRmsDb: 2.04,
              strongestOpposition: { hz: 1999.6, leftDb: -1.5, rightDb: 2.25, spreadDb: 3.75 },
              maximumBoostDb: 6,
              maximumCutDb: 12,
            },
            ...extra,
          },
        },
      },
    };
  };

  it('draws both sides against the shared target and the correction each still needs, held to +6/−12 dB', () => {
    const stereo = lrMatchReview(withStereo(), speakers)!.stereo!;
    expect(stereo).toMatchObject({ leftRmsDb: 1.04, rightRmsDb: 1.26, mismatchRmsDb: 2.04, maximumCutDb: 12 });
    expect(stereo.opposition).toEqual({ hz: 1999.6, leftDb: -1.5, rightDb: 2.25 });
    const c = stereo.curves!;
    const at = (hz: number) => c.freq.findIndex((f) => f >= hz);
    // the sides sit 2 dB apart: inside the band their corrections differ by those 2 dB, outside there is none
    expect(c.correctionRightDb[at(1000)] - c.correctionLeftDb[at(1000)]).toBeCloseTo(2, 6);
    expect(c.correctionLeftDb[at(50)]).toBe(0);
    expect(c.leftDb[at(1000)] - c.rightDb[at(1000)]).toBeCloseTo(2, 6);
    // a flat target against a falling response asks for more than the limits at the band's ends
    expect(Math.max(...c.correctionLeftDb, ...c.correctionRightDb)).toBeLessThanOrEqual(6);
    expect(Math.min(...c.correctionLeftDb, ...c.correctionRightDb)).toBeGreaterThanOrEqual(-12);
    // on the comparable level the solve used, the right take moves up by its offset
    const shifted = lrMatchReview(
      withStereo({ comparableLevelReference: { source: 'spl', leftOffsetDb: 0, rightOffsetDb: 2 } }),
      speakers,
    )!.stereo!.curves!;
    expect(shifted.rightDb[at(1000)] - c.rightDb[at(1000)]).toBeCloseTo(2, 6);
  });

  it('has no curves when the solve named a calibration that is not at hand, and no check without an analysis', () => {
    const m = withStereo();
    const d = m.preview.diagnostics as Obj;
    const named = { ...m, preview: { ...m.preview, diagnostics: { ...d, micCalibration: { fingerprint: 'x' } } } };
    expect(lrMatchReview(named, speakers)!.stereo!.curves).toBeNull();
    expect(lrMatchReview(withStereo({ ok: false }), speakers)!.stereo).toBeNull();
  });

  it.each([
    {
      lang: 'en',
      figures: ['Left RMS 1.0 dB', 'Right RMS 1.3 dB', 'L/R difference 2.0 dB'],
      opposition: 'Strongest opposition at 2,000 Hz (Left −1.5 dB · Right +2.3 dB)',
      rest: 'held to +6/−12 dB. It is not written automatically.',
    },
    {
      lang: 'de',
      figures: ['Links RMS 1,0 dB', 'Rechts RMS 1,3 dB', 'L/R-Unterschied 2,0 dB'],
      opposition: 'Stärkster Gegenlauf bei 2.000 Hz (Links −1,5 dB · Rechts +2,3 dB)',
      rest: 'begrenzt auf +6/−12 dB. Das wird nicht automatisch geschrieben.',
    },
  ])('shows the stereo figures, the curves and the leftover correction ($lang)', async (c) => {
    await i18n.changeLanguage(c.lang);
    render(<StereoCheckPanel stereo={lrMatchReview(withStereo(), speakers)!.stereo!} />);
    const items = [...screen.getByTestId('stereo-figures').querySelectorAll('li')].map((li) => li.textContent);
    expect(items.slice(0, 3)).toEqual(c.figures);
    expect(screen.getByTestId('stereo-opposition').textContent).toBe(c.opposition);
    expect(screen.getByTestId('stereo-rest-hint').textContent).toContain(c.rest);
    expect(screen.getByTestId('stereo-plot')).toBeTruthy();
    expect(screen.getByTestId('stereo-rest-plot')).toBeTruthy();
  });
});

describe('lrReviewDialogInputs', () => {
  it('gives each corrected channel its own take and the other side’s, and the predicted whole system', () => {
    const base = lrMatch(true);
    const match = {
      ...base,
      preview: {
        ...base.preview,
        channels: {
          'out-1': { ...base.preview.channels['out-1'], recordId: 'left-take' },
          'out-2': { ...base.preview.channels['out-2'], recordId: 'right-take' },
          'out-6': { ...base.preview.channels['out-6'], recordId: 'nowhere' },
        },
      },
      records: {
        left: { ...base.records.left, id: 'left-take' },
        right: { ...base.records.right, id: 'right-take' },
        all: base.records.all,
      },
    };
    const required = [
      { id: 'out-1', label: 'Woofer L' },
      { id: 'out-2', label: 'Woofer R' },
      { id: 'out-3', label: 'Mid L' },
      { id: 'out-6', label: 'Sub' },
    ];
    const prediction = lrMatchReview(match, speakers)!.prediction!;
    const inputs = lrReviewDialogInputs(match, required, (id) => (id === 'out-6' ? 'Sub' : undefined), prediction);
    // a channel the correction leaves alone is not reviewed
    expect(inputs.channels).toEqual([
      { id: 'out-1', label: 'Woofer L', speakerType: undefined },
      { id: 'out-2', label: 'Woofer R', speakerType: undefined },
      { id: 'out-6', label: 'Sub', speakerType: 'Sub' },
    ]);
    const ids = (m: Record<string, Obj | null>) =>
      Object.fromEntries(Object.entries(m).map(([k, v]) => [k, v?.id ?? null]));
    expect(ids(inputs.recordsByChannelId)).toEqual({ 'out-1': 'left-take', 'out-2': 'right-take', 'out-6': null });
    expect(ids(inputs.compareByChannelId)).toEqual({ 'out-1': 'right-take', 'out-2': 'left-take', 'out-6': null });
    expect(inputs.systemSum).toEqual({
      freq: prediction.freq,
      measured: prediction.measuredDb,
      predicted: prediction.predictedDb,
      target: prediction.targetDb,
    });
    expect(
      lrReviewDialogInputs({ ...match, records: { left: match.records.left } }, required, () => undefined, null),
    ).toMatchObject({ systemSum: null, compareByChannelId: { 'out-1': null } });
  });

  it('reads a take on another grid, and nothing from a take without a curve', () => {
    expect(levelOnGrid({ freq: [100, 1000], magnitude: [60, 80] }, [100, 316.2, 1000])).toEqual([
      60,
      expect.closeTo(70, 2),
      80,
    ]);
    expect(levelOnGrid({ freq: [100], magnitude: [60] }, [100])).toBeNull();
    expect(levelOnGrid(null, [100])).toBeNull();
  });
});
