/**
 * The block help's data model: what each block of a tuning flow writes, and
 * its help record with every paragraph in English and German.
 */

export const WriteCategory = Object.freeze({
  NONE: 'none',
  EQ: 'eq',
  CROSSOVER: 'crossover',
  TIMING: 'timing',
  PRESET: 'preset',
  MIX: 'mix',
  PROTECTION: 'protection',
} as const);
export type WriteCategory = (typeof WriteCategory)[keyof typeof WriteCategory];

/** The text key of a write category's badge. */
export const writeBadgeKey = (category: WriteCategory): string => `rtaSuite.pipeline.help.writes.${category}`;

export interface TextPair {
  readonly en: string;
  readonly de: string;
}

export interface HelpRecord {
  readonly id: string;
  readonly writes: WriteCategory;
  readonly what: readonly TextPair[];
  readonly need: readonly TextPair[];
  readonly get: readonly TextPair[];
  readonly where: readonly TextPair[];
  readonly how: readonly TextPair[];
  readonly writesDetail: readonly TextPair[];
  readonly gear: readonly TextPair[];
  readonly tips: readonly TextPair[];
}

/** German when the language id starts with "de" (any case), English otherwise. */
export function pairText(pair: TextPair, language: string | null | undefined): string {
  return (language ?? '').toLowerCase().startsWith('de') ? pair.de : pair.en;
}

type Pairs = readonly (readonly [en: string, de: string])[];
type RecordSource = {
  readonly [K in Exclude<keyof HelpRecord, 'id' | 'writes'>]: Pairs;
} & { readonly writes: WriteCategory };

const toPairs = (list: Pairs): readonly TextPair[] => list.map(([en, de]) => ({ en, de }));

/** Turns the compact source form (tuples of English and German) into records. */
export function helpRecords(source: Readonly<Record<string, RecordSource>>): HelpRecord[] {
  return Object.entries(source).map(([id, r]) => ({
    id,
    writes: r.writes,
    what: toPairs(r.what),
    need: toPairs(r.need),
    get: toPairs(r.get),
    where: toPairs(r.where),
    how: toPairs(r.how),
    writesDetail: toPairs(r.writesDetail),
    gear: toPairs(r.gear),
    tips: toPairs(r.tips),
  }));
}
