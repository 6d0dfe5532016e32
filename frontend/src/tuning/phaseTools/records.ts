/**
 * What the phase tools read from a workspace record: whether it has phase
 * (and impulse) data, the output's state at capture time, the normalised
 * speaker type, the amplifier it was measured on, and whether two captures
 * share one clock (and by how much their loopbacks are offset).
 */
import type { DeviceBinding, MeasurementRecord } from '@/measurement';
import { ARRIVAL_FRACTION, firstArrival, lookbackSamples } from '../transitionAlignment';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const whole = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v);
const nonEmpty = (v: unknown): v is unknown[] | ArrayLike<number> =>
  (Array.isArray(v) || ArrayBuffer.isView(v)) && (v as ArrayLike<number>).length > 0;

export type WorkspaceRecord = MeasurementRecord;

export const captureOf = (r: Obj | null | undefined): Obj => (r && isObj(r.capture) ? r.capture : {});
export const channelStateOf = (r: Obj | null | undefined): Obj => (r && isObj(r.channelState) ? r.channelState : {});

export const isPhaseCapable = (r: Obj | null | undefined): boolean => !!r && r.kind === 'sweep' && nonEmpty(r.phase);
export const isCrossoverCapable = (r: Obj | null | undefined): boolean => isPhaseCapable(r) && nonEmpty(r!.impulse);
export const isRealRecord = (r: Obj): boolean => captureOf(r).simulated !== true;

/** The output's delay at capture time, in whole samples. */
export function currentDelaySamples(r: Obj): number {
  const d = channelStateOf(r).delaySamples;
  return finite(d) ? Math.round(d) : 0;
}
export const currentInverted = (r: Obj): boolean => channelStateOf(r).phaseDeg === 180;
export function currentGainDb(r: Obj): number {
  const g = channelStateOf(r).gainDb;
  return finite(g) ? g : 0;
}

const POSITION = /(FL|FR|RL|RR|Rureri)$/i;

/** The speaker type of a record in the solvers' vocabulary, or null when it names no known driver. */
export function normalizeSpeakerType(r: Obj): string | null {
  const raw = [r.speakerType, channelStateOf(r).speakerType].find(
    (t): t is string =>
      typeof t === 'string' && t.trim() !== '' && !['unknown', 'notconnected'].includes(t.trim().toLowerCase()),
  );
  if (!raw) return null;
  const type = raw.trim();
  const m = POSITION.exec(type);
  const suffix = m ? (m[1].toLowerCase() === 'rureri' ? 'Rureri' : m[1].toUpperCase()) : '';
  const lower = type.toLowerCase();
  if (lower.startsWith('midbass')) return `Woofer${suffix}`;
  if (lower.startsWith('wideband')) return `FullRange${suffix}`;
  if (/^(sub|woofer|midrange|tweeter|coaxial|component|fullrange)/i.test(type)) return type;
  return null;
}

/** The amplifier, preset and connection a record was measured on, or null when any part is unknown. */
export function deviceBindingOf(r: Obj): DeviceBinding | null {
  const c = captureOf(r);
  const src = isObj(c.deviceBinding) ? c.deviceBinding : isObj(r.deviceBinding) ? r.deviceBinding : null;
  if (!src) return null;
  const serial = typeof src.serialNumber === 'string' ? src.serialNumber.trim() : '';
  const model = src.model;
  if (
    model === null ||
    model === undefined ||
    model === '' ||
    !serial ||
    /^0+$/.test(serial) ||
    !whole(src.presetSlot) ||
    !whole(src.connectionGeneration)
  )
    return null;
  return {
    model: model as number | string,
    deviceId: whole(src.deviceId) ? src.deviceId : null,
    nodeId: whole(src.nodeId) ? src.nodeId : null,
    serialNumber: serial,
    presetSlot: src.presetSlot,
    connectionGeneration: src.connectionGeneration,
  };
}

export const bindingKey = (b: DeviceBinding): string =>
  JSON.stringify({
    model: b.model,
    deviceId: b.deviceId,
    nodeId: b.nodeId,
    serialNumber: b.serialNumber,
    presetSlot: b.presetSlot,
    connectionGeneration: b.connectionGeneration,
  });

