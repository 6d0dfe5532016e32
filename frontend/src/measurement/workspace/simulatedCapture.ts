/**
 * The simulated car as a capture source, for development builds and tests:
 * it stands where the host's generator, capture and sweep engine stand for
 * the capture routines, and answers each capture with what the simulated
 * car's speakers play through the amplifier at that moment. Every open
 * output's speaker is passed through the output's processing as the
 * amplifier holds it when the capture starts (EQ, crossovers, level,
 * polarity, delay, mute), so a write changes what the next capture hears.
 * A sweep returns the summed impulse with its loopback reference; a
 * pink-noise capture streams band levels of five listening positions in
 * turn, on a clock of its own so that a spatial average needs no real time.
 */
import { chainSections, filterSignal } from '@/dsp';
import { makeError } from '@/i18n/errors';
import { captureCancelled } from '@/measurement/guided/capture/assess';
import { ampToDb, BAND_LEVEL_DOMAIN, fftReal, fractionalOctaveBandEnergy, unwrapPhase } from '@/measurement/analysis';
import type { CaptureServices } from '@/measurement/guided/capture/captureRoutines';
import type { CaptureDsp, CaptureOutputState } from '@/measurement/guided/capture/captureDsp';
import type { FftData, SignalType, SweepOptions, SweepProgress, SweepResult } from '@/platform';
import { mulberry32, simulateImpulse, speakerSeed, SIM_SAMPLE_RATE, type SimSpeaker } from './simulatedCar';

/** Length of a simulated sweep's impulse window, samples. */
export const SIM_CAPTURE_LENGTH = 16384;
/** Where the loopback reference sits in the window, samples. */
export const SIM_LOOPBACK_AT = 512;
/** Level of the captured signal relative to the simulated acoustic gain, dB. */
const CAPTURE_LEVEL_DB = -20;
/** The noise floor of a capture below its peak, dB. */
const NOISE_FLOOR_DB = -90;
const POSITIONS = 5;
const POSITION_SEED_STEP = 7919;

export interface SimulatedCaptureLog {
  /** Each sweep's open outputs, in order. */
  sweeps: number[][];
  /** Each pink-noise capture's open outputs, in order. */
  spatial: number[][];
}

export interface SimulatedCaptureSource {
  services: CaptureServices & {
    signal: CaptureServices['signal'] & {
      onSweepProgress(h: (p: SweepProgress) => void): void;
      offSweepProgress(h: (p: SweepProgress) => void): void;
    };
  };
  log: SimulatedCaptureLog;
}

/** The speaker of an output in the simulated car, as its label and speaker type name it. */
const speakerOf = (o: CaptureOutputState): SimSpeaker => ({
  outputIndex: o.channelIndex,
  label: o.label ?? `OUT ${o.channelIndex + 1}`,
  speakerType: o.speakerType,
});

/** The outputs that play now: present, with a speaker, not muted. */
function openOutputs(dsp: CaptureDsp): CaptureOutputState[] {
  const out: CaptureOutputState[] = [];
  for (let c = 0; c < dsp.outputCount(); c++) {
    const o = dsp.getOutputChannel(c);
    if (o && !o.mute && o.speakerType && o.speakerType !== 'NotConnected') out.push(o);
  }
  return out;
}

/**
 * One output's speaker heard through the output's processing: the EQ unless
 * bypassed, the crossover legs unless bypassed, the level and polarity, and
 * the delay (the amplifier's delay is counted at the simulation's rate).
 */
export function processedImpulse(o: CaptureOutputState, seed?: number): Float64Array {
  const speaker = speakerOf(o);
  const raw = simulateImpulse(speaker, { seed: seed ?? speakerSeed(speaker) }).impulse;
  const sections = chainSections(
    o.eqsBypass ? [] : o.eqBands,
    o.xoverBypass ? null : o.hpf,
    o.xoverBypass ? null : o.lpf,
  );
  const filtered = sections.length ? filterSignal(sections, raw) : Array.from(raw);
  const gain = 10 ** ((Number.isFinite(o.outputLevel) ? o.outputLevel : 0) / 20) * (o.phase === 180 ? -1 : 1);
  const delay = o.delayBypass || !Number.isFinite(o.delay) ? 0 : Math.max(0, Math.round(o.delay));
  const out = new Float64Array(raw.length + delay);
  for (let i = 0; i < filtered.length; i++) out[i + delay] = filtered[i] * gain;
  return out;
}

