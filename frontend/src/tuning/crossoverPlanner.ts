/**
 * Automatic crossover planner: from each speaker's measured pass band, its
 * type, mounting place, enclosure and driver size it proposes the high- and
 * low-pass filters of every output and the crossover transitions between
 * drivers that play together, and explains every compromise in a warning.
 *
 * Pure: no device, no page. Warnings are kept as text keys with values and
 * rendered with the translator the caller passes (the shared one by default).
 */
import { i18n } from '@/i18n';

export type Lookup = (key: string, values?: Record<string, unknown>) => string;

export type Position = 'FL' | 'FR' | 'RL' | 'RR' | 'Rureri';
export type SpeakerClass =
  'sub' | 'woofer' | 'midrange' | 'tweeter' | 'coaxial' | 'fullrange' | 'component' | 'unknown';
export type Placement = 'door' | 'apillar' | 'dash' | 'kick' | 'underseat' | 'unknown';
export type Enclosure = 'sealed' | 'ported' | 'bandpass' | 'freeair' | 'unknown';

export interface FrequencyRange {
  lowHz?: number | null;
  highHz?: number | null;
}

export interface PlannerChannel {
  speakerType: string;
  speakerLabel: string;
}

export interface ChannelCharacteristics {
  usableRange?: FrequencyRange | null;
  minus3dbRange?: FrequencyRange | null;
}

export interface PlannedFilter {
  freq: number;
  slope: number;
  filterType: 'LinkwitzRiley' | 'Butterworth';
  q: number;
  bypass: false;
}

export interface PlannedXover {
  hpf?: PlannedFilter;
  lpf?: PlannedFilter;
}

/** One piece of a warning: a text key under `crossoverPlan.warning.` and its values. */
export interface WarningPart {
  key: string;
  values?: Record<string, string | number>;
}

export interface CrossoverTransition {
  groupId: string;
  lowChannel: number;
  highChannel: number;
  lowLabel: string;
  highLabel: string;
  fc: number;
  slope: 24;
  filterType: 'LinkwitzRiley';
  warning: string | null;
  /** The warning as keys, for callers that render it in another language. */
  warningParts: WarningPart[];
  subHandoff?: true;
  benign?: true;
  lpFreq?: number;
  hpFreq?: number;
  fcOffsetOct?: number;
  lrLinkedHz?: number;
  warningBase?: string | null;
}

export interface CrossoverPlan {
  transitions: CrossoverTransition[];
  speakerXover: Record<number, PlannedXover>;
}

type ByOutput<T> = Readonly<Record<number, T | undefined>>;

export const PLANNER = Object.freeze({
  slope: 24,
  q: 0.707,
  tweeterMinHz: 2500,
  rearMinHz: 80,
  absoluteMinHz: 25,
  maxHz: 16000,
  subLowPassMaxHz: 200,
  subLowPassDefaultHz: 80,
  defaultAboveSubHz: 80,
  defaultBelowTweeterHz: 3000,
  defaultHz: 500,
  subsonicMinHz: 15,
  subsonicMaxHz: 80,
});

const POSITIONS: readonly Position[] = ['FL', 'FR', 'RL', 'RR', 'Rureri'];
const THIRD_OCTAVE = 2 ** (1 / 3);

// ---------------------------------------------------------------------------
// Speaker types

/** Splits a speaker type into its base (lower case) and position suffix ("TweeterFL" → tweeter, FL). */
export function splitSpeakerType(type: string): { base: string; position: Position | null } {
  if (/rureri$/i.test(type)) return { base: type.slice(0, -6).toLowerCase(), position: 'Rureri' };
  const suffix = type.slice(-2).toUpperCase();
  if (type.length > 2 && (suffix === 'FL' || suffix === 'FR' || suffix === 'RL' || suffix === 'RR')) {
    return { base: type.slice(0, -2).toLowerCase(), position: suffix };
  }
  return { base: type.toLowerCase(), position: null };
}

const CLASS_PREFIXES: readonly SpeakerClass[] = [
  'sub',
  'woofer',
  'midrange',
  'tweeter',
  'coaxial',
  'fullrange',
  'component',
];

