/**
 * High-order crossovers as cascades of biquad slots, the filter catalogue the
 * editors offer, and the recognition of cascades in a chain.
 */
import { DravoFilterType as T, FILTER_LABELS, type DravoBiquad, type DravoFilterType } from '../controller/registerMap';

export interface CascadeStep {
  type: DravoFilterType;
  /** Q × 1000; 0 for a first-order step. */
  q1000: number;
}

export interface Cascade {
  id: string;
  label: string;
  group: 'lowpass' | 'highpass';
  slope: number;
  steps: CascadeStep[];
}

const STEP_TABLE: ReadonlyArray<readonly [number, ReadonlyArray<number>]> = [
  // 0 stands for the first-order Butterworth step.
  [18, [0, 1000]],
  [24, [540, 1310]],
  [30, [0, 620, 1620]],
  [36, [520, 710, 1930]],
  [42, [0, 550, 800, 2250]],
  [48, [510, 600, 900, 2560]],
  [60, [510, 560, 710, 1100, 3200]],
  [72, [500, 540, 630, 820, 1310, 3830]],
  [84, [500, 530, 590, 710, 940, 1510, 4470]],
  [96, [500, 520, 570, 650, 790, 1060, 1720, 5100]],
];

function cascadesOf(group: 'lowpass' | 'highpass'): Cascade[] {
  const low = group === 'lowpass';
  return STEP_TABLE.map(([slope, qs]) => ({
    id: `${low ? 'lp' : 'hp'}-${slope}`,
    label: `${low ? 'LP' : 'HP'} ${slope} dB/oct`,
    group,
    slope,
    steps: qs.map((q) =>
      q === 0
        ? { type: low ? T.LowPassButterworth6 : T.HighPassButterworth6, q1000: 0 }
        : { type: low ? T.LowPassVariableQ : T.HighPassVariableQ, q1000: q },
    ),
  }));
}

export const CASCADES: readonly Cascade[] = [...cascadesOf('lowpass'), ...cascadesOf('highpass')];

export const findCascade = (id: string): Cascade | undefined => CASCADES.find((c) => c.id === id);

// ── catalogue ───────────────────────────────────────────────────────────────

export interface FilterTypeEntry {
  id: string;
  label: string;
  hasGain: boolean;
  hasQ: boolean;
  hasSlope: boolean;
  slotCount: number;
}

const OFFERED: readonly DravoFilterType[] = [
  T.AllPass,
  T.Equalizer,
  T.EqualizerB,
  T.LowPassButterworth6,
  T.LowPassButterworth12,
  T.LowPassBessel,
  T.LowPassLinkwitzRiley,
  T.LowPassChebychev,
  T.LowPassVariableQ,
  T.HighPassButterworth6,
  T.HighPassButterworth12,
  T.HighPassBessel,
  T.HighPassLinkwitzRiley,
  T.HighPassChebychev,
  T.HighPassVariableQ,
  T.BassShelf,
  T.TrebleShelf,
  T.Notch,
  T.BandPass,
  T.RIAA,
];

const WITH_GAIN = new Set<DravoFilterType>([T.Equalizer, T.EqualizerB, T.BassShelf, T.TrebleShelf]);
const WITH_Q = new Set<DravoFilterType>([
  T.Equalizer,
  T.EqualizerB,
  T.LowPassVariableQ,
  T.HighPassVariableQ,
  T.BassShelf,
  T.TrebleShelf,
  T.Notch,
  T.BandPass,
]);
const WITH_SLOPE = new Set<DravoFilterType>([
  T.LowPassButterworth6,
  T.LowPassButterworth12,
  T.LowPassBessel,
  T.LowPassLinkwitzRiley,
  T.LowPassChebychev,
  T.HighPassButterworth6,
  T.HighPassButterworth12,
  T.HighPassBessel,
  T.HighPassLinkwitzRiley,
  T.HighPassChebychev,
]);

export const hasQ = (type: DravoFilterType) => WITH_Q.has(type);
export const hasGain = (type: DravoFilterType) => WITH_GAIN.has(type);

export function typeEntry(type: DravoFilterType): FilterTypeEntry {
  return {
    id: String(type),
    label: FILTER_LABELS[type],
    hasGain: WITH_GAIN.has(type),
    hasQ: WITH_Q.has(type),
    hasSlope: WITH_SLOPE.has(type),
    slotCount: 1,
  };
}

export const FILTER_TYPE_CATALOGUE: readonly FilterTypeEntry[] = OFFERED.map(typeEntry);

export interface FilterCategory {
  id: string;
  label: string;
  group?: string;
  variants: FilterTypeEntry[];
}

