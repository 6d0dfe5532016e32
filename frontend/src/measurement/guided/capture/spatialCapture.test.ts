import { describe, expect, it } from 'vitest';
import type { FftData } from '@/platform';
import type { MeasurementResourceLease } from '@/measurement/host/measurementResources';
import { captureSpatialAverage, channelSpectrumOf, type SpatialTick } from './spatialCapture';

const FREQS = [100, 200, 400, 800, 1600, 3200, 6400];

/** A band-level event whose left channel has the given levels. */
const bandEvent = (levels: number[], sampleRate = 48000): FftData => ({
  left: levels,
  right: levels,
  sample_rate: sampleRate,
  bin_count: levels.length,
  frequencies: FREQS,
  spectrum_domain: 'fractional-octave-band-level',
});

interface Rig {
  calls: string[];
  ticks: SpatialTick[];
  time(): number;
  options: Parameters<typeof captureSpatialAverage>[0];
}

/**
 * A fake clock, audio and generator: every sleep advances the clock and,
 * while the FFT stream is on, delivers `frame(t)` (null: nothing arrives).
 */
function rig(
  frame: (t: number) => FftData | null,
  extra: Partial<Parameters<typeof captureSpatialAverage>[0]> = {},
): Rig {
  let t = 0;
  let fftOn = false;
  let handler: ((e: FftData) => void) | null = null;
  const calls: string[] = [];
  const ticks: SpatialTick[] = [];
  const lease: MeasurementResourceLease = {
    id: 'test',
    ready: Promise.resolve(),
    track: (step) => step(),
    cleanup: async (action) => {
      calls.push('lease.cleanup');
      await action?.();
    },
    finish: async () => undefined,
    isCurrent: () => true,
  };
  return {
    calls,
    ticks,
    time: () => t,
    options: {
      nominalDurationS: 25,
      services: {
        audio: {
          start: async () => void calls.push('audio.start'),
          stop: async () => void calls.push('audio.stop'),
          getSampleRate: async () => 48000,
          onFft: (h) => {
            handler = h;
          },
          offFft: () => {
            handler = null;
            calls.push('offFft');
          },
          setFftEnabled: async (on) => {
            fftOn = on;
            calls.push(`fft.${on}`);
          },
        },
        signal: {
          start: async () => void calls.push('signal.start'),
          stop: async () => void calls.push('signal.stop'),
        },
      },
      clock: {
        now: () => t,
        sleep: async (ms) => {
          t += ms;
          const e = fftOn ? frame(t) : null;
          if (e && handler) handler(e);
        },
      },
      resourceLease: lease,
      onTick: (tick) => ticks.push(tick),
      ...extra,
    },
  };
}

const steady = () => bandEvent([-40, -30, -32, -31, -33, -29, -45]);

describe('captureSpatialAverage', () => {
  it('revives a capture without usable blocks three times and then gives up', async () => {
    const r = rig(() => bandEvent([-100, -100, -100, -100, -100, -100, -100]));
    const result = await captureSpatialAverage(r.options);
    expect(result).toBeNull();
    expect(r.calls.filter((c) => c === 'audio.start')).toHaveLength(4);
    // each revival after more than 4.5 s (the first tick past it, 4.6 s) plus the 0.4 s wait, then a full nominal run
    expect(r.time() / 1000).toBeCloseTo(0.25 + 3 * (4.6 + 0.4) + 25, 6);
    expect(r.calls.slice(-4)).toEqual(['offFft', 'signal.stop', 'fft.false', 'audio.stop']);
  });

  it('runs the whole 25 s when minimum, nominal and maximum are 25 s, even when converged', async () => {
    const r = rig(steady, { minDurationS: 25, maxDurationS: 25 });
    const result = await captureSpatialAverage(r.options);
    expect(result).not.toBeNull();
    expect(r.ticks.at(-1)!.elapsedS).toBeCloseTo(25, 6);
    expect(r.ticks.at(-1)!.semDb).toBe(0);
  });

  it('ends at the minimum duration plus the 2 s hold once converged', async () => {
    const r = rig(steady, { minDurationS: 8 });
    const result = await captureSpatialAverage(r.options);
    expect(r.ticks.at(-1)!.elapsedS).toBeCloseTo(10, 6);
    expect(result && 'magnitude' in result ? result.freqs : null).toEqual(FREQS);
    expect(result && 'magnitude' in result ? result.spectrumDomain : null).toBe('fractional-octave-band-level');
  });

  it('restarts the band average, not the block count, when the sample rate changes', async () => {
    const r = rig((t) => bandEvent([-40, -30, -32, -31, -33, -29, -45], t > 2350 ? 44100 : 48000), {
      minDurationS: 3,
      maxDurationS: 3,
    });
    await captureSpatialAverage(r.options);
    const at = (s: number) => r.ticks.find((tick) => Math.abs(tick.elapsedS - s) < 1e-9)!;
    expect(at(2).stddevDb).toBeDefined();
    expect(at(2.2).stddevDb).toBeUndefined();
    expect(at(2.2).blocks).toBe(at(2).blocks + 1);
  });

  it('a cancel during the start stops only what was started', async () => {
    let cancelled = false;
    const r = rig(steady);
    const audio = r.options.services.audio;
    r.options.services.audio = {
      ...audio,
      start: async (d) => {
        await audio.start(d);
        cancelled = true;
      },
    };
    r.options.isCancelled = () => cancelled;
    expect(await captureSpatialAverage(r.options)).toEqual({ cancelled: true });
    expect(r.calls).toEqual(['audio.start', 'lease.cleanup', 'audio.stop']);
  });

  it('reports the first failing stop step with its text', async () => {
    const r = rig(steady, { minDurationS: 1, maxDurationS: 1 });
    r.options.services.signal = { ...r.options.services.signal, stop: async () => Promise.reject(new Error('gone')) };
    await expect(captureSpatialAverage(r.options)).rejects.toMatchObject({
      code: 'RTA_SIGNAL_STOP_UNCONFIRMED',
      message: 'RTA cleanup could not confirm the signal generator stopped: gone',
    });
    expect(r.calls).toContain('audio.stop');
  });
});

describe('channelSpectrumOf', () => {
  const e: FftData = { left: [0], right: [-3], sample_rate: 48000, bin_count: 1, channels: [[0], [-3], [-6]] };
  it.each([
    [0, -1, [0]],
    [1, -1, [-3]],
    [2, -1, [-6]],
    [-1, 0, [-3]],
    [-1, 1, [0]],
  ])('mic %i with loopback %i', (mic, loop, want) => expect(channelSpectrumOf(e, mic, loop)).toEqual(want));
  it('averages left and right in power when automatic', () =>
    expect(channelSpectrumOf(e, -1, -1)![0]).toBeCloseTo(10 * Math.log10((1 + 10 ** -0.3) / 2), 9));
});
