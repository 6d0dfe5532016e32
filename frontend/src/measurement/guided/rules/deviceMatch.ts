/**
 * Whether what the amplifier holds is what the flow meant: the EQ bands of
 * an output paired one to one with the target's, and an output's crossover,
 * delay, polarity and level. A target delay the device cannot hold never
 * matches (it is not clamped into range first).
 */
import { i18n, type Translator } from '@/i18n';
import { formatFixed } from '@/ui';
import { DEFAULT_DEVICE_TIMING, type DeviceTimingGrid, delayMsToSamples } from '@/measurement/spine/deviceTiming';
import type { EqHardwareSnapshot } from '@/measurement/spine/safety';

type Obj = Record<string, unknown>;
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export interface BandLike {
  freq: number;
  gain: number;
  q: number;
  mode?: string;
  enabled?: boolean;
  disabled?: boolean;
}

export const EQ_MATCH = Object.freeze({ freqHz: 1, gainDb: 0.11, q: 0.11 });

/** A band that shapes the sound: enabled, and with gain or a mode other than parametric. */
export function isActiveBand(band: BandLike | null | undefined): boolean {
  if (!band || band.enabled === false || band.disabled === true) return false;
  const mode = (band.mode ?? 'Parametric').toLowerCase();
  return Math.abs(Number(band.gain)) > 1e-6 || mode !== 'parametric';
}

const bandMatches = (actual: BandLike, target: BandLike) =>
  Math.abs(actual.freq - Math.round(target.freq)) <= EQ_MATCH.freqHz &&
  Math.abs(actual.gain - target.gain) <= EQ_MATCH.gainDb &&
  Math.abs(actual.q - target.q) <= EQ_MATCH.q &&
  (actual.mode ?? 'Parametric').toLowerCase() === (target.mode ?? 'Parametric').toLowerCase();

/** Whether two band lists can be paired one to one so that every pair matches (augmenting paths). */
export function bandsPairUp(actual: readonly BandLike[], target: readonly BandLike[]): boolean {
  if (actual.length !== target.length) return false;
  const partnerOfActual = new Array<number>(actual.length).fill(-1);
  const tryTarget = (t: number, seen: boolean[]): boolean => {
    for (let a = 0; a < actual.length; a++) {
      if (seen[a] || !bandMatches(actual[a], target[t])) continue;
      seen[a] = true;
      if (partnerOfActual[a] < 0 || tryTarget(partnerOfActual[a], seen)) {
        partnerOfActual[a] = t;
        return true;
      }
    }
    return false;
  };
  return target.every((_, t) => tryTarget(t, new Array<boolean>(actual.length).fill(false)));
}

/** Whether an output's EQ state holds exactly the target's active bands. */
export function eqMatchesTarget(
  state: { eqsBypass?: boolean; eqBands?: readonly BandLike[] } | null | undefined,
  bands: readonly BandLike[],
): boolean {
  if (!state || state.eqsBypass === true) return false;
  return bandsPairUp((state.eqBands ?? []).filter(isActiveBand), bands.filter(isActiveBand));
}

/** The active bands of a hardware EQ snapshot. */
export const snapshotBands = (snapshot: EqHardwareSnapshot): BandLike[] =>
  snapshot.slots.filter((s) => s.active).map((s) => ({ freq: s.freq, gain: s.gain, q: s.q, mode: s.mode }));

/** Whether a read-back EQ snapshot holds the target bands. */
export function snapshotMatchesTarget(
  snapshot: EqHardwareSnapshot | null | undefined,
  bands: readonly BandLike[],
): boolean {
  if (!snapshot || snapshot.eqsBypass || !snapshot.slots?.length) return false;
  return eqMatchesTarget({ eqsBypass: false, eqBands: snapshotBands(snapshot) }, bands);
}

