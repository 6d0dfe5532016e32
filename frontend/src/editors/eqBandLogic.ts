/** The EQ band panel's value rules: defaults, off switches, sort and reset plans, key moves and texts. */
import { clamp, formatFixed, formatFreqShort, formatGain, localizeDecimals } from '@/ui';

/** One band as the panel holds it; `mode` is a filter type id, compared as text. */
export interface BandValue {
  gain: number;
  freq: number;
  q: number;
  mode: string;
}

export interface FilterTypeDescriptor {
  id: string;
  label: string;
  hasGain: boolean;
  hasQ: boolean;
}

export interface FilterVariantDescriptor extends FilterTypeDescriptor {
  slotCount?: number;
}

export interface FilterCategoryDescriptor {
  id: string;
  label: string;
  variants: FilterVariantDescriptor[];
  group?: string;
}

export interface BandGroup {
  startIndex: number;
  slotCount: number;
  label: string;
}

export type BandParam = 'gain' | 'freq' | 'q' | 'mode';

export const DEFAULT_BAND_Q = 4.3;
export const BAND_FREQ_RANGE = { min: 10, max: 20000, step: 1 } as const;
export const BAND_Q_RANGE = { min: 0.1, max: 15, step: 0.1 } as const;
export const GAIN_STEP = 0.1;

const num = (v: unknown, fallback: number): number => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

/** A band with every missing value read as gain 0, freq 1000, q 1, mode "". */
export function normalizeBand(band: Partial<BandValue> | null | undefined): BandValue {
  return {
    gain: num(band?.gain, 0),
    freq: num(band?.freq, 1000),
    q: num(band?.q, 1),
    mode: band?.mode === undefined || band?.mode === null ? '' : String(band.mode),
  };
}

export const sameBand = (a: BandValue, b: BandValue): boolean =>
  a.gain === b.gain && a.freq === b.freq && a.q === b.q && a.mode === b.mode;

export interface DefaultsSource {
  defaultBands?: ReadonlyArray<Partial<BandValue> | null | undefined>;
  defaultFrequencies?: readonly number[];
  filterTypes?: readonly FilterTypeDescriptor[];
  bands?: ReadonlyArray<Partial<BandValue> | null | undefined>;
}

/** The default band of position i: the page's own, else the first type flat at the i-th default frequency with Q 4.3. */
export function defaultBandAt(index: number, source: DefaultsSource): BandValue {
  const given = source.defaultBands?.[index];
  if (given) return normalizeBand(given);
  const freq = source.defaultFrequencies?.[index] ?? source.bands?.[index]?.freq ?? 1000;
  return { mode: source.filterTypes?.[0]?.id ?? '', gain: 0, freq: num(freq, 1000), q: DEFAULT_BAND_Q };
}

/** The first of gain, freq, q, mode present in a change. */
export function changedParam(change: Partial<BandValue>): BandParam {
  for (const p of ['gain', 'freq', 'q', 'mode'] as const) if (change[p] !== undefined) return p;
  return 'gain';
}

export function typeOf(
  mode: string,
  types: readonly FilterTypeDescriptor[] | undefined,
): FilterTypeDescriptor | undefined {
  return types?.find((t) => String(t.id) === mode);
}

/** A band without a known type counts as having gain and Q. */
export const typeHasGain = (mode: string, types?: readonly FilterTypeDescriptor[]): boolean =>
  typeOf(mode, types)?.hasGain ?? true;
export const typeHasQ = (mode: string, types?: readonly FilterTypeDescriptor[]): boolean =>
  typeOf(mode, types)?.hasQ ?? true;

/** What an off switch writes: gain 0 at the band's freq and Q, as the first type with gain (else the first type, else its own). */
export function offBandValue(band: BandValue, types: readonly FilterTypeDescriptor[] | undefined): BandValue {
  const mode = types?.find((t) => t.hasGain)?.id ?? types?.[0]?.id ?? band.mode;
  return { gain: 0, freq: band.freq, q: band.q, mode: String(mode) };
}

