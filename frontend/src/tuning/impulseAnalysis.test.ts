import { describe, expect, it } from 'vitest';
import { ifftReal } from '@/measurement';
import { detectUsableBand } from './impulseAnalysis';

const FS = 48000;

/** An impulse whose spectrum is 1 inside the given bands and 1e-4 elsewhere (zero phase, centred). */
function bandImpulse(n: number, bands: Array<[number, number]>, gains: number[] = []): number[] {
  const re: number[] = [];
  const im: number[] = [];
  for (let k = 0; k <= n / 2; k++) {
    const f = (k * FS) / n;
    const band = bands.findIndex(([a, b]) => f >= a && f <= b);
    // A delay of n/2 samples keeps the impulse causal inside the buffer.
    const amp = band >= 0 ? (gains[band] ?? 1) : 1e-4;
    re.push(amp * Math.cos(Math.PI * k));
    im.push(0);
  }
  return ifftReal(re, im, n);
}

describe('usable band', () => {
  it('finds the band of a band-pass system', () => {
    const r = detectUsableBand(bandImpulse(32768, [[200, 4000]]), FS);
    expect(r.valid).toBe(true);
    expect(r.lowHz).toBeGreaterThan(200 / 2 ** (1 / 6));
    expect(r.lowHz).toBeLessThanOrEqual(200 * 2 ** (1 / 24));
    expect(r.highHz).toBeGreaterThanOrEqual(4000 / 2 ** (1 / 24));
    expect(r.highHz).toBeLessThan(4000 * 2 ** (1 / 6));
  });

  it.each([
    [
      'bridges a notch of a third octave',
      [
        [200, 1000],
        [1260, 4000],
      ] as Array<[number, number]>,
      3500,
    ],
    [
      'stops at a gap of an octave',
      [
        [200, 1000],
        [2000, 4000],
      ] as Array<[number, number]>,
      1100,
    ],
  ])('%s', (_, bands, highAtLeastOrBelow) => {
    // The lower band is the louder one (the upper sits 6 dB down, inside the threshold).
    const r = detectUsableBand(bandImpulse(32768, bands, [1, 0.5]), FS);
    expect(r.lowHz).toBeLessThan(210);
    if (highAtLeastOrBelow > 2000) expect(r.highHz).toBeGreaterThan(highAtLeastOrBelow);
    else expect(r.highHz).toBeLessThan(highAtLeastOrBelow);
  });

  it('leaves out incoherent bins and refuses empty input', () => {
    const coherence = Array.from({ length: 1025 }, (_, i) => ((i * FS) / 2048 < 2000 ? 1 : 0.2));
    const r = detectUsableBand(bandImpulse(32768, [[200, 4000]]), FS, { coherence });
    expect(r.highHz).toBeLessThan(2000 * 2 ** (1 / 12));
    expect(detectUsableBand([], FS).valid).toBe(false);
    expect(detectUsableBand([1, 0], 0).valid).toBe(false);
  });
});