function cascadeEntry(c: Cascade): FilterTypeEntry {
  return {
    id: c.id,
    label: `Butterworth ${c.slope} dB/oct (${c.steps.length} slots)`,
    hasGain: false,
    hasQ: false,
    hasSlope: true,
    slotCount: c.steps.length,
  };
}

function passCategory(low: boolean): FilterCategory {
  const [b6, b12, bessel, lr, cheb, vq] = low
    ? [
        T.LowPassButterworth6,
        T.LowPassButterworth12,
        T.LowPassBessel,
        T.LowPassLinkwitzRiley,
        T.LowPassChebychev,
        T.LowPassVariableQ,
      ]
    : [
        T.HighPassButterworth6,
        T.HighPassButterworth12,
        T.HighPassBessel,
        T.HighPassLinkwitzRiley,
        T.HighPassChebychev,
        T.HighPassVariableQ,
      ];
  const named = (type: DravoFilterType, label: string) => ({ ...typeEntry(type), label });
  return {
    id: low ? 'lowpass' : 'highpass',
    label: low ? 'Low-pass' : 'High-pass',
    variants: [
      named(b6, 'Butterworth 6 dB/oct'),
      named(b12, 'Butterworth 12 dB/oct'),
      ...CASCADES.filter((c) => c.group === (low ? 'lowpass' : 'highpass')).map(cascadeEntry),
      named(bessel, 'Bessel'),
      named(lr, 'Linkwitz-Riley'),
      named(cheb, 'Chebychev'),
      named(vq, 'Variable Q'),
    ],
  };
}

export const FILTER_CATEGORIES: readonly FilterCategory[] = [
  { id: 'parametric', label: 'Parametric', variants: [typeEntry(T.Equalizer), typeEntry(T.EqualizerB)] },
  { id: 'shelf', label: 'Shelf', variants: [typeEntry(T.BassShelf), typeEntry(T.TrebleShelf)] },
  { id: 'notch', label: 'Notch', variants: [typeEntry(T.Notch)] },
  { id: 'bandpass', label: 'Band-pass', variants: [typeEntry(T.BandPass)] },
  { id: 'allpass', label: 'All-pass', group: 'special', variants: [typeEntry(T.AllPass)] },
  { id: 'riaa', label: 'RIAA', group: 'special', variants: [typeEntry(T.RIAA)] },
  passCategory(true),
  passCategory(false),
];

// ── groups ──────────────────────────────────────────────────────────────────

export interface BandGroup {
  startIndex: number;
  slotCount: number;
  variantId: string;
  label: string;
  freq: number;
  gainDb: number;
  q: number;
}

/** Cascades by step count, longest first; equal counts keep table order (low-pass first). */
const BY_LENGTH = [...CASCADES]
  .map((c, i) => ({ c, i }))
  .sort((a, b) => b.c.steps.length - a.c.steps.length || a.i - b.i)
  .map((x) => x.c);

function matchesAt(c: Cascade, bands: readonly DravoBiquad[], x: number): boolean {
  if (x + c.steps.length > bands.length) return false;
  const anchor = bands[x];
  return c.steps.every((step, u) => {
    const b = bands[x + u];
    if (b.type !== step.type) return false;
    if (Math.abs(b.freq - anchor.freq) > 1) return false;
    if (Math.abs(b.gainDb) > 0.5) return false;
    if (step.q1000 > 0 && Math.abs(Math.round(b.q * 1000) - step.q1000) > 5) return false;
    return true;
  });
}

export function detectGroups(bands: readonly DravoBiquad[]): BandGroup[] {
  const groups: BandGroup[] = [];
  let x = 0;
  while (x < bands.length) {
    const c = BY_LENGTH.find((cascade) => matchesAt(cascade, bands, x));
    if (c) {
      groups.push({
        startIndex: x,
        slotCount: c.steps.length,
        variantId: c.id,
        label: c.label,
        freq: bands[x].freq,
        gainDb: 0,
        q: 0,
      });
      x += c.steps.length;
    } else {
      const b = bands[x];
      groups.push({
        startIndex: x,
        slotCount: 1,
        variantId: String(b.type),
        label: FILTER_LABELS[b.type],
        freq: b.freq,
        gainDb: b.gainDb,
        q: b.q,
      });
      x += 1;
    }
  }
  return groups;
}

/** The slots of a cascade at a frequency. */
export function cascadeBiquads(c: Cascade, freq: number): DravoBiquad[] {
  return c.steps.map((s) => ({ type: s.type, freq: Math.round(freq), gainDb: 0, q: s.q1000 / 1000, slope: 0 }));
}
