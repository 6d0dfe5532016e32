/** Payload codecs and rules of the volume-reactive EQ (entries, curves, live state). */
import { le16, s16le, s8 } from './bytes';
import {
  NUM_ANALOG_INPUTS,
  NUM_DIGITAL_INPUTS,
  NUM_INPUT_EQ_BANDS,
  NUM_OUTPUT_EQ_BANDS,
  NUM_OUTPUTS,
  TOTAL_INPUTS,
  VR_CURVE_BYTES,
  VR_DELTA_MAX_STEP,
  VR_DELTA_MIN_STEP,
  VR_LEVEL_MAX_DB,
  VR_LEVEL_MIN_DB,
  VR_MAX_CURVES,
  VR_MAX_PER_CHANNEL,
  VR_MAX_POINTS,
  VrCurveMode,
  VrSource,
  VrTarget,
} from './constants';

export interface VrEntry {
  target: number;
  channel: number;
  band: number;
  source: number;
  sourceChannel: number;
  curveId: number;
  attack: number;
  release: number;
}

export interface VrPoint {
  levelDb: number;
  gainStep: number;
}

export interface VrCurve {
  mode: number;
  points: VrPoint[];
}

export interface VrStateTriple {
  index: number;
  levelDb: number;
  deltaStep: number;
}

export const newVrEntry = (): VrEntry => ({
  target: VrTarget.Free,
  channel: 0,
  band: 0,
  source: VrSource.InputSum,
  sourceChannel: 0,
  curveId: 0,
  attack: 0,
  release: 0,
});

export const defaultVrCurve = (): VrCurve => ({
  mode: VrCurveMode.Interp,
  points: [
    { levelDb: -60, gainStep: 60 },
    { levelDb: -40, gainStep: 40 },
    { levelDb: -20, gainStep: 15 },
    { levelDb: 0, gainStep: 0 },
  ],
});

const TARGET_CHANNELS = new Map<number, number>([
  [VrTarget.Output, NUM_OUTPUTS],
  [VrTarget.AnalogInput, NUM_ANALOG_INPUTS],
  [VrTarget.DigitalInput, NUM_DIGITAL_INPUTS],
]);

const isByte = (v: number): boolean => Number.isInteger(v) && v >= 0 && v <= 255;

export function isValidVrEntry(e: VrEntry): boolean {
  if (e.target === VrTarget.Free) return true;
  const channels = TARGET_CHANNELS.get(e.target);
  if (channels === undefined) return false;
  const bands = e.target === VrTarget.Output ? NUM_OUTPUT_EQ_BANDS : NUM_INPUT_EQ_BANDS;
  if (!Number.isInteger(e.channel) || e.channel < 0 || e.channel >= channels) return false;
  if (!Number.isInteger(e.band) || e.band < 0 || e.band >= bands) return false;
  if (!Number.isInteger(e.source) || e.source < 0 || e.source > 3) return false;
  if (e.source === VrSource.InputChannel && !(e.sourceChannel >= 0 && e.sourceChannel < TOTAL_INPUTS)) return false;
  if (e.source === VrSource.OutputChannel && !(e.sourceChannel >= 0 && e.sourceChannel < NUM_OUTPUTS)) return false;
  if (!Number.isInteger(e.curveId) || e.curveId < 0 || e.curveId >= VR_MAX_CURVES) return false;
  return isByte(e.attack) && isByte(e.release);
}

export function encodeVrEntry(e: VrEntry): number[] {
  return [e.target, e.channel, e.band, e.source, e.sourceChannel, e.curveId, e.attack, e.release].map((v) => v & 0xff);
}

export function decodeVrEntry(p: ArrayLike<number>, at: number): VrEntry {
  const b = (i: number): number => p[at + i] ?? 0;
  return {
    target: b(0),
    channel: b(1),
    band: b(2),
    source: b(3),
    sourceChannel: b(4),
    curveId: b(5),
    attack: b(6),
    release: b(7),
  };
}

