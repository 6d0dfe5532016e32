import { describe, expect, it } from 'vitest';
import { burstDecaySlices, cumulativeSpectralDecay } from './decay';

const FS = 48000;

/** A sine at `hz` decaying by e^(−t/τ), starting at sample 0. */
function decayingSine(hz: number, tauMs: number, length: number): number[] {
  return Array.from({ length }, (_, i) => Math.exp(-(i / FS) * (1000 / tauMs)) * Math.sin((2 * Math.PI * hz * i) / FS));
}

describe('cumulative spectral decay', () => {
  it('uses 240-sample segments, a 1024-point FFT and 21 slices 1 ms apart at 48 kHz', () => {
    const r = cumulativeSpectralDecay(decayingSine(1000, 5, 4800), FS, { peakIndex: 0 });
    expect(r.positionUnit).toBe('ms');
    expect(r.positions).toHaveLength(21);
    expect(r.positions[1] - r.positions[0]).toBeCloseTo(1, 12);
    expect(r.freq[1] - r.freq[0]).toBeCloseTo(FS / 1024, 9);
    expect(r.freq[0]).toBeGreaterThanOrEqual(20);
    expect(r.freq[r.freq.length - 1]).toBeLessThanOrEqual(20000);
    expect(r.slicesDb.every((s) => s.length === r.freq.length)).toBe(true);
  });

  it('follows an exponential decay exactly: −8.686·t/τ dB at every slice', () => {
    const tauMs = 4;
    const r = cumulativeSpectralDecay(decayingSine(1500, tauMs, 9600), FS, {
      peakIndex: 0,
      smoothingFraction: 0,
      floorDb: -200,
    });
    const k = r.freq.findIndex((f) => Math.abs(f - 1500) < FS / 2048);
    for (let j = 0; j < r.positions.length; j++) {
      const start = Math.round((r.positions[j] / 1000) * FS);
      const expected = (-8.685889638 * ((start / FS) * 1000)) / tauMs;
      expect(r.slicesDb[j][k] - r.slicesDb[0][k]).toBeCloseTo(expected, 6);
    }
    expect(Math.max(...r.slicesDb[0])).toBeCloseTo(0, 9);
  });

  it('floors silent slices and refuses a bad sample rate', () => {
    const r = cumulativeSpectralDecay([1, ...new Array(300).fill(0)], FS, { spanMs: 20, floorDb: -40 });
    expect(r.slicesDb[20].every((v) => v === -40)).toBe(true);
    expect(() => cumulativeSpectralDecay([1], 0)).toThrow('cumulativeSpectralDecay needs a positive sample rate');
  });
});

describe('burst decay', () => {
  it('spans 500 ms with 160 slices for 10 cycles from 20 Hz', () => {
    const r = burstDecaySlices(decayingSine(200, 20, 24000), FS, { peakIndex: 0 });
    expect(r.positionUnit).toBe('cycles');
    expect(r.positions).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    expect(r.slicesDb).toHaveLength(11);
  });

  it('reads the decay after c cycles: −8.686·(c/f)/τ dB for an exponential decay', () => {
    const tauMs = 10;
    const r = burstDecaySlices(decayingSine(500, tauMs, 48000), FS, {
      peakIndex: 0,
      smoothingFraction: 0,
      floorDb: -300,
      cycles: [0, 2, 4],
    });
    const k = r.freq.findIndex((f) => Math.abs(f - 500) < FS / 2048);
    const f = r.freq[k];
    for (const [i, c] of [0, 2, 4].entries()) {
      // Linear interpolation between slices of a straight dB line is exact up to the sample rounding of slice starts.
      expect(r.slicesDb[i][k] - r.slicesDb[0][k]).toBeCloseTo((-8.685889638 * ((c / f) * 1000)) / tauMs, 1);
    }
  });
});