/** The sum of the open outputs as the microphone hears it, in a window after the loopback reference. */
function heardWindow(outputs: readonly CaptureOutputState[], noiseSeed: number): Float64Array {
  const window = new Float64Array(SIM_CAPTURE_LENGTH);
  const level = 10 ** (CAPTURE_LEVEL_DB / 20);
  for (const o of outputs) {
    const part = processedImpulse(o);
    for (let i = 0; i < part.length && SIM_LOOPBACK_AT + i < window.length; i++)
      window[SIM_LOOPBACK_AT + i] += part[i] * level;
  }
  let peak = 0;
  for (const v of window) peak = Math.max(peak, Math.abs(v));
  // a quiet room without a speaker still has a floor
  const floor = (peak > 0 ? peak : level) * 10 ** (NOISE_FLOOR_DB / 20);
  const random = mulberry32(noiseSeed);
  for (let i = 0; i < window.length; i++) window[i] += (random() * 2 - 1) * floor;
  return window;
}

/**
 * The response of an impulse window as the sweep engine reports it: the
 * whole window transformed unweighted (a window would weigh the direct
 * sound by where it happens to sit), amplitude in dB, phase unwrapped.
 */
function levelSpectrum(impulse: ArrayLike<number>) {
  const { re, im } = fftReal(impulse);
  const bins = Math.floor(impulse.length / 2) + 1;
  const frequencies: number[] = [];
  const magnitudeDb: number[] = [];
  const phase: number[] = [];
  for (let k = 0; k < bins; k++) {
    frequencies.push((k * SIM_SAMPLE_RATE) / impulse.length);
    magnitudeDb.push(ampToDb(Math.hypot(re[k], im[k])));
    phase.push(Math.atan2(im[k], re[k]));
  }
  return { frequencies, magnitudeDb, phaseRad: unwrapPhase(phase) };
}

/** A host sweep result of the open outputs, with the loopback on its own channel. */
export function simulatedSweepResult(outputs: readonly CaptureOutputState[], noiseSeed: number): SweepResult {
  const heard = heardWindow(outputs, noiseSeed);
  const spectrum = levelSpectrum(heard);
  const loopback = new Array<number>(SIM_CAPTURE_LENGTH).fill(0);
  loopback[SIM_LOOPBACK_AT] = 1;
  return {
    impulse_response: Array.from(heard),
    loopback_impulse: loopback,
    frequencies: spectrum.frequencies,
    magnitude: spectrum.magnitudeDb,
    phase: spectrum.phaseRad,
    sample_rate: SIM_SAMPLE_RATE,
    bin_count: spectrum.frequencies.length,
  };
}

/**
 * The band levels of pink noise through the open outputs at one of the
 * listening positions: each speaker's response at that position, the
 * noise's fall of 3 dB per octave, summed into fractional-octave bands.
 */
export function simulatedNoiseBands(
  outputs: readonly CaptureOutputState[],
  position: number,
): { frequencies: number[]; levels: number[] } {
  const window = new Float64Array(SIM_CAPTURE_LENGTH);
  const level = 10 ** (CAPTURE_LEVEL_DB / 20);
  for (const o of outputs) {
    const seed = (speakerSeed(speakerOf(o)) + position * POSITION_SEED_STEP) >>> 0;
    const part = processedImpulse(o, seed);
    for (let i = 0; i < part.length && i < window.length; i++) window[i] += part[i] * level;
  }
  const s = levelSpectrum(window);
  const pink = s.magnitudeDb.map((v, i) => (s.frequencies[i] > 0 ? v - 10 * Math.log10(s.frequencies[i] / 1000) : v));
  const bands = fractionalOctaveBandEnergy({
    frequencies: s.frequencies,
    magnitudeDb: pink,
    measurementWindowHz: { minHz: 20, maxHz: 20000 },
  });
  return { frequencies: bands.frequencies, levels: bands.magnitude };
}