export function speakerClass(type: string): SpeakerClass {
  const lower = type.toLowerCase();
  return CLASS_PREFIXES.find((prefix) => lower.startsWith(prefix)) ?? 'unknown';
}

/** Rank within a position, lowest driver first. */
export function speakerRank(type: string): number {
  switch (speakerClass(type)) {
    case 'sub':
      return 0;
    case 'woofer':
      return 1;
    case 'tweeter':
      return 3;
    default:
      return 2;
  }
}

/**
 * Drivers above the woofer: tweeters, midranges, coaxials, full-range
 * speakers, and anything at the centre position (named "Rureri" in the types).
 */
export function isUpperDriver(type: string): boolean {
  const cls = speakerClass(type);
  if (cls === 'sub' || cls === 'woofer') return false;
  if (cls === 'tweeter' || cls === 'midrange' || cls === 'coaxial' || cls === 'fullrange') return true;
  return splitSpeakerType(type).position === 'Rureri';
}

export function mirrorPosition(position: Position | null): Position | null {
  switch (position) {
    case 'FL':
      return 'FR';
    case 'FR':
      return 'FL';
    case 'RL':
      return 'RR';
    case 'RR':
      return 'RL';
    default:
      return null;
  }
}

const isRear = (type: string) => {
  const position = splitSpeakerType(type).position;
  return position === 'RL' || position === 'RR';
};

// ---------------------------------------------------------------------------
// Placement

export interface PlacementEffect {
  reflectionBand: readonly [number, number] | null;
  biasOct: number;
  maxUpperFc: number | null;
  hfTiltDb: number;
  gentlerSlope: boolean;
}

const NO_PLACEMENT_EFFECT: PlacementEffect = Object.freeze({
  reflectionBand: null,
  biasOct: 0,
  maxUpperFc: null,
  hfTiltDb: 0,
  gentlerSlope: false,
});
const PLACEMENT_EFFECTS: Readonly<Partial<Record<Placement, PlacementEffect>>> = Object.freeze({
  dash: Object.freeze({
    reflectionBand: [2000, 4500] as const,
    biasOct: -0.4,
    maxUpperFc: 4000,
    hfTiltDb: 0,
    gentlerSlope: true,
  }),
  apillar: Object.freeze({ reflectionBand: null, biasOct: 0.2, maxUpperFc: null, hfTiltDb: -3, gentlerSlope: false }),
});

export const PLACEMENTS: readonly Placement[] = ['door', 'apillar', 'dash', 'kick', 'underseat', 'unknown'];

/** What a mounting place does to a driver's crossover (upper drivers only). */
export function placementEffect(placement: string | null | undefined, type: string): PlacementEffect {
  if (!isUpperDriver(type)) return NO_PLACEMENT_EFFECT;
  return PLACEMENT_EFFECTS[placement as Placement] ?? NO_PLACEMENT_EFFECT;
}

/** The mounting places offered for a speaker type. */
export function placementsFor(type: string): readonly Placement[] {
  if (speakerClass(type) === 'woofer') return ['door', 'kick', 'underseat', 'unknown'];
  if (isUpperDriver(type)) return ['door', 'apillar', 'dash', 'kick', 'unknown'];
  return [];
}

export const hasPlacements = (type: string): boolean => placementsFor(type).length > 0;

export function placementTextKey(placement: string | null | undefined): string {
  return `rtaSuite.placement.${PLACEMENTS.includes(placement as Placement) ? placement : 'unknown'}`;
}

// ---------------------------------------------------------------------------
// Enclosure

export interface EnclosureEffect {
  needsSubsonic: boolean;
  slope: number;
  corner: 'm3' | 'm6';
  factor: number;
  noExtend: boolean;
  lfBoostDb: number;
  peaky: boolean;
}

const ENCLOSURE_EFFECTS: Readonly<Record<Enclosure, EnclosureEffect>> = Object.freeze({
  sealed: { needsSubsonic: false, slope: 12, corner: 'm6', factor: 0.5, noExtend: false, lfBoostDb: 3, peaky: false },
  ported: { needsSubsonic: true, slope: 24, corner: 'm3', factor: 0.95, noExtend: true, lfBoostDb: 0, peaky: false },
  bandpass: { needsSubsonic: true, slope: 24, corner: 'm6', factor: 1, noExtend: true, lfBoostDb: 0, peaky: true },
  freeair: { needsSubsonic: true, slope: 12, corner: 'm3', factor: 0.9, noExtend: true, lfBoostDb: 0, peaky: false },
  unknown: { needsSubsonic: false, slope: 0, corner: 'm6', factor: 1, noExtend: false, lfBoostDb: 0, peaky: false },
});

