/**
 * Simulated measurements of a left-hand-drive three-way car: a physically
 * consistent impulse per speaker (time of flight, driver band limits,
 * resonances, two cabin reflections, a noise floor) so that the workspace and
 * the solvers can be tried on the demo amplifier without a microphone. The
 * same speaker, label and output always give the same record.
 */
import { FS, highPassBiquad, lowPassBiquad, peakingBiquad, type Biquad } from '@/dsp';
import { spectrumFromImpulse } from '@/measurement/analysis';
import { sweepRecord, wedelnRecord, type ChannelState } from '@/measurement/spine/workspaceSeries';
import type { MeasurementRecord } from '@/measurement/spine/workspace';

export const SIM_SCENARIO = 'lhd-three-way-car';
export const SIM_VERSION = 2;
export const SIM_SAMPLE_RATE = FS;
export const SIM_IMPULSE_LENGTH = 8192;
export const SPEED_OF_SOUND = 343;
export const SIM_NOTE = 'Simulated (DEV) — not a real measurement';
const WEDELN_POSITIONS = 5;
const WEDELN_SEED_STEP = 7919;
const WEDELN_BLOCKS = 180;

type ModelName = 'tweeter' | 'midrange' | 'midwoofer' | 'woofer' | 'subwoofer' | 'fullrange';
type Position = 'FL' | 'FR' | 'RL' | 'RR' | 'Rureri';

interface DriverModel {
  hp: [number, number, number];
  lp: [number, number, number];
  resonances: [number, number, number][];
  distance: number;
  sensitivity: number;
  reflections: [number, number][];
}

export const DRIVER_MODELS: Readonly<Record<ModelName, DriverModel>> = Object.freeze({
  tweeter: {
    hp: [2200, 0.8, 2],
    lp: [21000, 0.7, 1],
    resonances: [
      [1150, 4, 3],
      [8500, 2.5, 5],
      [13500, -3, 4],
    ],
    distance: 0.75,
    sensitivity: 0,
    reflections: [
      [1.1, -9],
      [3.4, -14],
    ],
  },
  midrange: {
    hp: [260, 0.9, 2],
    lp: [5200, 0.8, 2],
    resonances: [
      [180, 5, 2.5],
      [900, -3.5, 3],
      [3800, 3, 4],
    ],
    distance: 0.95,
    sensitivity: -2,
    reflections: [
      [1.6, -7],
      [4.8, -12],
    ],
  },
  midwoofer: {
    hp: [62, 1.1, 2],
    lp: [3200, 0.8, 2],
    resonances: [
      [78, 6, 2],
      [160, -5, 2.5],
      [420, 3, 3],
      [1800, -2.5, 4],
    ],
    distance: 1.05,
    sensitivity: -4,
    reflections: [
      [2.2, -6],
      [6.1, -11],
    ],
  },
  woofer: {
    hp: [45, 1.2, 2],
    lp: [900, 0.8, 2],
    resonances: [
      [58, 7, 2],
      [120, -6, 2],
      [320, 2.5, 3],
    ],
    distance: 1.15,
    sensitivity: -5,
    reflections: [
      [2.6, -6],
      [7.4, -10],
    ],
  },
  subwoofer: {
    hp: [28, 1.3, 2],
    lp: [110, 0.9, 2],
    resonances: [
      [42, 8, 1.8],
      [72, -4, 2.5],
    ],
    distance: 2.4,
    sensitivity: 4,
    reflections: [
      [5.5, -5],
      [12, -9],
    ],
  },
  fullrange: {
    hp: [95, 1.0, 2],
    lp: [14000, 0.8, 2],
    resonances: [
      [130, 4, 2.2],
      [700, -3, 3],
      [5200, 2.5, 4],
    ],
    distance: 1.0,
    sensitivity: -3,
    reflections: [
      [1.9, -7],
      [5.6, -11],
    ],
  },
});

