/**
 * Synthetic measurement records of known systems: each driver is a pure
 * delay with a polarity, heard through the crossover the output had while it
 * was measured. The complex response is exact; the impulse is a windowed
 * sinc at the arrival, so timing and polarity have one right answer.
 */
import { FS as DSP_FS, crossoverSections, filterSignal, sectionsResponse } from '@/dsp';
import type { CrossoverFilter } from '@/dsp';
import { generateLogGrid } from '@/measurement';
import { driverImpulse } from './syntheticImpulses';

export const LR24 = (freq: number): CrossoverFilter => ({
  freq,
  slope: 24,
  filterType: 'LinkwitzRiley',
  q: 0.707,
  bypass: false,
});
export const BW24 = (freq: number): CrossoverFilter => ({
  freq,
  slope: 24,
  filterType: 'Butterworth',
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

/** The twelve outputs of a three-way front, two-way rear, centre and sub car: type, arrival (ms), polarity. */
export const TWELVE_CHANNEL_CAR: ReadonlyArray<{
  channelIndex: number;
  speakerType: string;
  arrivalMs: number;
  inverted?: boolean;
}> = [
  { channelIndex: 0, speakerType: 'WooferFL', arrivalMs: 3.1 },
  { channelIndex: 1, speakerType: 'MidrangeFL', arrivalMs: 2.6 },
  { channelIndex: 2, speakerType: 'TweeterFL', arrivalMs: 2.4 },
  { channelIndex: 3, speakerType: 'WooferFR', arrivalMs: 4.2 },
  { channelIndex: 4, speakerType: 'MidrangeFR', arrivalMs: 3.5, inverted: true },
  { channelIndex: 5, speakerType: 'TweeterFR', arrivalMs: 3.3 },
  { channelIndex: 6, speakerType: 'WooferRL', arrivalMs: 5.4 },
  { channelIndex: 7, speakerType: 'TweeterRL', arrivalMs: 5.1 },
  { channelIndex: 8, speakerType: 'WooferRR', arrivalMs: 5.9 },
  { channelIndex: 9, speakerType: 'TweeterRR', arrivalMs: 5.6 },
  { channelIndex: 10, speakerType: 'MidrangeRureri', arrivalMs: 3.2 },
  { channelIndex: 11, speakerType: 'Sub', arrivalMs: 7.5 },
];

/** Its crossover transitions (low channel, high channel, centre frequency, group). */
export const TWELVE_CHANNEL_TRANSITIONS = [
  { lowChannel: 0, highChannel: 1, fc: 400, groupId: 'FL' },
  { lowChannel: 1, highChannel: 2, fc: 3500, groupId: 'FL' },
  { lowChannel: 3, highChannel: 4, fc: 400, groupId: 'FR' },
  { lowChannel: 4, highChannel: 5, fc: 3500, groupId: 'FR' },
  { lowChannel: 6, highChannel: 7, fc: 3000, groupId: 'RL' },
  { lowChannel: 8, highChannel: 9, fc: 3000, groupId: 'RR' },
  { lowChannel: 11, highChannel: 0, fc: 80, groupId: 'SUB' },
  { lowChannel: 11, highChannel: 3, fc: 80, groupId: 'SUB' },
];

/** The twelve-channel car as the crossover optimiser receives it: 96 kHz impulses behind a 12 dB/oct protective high-pass. */
export function twelveChannelCarMeasurements() {
  return TWELVE_CHANNEL_CAR.map((d) => {
    const hpf = BW12(d.speakerType.startsWith('Tweeter') ? 2500 : 30);
    const impulse = driverImpulse(d.arrivalMs * 96, crossoverSections(hpf, true), d.inverted ? -1 : 1);
    return {
      channelIndex: d.channelIndex,
      speakerType: d.speakerType,
      measurementCrossover: { hpf, lpf: null },
      result: { impulse_response: impulse, sample_rate: 96000 },
    };
  });
}

/** A simulated post-EQ timing capture of a synthetic driver at 96 kHz (its impulse heard through its crossover). */
export function timingRecord(d: SyntheticDriver): Record<string, unknown> {
  const r = syntheticRecord({ sampleRate: 96000, filteredImpulse: !d.noImpulse, ...d });
  const loopback = new Array<number>((r.impulse as number[]).length).fill(0);
  loopback[0] = 1;
  return {
    ...r,
    peakLevelDb: 0,
    capture: { simulated: true },
    ...(d.noImpulse
      ? { timingReference: { kind: 'simulated-common-clock', generation: 1, contextId: 'run-1' } }
      : { loopbackImpulse: loopback, timingReference: { kind: 'electrical-loopback', loopbackSignalVerified: true } }),
  };
}

/** The twelve-channel car as post-EQ timing captures (each output measured through its planned crossover). */
export function twelveChannelCarRecords(): Array<Record<string, unknown>> {
  const lr = (freq: number) => LR24(freq);
  const filters: Record<string, { hpf?: CrossoverFilter; lpf?: CrossoverFilter }> = {
    Sub: { lpf: lr(80) },
    Woofer: { hpf: lr(80), lpf: lr(400) },
    WooferRear: { hpf: lr(80), lpf: lr(3000) },
    Midrange: { hpf: lr(400), lpf: lr(3500) },
    MidrangeRureri: { hpf: lr(80) },
    Tweeter: { hpf: lr(3500) },
  };
  return TWELVE_CHANNEL_CAR.map((d) => {
    const t = d.speakerType;
    const key =
      t === 'Sub'
        ? 'Sub'
        : t === 'MidrangeRureri'
          ? t
          : /^Woofer(RL|RR)$/.test(t)
            ? 'WooferRear'
            : t.replace(/(FL|FR|RL|RR)$/, '');
    return timingRecord({ ...d, ...filters[key] });
  });
}
