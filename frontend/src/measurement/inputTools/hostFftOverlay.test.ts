import { afterEach, describe, expect, it, vi } from 'vitest';
import type { FftData } from '@/platform';
import { releaseMicLease, runMicOverlay, type HostFftPort } from './hostFftOverlay';
import { processSpectrum, type LiveCurve } from './parameterRtaModel';
import { displayGrid } from './tuningDisplay';
import { runChannelHostOverlay } from './useRtaOverlay';

const BINS = 257;
const RATE = 48000;
const freqs = Array.from({ length: BINS }, (_, i) => (i * RATE) / (2 * (BINS - 1)));
/** A spectrum falling `slope` dB per octave above 1 kHz level `level`. */
const sloped = (level: number, slope: number) =>
  freqs.map((f) => (f > 0 ? level + slope * Math.log2(f / 1000) : level));
const frame = (left: number[], right: number[]): FftData => ({ left, right, sample_rate: RATE, bin_count: BINS });

function fakeHost(ready: Promise<void> = Promise.resolve()) {
  const handlers = new Set<(d: FftData) => void>();
  let releases = 0;
  const port: HostFftPort = {
    acquire: () => ({ ready, release: () => void (releases += 1) }),
    onFft: (h) => handlers.add(h),
    offFft: (h) => handlers.delete(h),
  };
  return {
    port,
    emit: (d: FftData) => handlers.forEach((h) => h(d)),
    get subscribed() {
      return handlers.size;
    },
    get releases() {
      return releases;
    },
  };
}

const settle = () => new Promise((r) => setTimeout(r, 0));
const at1k = (c: LiveCurve) => c.magnitudes[c.frequencies.findIndex((f) => f >= 1000)];

afterEach(() => vi.restoreAllMocks());

describe('the channel curve from the host FFT', () => {
  it('routes the pair first, reads the side of the channel, squelches silence and averages 0.2 per frame', async () => {
    const host = fakeHost();
    const routed: number[][] = [];
    const curves: (LiveCurve | null)[] = [];
    const stop = runChannelHostOverlay(
      { setRouting: async (...args) => void routed.push(args) },
      host.port,
      'out',
      3,
      (c) => curves.push(c),
      { smoothing: 'none', offsetDb: 2, onError: () => undefined },
    );
    await settle();
    expect(routed).toEqual([[1, 2, 3]]);
    // Channel 3 is the right side of its pair: the left side's level never shows.
    host.emit(frame(sloped(-20, 0), sloped(-100, 0)));
    expect(curves).toEqual([]);
    host.emit(frame(sloped(-100, 0), sloped(-20, -3)));
    host.emit(frame(sloped(-100, 0), sloped(-20, 3)));
    expect(curves).toHaveLength(2);
    const [first, second] = curves as LiveCurve[];
    expect(first.frequencies).toEqual(displayGrid());
    expect(first.spectrumDomain).toBe('fractional-octave-band-level');
    // Each frame is shifted to mean 0 before the offset of 2 dB is added.
    const mean = (v: number[]) => v.reduce((s, x) => s + x, 0) / v.length;
    expect(mean(first.magnitudes)).toBeCloseTo(2, 6);
    // The running average weights the new frame 0.2 (in power).
    const grid = displayGrid();
    const a = processSpectrum(freqs, sloped(-20, -3), { grid, smoothing: 'none' })!;
    const b = processSpectrum(freqs, sloped(-20, 3), { grid, smoothing: 'none' })!;
    const i8k = grid.findIndex((f) => f >= 8000);
    const expected = 10 * Math.log10(0.2 * 10 ** (b[i8k] / 10) + 0.8 * 10 ** (a[i8k] / 10)) + 2;
    expect(second.magnitudes[i8k]).toBeCloseTo(expected, 6);
    stop();
    expect(host.subscribed).toBe(0);
    expect(host.releases).toBe(1);
  });

  it('averages the caller’s frames instead of the running average when it counts frames', async () => {
    const host = fakeHost();
    const curves: LiveCurve[] = [];
    const stop = runChannelHostOverlay(
      { setRouting: async () => undefined },
      host.port,
      'in',
      0,
      (c) => c && curves.push(c),
      { smoothing: 'none', averagingFrames: 1, onError: () => undefined },
    );
    await settle();
    host.emit(frame(sloped(-20, -3), sloped(-100, 0)));
    host.emit(frame(sloped(-20, 3), sloped(-100, 0)));
    // With one frame averaged, the second curve is the second frame alone: rising above 1 kHz.
    const i8k = curves[1].frequencies.findIndex((f) => f >= 8000);
    expect(curves[1].magnitudes[i8k]).toBeGreaterThan(at1k(curves[1]) + 8);
    stop();
  });

  it.each([
    ['the routing', () => Promise.reject(new Error('route refused')), () => Promise.resolve()],
    ['the capture', () => Promise.resolve(), () => Promise.reject(new Error('device busy'))],
  ])('reports a failure of %s and logs it', async (_, routing, ready) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const host = fakeHost(ready());
    const errors: unknown[] = [];
    const stop = runChannelHostOverlay({ setRouting: routing }, host.port, 'out', 0, () => undefined, {
      onError: (e) => errors.push(e),
    });
    await settle();
    await settle();
    expect(errors).toHaveLength(1);
    expect(warn).toHaveBeenCalledWith('[useChannelRtaOverlay] audio capture failed:', errors[0]);
    stop();
  });
});

describe('the built-in microphone curve', () => {
  it('holds the microphone for the output, adds its corrections without smoothing and gives it back', async () => {
    const host = fakeHost();
    const taken: number[] = [];
    let released = 0;
    const curves: LiveCurve[] = [];
    const stop = runMicOverlay(
      {
        acquireMic: (output) => {
          taken.push(output);
          return { ready: Promise.resolve(), release: async () => void (released += 1) };
        },
      },
      host.port,
      4,
      (c) => curves.push(c),
      { correction: { frequencies: [20, 1000, 20000], db: [0, 0, 12] }, onError: () => undefined },
    );
    await settle();
    await settle();
    expect(taken).toEqual([4]);
    // A flat microphone signal shows the correction's shape: 12 dB more at 20 kHz than at 1 kHz.
    host.emit(frame(sloped(-20, 0), sloped(-100, 0)));
    const c = curves[0];
    const i20k = c.frequencies.findIndex((f) => f >= 19990);
    expect(c.magnitudes[i20k] - at1k(c)).toBeCloseTo(12, 0);
    stop();
    await settle();
    expect(released).toBe(1);
    expect(host.releases).toBe(1);
  });

  it('tries the release twice before it logs that the microphone stayed taken', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    let tries = 0;
    const ok = await releaseMicLease({
      release: async () => {
        tries += 1;
        throw new Error('no acknowledgement');
      },
    });
    expect([ok, tries]).toEqual([false, 2]);
    expect(warn.mock.calls[0][0]).toBe('[useMicRtaOverlay] MIC release remained unacknowledged:');
    let second = 0;
    expect(
      await releaseMicLease({
        release: async () => {
          second += 1;
          if (second === 1) throw new Error('first lost');
        },
      }),
    ).toBe(true);
  });
});
