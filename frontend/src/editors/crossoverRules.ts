/** Crossover leg rules of the editor: defaults, slope options per type, type changes, the frequency step. */
import { CrossoverType } from '@/catalog';
import type { XoverFilter } from '@/models';

export type XoverLeg = 'hpf' | 'lpf';

export const XOVER_FREQ_MIN = 20;
export const XOVER_FREQ_MAX = 20000;
export const XOVER_BOX_MIN = 0;
export const SELF_DEFINED_Q = { min: 0.5, max: 1.9, step: 0.1 } as const;
export const TYPE_CHANGE_Q = 0.7;

export const XOVER_FREQ_STEP_KEY = 'zuno-xover-freq-step';
export const DEFAULT_XOVER_FREQ_STEP = 10;

const FULL_SLOPES: readonly number[] = Object.freeze([0, 6, 12, 18, 24, 30]);

/** Slope options (dB/oct, 0 = off) of a crossover type. */
export function slopeOptionsFor(type: string): readonly number[] {
  switch (type) {
    case CrossoverType.LinkwitzRiley:
      return [0, 12, 24];
    case CrossoverType.SelfDefined:
      return [12];
    case CrossoverType.AllPass:
      return [0];
    default:
      return FULL_SLOPES;
  }
}

/** The types offered when the page gives none. */
export const DEFAULT_XOVER_TYPES: readonly string[] = Object.freeze([
  CrossoverType.Butterworth,
  CrossoverType.Bessel,
  CrossoverType.Chebyshev,
  CrossoverType.LinkwitzRiley,
  CrossoverType.SelfDefined,
]);

const FIXED_LABELS: Readonly<Record<string, string>> = {
  [CrossoverType.Butterworth]: 'Butterworth',
  [CrossoverType.Bessel]: 'Bessel',
  [CrossoverType.Chebyshev]: 'Chebyshev',
  [CrossoverType.LinkwitzRiley]: 'Linkwitz-Riley',
};

/** Label of a type; Self defined and All pass come from the text table. */
export function xoverTypeLabel(type: string, translate: (key: string) => string): string {
  if (type === CrossoverType.SelfDefined) return translate('xover.typeSelfDefined');
  if (type === CrossoverType.AllPass) return translate('xover.typeAllPass');
  return FIXED_LABELS[type] ?? type;
}

/** A leg with every missing value filled in. */
export function normalizeXover(filter: Partial<XoverFilter> | null | undefined, leg: XoverLeg): XoverFilter {
  const f = filter ?? {};
  return {
    freq:
      typeof f.freq === 'number' && Number.isFinite(f.freq) ? f.freq : leg === 'hpf' ? XOVER_FREQ_MIN : XOVER_FREQ_MAX,
    slope: typeof f.slope === 'number' && Number.isFinite(f.slope) ? f.slope : 0,
    filterType: typeof f.filterType === 'string' && f.filterType !== '' ? f.filterType : CrossoverType.Butterworth,
    q: typeof f.q === 'number' && Number.isFinite(f.q) ? f.q : TYPE_CHANGE_Q,
    bypass: typeof f.bypass === 'boolean' ? f.bypass : true,
  };
}

/**
 * What choosing another type sends: the type, the type's last slope option when
 * the current slope is not one of its options, and q 0.7 unless it is Self defined.
 */
export function typeChangePatch(
  current: XoverFilter,
  type: string,
  optionsFor: (type: string) => readonly number[] = slopeOptionsFor,
): Partial<XoverFilter> {
  const patch: Partial<XoverFilter> = { filterType: type };
  const options = optionsFor(type);
  if (options.length > 0 && !options.includes(current.slope)) patch.slope = options[options.length - 1];
  if (type !== CrossoverType.SelfDefined) patch.q = TYPE_CHANGE_Q;
  return patch;
}

/** Step of the slope fader: the difference of the first two options, else 6. */
export function slopeStep(options: readonly number[]): number {
  return options.length >= 2 ? options[1] - options[0] : 6;
}

/** The option nearest to a value. */
export function nearestOption(value: number, options: readonly number[]): number {
  if (options.length === 0) return value;
  return options.reduce((best, o) => (Math.abs(o - value) < Math.abs(best - value) ? o : best), options[0]);
}

/** The next (dir +1) or previous (dir −1) option from the current slope, staying at the ends. */
export function stepOption(current: number, dir: 1 | -1, options: readonly number[]): number {
  if (options.length === 0) return current;
  const at = options.indexOf(nearestOption(current, options));
  return options[Math.min(options.length - 1, Math.max(0, at + dir))];
}

/** The stored frequency step in Hz; anything unreadable counts as the default. */
export function readXoverFreqStep(storage: Pick<Storage, 'getItem'> | null | undefined = pageStorage()): number {
  let raw: string | null = null;
  try {
    raw = storage?.getItem(XOVER_FREQ_STEP_KEY) ?? null;
  } catch {
    raw = null;
  }
  if (raw === null || !/^\s*\d+\s*$/.test(raw)) return DEFAULT_XOVER_FREQ_STEP;
  const step = Number(raw);
  return step > 0 ? step : DEFAULT_XOVER_FREQ_STEP;
}

function pageStorage(): Pick<Storage, 'getItem'> | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}