/** Sort: the bands with a non-zero gain by ascending frequency, then default bands. */
export function sortPlan(bands: readonly BandValue[], defaultOf: (index: number) => BandValue): BandValue[] {
  const active = bands
    .map((band, index) => ({ band, index }))
    .filter(({ band }) => band.gain !== 0)
    .sort((a, b) => a.band.freq - b.band.freq || a.index - b.index)
    .map(({ band }) => ({ ...band }));
  return bands.map((_, i) => active[i] ?? defaultOf(i));
}

/** Reset: every band to its default. */
export function resetPlan(count: number, defaultOf: (index: number) => BandValue): BandValue[] {
  return Array.from({ length: count }, (_, i) => defaultOf(i));
}

/** The gain moved by a delta, rounded to 0.1 dB and kept inside the range. */
export function nudgeGain(gain: number, delta: number, min: number, max: number): number {
  const moved = Math.round((gain + delta) * 10) / 10;
  return Number(clamp(moved, min, max).toFixed(1));
}

/** Next or previous band, wrapping around at both ends. */
export function cycleIndex(index: number, dir: 1 | -1, count: number): number {
  if (count <= 0) return 0;
  return (((index + dir) % count) + count) % count;
}

const BADGES: Readonly<Record<string, string>> = {
  parametric: 'PEQ',
  // Makers that call the parametric bell a peak filter.
  peak: 'PEQ',
  peaking: 'PEQ',
  'low shelf': 'LS',
  'high shelf': 'HS',
  notch: 'NT',
  'band pass': 'BP',
  tilt: 'TLT',
  'all pass': 'AP',
};

/** The text key of a filter type's name ("Low Shelf" → "eqType.lowshelf"); a name without one is shown as the device gives it. */
export function typeLabelKey(label: string): string {
  return `app.eqType.${label.toLowerCase().replace(/[^a-z0-9]/g, '')}`;
}

/** Short badge of a filter type label ("Parametric" → "PEQ"; others their first three letters in capitals). */
export function typeBadge(label: string): string {
  return (
    BADGES[label.trim().toLowerCase()] ??
    label
      .replace(/[^A-Za-z]/g, '')
      .slice(0, 3)
      .toUpperCase()
  );
}

/** Band groups by band index from the group records (each covering its consecutive bands). */
export function groupOfBand(
  groups: ReadonlyArray<BandGroup | null | undefined> | undefined,
  index: number,
): BandGroup | null {
  if (!groups) return null;
  const direct = groups[index];
  if (direct) return direct;
  for (const g of groups) if (g && index >= g.startIndex && index < g.startIndex + g.slotCount) return g;
  return null;
}

/** Gain scale beside the strips: maximum, middle and minimum. */
/** How far a row scrolled sideways must move so that an item inside it shows whole (0 when it does). */
export function horizontalScrollToShow(
  row: { left: number; right: number },
  item: { left: number; right: number },
): number {
  if (item.left < row.left) return item.left - row.left;
  if (item.right > row.right) return Math.min(item.right - row.right, item.left - row.left);
  return 0;
}

export function gainScale(min: number, max: number): [number, number, number] {
  return [max, (min + max) / 2, min];
}

/** Sub-line of a band history entry in `language`: "<Gain|Freq|Q|Type> → <value>". */
export function historyChangeText(
  param: string,
  after: BandValue,
  labels: { gain: string; freq: string; q: string; type: string },
  language: string,
): string {
  switch (param) {
    case 'freq':
      return `${labels.freq} → ${localizeDecimals(formatFreqShort(after.freq), language)} Hz`;
    case 'q':
      return `${labels.q} → Q ${formatFixed(after.q, 1, language)}`;
    case 'mode':
      return `${labels.type} → ${after.mode}`;
    default:
      return `${labels.gain} → ${localizeDecimals(formatGain(after.gain), language)} dB`;
  }
}