/** Distance (m) and trim (dB) of each driver model by position. */
const PLACEMENTS: Readonly<Record<Exclude<ModelName, 'subwoofer'>, Record<Position, [number, number]>>> = {
  tweeter: { FL: [0.82, 0], FR: [1.36, -0.5], RL: [1.42, -1.5], RR: [1.76, -2], Rureri: [0.94, -0.5] },
  midrange: { FL: [0.92, 0], FR: [1.45, -0.4], RL: [1.53, -1.2], RR: [1.87, -1.7], Rureri: [1.02, -0.4] },
  midwoofer: { FL: [1.03, -0.3], FR: [1.59, -0.7], RL: [1.66, -1], RR: [2.02, -1.5], Rureri: [1.12, -0.5] },
  woofer: { FL: [1.14, -0.5], FR: [1.71, -0.9], RL: [1.72, -1.2], RR: [2.08, -1.7], Rureri: [1.18, -0.7] },
  fullrange: { FL: [0.92, 0], FR: [1.49, -0.5], RL: [1.55, -1.2], RR: [1.9, -1.7], Rureri: [1.02, -0.4] },
};

const SUB_PLACEMENTS: Readonly<Record<string, [number, number]>> = {
  FrontLeft: [1.48, -0.4],
  FrontRight: [1.82, -0.7],
  FrontMono: [1.66, -0.5],
  RearLeft: [2.58, 0],
  RearRight: [2.68, -0.2],
  RearMono: [2.63, 0],
};

