import { describe, expect, it } from 'vitest';
import {
  maxBoostMetric,
  anchorLine,
  levelOffset,
  makeUpLine,
  usableBandText,
  bandBudget,
  clampTolerance,
  draftOf,
  lockedBandIds,
  locksBaseline,
  normaliseBand,
  previewRange,
  systemSum,
  toleranceWord,
} from './eqPreview';

describe('EQ preview rules', () => {
  it.each([
    [1.2, 1],
    [3.7, 3],
    [0.1, 0.5],
    ['2.5', 2.5],
    ['x', 1],
    [Number.NaN, 1],
  ])('tolerance %s becomes %s', (input, out) => {
    expect(clampTolerance(input)).toBe(out);
  });

  it('names the tolerance and budgets the bands: 26 at ±0.5, 22 at ±1, 14 at ±2, 7 at ±3', () => {
    expect([0.5, 1, 1.5, 2, 3].map(toleranceWord)).toEqual(['maximum', 'precise', 'strong', 'balanced', 'gentle']);
    expect([0.5, 1, 2, 3].map((t) => bandBudget(26, t))).toEqual([26, 22, 14, 7]);
    expect(bandBudget(0, 1)).toBe(0);
    expect(bandBudget(1, 3)).toBe(1);
  });

  it('locks the draft band the baseline claims after rounding, once', () => {
    const draft = draftOf('out-1', {
      hardwareFilterSet: {
        filters: [
          { freq: 1000, gain: -3.0, q: 2.0, mode: 'Parametric' },
          { freq: 1000, gain: -3, q: 2 },
        ],
      },
    });
    expect(draft.map((b) => b.id)).toEqual(['out-1-row-0', 'out-1-row-1']);
    const baseline = [{ freq: 1000.4, gain: -3.04, q: 1.96 }];
    expect([...lockedBandIds(baseline, draft)]).toEqual(['out-1-row-0']);
    expect(lockedBandIds([{ freq: 1000.4, gain: -3.2, q: 1.96 }], draft).size).toBe(0);
    expect(
      locksBaseline({}, { baselineHardwareFilterSet: baseline, diagnostics: { preservedHardwareBaseline: true } }),
    ).toBe(true);
    expect(locksBaseline({}, { baselineHardwareFilterSet: [], diagnostics: { preservedHardwareBaseline: true } })).toBe(
      false,
    );
    expect(locksBaseline({ basis: 'matchLr' }, {})).toBe(true);
  });

  it('keeps an edited band within 20 Hz … 20 kHz, −24 … +12 dB in 0.1 steps and Q 0.1 … 15', () => {
    expect(normaliseBand({ id: 'a', enabled: true, mode: 'Parametric', freq: 5, gain: 14.26, q: 40 })).toMatchObject({
      freq: 20,
      gain: 12,
      q: 15,
    });
    expect(
      normaliseBand({ id: 'a', enabled: true, mode: 'Parametric', freq: 900, gain: -3.26, q: 0.01 }),
    ).toMatchObject({
      gain: -3.3,
      q: 0.1,
    });
  });

  it('ranges the graph 70 dB below ten above the peak between 20 Hz and 20 kHz', () => {
    expect(previewRange([{ freq: [10, 100, 30000], values: [40, -3.2, 50] }])).toEqual({
      min: -63,
      max: 7,
      ticks: [-60, -50, -40, -30, -20, -10, 0],
    });
  });

  it('sums a front pair with frequency-dependent coherence, tweeters in power, rears left out', () => {
    const freqs = [20, 195, 20000];
    const zero = [0, 0, 0];
    const sum = systemSum(freqs, [
      { id: 'wl', speakerType: 'WooferFL', values: zero },
      { id: 'wr', speakerType: 'WooferFR', values: zero },
      { id: 'rl', speakerType: 'WooferRL', values: zero },
    ])!;
    const c = (f: number) => 1 / (1 + (f / 195) ** 2.5);
    freqs.forEach((f, i) => expect(sum[i]).toBeCloseTo(20 * Math.log10(Math.sqrt(2 + 2 * c(f))), 9));
    const withTweeter = systemSum(
      [1000],
      [
        { id: 'w', speakerType: 'WooferFL', values: [0] },
        { id: 't', speakerType: 'TweeterFL', values: [0] },
      ],
    )!;
    expect(withTweeter[0]).toBeCloseTo(20 * Math.log10(Math.SQRT2), 9);
    expect(systemSum([1000], [{ id: 'w', speakerType: 'WooferFL', values: [0] }])).toBeNull();
  });
});

describe('EQ preview metrics and anchor', () => {
  it('offsets by the comparable level only when every channel has one', () => {
    expect(levelOffset({ a: 3, b: -1 }, 'a')).toEqual({ offsetDb: 3, comparable: true });
    expect(levelOffset({ a: 3, b: null }, 'a')).toEqual({ offsetDb: 0, comparable: false });
  });
  it.each([
    [{ levelAdjustmentDb: -0.3 }, { kind: 'lr', db: -0.3 }],
    [{ levelAdjustmentDb: 0.2 }, null],
    [{ levelCompensationDb: 0.5 }, { kind: 'makeUp', db: 0.5 }],
    [{ levelCompensationDeltaDb: 0.4, levelCompensationDb: 3 }, null],
  ])('make-up of %j', (proposal, line) => {
    expect(makeUpLine(proposal)).toEqual(line);
  });
  it('names the usable band and the anchor', () => {
    expect(usableBandText({ trustedWindowHz: { minHz: 79.6, maxHz: 12000.4 } })).toBe('80–12000 Hz');
    expect(usableBandText({})).toBe('–');
    const facts = { systemSum: false, comparable: true };
    expect(anchorLine({ diagnostics: {} }, facts)).toBeNull();
    expect(anchorLine({ diagnostics: { targetAnchor: { mode: 'system', anchorAbsoluteDb: -3 } } }, facts)).toEqual({
      key: 'rtaSuite.eqPreview.anchorSystem',
      hintKey: 'rtaSuite.eqPreview.anchorSystemScope',
      db: -3,
    });
    expect(anchorLine({ diagnostics: { targetAnchor: { mode: 'per-channel', reason: 'odd' } } }, facts)?.reason).toBe(
      'odd',
    );
    expect(anchorLine({ diagnostics: { targetAnchor: { mode: 'per-channel' } } }, facts)?.reasonKey).toBe(
      'rtaSuite.eqPreview.anchorReasonUnknown',
    );
  });
});

describe('EQ preview max-boost metric', () => {
  it('adds the level change after the EQ to the chain peak and warns beyond the combined cap', () => {
    const proposal = { eqEnvelope: { levelChangeAfterDb: 1.5, combinedCapDb: 6 } };
    expect(maxBoostMetric(proposal, 4.5)).toEqual({ totalDb: 6, capDb: 6, over: false });
    expect(maxBoostMetric(proposal, 4.56)!.over).toBe(true);
    expect(maxBoostMetric(proposal, -2)).toEqual({ totalDb: 1.5, capDb: 6, over: false });
    expect(maxBoostMetric({}, 3)).toBeNull();
  });
});