export function deviceBindingKey(r: Obj): string | null {
  const b = deviceBindingOf(r);
  return b ? bindingKey(b) : null;
}

const loopbackOf = (r: Obj): ArrayLike<number> | null =>
  nonEmpty(r.loopbackImpulse) ? (r.loopbackImpulse as ArrayLike<number>) : null;
const holdsSignal = (x: ArrayLike<number> | null) => {
  if (!x) return false;
  for (let i = 0; i < x.length; i++) if (Math.abs(x[i]) > 1e-6) return true;
  return false;
};

export type TimingKind = 'missing' | 'simulated' | 'electrical-loopback' | 'acoustic-sequence' | 'unreferenced';

/** Whether two captures share one clock, and how. */
export function timingReliability(a: Obj | null | undefined, b: Obj | null | undefined) {
  const result = (reliable: boolean, kind: TimingKind) => ({ reliable, kind });
  if (!a || !b) return result(false, 'missing');
  if (captureOf(a).simulated === true && captureOf(b).simulated === true) return result(true, 'simulated');
  const ta = isObj(a.timingReference) ? a.timingReference : {};
  const tb = isObj(b.timingReference) ? b.timingReference : {};
  const loops = holdsSignal(loopbackOf(a)) && holdsSignal(loopbackOf(b));
  if (ta.kind === 'electrical-loopback' && tb.kind === 'electrical-loopback' && loops)
    return result(true, 'electrical-loopback');
  if (
    ta.kind === 'acoustic-sequence' &&
    tb.kind === 'acoustic-sequence' &&
    ta.generation !== undefined &&
    ta.generation !== null &&
    ta.generation !== '' &&
    ta.generation === tb.generation &&
    ta.channelIndex === tb.channelIndex &&
    loops
  )
    return result(true, 'acoustic-sequence');
  return result(false, 'unreferenced');
}

/** B's capture clock against A's (ms): minus the difference of their loopbacks' first arrivals. */
export function loopbackOffsetMs(a: Obj | null | undefined, b: Obj | null | undefined): number {
  if (!a || !b || !timingReliability(a, b).reliable) return 0;
  const rate = b.sampleRate;
  if (!finite(rate) || rate <= 0) return 0;
  const la = loopbackOf(a);
  const lb = loopbackOf(b);
  if (!holdsSignal(la) || !holdsSignal(lb)) return 0;
  const arrival = (x: ArrayLike<number>, r: Obj) =>
    firstArrival(x, ARRIVAL_FRACTION, lookbackSamples(finite(r.sampleRate) ? r.sampleRate : rate));
  const samples = arrival(lb!, b) - arrival(la!, a);
  return samples === 0 ? 0 : (-samples * 1000) / rate;
}

/** A record's label in pickers: its name and capture time, or its speaker label without a time. */
export function recordLabel(r: Obj, formatTime: (d: Date) => string): string {
  const name = typeof r.name === 'string' && r.name ? r.name : String(r.id);
  const t = typeof r.capturedAt === 'string' ? new Date(r.capturedAt) : null;
  if (t && !Number.isNaN(t.getTime())) return `${name} · ${formatTime(t)}`;
  return typeof r.speakerLabel === 'string' && r.speakerLabel ? r.speakerLabel : name;
}

/** Newest capture first. */
export const newestFirst = <T extends Obj>(list: readonly T[]): T[] =>
  [...list].sort(
    (x, y) => (Date.parse(String(y.capturedAt ?? '')) || 0) - (Date.parse(String(x.capturedAt ?? '')) || 0),
  );

/** A crossover plan accepted in the workspace: the guidance per transition and the outer filters. */
export interface WorkspaceXoPlan {
  transitionGuidance: Readonly<Record<string, object>>;
  notes: string[];
  outerFilters: Obj;
  acceptedAt: string;
}

/** The crossover plan the workspace keeps in the phase tools' state, or null. */
export const xoPlanOf = (phaseAlign: unknown): WorkspaceXoPlan | null =>
  isObj(phaseAlign) && isObj(phaseAlign.xoPlan) && isObj(phaseAlign.xoPlan.transitionGuidance)
    ? (phaseAlign.xoPlan as unknown as WorkspaceXoPlan)
    : null;