export function enclosureEffect(enclosure: string | null | undefined): EnclosureEffect {
  return ENCLOSURE_EFFECTS[enclosure as Enclosure] ?? ENCLOSURE_EFFECTS.unknown;
}

// ---------------------------------------------------------------------------
// Driver sizes

type SizedClass = 'woofer' | 'midrange' | 'tweeter' | 'sub';

const SIZE_LOWER: Readonly<Record<SizedClass, Readonly<Record<string, number>>>> = Object.freeze({
  woofer: { '10cm': 80, '13cm': 70, '16cm': 60, '20cm': 40, 'underseat-bmw-mb': 35 },
  midrange: { '5cm': 400, '8cm': 200, '10cm': 150 },
  tweeter: { '20mm': 4000, '25mm': 3000, '28mm': 2000 },
  sub: { '8in': 30, '10in': 25, '12in': 22, '15in': 20 },
});

const SIZE_UPPER: Readonly<Record<SizedClass, Readonly<Record<string, number>>>> = Object.freeze({
  woofer: { 'underseat-bmw-mb': 250 },
  midrange: {},
  tweeter: {},
  sub: { '8in': 120, '10in': 100, '12in': 80, '15in': 70 },
});

function sizedClass(type: string): SizedClass | null {
  const cls = speakerClass(type);
  return cls === 'woofer' || cls === 'midrange' || cls === 'tweeter' || cls === 'sub' ? cls : null;
}

function sizeLookup(table: typeof SIZE_LOWER, type: string, size: string | null | undefined): number | null {
  const cls = sizedClass(type);
  if (!cls || typeof size !== 'string') return null;
  return Object.prototype.hasOwnProperty.call(table[cls], size) ? table[cls][size] : null;
}

/** The size ids offered for a speaker type, plus "unknown"; none for types without sizes. */
export function driverSizeOptions(type: string): string[] {
  const cls = sizedClass(type);
  return cls ? [...Object.keys(SIZE_LOWER[cls]), 'unknown'] : [];
}

export const driverSizeTextKey = (size: string): string => `rtaSuite.driverSize.${size}`;

/** The lowest frequency a driver of this size plays usefully, or null when unknown. */
export const lowerSizeLimit = (type: string, size: string | null | undefined): number | null =>
  sizeLookup(SIZE_LOWER, type, size);

/** The highest frequency a driver of this size plays usefully, or null when the size sets none. */
export const upperSizeLimit = (type: string, size: string | null | undefined): number | null =>
  sizeLookup(SIZE_UPPER, type, size);

export function sizeBand(type: string, size: string | null | undefined): { min: number; max: number } | null {
  const limit = lowerSizeLimit(type, size);
  return limit === null ? null : { min: limit, max: limit * THIRD_OCTAVE };
}

export function subsonicHint(type: string, size: string | null | undefined): number | null {
  const limit = lowerSizeLimit(type, size);
  return limit === null ? null : Math.round(limit / THIRD_OCTAVE);
}

/** The lowest high-pass a driver tolerates. */
export function protectionMinimum(type: string, size: string | null | undefined): number {
  let min: number = PLANNER.absoluteMinHz;
  const limit = lowerSizeLimit(type, size);
  if (limit !== null) min = Math.max(min, limit);
  else if (speakerClass(type) === 'tweeter') min = Math.max(min, PLANNER.tweeterMinHz);
  if (isRear(type) && speakerClass(type) !== 'sub') min = Math.max(min, PLANNER.rearMinHz);
  return min;
}

export interface Bounds {
  min: number;
  max: number;
}