const bandText = (b: BandLike, language: string) =>
  `${Math.round(b.freq)} Hz/${formatFixed(b.gain, 1, language)} dB/Q${formatFixed(b.q, 2, language)}`;

/** What was read against what was meant, in the current language. */
export function readbackMismatchText(
  snapshot: EqHardwareSnapshot | null | undefined,
  bands: readonly BandLike[],
  t: Translator = i18n,
): string {
  if (!snapshot) return t.t('rtaSuite.guided.error.noReadback');
  if (snapshot.eqsBypass) return t.t('rtaSuite.guided.error.eqBypassed');
  const side = (list: readonly BandLike[]) => {
    const active = list.filter(isActiveBand);
    return active.length
      ? active.map((b) => bandText(b, t.language)).join(', ')
      : t.t('rtaSuite.guided.error.noActiveBands');
  };
  return t.t('rtaSuite.guided.error.actualVsTarget', { actual: side(snapshotBands(snapshot)), expected: side(bands) });
}

export interface FilterLike {
  freq: number;
  slope: number;
  filterType?: string;
  type?: string;
  bypass?: boolean;
}

export interface OutputState {
  eqsBypass?: boolean;
  eqBands?: readonly BandLike[];
  xoverBypass?: boolean;
  hpf?: FilterLike | null;
  lpf?: FilterLike | null;
  delay?: number;
  delayBypass?: boolean;
  phase?: number;
  outputLevel?: number;
}

export interface OutputTarget {
  channelIndex: number;
  eqBands: readonly BandLike[];
  xoverBypass?: boolean;
  hpf?: FilterLike | null;
  lpf?: FilterLike | null;
  delayMs?: number | null;
  inverted?: boolean | null;
  gainDb?: number | null;
}

const filterMatches = (actual: FilterLike | null | undefined, target: FilterLike) =>
  !!actual &&
  Math.abs(actual.freq - target.freq) <= 1 &&
  actual.slope === target.slope &&
  String(actual.filterType ?? actual.type ?? '').toLowerCase() ===
    String(target.filterType ?? target.type ?? '').toLowerCase() &&
  (actual.bypass === true) === (target.bypass === true);

/**
 * Whether an output holds the target. The target delay converts to whole
 * device samples without clamping; a delay the device cannot hold never
 * matches, so a clamped write is never taken for the requested timing.
 */
export function outputMatchesTarget(
  target: OutputTarget,
  output: OutputState | null | undefined,
  grid: DeviceTimingGrid = DEFAULT_DEVICE_TIMING,
): boolean {
  if (!output || !eqMatchesTarget(output, target.eqBands)) return false;
  if (typeof target.xoverBypass === 'boolean' && (output.xoverBypass === true) !== target.xoverBypass) return false;
  if (target.hpf && !filterMatches(output.hpf, target.hpf)) return false;
  if (target.lpf && !filterMatches(output.lpf, target.lpf)) return false;
  if (target.delayMs !== undefined && target.delayMs !== null) {
    const samples = delayMsToSamples(target.delayMs, grid);
    if (samples === null || output.delayBypass === true || output.delay !== samples) return false;
  }
  if (typeof target.inverted === 'boolean' && output.phase !== (target.inverted ? 180 : 0)) return false;
  if (finite(target.gainDb)) {
    const level = Math.min(12, Math.max(-60, Math.round(target.gainDb * 2) / 2));
    if (output.outputLevel !== level) return false;
  }
  return true;
}

/** A hardware EQ as a workspace filter set. */
export function hardwareEqFilterSet(
  bands: readonly BandLike[],
  label = 'Hardware EQ',
  now: () => string = () => new Date().toISOString(),
): Obj {
  return {
    label,
    createdAt: now(),
    origin: 'measurement-hardware',
    filters: bands.filter(isActiveBand).map((b) => ({
      mode: b.mode ?? 'Parametric',
      freq: b.freq,
      gain: b.gain,
      q: b.q,
      enabled: true,
    })),
  };
}
