import { describe, expect, it } from 'vitest';
import type { FftData } from '@/platform';
import { logDecimation, subscribeOemInputSpectrum, type LiveInputSpectrum } from './inputSpectrumCapture';

function fakeAudio() {
  const handlers = new Set<(d: FftData) => void>();
  return {
    onFft: (h: (d: FftData) => void) => handlers.add(h),
    offFft: (h: (d: FftData) => void) => handlers.delete(h),
    emit: (d: Partial<FftData>) => handlers.forEach((h) => h(d as FftData)),
    handlers,
  };
}

const bins = (n: number, level: number) => Array.from({ length: n }, () => level);

describe('live input spectrum', () => {
  it('averages per-bin frames, tilts them for pink noise, throttles and stops on unsubscribe', () => {
    const audio = fakeAudio();
    let t = 0;
    const seen: LiveInputSpectrum[] = [];
    const off = subscribeOemInputSpectrum(
      audio,
      (s) => seen.push(s),
      120,
      () => t,
    );
    // 1025 bins at 48 kHz: 23.4375 Hz apart.
    audio.emit({ left: bins(1025, -20), right: bins(1025, -30), sample_rate: 48000 });
    t = 50;
    audio.emit({ left: bins(1025, -10), right: bins(1025, -30), sample_rate: 48000 });
    expect(seen).toHaveLength(1);
    t = 130;
    audio.emit({ left: bins(1025, -15), right: bins(1025, -30), sample_rate: 48000 });
    expect(seen).toHaveLength(2);
    const s = seen[1];
    expect(s.reference).toBe('analytic-pink');
    expect(s.frameCount).toBe(3);
    expect(s.displayOffsetDb).toBeCloseTo(24.694, 2);
    expect(s.frequencies.length).toBeLessThanOrEqual(180);
    expect(new Set(s.frequencies).size).toBe(s.frequencies.length);
    const at = (f: number) =>
      s.frequencies.reduce((best, x, i) => (Math.abs(x - f) < Math.abs(s.frequencies[best] - f) ? i : best), 0);
    expect(s.left[at(1000)]).toBeCloseTo(-15 + 10 * Math.log10(s.frequencies[at(1000)] / 1000), 6);
    expect(s.right[at(10000)]).toBeCloseTo(-30 + 10 * Math.log10(s.frequencies[at(10000)] / 1000), 6);
    off();
    expect(audio.handlers.size).toBe(0);
  });

  it('keeps band spectra apart, untilted, with the offset of their point count', () => {
    const audio = fakeAudio();
    const seen: LiveInputSpectrum[] = [];
    subscribeOemInputSpectrum(audio, (s) => seen.push(s), 0);
    const frequencies = Array.from({ length: 31 }, (_, i) => 20 * 2 ** (i / 3));
    audio.emit({
      left: bins(31, -6),
      right: bins(31, -7),
      frequencies,
      sample_rate: 48000,
      spectrum_domain: 'fractional-octave-band-level',
    });
    expect(seen[0].reference).toBe('flat');
    expect(seen[0].left.every((v) => v === -6)).toBe(true);
    // The top band (20.48 kHz) lies above the audible range and does not count.
    expect(seen[0].displayOffsetDb).toBeCloseTo(10 * Math.log10(30), 6);
  });

  it.each([
    ['unequal sides', { left: bins(8, 0), right: bins(9, 0), sample_rate: 48000 }],
    ['a non-finite level', { left: [...bins(7, 0), NaN], right: bins(8, 0), sample_rate: 48000 }],
    ['no sample rate', { left: bins(8, 0), right: bins(8, 0), sample_rate: 0 }],
    ['one side only', { left: bins(8, 0), sample_rate: 48000 }],
  ])('ignores a frame with %s', (_, frame) => {
    const audio = fakeAudio();
    const seen: LiveInputSpectrum[] = [];
    subscribeOemInputSpectrum(audio, (s) => seen.push(s), 0);
    audio.emit(frame as Partial<FftData>);
    expect(seen).toHaveLength(0);
  });

  it('thins to log-spaced bins from 20 Hz up to at most 20 kHz', () => {
    const f = Array.from({ length: 4097 }, (_, i) => (i * 48000) / 8192);
    const picked = logDecimation(f);
    expect(picked.length).toBeLessThanOrEqual(180);
    expect(Math.abs(f[picked[0]] - 20)).toBeLessThan(3);
    expect(f[picked[picked.length - 1]]).toBeLessThanOrEqual(20003);
    expect(f[picked[picked.length - 1]]).toBeGreaterThan(19990);
  });
});