/**
 * The capture services of the simulated car for an amplifier. Sweeps and
 * pink-noise captures hear the amplifier's open outputs; the spatial
 * capture's clock advances by what it waits for, giving the page a turn
 * at each step.
 */
export function simulatedCaptureSource(dsp: () => CaptureDsp | null): SimulatedCaptureSource {
  const log: SimulatedCaptureLog = { sweeps: [], spatial: [] };
  const progress = new Set<(p: SweepProgress) => void>();
  const fftHandlers = new Set<(e: FftData) => void>();
  let playing: SignalType | null = null;
  let capturing = false;
  let fftOn = false;
  let virtualTime = 0;
  let tick = 0;
  let noiseSeed = 1;
  /** The band levels of the current pink-noise capture, by position, computed when it first sounds. */
  let positions: { frequencies: number[]; levels: number[] }[] | null = null;
  let ack: { generation: string; channel: number } | null = null;
  const cancelled = new Set<string>();
  const amp = () => {
    const d = dsp();
    if (!d)
      throw makeError('rtaSuite.errors.capture.bindingMismatch', undefined, { code: 'RTA_CAPTURE_DEVICE_MISMATCH' });
    return d;
  };
  const turn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
  const emit = () => {
    if (!fftOn || !capturing || !fftHandlers.size) return;
    if (!positions) {
      const open = playing?.type === 'pink_noise' ? openOutputs(amp()) : [];
      log.spatial.push(open.map((o) => o.channelIndex));
      positions = Array.from({ length: POSITIONS }, (_, k) => simulatedNoiseBands(open, k));
    }
    const at = positions[tick % POSITIONS];
    tick += 1;
    const event: FftData = {
      left: at.levels,
      right: at.levels,
      sample_rate: SIM_SAMPLE_RATE,
      bin_count: at.levels.length,
      frequencies: at.frequencies,
      spectrum_domain: BAND_LEVEL_DOMAIN,
    };
    for (const h of [...fftHandlers]) h(event);
  };
  const services: SimulatedCaptureSource['services'] = {
    signal: {
      onSweepProgress: (h) => void progress.add(h),
      offSweepProgress: (h) => void progress.delete(h),
      runSweep: async (options: SweepOptions) => {
        const id = String(options.operationId ?? '');
        for (const h of [...progress]) h({ stage: 'sweep', progress: 0 });
        await turn();
        if (cancelled.has(id)) throw captureCancelled();
        const open = openOutputs(amp());
        log.sweeps.push(open.map((o) => o.channelIndex));
        noiseSeed += 1;
        const result = simulatedSweepResult(open, noiseSeed);
        for (const h of [...progress]) h({ stage: 'sweep', progress: 1 });
        return result;
      },
      cancelSweep: async (id) => void cancelled.add(String(id ?? '')),
      start: async (signal) => {
        playing = signal;
        positions = null;
        return SIM_SAMPLE_RATE;
      },
      stop: async () => {
        playing = null;
        positions = null;
      },
    },
    audio: {
      start: async () => {
        capturing = true;
      },
      stop: async () => {
        capturing = false;
      },
      getSampleRate: async () => SIM_SAMPLE_RATE,
      onFft: (h) => void fftHandlers.add(h),
      offFft: (h) => void fftHandlers.delete(h),
      setFftEnabled: async (on) => {
        fftOn = on;
      },
    },
    clock: {
      now: () => virtualTime,
      sleep: async (ms) => {
        virtualTime += ms;
        emit();
        await turn();
      },
    },
    // the processing mirror of the virtual measurement route: every generation confirmed
    virtual: {
      call: async (command, args) => {
        if (command === 'set_virtual_measurement_processing') {
          ack = {
            generation: String((args?.processing as { generation?: unknown } | undefined)?.generation),
            channel: Number(args?.channelIndex),
          };
          return args?.channelIndex ?? null;
        }
        if (command === 'set_virtual_measurement_processing_group') {
          ack = { generation: String(args?.generation), channel: -1 };
          return null;
        }
        return ack ? `generation=${ack.generation}\nchannel=${ack.channel}\nprofile_loaded=1\n` : null;
      },
      now: () => virtualTime,
      sleep: async (ms) => {
        virtualTime += ms;
        await turn();
      },
    },
  };
  return { services, log };
}
