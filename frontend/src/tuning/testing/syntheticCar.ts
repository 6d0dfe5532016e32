/**
 * Synthetic measurement records of known systems: each driver is a pure
 * delay with a polarity, heard through the crossover the output had while it
 * was measured. The complex response is exact; the impulse is a windowed
 * sinc at the arrival, so timing and polarity have one right answer.
 */
import { FS as DSP_FS } from '@/dsp/biquad';
import { crossoverSections } from '@/dsp/crossover';
import { filterSignal, sectionsResponse } from '@/dsp/response';
import type { CrossoverFilter } from '@/dsp/types';
import { generateLogGrid } from '@/measurement/analysis';

export const LR24 = (freq: number): CrossoverFilter => ({
  freq,
  slope: 24,
  filterType: 'LinkwitzRiley',
  q: 0.707,
  bypass: false,
});
export const BW12 = (freq: number): CrossoverFilter => ({
  freq,
  slope: 12,
  filterType: 'Butterworth',
  q: 0.707,
  bypass: false,
});
const OPEN = (highPass: boolean): CrossoverFilter => ({
  freq: highPass ? 20 : 20000,
  slope: 0,
  filterType: 'Butterworth',
  q: 0.707,
  bypass: true,
});

export interface SyntheticDriver {
  channelIndex: number;
  speakerType: string;
  /** Acoustic arrival of the driver (ms) with no output delay. */
  arrivalMs: number;
  /** Whether the driver is wired inverted. */
  inverted?: boolean;
  /** Where the impulse's direct peak appears, when it differs from the true arrival. */
  impulseArrivalMs?: number;
  /** The output's state while it was measured. */
  hpf?: CrossoverFilter;
  lpf?: CrossoverFilter;
  capturedDelaySamples?: number;
  capturedInverted?: boolean;
  /** No impulse at all (only the complex response). */
  noImpulse?: boolean;
  /** The impulse heard through the captured crossover (as a real capture is), not a bare arrival. */
  filteredImpulse?: boolean;
  /** Capture rate (48 kHz when absent); a filtered impulse needs the devices' 96 kHz. */
  sampleRate?: number;
}

const FS = 48000;
const IMPULSE_LENGTH = 4096;
const GRID = generateLogGrid(10, 24000, undefined, 48);
export const TIMING_REFERENCE = { kind: 'loopback', generation: 1, contextId: 'run-1' };

function sinc(x: number) {
  return x === 0 ? 1 : Math.sin(Math.PI * x) / (Math.PI * x);
}

/** A measurement record of one driver. */
export function syntheticRecord(d: SyntheticDriver): Record<string, unknown> {
  const hpf = d.hpf ?? OPEN(true);
  const lpf = d.lpf ?? OPEN(false);
  const capDelayMs = ((d.capturedDelaySamples ?? 0) * 1000) / 96000;
  const sign = (d.inverted ? -1 : 1) * (d.capturedInverted ? -1 : 1);
  const total = d.arrivalMs + capDelayMs;
  const magnitude: number[] = [];
  const phase: number[] = [];
  for (const f of GRID) {
    const hp = sectionsResponse(crossoverSections(hpf, true), f);
    const lp = sectionsResponse(crossoverSections(lpf, false), f);
    const re = hp.re * lp.re - hp.im * lp.im;
    const im = hp.re * lp.im + hp.im * lp.re;
    magnitude.push(20 * Math.log10(Math.max(1e-15, Math.hypot(re, im))));
    phase.push(Math.atan2(im, re) - 2 * Math.PI * f * (total / 1000) + (sign < 0 ? Math.PI : 0));
  }
  const fs = d.sampleRate ?? FS;
  let impulse = new Array<number>(d.noImpulse ? 0 : IMPULSE_LENGTH).fill(0);
  if (!d.noImpulse) {
    const at = (((d.impulseArrivalMs ?? d.arrivalMs) + capDelayMs) / 1000) * fs;
    for (let i = Math.max(0, Math.floor(at) - 32); i <= Math.min(IMPULSE_LENGTH - 1, Math.floor(at) + 32); i++) {
      const x = i - at;
      impulse[i] = sign * sinc(x) * (0.5 + 0.5 * Math.cos((Math.PI * x) / 33));
    }
    if (d.filteredImpulse) {
      if (fs !== DSP_FS) throw new Error('a filtered impulse is built at the devices rate');
      impulse = filterSignal([...crossoverSections(hpf, true), ...crossoverSections(lpf, false)], impulse);
    }
  }
  return {
    id: `ch${d.channelIndex}`,
    channelIndex: d.channelIndex,
    speakerType: d.speakerType,
    sampleRate: fs,
    freq: [...GRID],
    magnitude,
    phase,
    impulse,
    timingReference: { ...TIMING_REFERENCE },
    channelState: {
      delaySamples: d.capturedDelaySamples ?? 0,
      delayBypass: false,
      phaseDeg: d.capturedInverted ? 180 : 0,
      xoverBypass: false,
      hpf,
      lpf,
    },
  };
}

export const speakersOf = (drivers: readonly SyntheticDriver[]) =>
  drivers.map((d) => ({ channelIndex: d.channelIndex, speakerType: d.speakerType }));