/** Where the crossover from a low to a high driver may sit. */
export function crossoverBounds(
  lowType: string,
  highType: string,
  lowSize?: string | null,
  highSize?: string | null,
): Bounds {
  const min = protectionMinimum(highType, highSize);
  let max: number = PLANNER.maxHz;
  const lowUpper = upperSizeLimit(lowType, lowSize);
  if (lowUpper !== null) max = Math.min(max, Math.max(lowUpper, min));
  if (speakerClass(lowType) === 'sub') {
    const band = sizeBand(highType, highSize);
    if (band) max = Math.min(max, Math.max(band.max, min));
    max = Math.min(max, PLANNER.subLowPassMaxHz);
  }
  return { min, max };
}

/** A value clamped into the bounds, or null when they leave no room. */
export function clampToBounds(value: number, bounds: Bounds): number | null {
  if (bounds.min > bounds.max) return null;
  return Math.min(bounds.max, Math.max(bounds.min, value));
}

// ---------------------------------------------------------------------------
// Planning

interface Speaker {
  index: number;
  type: string;
  label: string;
  cls: SpeakerClass;
  position: Position | null;
  low: number | null;
  high: number | null;
  minus3Low: number | null;
  placement: string;
  size: string | null;
}

const known = (value: number | null | undefined): value is number =>
  typeof value === 'number' && Number.isFinite(value) && value > 0;
const geoMean = (values: readonly number[]) =>
  Math.exp(values.reduce((sum, v) => sum + Math.log(v), 0) / values.length);

function lrFilter(freq: number): PlannedFilter {
  return { freq: Math.round(freq), slope: PLANNER.slope, filterType: 'LinkwitzRiley', q: PLANNER.q, bypass: false };
}

function defaultCrossover(low: Speaker, high: Speaker): number {
  if (low.cls === 'sub') return PLANNER.defaultAboveSubHz;
  if (high.cls === 'tweeter') return PLANNER.defaultBelowTweeterHz;
  return PLANNER.defaultHz;
}

/** Left (-1), right (1) or unknown (0) side of a subwoofer, by the position suffix of its type or label. */
export function subSide(type: string, label: string): -1 | 0 | 1 {
  const position = splitSpeakerType(type).position;
  if (position === 'FL' || position === 'RL') return -1;
  if (position === 'FR' || position === 'RR') return 1;
  const last =
    label
      .trim()
      .split(/[\s_\-/]+/)
      .pop()
      ?.toUpperCase() ?? '';
  if (last === 'L' || last === 'LEFT' || last === 'FL' || last === 'RL') return -1;
  if (last === 'R' || last === 'RIGHT' || last === 'FR' || last === 'RR') return 1;
  return 0;
}

function matchSub(subs: readonly Speaker[], position: Position): Speaker {
  const wanted = position === 'FR' || position === 'RR' ? 1 : -1;
  const matching = subs.filter((sub) => subSide(sub.type, sub.label) === wanted);
  if (matching.length === 1) return matching[0];
  if (wanted === 1 && subs.length > 1) return subs[1];
  return subs[0];
}

function render(parts: readonly WarningPart[], t: Lookup): string | null {
  if (parts.length === 0) return null;
  return parts.map((part) => t(`app.crossoverPlan.warning.${part.key}`, part.values)).join(' · ');
}

interface PlannerOptions {
  /** Renders warning keys; the shared translator by default. */
  t?: Lookup;
}

