// @vitest-environment jsdom
import { cleanup, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { generateLogGrid } from '@/measurement';
import { solveLrMatch } from '@/tuning';
import { lrMatchReview } from './lrMatchView';
import { MatchLrPanel } from './StagePanels';

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

type Obj = Record<string, unknown>;
const grid = generateLogGrid(10, 24000, undefined, 48);
const wide = grid.map((f) => -(f < 25 ? 24 * Math.log2(25 / f) : f > 18000 ? 24 * Math.log2(f / 18000) : 0));
const take = (id: string, magnitude: number[]) => ({
  id,
  freq: grid,
  magnitude,
  measurementProtection: false,
  protectionMode: 'preserved-final-processing',
});
const plan = (lo: number, hi: number) => ({ ready: true, trustedCorrectionWindowHz: { minHz: lo, maxHz: hi } });
const speakers = [
  { channelIndex: 0, speakerType: 'WooferFL', label: 'Woofer L' },
  { channelIndex: 1, speakerType: 'WooferFR', label: 'Woofer R' },
  { channelIndex: 2, speakerType: 'TweeterFL', label: 'Tweeter L' },
  { channelIndex: 3, speakerType: 'TweeterFR', label: 'Tweeter R' },
  { channelIndex: 5, speakerType: 'Sub', label: 'Sub' },
];
// the left side 2 dB louder; the sub 5 dB too loud in the take of both sides
const left = wide.map((v) => v + 2);
const total = grid.map((f, i) => wide[i] + 7 + (f < 60 ? 5 : 0));
const solve = (withTotal: boolean) =>
  solveLrMatch({
    speakers,
    transitions: [
      { lowChannelIndex: 0, highChannelIndex: 2, fc: 5000 },
      { lowChannelIndex: 1, highChannelIndex: 3, fc: 5000 },
      { lowChannelIndex: 5, highChannelIndex: 0, fc: 60 },
      { lowChannelIndex: 5, highChannelIndex: 1, fc: 60 },
    ],
    targetCurveId: 'flat',
    plansByChannel: { 2: plan(3000, 20000), 3: plan(3000, 20000), 5: plan(20, 200) },
    currentLevelByChannel: { 0: -6, 1: -6, 2: -6, 3: -6, 5: -6 },
    lrMatchReserveBands: 4,
    targetToleranceDb: 0.2,
    leftRecord: take('L', left),
    rightRecord: take('R', wide),
    totalRecord: withTotal ? take('T', total) : null,
    now: () => 7,
  });
const lrMatch = (withTotal: boolean, records: Obj = {}) => ({
  preview: solve(withTotal),
  records: {
    left: take('L', left),
    right: take('R', wide),
    ...(withTotal ? { all: take('T', total) } : {}),
    ...records,
  },
});
const budget = { eqSolveMaxBands: 20, lrMatchReserveBands: 10 };

describe('lrMatchReview', () => {
  it('is null without a preview', () => {
    expect(lrMatchReview({ preview: null, records: null }, speakers)).toBeNull();
    expect(lrMatchReview(null, speakers)).toBeNull();
  });

  it('reads the mismatch, the total above the target, the trim per way and the prediction', () => {
    const review = lrMatchReview(lrMatch(true), speakers)!;
    expect(review.mismatchRmsDb).toBeCloseTo(2, 1);
    expect(review.total).toMatchObject({ kind: 'measured' });
    expect(review.ways.map((w) => w.label)).toEqual(expect.arrayContaining(['Woofer L + Woofer R', 'Sub']));
    const sub = review.ways.find((w) => w.label === 'Sub')!;
    expect(sub.levelCutDb).toBeLessThan(0);
    expect(review.prediction).not.toBeNull();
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
    expect(screen.getByTestId('match-lr-mismatch').textContent).toMatch(/^L\/R mismatch 2\.\d dB RMS$/);
    expect(screen.getByTestId('match-lr-total').textContent).toMatch(/^Whole system above the target: \d+\.\d dB RMS/);
    const ways = within(screen.getByTestId('match-lr-ways'));
    expect(ways.getByText('Level trim per way')).toBeTruthy();
    expect(ways.getByText('Sub')).toBeTruthy();
    expect(screen.getByTestId('match-lr-plot').textContent).toContain('Predicted');
    await i18n.changeLanguage('de');
    view.rerender(<MatchLrPanel budget={budget} review={review} />);
    expect(screen.getByTestId('match-lr-mismatch').textContent).toMatch(/^L\/R-Abweichung 2,\d dB RMS$/);
    expect(screen.getByTestId('match-lr-total').textContent).toMatch(/^Gesamtsystem über dem Ziel: \d+,\d dB RMS/);
    expect(screen.getByTestId('match-lr-ways').textContent).toMatch(/Sub−\d+,\d dB/);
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
