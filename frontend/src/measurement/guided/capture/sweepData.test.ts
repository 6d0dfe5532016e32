import { describe, expect, it } from 'vitest';
import { normalizeSweepResult, planOemDriftCorrection, relativeArrivalOf, shiftImpulse } from './sweepData';

const SR = 48000;

describe('planOemDriftCorrection', () => {
  it('applies nothing with one reference', () => {
    const plan = planOemDriftCorrection(
      [
        { reference: true, position: 0, arrival: 100 },
        { reference: false, position: 1000, arrival: 50 },
      ],
      SR,
    );
    expect(plan).toMatchObject({ reason: 'single-reference', referenceCount: 1, applied: false });
    expect(plan.corrections.map((c) => c.correctionSamples)).toEqual([0, 0]);
  });

  it('interpolates between the bracketing references', () => {
    // references at 0, 1 000 000 and 2 000 000 samples drifting 48 samples per million
    const plan = planOemDriftCorrection(
      [
        { reference: true, position: 0, arrival: 100 },
        { reference: false, position: 250_000 },
        { reference: true, position: 1_000_000, arrival: 148 },
        { reference: false, position: 1_500_000 },
        { reference: true, position: 2_000_000, arrival: 196 },
        { reference: false, position: 3_000_000 },
      ],
      SR,
    );
    expect(plan).toMatchObject({ reason: 'interpolated', applied: true, referenceCount: 3, totalDriftSamples: 96 });
    expect(plan.driftPpm).toBeCloseTo(48, 12);
    expect(plan.corrections.map((c) => c.correctionSamples)).toEqual([0, 12, 48, 72, 96, 96]);
    expect(plan.corrections[1]).toMatchObject({ bracketed: true, bracketFraction: 0.25 });
    expect(plan.corrections[5]).toMatchObject({ bracketed: false, bracketFraction: null });
  });

  it('lists an inner reference that jumps away from both neighbours as suspect but uses it', () => {
    const plan = planOemDriftCorrection(
      [
        { reference: true, position: 0, arrival: 0 },
        { reference: true, position: 100, arrival: 600 },
        { reference: true, position: 200, arrival: 10 },
      ],
      SR,
    );
    expect(plan.suspectReferences).toEqual([1]);
    expect(plan.applied).toBe(true);
  });

  it('refuses a drift of 60 ms with the limit of 50 ms', () => {
    expect(() =>
      planOemDriftCorrection(
        [
          { reference: true, position: 0, arrival: 0 },
          { reference: true, position: 1000, arrival: 0.06 * SR },
        ],
        SR,
      ),
    ).toThrow(
      expect.objectContaining({
        code: 'RTA_SWEEP_INVALID',
        message: 'The head unit clock drifted by 60.0 ms during the sequence (limit 50 ms).',
      }),
    );
  });
});

describe('shiftImpulse', () => {
  it('moves every sample and refuses a move out of the window', () => {
    expect(shiftImpulse([0, 1, 2, 0], 1)).toEqual([0, 0, 1, 2]);
    expect(shiftImpulse([0, 1, 2, 0], 0)).toEqual([0, 1, 2, 0]);
    const window = new Array<number>(32768).fill(0);
    window[32760] = 1;
    expect(() => shiftImpulse(window, 10)).toThrow(expect.objectContaining({ code: 'RTA_SWEEP_INVALID' }));
  });
});

describe('normalizeSweepResult', () => {
  const impulse = (at: number, n = 256) => Array.from({ length: n }, (_, i) => (i === at ? 1 : 0));
  const host = {
    frequencies: [0, 10, 100, 1000, 30000],
    magnitude: [50, 12, 6, 3, 0],
    phase: [0, 0, 0.5, 1, 2],
    coherence: [1, 2, 0.5, 'x', 0.9],
    impulse_response: impulse(40),
    loopback_impulse: impulse(10),
    sample_rate: SR,
  };

  it('keeps the bins in range and normalises to the audible peak', () => {
    const n = normalizeSweepResult(host, { range: [5, 20000], loopbackChannel: 1 });
    expect(n.frequencyResponse).toEqual({ freq: [10, 100, 1000], magnitude: [6, 0, -3], phase: [0, 0.5, 1] });
    expect(n.peakLevelDb).toBe(6);
    expect(n.coherence).toEqual([1, 0.5, 0]);
    expect(n.timingReference).toEqual({ kind: 'electrical-loopback', loopbackSignalVerified: true });
  });

  it('keeps no bins for a given but invalid range', () =>
    expect(normalizeSweepResult(host, { range: [100, 50] }).frequencyResponse.freq).toEqual([]));

  it('drops a host loopback reference when the loopback carries no signal', () => {
    const n = normalizeSweepResult(
      { ...host, loopback_impulse: impulse(-1), timing_reference: { kind: 'electrical-loopback' } },
      { loopbackChannel: 1 },
    );
    expect(n.timingReference).toBeNull();
    expect(n.loopbackNormalizedLevelDb).toBeUndefined();
  });

  it('measures the arrival against the loopback', () => expect(relativeArrivalOf(host, SR)).toBe(30));
});