/** Plans the crossovers of every output that has a measured usable range. */
export function planCrossovers(
  channels: ByOutput<PlannerChannel>,
  characteristics: ByOutput<ChannelCharacteristics>,
  placements: ByOutput<string> = {},
  enclosures: ByOutput<string> = {},
  sizes: ByOutput<string> = {},
  options: PlannerOptions = {},
): CrossoverPlan {
  const t: Lookup = options.t ?? ((key, values) => i18n.t(key, values ?? {}));

  // 1. The speakers with a measurement, grouped by position.
  const speakers: Speaker[] = [];
  for (const [key, channel] of Object.entries(channels)) {
    const index = Number(key);
    const traits = characteristics[index];
    if (!channel || !traits?.usableRange) continue;
    const { position } = splitSpeakerType(channel.speakerType);
    speakers.push({
      index,
      type: channel.speakerType,
      label: channel.speakerLabel,
      cls: speakerClass(channel.speakerType),
      position,
      low: known(traits.usableRange.lowHz) ? traits.usableRange.lowHz : null,
      high: known(traits.usableRange.highHz) ? traits.usableRange.highHz : null,
      minus3Low: known(traits.minus3dbRange?.lowHz) ? traits.minus3dbRange!.lowHz! : null,
      placement: placements[index] ?? 'unknown',
      size: sizes[index] ?? null,
    });
  }
  speakers.sort((a, b) => a.index - b.index);
  const subs = speakers.filter((s) => s.cls === 'sub');
  const byPosition = new Map<Position, Speaker[]>();
  for (const s of speakers) {
    if (s.cls === 'sub' || !s.position) continue;
    const list = byPosition.get(s.position) ?? [];
    list.push(s);
    byPosition.set(s.position, list);
  }
  // Mirror positions share their usable ranges per class: the narrower band wins.
  const originalRanges = new Map(speakers.map((s) => [s.index, { low: s.low, high: s.high }]));
  for (const s of speakers) {
    const mirror = mirrorPosition(s.position);
    if (!mirror || s.cls === 'sub') continue;
    const twin = byPosition.get(mirror)?.find((other) => other.cls === s.cls);
    if (!twin) continue;
    const mine = originalRanges.get(s.index)!;
    const theirs = originalRanges.get(twin.index)!;
    const lows = [mine.low, theirs.low].filter(known);
    const highs = [mine.high, theirs.high].filter(known);
    s.low = lows.length ? Math.max(...lows) : null;
    s.high = highs.length ? Math.min(...highs) : null;
  }

  const xover: Record<number, PlannedXover> = {};
  const transitions: CrossoverTransition[] = [];
  const sizeOf = (s: Speaker) => s.size;

  // 2. Transitions within each position.
  const ordered = new Map<Position, Speaker[]>();
  for (const position of POSITIONS) {
    const list = [...(byPosition.get(position) ?? [])].sort(
      (a, b) => speakerRank(a.type) - speakerRank(b.type) || a.index - b.index,
    );
    if (list.length === 0) continue;
    ordered.set(position, list);
    for (const s of list) xover[s.index] = {};
    for (let i = 0; i + 1 < list.length; i++) {
      const h = list[i];
      const m = list[i + 1];
      const effect = placementEffect(h.placement, h.type);
      let v = h.high;
      if (v !== null && effect.maxUpperFc !== null) v = Math.min(v, effect.maxUpperFc);
      const w = m.low;
      const parts: WarningPart[] = [];
      let fc: number;
      if (v !== null && w !== null) {
        fc = Math.sqrt(Math.max(1, w) * Math.max(1, v));
        if (v < w)
          parts.push({
            key: 'gap',
            values: { low: h.label, lowHz: Math.round(v), high: m.label, highHz: Math.round(w) },
          });
      } else if (v !== null) {
        fc = v;
        parts.push({ key: 'noLowEdge', values: { high: m.label, low: h.label } });
      } else if (w !== null) {
        fc = w;
        parts.push({ key: 'noHighEdge', values: { low: h.label, high: m.label } });
      } else {
        fc = defaultCrossover(h, m);
        parts.push({ key: 'noPassBand' });
      }
      if (effect.biasOct !== 0) {
        fc *= 2 ** effect.biasOct;
        parts.push({ key: effect.biasOct < 0 ? 'placementLowered' : 'placementRaised' });
      }
      const clamped = clampToBounds(fc, crossoverBounds(h.type, m.type, sizeOf(h), sizeOf(m)));
      if (clamped !== null && clamped !== fc) {
        fc = clamped;
        parts.push({ key: 'clamped', values: { fc: Math.round(fc) } });
      }
      const rounded = Math.round(fc);
      transitions.push({
        groupId: position,
        lowChannel: h.index,
        highChannel: m.index,
        lowLabel: h.label,
        highLabel: m.label,
        fc: rounded,
        slope: 24,
        filterType: 'LinkwitzRiley',
        warning: render(parts, t),
        warningParts: parts,
      });
      xover[h.index].lpf = lrFilter(rounded);
      xover[m.index].hpf = lrFilter(rounded);
    }
  }

  // 3. Ends of each position.
  for (const list of ordered.values()) {
    const lowest = list[0];
    const highest = list[list.length - 1];
    if (subs.length === 0 && !xover[lowest.index].hpf && lowest.low !== null) {
      const freq = clampToBounds(lowest.low, { min: protectionMinimum(lowest.type, lowest.size), max: PLANNER.maxHz });
      if (freq !== null) xover[lowest.index].hpf = lrFilter(freq);
    }
    if (
      !xover[highest.index].lpf &&
      (highest.cls === 'midrange' || highest.cls === 'woofer') &&
      highest.high !== null
    ) {
      xover[highest.index].lpf = lrFilter(highest.high);
    }
  }

  // 4. Subwoofer handoff.
  if (subs.length > 0) planSubHandoff(subs, ordered, xover, transitions, t);

  // 5. Subsonic filters.
  const frontWoofer = speakers.find(
    (s) =>
      s.cls === 'woofer' && (s.position === 'FL' || s.position === 'FR') && lowerSizeLimit(s.type, s.size) !== null,
  );
  const hint = frontWoofer ? subsonicHint(frontWoofer.type, frontWoofer.size) : null;
  for (const sub of subs) {
    const effect = enclosureEffect(enclosures[sub.index]);
    if (!effect.needsSubsonic) continue;
    let corner: number | null = null;
    const clampSubsonic = (value: number) =>
      Math.round(Math.min(PLANNER.subsonicMaxHz, Math.max(PLANNER.subsonicMinHz, value)));
    if (hint !== null) corner = clampSubsonic(hint);
    else {
      const edge = effect.corner === 'm3' ? sub.minus3Low : sub.low;
      if (edge !== null) corner = clampSubsonic(edge * effect.factor);
    }
    if (corner === null) continue;
    const filters = (xover[sub.index] ??= {});
    if (filters.lpf && filters.lpf.freq <= corner) continue;
    if (!filters.hpf)
      filters.hpf = { freq: corner, slope: effect.slope, filterType: 'Butterworth', q: PLANNER.q, bypass: false };
  }

  // 6. Tweeter protection.
  for (const s of speakers) {
    if (s.cls !== 'tweeter') continue;
    const filters = (xover[s.index] ??= {});
    if (!filters.hpf) filters.hpf = lrFilter(Math.max(PLANNER.tweeterMinHz, s.low ?? 0));
  }

  // 7. Left and right at the same frequencies.
  coupleLeftRight(speakers, xover, transitions, t);

  return { transitions, speakerXover: xover };
}

