/**
 * The test signals the installer plays from the head unit: seeded pink
 * noise, level tone, left/right identification, polarity pulses and the
 * head-unit sweep program with its sync markers. Every generator returns
 * 32-bit float samples in −1..1.
 */

/** The frozen constants of the head-unit sweep program; the host receives them as arguments. */
export const OemSweepProgram = Object.freeze({
  f1: 20,
  f2: 20000,
  durationS: 12,
  targetRmsDbfs: -12,
  peakAmplitude: Math.SQRT2 * 10 ** (-12 / 20),
  syncMarkerS: 0.6,
  preSweepSilenceS: 0.4,
  syncLeadS: 1,
  cycleS: 23,
  programCycles: 28,
  programS: 644,
  sampleRate: 48000,
});

/** Tones of the sync marker, Hz. */
export const SYNC_MARKER_TONES: readonly number[] = Object.freeze([60, 100, 160, 600, 1000, 1600, 5000, 8000, 12000]);
/** Tone amplitude of the marker in the program file. */
export const SYNC_MARKER_AMPLITUDE = 0.05;
/** The three bursts of the marker, seconds from its start. */
export const SYNC_MARKER_BURSTS: readonly (readonly [number, number])[] = Object.freeze([
  [0, 0.1],
  [0.18, 0.36],
  [0.44, 0.54],
]);

/** Rounds halves away from zero; a negative result counts as 0. */
export function roundCount(x: number): number {
  const r = Math.sign(x) * Math.round(Math.abs(x));
  return r > 0 ? r : 0;
}

/** Mulberry32: a seeded source of uniform values in [0, 1). */
export function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** Multiplies sample i and sample length−1−i by 0.5 − 0.5·cos(π·i/n) for i < n (n at most half the length). */
export function raisedCosineFade(samples: Float32Array, n: number): Float32Array {
  const count = Math.min(Math.floor(n), Math.floor(samples.length / 2));
  for (let i = 0; i < count; i++) {
    const g = 0.5 - 0.5 * Math.cos((Math.PI * i) / count);
    samples[i] *= g;
    samples[samples.length - 1 - i] *= g;
  }
  return samples;
}

/** The soft limiter's ceiling, −1.5 dBFS. */
export const SOFT_LIMIT_CEILING = 0.841395;

const limit = (x: number, ceiling: number) => x / Math.sqrt(1 + (x / ceiling) ** 2);

function limitedRms(samples: Float32Array, gain: number, ceiling: number): number {
  let sum = 0;
  for (let i = 0; i < samples.length; i++) {
    const y = limit(samples[i] * gain, ceiling);
    sum += y * y;
  }
  return samples.length ? Math.sqrt(sum / samples.length) : 0;
}

/** Scales the buffer through the soft limiter until its RMS reaches the target (dBFS); in place. */
export function softLimitNormalize(
  samples: Float32Array,
  targetDbfs: number,
  ceiling = SOFT_LIMIT_CEILING,
): Float32Array {
  const target = Math.min(10 ** (targetDbfs / 20), ceiling);
  let gain = 1;
  while (limitedRms(samples, gain, ceiling) < target && gain < 1e6) gain *= 2;
  let lo = 0;
  let hi = gain;
  for (let step = 0; step < 18; step++) {
    const mid = (lo + hi) / 2;
    if (limitedRms(samples, mid, ceiling) < target) lo = mid;
    else hi = mid;
  }
  const g = (lo + hi) / 2;
  for (let i = 0; i < samples.length; i++) samples[i] = limit(samples[i] * g, ceiling);
  return samples;
}

export interface PinkNoiseOptions {
  amplitude?: number;
  targetRmsDbfs?: number;
  seed?: number;
  /** 20 ms raised-cosine fades at both ends (default true). */
  fade?: boolean;
}

/** Pink noise through Paul Kellet's refined filter, optionally normalised to an RMS target. */
export function pinkNoise(seconds: number, rate: number, options: PinkNoiseOptions = {}): Float32Array {
  const amplitude = options.amplitude ?? 0.35;
  const random = options.seed === undefined ? Math.random : mulberry32(options.seed);
  const out = new Float32Array(roundCount(seconds * rate));
  let b0 = 0;
  let b1 = 0;
  let b2 = 0;
  let b3 = 0;
  let b4 = 0;
  let b5 = 0;
  let b6 = 0;
  for (let i = 0; i < out.length; i++) {
    const w = 2 * random() - 1;
    b0 = 0.99886 * b0 + w * 0.0555179;
    b1 = 0.99332 * b1 + w * 0.0750759;
    b2 = 0.969 * b2 + w * 0.153852;
    b3 = 0.8665 * b3 + w * 0.3104856;
    b4 = 0.55 * b4 + w * 0.5329522;
    b5 = -0.7616 * b5 - w * 0.016898;
    out[i] = amplitude * (b0 + b1 + b2 + b3 + b4 + b5 + b6 + 0.5362 * w) * 0.11;
    b6 = w * 0.115926;
  }
  if (options.fade !== false) raisedCosineFade(out, roundCount(0.02 * rate));
  if (options.targetRmsDbfs !== undefined) softLimitNormalize(out, options.targetRmsDbfs);
  return out;
}