/** FNV-1a, 32 bit. */
export function fnv1a32(text: string): number {
  let hash = 0x811c9dc5;
  for (const byte of new TextEncoder().encode(text)) {
    hash ^= byte;
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash >>> 0;
}

/** Mulberry32: random numbers in [0, 1) from a 32-bit seed. */
export function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export interface SimSpeaker {
  outputIndex: number;
  label: string;
  speakerType: string | null;
}

export interface Placement {
  model: ModelName;
  key: string;
  side: 'left' | 'right' | 'mono';
  distance: number;
  trimDb: number;
}

function splitType(type: string): { base: string; position: Position | null } {
  const m = /^(.*?)(FL|FR|RL|RR|Rureri)$/.exec(type);
  return m ? { base: m[1], position: m[2] as Position } : { base: type, position: null };
}

function modelOf(base: string): ModelName {
  const b = base.toLowerCase();
  if (b.startsWith('sub')) return 'subwoofer';
  if (b === 'coaxial' || b === 'component' || b === 'wideband' || b === 'fullrange') return 'fullrange';
  if (b === 'midbass') return 'woofer';
  if (b === 'tweeter' || b === 'midrange' || b === 'midwoofer' || b === 'woofer') return b;
  return 'fullrange';
}

function labelSide(label: string): 'left' | 'right' | null {
  const tokens = label.toUpperCase().split(/[^A-Z0-9]+/);
  if (tokens.some((t) => t === 'FL' || t === 'RL' || t === 'LEFT' || t === 'L')) return 'left';
  if (tokens.some((t) => t === 'FR' || t === 'RR' || t === 'RIGHT' || t === 'R')) return 'right';
  return null;
}

/** Where a speaker sits in the simulated car. */
export function placementOf(speaker: SimSpeaker): Placement {
  const type = speaker.speakerType ?? '';
  const { base, position } = splitType(type);
  const model = modelOf(base || 'unknown');
  if (model === 'subwoofer') {
    const front = /front/i.test(type);
    const positional =
      position === 'FL' || position === 'RL' ? 'left' : position === 'FR' || position === 'RR' ? 'right' : null;
    const side =
      positional ??
      labelSide(speaker.label) ??
      (/mono/i.test(type) ? 'mono' : speaker.outputIndex % 2 === 0 ? 'left' : 'right');
    const key = `${front ? 'Front' : 'Rear'}${side === 'left' ? 'Left' : side === 'right' ? 'Right' : 'Mono'}`;
    const [distance, trimDb] = SUB_PLACEMENTS[key];
    return { model, key: `subwoofer:${key}`, side, distance, trimDb };
  }
  const pos: Position = position ?? (labelSide(speaker.label) === 'right' ? 'FR' : 'FL');
  const [distance, trimDb] = PLACEMENTS[model][pos];
  const side = pos === 'FL' || pos === 'RL' ? 'left' : pos === 'FR' || pos === 'RR' ? 'right' : 'mono';
  return { model, key: `${model}:${pos}`, side, distance, trimDb };
}

/** Runs a signal through one second-order section (direct form I), in place. */
function filterInPlace(signal: Float64Array, s: Biquad): void {
  let x1 = 0;
  let x2 = 0;
  let y1 = 0;
  let y2 = 0;
  for (let i = 0; i < signal.length; i++) {
    const x = signal[i];
    const y = s.b0 * x + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    signal[i] = y;
  }
}

export interface SimImpulse {
  impulse: Float64Array;
  seed: number;
  placement: Placement;
  arrivalSamples: number;
  acousticGainDb: number;
}

export const speakerSeed = (s: SimSpeaker) => fnv1a32(`${s.speakerType || 'unknown'}|${s.label}|${s.outputIndex}`);

/** The impulse response of one speaker at the listening position. */
export function simulateImpulse(
  speaker: SimSpeaker,
  options: { seed?: number; extraDelayMs?: number } = {},
): SimImpulse {
  const seed = options.seed ?? speakerSeed(speaker);
  const random = mulberry32(seed);
  const placement = placementOf(speaker);
  const model = DRIVER_MODELS[placement.model];
  const acousticGainDb = model.sensitivity + placement.trimDb - 20 * Math.log10(Math.max(placement.distance, 0.25));
  const arrivalMs = (placement.distance / SPEED_OF_SOUND) * 1000 + (options.extraDelayMs ?? 0);
  const arrivalSamples = Math.round((arrivalMs * SIM_SAMPLE_RATE) / 1000);
  const impulse = new Float64Array(SIM_IMPULSE_LENGTH);
  if (arrivalSamples >= 0 && arrivalSamples < impulse.length) impulse[arrivalSamples] = 10 ** (acousticGainDb / 20);
  for (let k = 0; k < model.hp[2]; k++) filterInPlace(impulse, highPassBiquad(model.hp[0], model.hp[1]));
  for (let k = 0; k < model.lp[2]; k++) filterInPlace(impulse, lowPassBiquad(model.lp[0], model.lp[1]));
  for (const [f, gain, q] of model.resonances) {
    const fScaled = f * (1 + (random() * 2 - 1) * 0.045);
    const gScaled = gain * (1 + (random() * 2 - 1) * 0.125);
    filterInPlace(impulse, peakingBiquad(fScaled, gScaled, q));
  }
  const direct = Float64Array.from(impulse);
  const dull = Float64Array.from(direct);
  filterInPlace(dull, lowPassBiquad(4500, 0.7));
  for (const [ms, gain] of model.reflections) {
    const delay = Math.round((ms * (1 + (random() * 2 - 1) * 0.1) * SIM_SAMPLE_RATE) / 1000);
    const scale = 10 ** (gain / 20);
    for (let i = 0; i + delay < impulse.length; i++) impulse[i + delay] += dull[i] * scale;
  }
  let peak = 0;
  for (const v of impulse) peak = Math.max(peak, Math.abs(v));
  const noise = peak * 10 ** (-62 / 20);
  for (let i = 0; i < impulse.length; i++) impulse[i] += (random() * 2 - 1) * noise;
  return { impulse, seed, placement, arrivalSamples, acousticGainDb };
}

/** The impulse's response with its magnitude normalised to the maximum above about 20 Hz. */
function normalisedResponse(impulse: Float64Array) {
  const spectrum = spectrumFromImpulse(impulse, SIM_SAMPLE_RATE, SIM_IMPULSE_LENGTH);
  let peak = -Infinity;
  spectrum.frequencies.forEach((f, i) => {
    if (f >= 19.5 && Number.isFinite(spectrum.magnitudeDb[i])) peak = Math.max(peak, spectrum.magnitudeDb[i]);
  });
  const freq = spectrum.frequencies.slice(1);
  const magnitude = spectrum.magnitudeDb.slice(1).map((v) => v - peak);
  const phase = spectrum.phaseRad.slice(1);
  return { freq, magnitude, phase, peakLevelDb: peak };
}

/** The channel state of a simulated capture: no delay, 0°, 0 dB, no EQ, crossover open and bypassed. */
export const neutralChannelState = (speaker: SimSpeaker): ChannelState =>
  ({
    delaySamples: 0,
    delayBypass: false,
    phaseDeg: 0,
    gainDb: 0,
    muted: false,
    label: speaker.label,
    speakerType: speaker.speakerType,
    eqsBypass: false,
    xoverBypass: true,
    eqBands: [],
    hpf: { freq: 20, slope: 0, filterType: 'Butterworth', q: 0.707, bypass: true },
    lpf: { freq: 20000, slope: 0, filterType: 'Butterworth', q: 0.707, bypass: true },
  }) as ChannelState;

export interface SimOptions {
  seed?: number;
  extraDelayMs?: number;
  /** The number of records of that output already in the workspace. */
  existing?: number;
  /** Milliseconds since the epoch (the capture time and the context id). */
  now?: number;
}

/** A simulated sweep record of one speaker. */
export function simulatedSweep(speaker: SimSpeaker, options: SimOptions = {}): Omit<MeasurementRecord, 'id'> {
  const now = options.now ?? Date.now();
  const sim = simulateImpulse(speaker, options);
  const response = normalisedResponse(sim.impulse);
  const loopback = new Array<number>(SIM_IMPULSE_LENGTH).fill(0);
  loopback[0] = 1;
  const record = sweepRecord(
    {
      frequencyResponse: { freq: response.freq, magnitude: response.magnitude, phase: response.phase },
      impulseResponse: Array.from(sim.impulse),
      loopbackImpulse: loopback,
      timingReference: {
        kind: 'simulated-common-clock',
        generation: 2,
        contextId: `sim-${now}`,
        relativeArrivalSamples: sim.arrivalSamples,
      },
      sampleRate: SIM_SAMPLE_RATE,
      peakLevelDb: response.peakLevelDb,
    },
    {
      channelIndex: speaker.outputIndex,
      speakerLabel: speaker.label,
      speakerType: speaker.speakerType,
      name: `${speaker.label} Sim-Sweep ${(options.existing ?? 0) + 1}`,
      capturedAt: new Date(now).toISOString(),
      channelState: neutralChannelState(speaker),
      capture: {
        simulated: true,
        measurementProtection: false,
        protectionMode: 'none',
        scenario: SIM_SCENARIO,
        version: SIM_VERSION,
        seed: sim.seed,
        placement: sim.placement.key,
        side: sim.placement.side,
        distance: sim.placement.distance,
        arrival: sim.arrivalSamples,
        acousticGain: sim.acousticGainDb,
        measurementRun: { runId: `sim-${now}`, stage: 'timing', eqFrozen: true, eqGeneration: 2 },
      },
    },
  );
  return { ...record, note: SIM_NOTE };
}

/** A simulated spatial average: the power mean of five listening positions. */
export function simulatedWedeln(speaker: SimSpeaker, options: SimOptions = {}): Omit<MeasurementRecord, 'id'> {
  const now = options.now ?? Date.now();
  const base = options.seed ?? speakerSeed(speaker);
  let freq: number[] = [];
  let power: number[] = [];
  for (let i = 0; i < WEDELN_POSITIONS; i++) {
    const sim = simulateImpulse(speaker, { ...options, seed: (base + i * WEDELN_SEED_STEP) >>> 0 });
    const r = normalisedResponse(sim.impulse);
    if (i === 0) {
      freq = r.freq;
      power = new Array<number>(freq.length).fill(0);
    }
    r.magnitude.forEach((db, k) => (power[k] += 10 ** (db / 10)));
  }
  const magnitude = power.map((p) => 10 * Math.log10(Math.max(p / WEDELN_POSITIONS, 1e-12)));
  const record = wedelnRecord(
    {
      freq,
      magnitude,
      sampleRate: SIM_SAMPLE_RATE,
      binCount: freq.length,
      blockCount: WEDELN_BLOCKS,
      positions: WEDELN_POSITIONS,
      convergenceDb: null,
    },
    {
      channelIndex: speaker.outputIndex,
      speakerLabel: speaker.label,
      speakerType: speaker.speakerType,
      name: `${speaker.label} Sim-Wedeln ${(options.existing ?? 0) + 1}`,
      capturedAt: new Date(now).toISOString(),
      channelState: neutralChannelState(speaker),
      capture: { simulated: true, scenario: SIM_SCENARIO, version: SIM_VERSION, seed: base },
    },
  );
  return { ...record, note: SIM_NOTE };
}
