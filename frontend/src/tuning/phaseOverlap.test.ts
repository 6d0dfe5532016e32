import { describe, expect, it } from 'vitest';
import { crossoverSections, sectionsResponse } from '@/dsp';
import { generateLogGrid } from '@/measurement';
import { alignSubToWooferOverlap, logGrid, type OverlapCapture, type SubAlignmentInput } from './phaseOverlap';
import { DELAY_STEP_MS } from './transitionAlignment';

const freqs = generateLogGrid(10, 2000, 400);
const ref = { kind: 'loopback', generation: 1, contextId: 'run' };
/** A driver behind a 4th-order Linkwitz-Riley leg at 80 Hz, arriving at `arrivalMs`. */
function capture(
  channelIndex: number,
  speakerType: string,
  highPass: boolean,
  arrivalMs: number,
  over: Partial<OverlapCapture> = {},
): OverlapCapture {
  const s = crossoverSections({ freq: 80, slope: 24, filterType: 'LinkwitzRiley', q: 0.707, bypass: false }, highPass);
  const h = freqs.map((f) => sectionsResponse(s, f));
  return {
    channelIndex,
    speakerType,
    sampleRate: 48000,
    frequencies: freqs,
    magnitude: h.map((x) => 80 + 20 * Math.log10(Math.hypot(x.re, x.im))),
    phase: h.map((x, i) => Math.atan2(x.im, x.re) - (2 * Math.PI * freqs[i] * arrivalMs) / 1000),
    timingReference: { ...ref },
    ...over,
  };
}
const input = (subArrival: number, over: Partial<SubAlignmentInput> = {}): SubAlignmentInput => ({
  sub: capture(0, 'SubMono', false, subArrival),
  woofer: capture(1, 'WooferFL', true, 3),
  ...over,
});

describe('sub/woofer phase-overlap alignment', () => {
  it('the default grid has 479 points', () => {
    expect(logGrid()).toHaveLength(479);
  });

  it('a sub 2 ms ahead of its woofer is delayed by 2 ms, not inverted', () => {
    const r = alignSubToWooferOverlap(input(1));
    expect(r.ok).toBe(true);
    if (!r.ok) return;
    expect(Math.abs(r.delayMs - 2)).toBeLessThanOrEqual(DELAY_STEP_MS);
    expect(r.polarityInverted).toBe(false);
    expect(r.score.value).toBeGreaterThan(95);
  });

  it('timing references that differ only in the context fail with "timing-reference-mismatch"', () => {
    const i = input(1);
    i.woofer.timingReference = { ...ref, contextId: 'other' };
    expect(alignSubToWooferOverlap(i)).toMatchObject({ ok: false, reason: 'timing-reference-mismatch' });
  });

  it('an all-pass at 1000 Hz for an overlap around 80 Hz is not tried', () => {
    const r = alignSubToWooferOverlap(input(1, { allpassCandidates: [{ channelIndex: 0, frequencyHz: 1000 }] }));
    expect(r.ok && r.score.evaluatedCandidateCount).toBe(1);
  });

  it('with a ±8 ms reach and the range [−8, 0]: 0 is not at the limit, a choice within 1.5 samples of −8 ms is', () => {
    const free = alignSubToWooferOverlap(input(3, { maxAbsDelayMs: 8, delayRangeMs: [-8, 0] }));
    expect(free).toMatchObject({ ok: true });
    expect(free.ok && Math.abs(free.delayMs)).toBeLessThanOrEqual(DELAY_STEP_MS);
    expect(alignSubToWooferOverlap(input(12, { maxAbsDelayMs: 8, delayRangeMs: [-8, 0] }))).toMatchObject({
      ok: false,
      reason: 'delay-search-at-limit',
    });
  });

  it('coherence given as 0.9 for both passes; for one only it is a context mismatch; 0.5 is too low', () => {
    expect(
      alignSubToWooferOverlap(
        input(1, {
          sub: capture(0, 'SubMono', false, 1, { coherence: 0.9 }),
          woofer: capture(1, 'WooferFL', true, 3, { coherence: 0.9 }),
        }),
      ),
    ).toMatchObject({ ok: true, score: { coherence: { provided: true } } });
    expect(
      alignSubToWooferOverlap(input(1, { sub: capture(0, 'SubMono', false, 1, { coherence: 0.9 }) })),
    ).toMatchObject({ reason: 'coherence-context-mismatch' });
    expect(
      alignSubToWooferOverlap(
        input(1, {
          sub: capture(0, 'SubMono', false, 1, { coherence: 0.5 }),
          woofer: capture(1, 'WooferFL', true, 3, { coherence: 0.5 }),
        }),
      ),
    ).toMatchObject({ reason: 'coherence-too-low' });
  });

  it.each([
    ['no input', null, 'invalid-input', undefined],
    [
      'a woofer labelled as a sub',
      input(1, { woofer: capture(1, 'SubRear', true, 3) }),
      'invalid-woofer-capture',
      'speakerType',
    ],
    [
      'a NaN magnitude',
      input(1, { sub: { ...capture(0, 'SubMono', false, 1), magnitude: [...freqs.map(() => 0).slice(1), NaN] } }),
      'invalid-sub-capture',
      'magnitude',
    ],
    [
      'the same channel twice',
      input(1, { woofer: capture(0, 'WooferFL', true, 3) }),
      'invalid-speaker-pair',
      'channelIndex',
    ],
    [
      'an unreferenced capture',
      input(1, {
        sub: capture(0, 'SubMono', false, 1, { timingReference: { kind: 'none', generation: 1, contextId: 'run' } }),
      }),
      'timing-reference-unusable',
      undefined,
    ],
    [
      'different sample rates',
      input(1, { sub: capture(0, 'SubMono', false, 1, { sampleRate: 44100 }) }),
      'sample-context-mismatch',
      undefined,
    ],
    [
      'an all-pass on a third channel',
      input(1, { allpassCandidates: [{ channelIndex: 7, frequencyHz: 80 }] }),
      'invalid-allpass-candidate',
      'allpass.channelIndex',
    ],
    ['an inverted delay range', input(1, { delayRangeMs: [2, -2] }), 'invalid-input', 'delayRangeMs'],
    ['no overlap below 250 Hz', input(1, { overlapHz: [300, 1000] }), 'overlap-unavailable', undefined],
  ])('%s fails with its reason', (_, i, reason, field) => {
    const r = alignSubToWooferOverlap(i as SubAlignmentInput);
    expect(r).toMatchObject({ ok: false, reason, alignmentBasis: 'phase-overlap', distanceDerived: false });
    if (field) expect(r).toMatchObject({ field });
  });
});
