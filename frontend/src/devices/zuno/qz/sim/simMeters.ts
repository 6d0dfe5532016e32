/** Simulated meter values of the QZ amplifier: input and output levels, output power, analyser bands. */
import { clamp } from './simUtil';

export const INPUT_BASE_DB = [-22, -22, -25, -25, -18, -18, -28, -28, -22, -22, -60, -60];
export const OUTPUT_BASE_DB = [-32, -34, -38, -36, -30, -40, -42, -35, -37, -31, -60, -60];
const BAND_LEVELS = [-20, -23, -26, -29, -32, -35, -38, -41];
const BAND_SLOPES = [0, 6, -6];
const FULL_SCALE = 2 ** 24;

/** A uniform random source in [0, 1). */
export type Random = () => number;

/** Four meter bytes: 0, then the amplitude of `db` as 24-bit big-endian. */
export function meterBytes(db: number): number[] {
  const amplitude = clamp(Math.round(10 ** (db / 20) * FULL_SCALE), 0, FULL_SCALE - 1);
  return [0, (amplitude >> 16) & 0xff, (amplitude >> 8) & 0xff, amplitude & 0xff];
}

/** Inverse of `meterBytes` (for checks and for the volume-reactive EQ state). */
export function meterDb(bytes: ArrayLike<number>, at = 0): number {
  const amplitude = ((bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;
  return amplitude > 0 ? 20 * Math.log10(amplitude / FULL_SCALE) : -Infinity;
}

const jitter = (random: Random, range: number): number => (random() * 2 - 1) * range;

export function inputRmsPayload(random: Random): number[] {
  return INPUT_BASE_DB.flatMap((base) => meterBytes(base + jitter(random, 1)));
}

/** One analyser source: channel index and whether it is an output. */
export interface BandSource {
  channel: number;
  output: boolean;
}

/** The two analyser sources of an analyser routing [mode, a, b]. */
export function bandSources(routing: ArrayLike<number>): [BandSource, BandSource] {
  const [mode, a, b] = [routing[0] ?? 0, routing[1] ?? 0, routing[2] ?? 0];
  if (mode === 1)
    return [
      { channel: a, output: true },
      { channel: b, output: true },
    ];
  if (mode === 2)
    return [
      { channel: a, output: true },
      { channel: b, output: false },
    ];
  return [
    { channel: a, output: false },
    { channel: b, output: false },
  ];
}

function sourceBands(src: BandSource, random: Random): number[] {
  const e = 2 * src.channel + (src.output ? 1 : 0);
  const level = BAND_LEVELS[(3 * e) % 8];
  const slope = BAND_SLOPES[e % 3];
  return Array.from({ length: 31 }, (_, i) => {
    const db = clamp(Math.round(level + (slope * (i - 15)) / 15 + jitter(random, 1)), -127, 0);
    return db & 0xff;
  });
}

/** 62 bytes: 31 signed dB values of each analyser source. */
export function rtaBandsPayload(routing: ArrayLike<number>, random: Random): number[] {
  const [left, right] = bandSources(routing);
  return [...sourceBands(left, random), ...sourceBands(right, random)];
}

/** The power bar behind the output meters: a value of about 10..163 that wanders, decays, drops and peaks. */
export class PowerBar {
  private value = 60;

  constructor(private readonly random: Random) {}

  next(): number {
    const r = this.random();
    if (r < 0.05) this.value = 10 + this.random() * 20;
    else if (r < 0.12) this.value += 30 + this.random() * 50;
    else this.value = this.value * 0.96 + jitter(this.random, 8) + 3;
    this.value = clamp(this.value, 10, 163);
    return this.value;
  }
}

export function outputRmsPayload(bar: number, random: Random): number[] {
  return OUTPUT_BASE_DB.flatMap((base) => {
    const peak = random() < 0.08 ? 4 + random() * 15 : 0;
    return meterBytes(base + jitter(random, 5) + (bar * 10) / 255 + peak);
  });
}

export function outputLevelPayload(bar: number): number[] {
  return [...meterBytes(-60 + (bar * 60) / 255), 18];
}
