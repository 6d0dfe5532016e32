import { describe, expect, it } from 'vitest';
import { xoverCurve } from './XoverGraph';

const leg = (freq: number, slope: number, bypass = false) => ({
  freq,
  slope,
  filterType: 'LinkwitzRiley',
  q: 0.707,
  bypass,
});
const at = (curve: number[], i: number) => Math.round(curve[i] * 10) / 10;

describe('crossover response of an output', () => {
  const freqs = [25, 100, 1000, 4000, 16000];
  it.each([
    ['high-pass 100 Hz LR24', leg(100, 24), null, [-48.2, -6, 0, 0, 0]],
    // Two octaves above 4 kHz the digital filter falls faster than the analog −48 dB (near Nyquist at 48 kHz).
    ['low-pass 4 kHz LR24', null, leg(4000, 24), [0, 0, 0, -6, -51.4]],
    ['band-pass', leg(100, 24), leg(4000, 24), [-48.2, -6, 0, -6, -51.4]],
    ['legs off (slope 0) or bypassed pass everything', leg(100, 0), leg(4000, 24, true), [0, 0, 0, 0, 0]],
  ])('%s', (_name, hp, lp, expected) => {
    const curve = xoverCurve(freqs, hp, lp);
    expected.forEach((db, i) => expect(Math.abs(at(curve, i) - db)).toBeLessThanOrEqual(0.3));
  });
});