function planSubHandoff(
  subs: readonly Speaker[],
  ordered: ReadonlyMap<Position, Speaker[]>,
  xover: Record<number, PlannedXover>,
  transitions: CrossoverTransition[],
  t: Lookup,
): void {
  interface Lowest {
    position: Position;
    driver: Speaker;
    min: number;
    max: number;
  }
  const lowest: Lowest[] = [];
  for (const [position, list] of ordered) {
    const driver = list[0];
    const min = protectionMinimum(driver.type, driver.size);
    const band = sizeBand(driver.type, driver.size);
    lowest.push({ position, driver, min, max: band ? Math.max(band.max, min) : PLANNER.maxHz });
  }
  const original = new Map(lowest.map((entry) => [entry.position, { min: entry.min, max: entry.max }]));
  for (const entry of lowest) {
    const twin = lowest.find(
      (other) => other.position === mirrorPosition(entry.position) && other.driver.cls === entry.driver.cls,
    );
    if (!twin) continue;
    const mine = original.get(entry.position)!;
    const theirs = original.get(twin.position)!;
    entry.min = Math.max(mine.min, theirs.min);
    entry.max = Math.max(entry.min, Math.min(mine.max, theirs.max));
  }
  const setSubLowPass = (freq: number) => {
    for (const sub of subs) (xover[sub.index] ??= {}).lpf = lrFilter(freq);
  };
  if (lowest.length === 0) {
    setSubLowPass(PLANNER.subLowPassDefaultHz);
    return;
  }
  const ceiling = Math.min(PLANNER.subLowPassMaxHz, ...lowest.map((entry) => entry.max));
  const reachable = lowest.filter((entry) => entry.min <= ceiling);
  const floor = Math.min(ceiling, Math.max(PLANNER.absoluteMinHz, ...reachable.map((entry) => entry.min)));
  const subHighs = subs.map((sub) => sub.high).filter(known);
  const subEdge = subHighs.length ? geoMean(subHighs) : null;
  const perPosition = lowest.map(({ driver }) => {
    if (subEdge !== null && driver.low !== null) return Math.sqrt(subEdge * driver.low);
    return subEdge ?? driver.low ?? PLANNER.subLowPassDefaultHz;
  });
  const target = geoMean(perPosition);
  const lp = Math.round(Math.min(ceiling, Math.max(floor, target)));
  setSubLowPass(lp);
  for (const entry of lowest) {
    const hp = Math.round(Math.min(entry.max, Math.max(entry.min, lp)));
    xover[entry.driver.index].hpf = lrFilter(hp);
  }
  for (const entry of reachable) {
    const sub = matchSub(subs, entry.position);
    const hp = xover[entry.driver.index].hpf!.freq;
    const equal = hp === lp;
    const parts: WarningPart[] = equal
      ? [{ key: 'subLinked', values: { lp } }]
      : [{ key: 'subHandoff', values: { lp, label: entry.driver.label, hp } }];
    const transition: CrossoverTransition = {
      groupId: `Sub-${entry.position}`,
      lowChannel: sub.index,
      highChannel: entry.driver.index,
      lowLabel: sub.label,
      highLabel: entry.driver.label,
      fc: equal ? lp : Math.round(Math.sqrt(lp * hp)),
      slope: 24,
      filterType: 'LinkwitzRiley',
      warning: render(parts, t),
      warningParts: parts,
      subHandoff: true,
      benign: true,
    };
    if (!equal) Object.assign(transition, { lpFreq: lp, hpFreq: hp, fcOffsetOct: Math.log2(hp / lp) });
    transitions.push(transition);
  }
}