/** A sine with the given peak level (dBFS), 20 ms fades. */
export function tone(rate: number, frequency = 1000, peakDbfs = -20, seconds = 30): Float32Array {
  const a = 10 ** (peakDbfs / 20);
  const out = new Float32Array(roundCount(seconds * rate));
  for (let i = 0; i < out.length; i++) out[i] = a * Math.sin((2 * Math.PI * frequency * i) / rate);
  return raisedCosineFade(out, roundCount(0.02 * rate));
}

/** Left/right identification: the left channel beeps first, the right one half period (on + gap) later. */
export function leftRightIdentify(rate = 48000, cycles = 3, frequency = 880, onS = 0.4, gapS = 0.25, amplitude = 0.5) {
  const half = roundCount((onS + gapS) * rate);
  const on = roundCount(onS * rate);
  const ramp = roundCount(0.01 * rate);
  const length = cycles * 2 * half;
  const left = new Float32Array(length);
  const right = new Float32Array(length);
  const beep = (target: Float32Array, start: number) => {
    for (let i = 0; i < on && start + i < length; i++) {
      const env = Math.min(1, ramp ? i / ramp : 1, ramp ? (on - 1 - i) / ramp : 1);
      target[start + i] = amplitude * env * Math.sin((2 * Math.PI * frequency * i) / rate);
    }
  };
  for (let c = 0; c < cycles; c++) {
    beep(left, c * 2 * half);
    beep(right, c * 2 * half + half);
  }
  return [left, right];
}

/** Bass polarity pulses: one positive half sine at the start of every period. */
export function polarityPulses(rate = 48000, seconds = 3, perSecond = 3, frequency = 80, amplitude = 0.8) {
  const out = new Float32Array(roundCount(seconds * rate));
  const period = roundCount(rate / perSecond);
  const width = roundCount(rate / (2 * frequency));
  for (let start = 0; period > 0 && start < out.length; start += period) {
    for (let i = 0; i < width && start + i < out.length; i++)
      out[start + i] = amplitude * Math.sin((Math.PI * i) / width);
  }
  return out;
}

/** The program's exponential sine sweep with 50 ms raised-cosine fades. */
export function oemSweep(rate: number): Float32Array {
  const { f1, f2, durationS: T, peakAmplitude } = OemSweepProgram;
  const n = Math.max(1, roundCount(T * rate));
  const L = Math.log(f2 / f1);
  const c = (2 * Math.PI * f1 * T) / L;
  const d = L / T;
  const out = new Float32Array(n);
  for (let i = 0; i < n; i++) out[i] = peakAmplitude * Math.sin(c * (Math.exp((i / rate) * d) - 1));
  return raisedCosineFade(out, roundCount(0.05 * rate));
}

/** The sync marker: three bursts of the summed tones with 5 ms linear ramps; the phase runs on across bursts. */
export function syncMarker(
  rate: number,
  tones: readonly number[] = SYNC_MARKER_TONES,
  amplitude = SYNC_MARKER_AMPLITUDE,
) {
  const N = roundCount(OemSweepProgram.syncMarkerS * rate);
  const R = Math.max(1, roundCount(0.005 * rate));
  const out = new Float32Array(N);
  for (const [s, e] of SYNC_MARKER_BURSTS) {
    const b = roundCount(s * rate);
    const end = Math.min(N, roundCount(e * rate));
    for (let i = b; i < end; i++) {
      const g = Math.min(1, (i - b) / R, (end - 1 - i) / R);
      let sum = 0;
      for (const f of tones) sum += Math.sin((2 * Math.PI * f * i) / rate);
      out[i] = amplitude * g * sum;
    }
  }
  return out;
}

/** Sample layout of the program at a rate. */
export function oemProgramLayout(rate: number) {
  return {
    markerLength: roundCount(OemSweepProgram.syncMarkerS * rate),
    sweepStart: roundCount(OemSweepProgram.syncLeadS * rate),
    sweepLength: Math.max(1, roundCount(OemSweepProgram.durationS * rate)),
    cycleLength: roundCount(OemSweepProgram.cycleS * rate),
    programLength: roundCount(OemSweepProgram.programS * rate),
  };
}

/** One 23 s cycle: marker at 0, sweep from 1 s, silence to the end. */
export function oemCycle(rate: number): Float32Array {
  const layout = oemProgramLayout(rate);
  const cycle = new Float32Array(layout.cycleLength);
  cycle.set(syncMarker(rate).subarray(0, cycle.length));
  const sweep = oemSweep(rate);
  cycle.set(sweep.subarray(0, Math.max(0, cycle.length - layout.sweepStart)), layout.sweepStart);
  return cycle;
}

/** Expected level of per-bin pink noise relative to 1 kHz; undefined at or below 0 Hz. */
export function pinkReferenceSlope(frequency: number): number | undefined {
  return frequency > 0 ? -10 * Math.log10(frequency / 1000) : undefined;
}