export function isValidVrCurve(c: VrCurve): boolean {
  if (c.mode !== VrCurveMode.Interp && c.mode !== VrCurveMode.Step) return false;
  if (c.points.length === 0) return true;
  if (c.points.length < 2 || c.points.length > VR_MAX_POINTS) return false;
  let previous = -Infinity;
  for (const { levelDb, gainStep } of c.points) {
    if (!Number.isInteger(levelDb) || levelDb < VR_LEVEL_MIN_DB || levelDb > VR_LEVEL_MAX_DB || levelDb <= previous)
      return false;
    if (!Number.isInteger(gainStep) || gainStep < VR_DELTA_MIN_STEP || gainStep > VR_DELTA_MAX_STEP) return false;
    previous = levelDb;
  }
  return true;
}

export function encodeVrCurve(c: VrCurve): number[] {
  const out = new Array<number>(VR_CURVE_BYTES).fill(0);
  out[0] = c.mode & 0xff;
  out[1] = Math.min(c.points.length, VR_MAX_POINTS);
  c.points.slice(0, VR_MAX_POINTS).forEach((pt, i) => {
    const [lo, hi] = le16(pt.gainStep);
    out[2 + 3 * i] = pt.levelDb & 0xff;
    out[3 + 3 * i] = lo;
    out[4 + 3 * i] = hi;
  });
  return out;
}

export function decodeVrCurve(p: ArrayLike<number>, at: number): VrCurve {
  const count = Math.min(p[at + 1] ?? 0, VR_MAX_POINTS);
  const points: VrPoint[] = [];
  for (let i = 0; i < count; i++) {
    points.push({ levelDb: s8(p[at + 2 + 3 * i] ?? 0), gainStep: s16le(p, at + 3 + 3 * i) });
  }
  return { mode: p[at] ?? 0, points };
}

export function encodeVrState(t: VrStateTriple): number[] {
  return [t.index & 0xff, t.levelDb & 0xff, ...le16(t.deltaStep)];
}

export function decodeVrState(p: ArrayLike<number>, at: number): VrStateTriple {
  return { index: p[at] ?? 0, levelDb: s8(p[at + 1] ?? 0), deltaStep: s16le(p, at + 2) };
}

/** Gain step of a curve at a source level (dB). */
export function vrCurveGain(curve: VrCurve, levelDb: number): number {
  const pts = curve.points;
  if (pts.length < 2) return 0;
  let gain: number;
  if (levelDb <= pts[0].levelDb) gain = pts[0].gainStep;
  else if (levelDb >= pts[pts.length - 1].levelDb) gain = pts[pts.length - 1].gainStep;
  else {
    let i = 0;
    while (levelDb > pts[i + 1].levelDb) i++;
    const a = pts[i];
    const b = pts[i + 1];
    if (levelDb === b.levelDb) gain = b.gainStep;
    else if (curve.mode === VrCurveMode.Step) gain = a.gainStep;
    else gain = a.gainStep + ((b.gainStep - a.gainStep) * (levelDb - a.levelDb)) / (b.levelDb - a.levelDb);
  }
  return Math.max(VR_DELTA_MIN_STEP, Math.min(VR_DELTA_MAX_STEP, Math.round(gain)));
}

/**
 * Why `candidate` cannot be stored at `index` among `entries`, or null.
 * `band` in the message is 1-based, as the editors show it.
 */
export function vrEntryConflict(entries: readonly VrEntry[], candidate: VrEntry, index: number): string | null {
  if (candidate.target === VrTarget.Free) return null;
  let sameChannel = 0;
  for (let i = 0; i < entries.length; i++) {
    const e = entries[i];
    if (i === index || e.target !== candidate.target || e.channel !== candidate.channel) continue;
    if (e.band === candidate.band) return `Band ${candidate.band + 1} on this channel is already volume-reactive.`;
    sameChannel++;
  }
  if (sameChannel >= VR_MAX_PER_CHANNEL)
    return `This channel already uses all ${VR_MAX_PER_CHANNEL} volume-reactive bands.`;
  return null;
}