function coupleLeftRight(
  speakers: readonly Speaker[],
  xover: Record<number, PlannedXover>,
  transitions: CrossoverTransition[],
  t: Lookup,
): void {
  const groups = new Map<string, { index: number; kind: 'hpf' | 'lpf' }[]>();
  for (const s of speakers) {
    if (s.cls === 'sub' || !s.position || s.position === 'Rureri') continue;
    const row = s.position.startsWith('F') ? 'Front' : 'Rear';
    for (const kind of ['hpf', 'lpf'] as const) {
      const filter = xover[s.index]?.[kind];
      if (!filter || filter.bypass) continue;
      const key = `${row}|${s.cls}|${kind}`;
      const list = groups.get(key) ?? [];
      list.push({ index: s.index, kind });
      groups.set(key, list);
    }
  }
  const changed = new Set<number>();
  for (const members of groups.values()) {
    if (members.length < 2) continue;
    const mean = Math.round(geoMean(members.map(({ index, kind }) => xover[index][kind]!.freq)));
    for (const { index, kind } of members) {
      const filter = xover[index][kind]!;
      if (filter.freq !== mean) changed.add(index);
      filter.freq = mean;
    }
  }
  for (const transition of transitions) {
    const lpf = transition.subHandoff ? undefined : xover[transition.lowChannel]?.lpf;
    const hpf = transition.subHandoff ? undefined : xover[transition.highChannel]?.hpf;
    let freqs: number[];
    if (transition.subHandoff) {
      freqs = [xover[transition.lowChannel]?.lpf?.freq, xover[transition.highChannel]?.hpf?.freq].filter(known);
    } else {
      freqs = [lpf?.freq, hpf?.freq].filter(known);
    }
    if (freqs.length === 0) continue;
    const fc = Math.round(geoMean(freqs));
    if (lpf) lpf.freq = fc;
    if (hpf) hpf.freq = fc;
    if (fc === transition.fc) continue;
    transition.fc = fc;
    if (!changed.has(transition.lowChannel) && !changed.has(transition.highChannel)) continue;
    transition.lrLinkedHz = fc;
    transition.warningBase = transition.warning;
    transition.warningParts = [...transition.warningParts, { key: 'lrLinked', values: { fc } }];
    if (transition.warning === null) transition.benign = true;
    transition.warning = render(transition.warningParts, t);
  }
}
