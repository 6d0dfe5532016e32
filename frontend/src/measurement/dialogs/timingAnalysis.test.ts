import { describe, expect, it } from 'vitest';
import {
  methodComparison,
  mirroredSides,
  filterText,
  peakItems,
  polarityGateDb,
  sumChartRange,
  timingDialogMode,
  isWarningStep,
  channelLabel,
} from './timingAnalysis';

const open = (side: string) => `${side} open`;

describe('timing analysis helpers', () => {
  it('reads the polarity gate from the front polarity, else 2.4 dB', () => {
    expect(polarityGateDb({})).toBe(2.4);
    expect(polarityGateDb({ frontPolarity: { confidenceMarginDb: Number.NaN } })).toBe(2.4);
    expect(polarityGateDb({ frontPolarity: { confidenceMarginDb: 3.1 } })).toBe(3.1);
  });

  it.each([
    [[[-62, -1]], { min: -65, max: 5, ticks: [-60, -50, -40, -30, -20, -10, 0] }],
    [[[-20, -10]], { min: -25, max: -5, ticks: [-25, -20, -15, -10, -5] }],
    [[[-20], [null, -19.5]], { min: -25, max: -10, ticks: [-25, -20, -15, -10] }],
    [[[], [Number.NaN]], { min: -80, max: 10, ticks: [-80, -60, -40, -20, 0] }],
  ])('ranges the complex-sum chart over %j', (curves, range) => {
    expect(sumChartRange(curves as number[][])).toEqual(range);
  });

  it.each([
    [{ freq: 79.6, slope: 24, filterType: 'LinkwitzRiley' }, 'HP', 'HP 80 Hz · 24 dB/oct LR'],
    [{ freq: 2500, slope: 12, filterType: 'butterworth' }, 'LP', 'LP 2500 Hz · 12 dB/oct BW'],
    [{ freq: 60, slope: 18, filterType: 'Bessel' }, 'HP', 'HP 60 Hz · 18 dB/oct Bessel'],
    [{ freq: 60, slope: 18 }, 'HP', 'HP 60 Hz · 18 dB/oct filter'],
    [{ freq: 60, slope: 18, bypass: true }, 'LP', 'LP open'],
    [null, 'LP', 'LP open'],
  ] as const)('writes %j as %s', (filter, side, text) => {
    expect(filterText(filter, side, open)).toBe(text);
  });

  it('opens on analyses, a summary, the impulse peaks or only the live section, in that order', () => {
    const analyses = {
      channels: [{}],
      diagnostics: { explanation: { transitionAnalyses: [{ transitionId: '0:1' }] } },
    };
    expect(timingDialogMode(analyses, false, 3)).toBe('analyses');
    expect(timingDialogMode({ channels: [{}] }, true, 3)).toBe('summary');
    expect(timingDialogMode(null, false, 3)).toBe('impulse');
    expect(timingDialogMode(null, true, 3)).toBe('live');
    expect(timingDialogMode(null, false, 0)).toBe('live');
  });

  it('marks a step that was not accepted as a warning and labels channels from the speaker, the solution or the number', () => {
    expect(isWarningStep({ outcome: 'rejected' })).toBe(true);
    expect(isWarningStep({ outcome: 'accepted' })).toBe(false);
    const fallback = (n: number) => `Channel ${n}`;
    expect(channelLabel(0, { 0: { label: 'Tweeter L' } }, 'TW', fallback)).toBe('Tweeter L');
    expect(channelLabel(1, {}, 'TW R', fallback)).toBe('TW R');
    expect(channelLabel(2, {}, undefined, fallback)).toBe('Channel 3');
  });

  it('lists each capture’s position records, then its reference, each once, coloured in turn', () => {
    const rec = (id: string, extra = {}) => ({
      id,
      channelIndex: 0,
      speakerType: 'TweeterFL',
      speakerLabel: 'TW FL',
      ...extra,
    });
    const items = peakItems({
      'out-1': { record: rec('r0'), positionRecords: [rec('p1'), rec('p2'), rec('r0')] },
      'out-2': { record: { id: 'r9', channelIndex: 1, speakerType: 'WooferFR' } },
    });
    expect(items.map((i) => [i.key, i.position, i.side, i.color])).toEqual([
      ['p1', '1', 'left', '#65a7ff'],
      ['p2', '2', 'left', '#ffb35c'],
      ['r0', '3', 'left', '#53d18c'],
      ['r9', 'reference', 'right', '#ff7442'],
    ]);
    expect(items[3].label).toBe('OUT 2');
  });
});

describe('mirrored transitions and method comparison', () => {
  const a = (id: string, low: number, high: number) => ({
    transitionId: id,
    lowChannelIndex: low,
    highChannelIndex: high,
  });
  const speakers = {
    0: { speakerType: 'WooferFL' },
    1: { speakerType: 'TweeterFL' },
    2: { speakerType: 'WooferFR' },
    3: { speakerType: 'TweeterFR' },
    4: { speakerType: 'SubC' },
    5: { speakerType: 'MidFR' },
  };
  it('pairs a transition with its mirror by driver class and position', () => {
    const l = a('0:1', 0, 1);
    const r = a('2:3', 2, 3);
    const other = a('2:5', 2, 5);
    expect(mirroredSides([l, other, r], r, speakers)).toEqual({ left: l, right: r });
    expect(mirroredSides([l, other], l, speakers)).toEqual({ left: l, right: null });
    const subL = a('4:0', 4, 0);
    const subR = a('4:2', 4, 2);
    expect(mirroredSides([subL, subR], subL, speakers)).toEqual({ left: subL, right: subR }); // a centre sub mirrors itself
    expect(mirroredSides([], a('4:4', 4, 4), speakers)).toBeNull();
  });
  it('reads the impulse result only when it has a delay', () => {
    expect(methodComparison({})).toBeNull();
    expect(
      methodComparison({ strategyComparison: { phasePrimary: { delayMs: 0.2 } }, phaseAgreement: { p90AbsDeg: 40 } }),
    ).toEqual({ impulse: null, phase: { delayMs: 0.2, polarityToggle: false, p90Deg: 40 } });
  });
});
