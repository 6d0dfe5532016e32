/* eslint-disable no-restricted-syntax -- writes filter-settings files: numbers with a decimal point whatever the language */
/**
 * Parametric-EQ lists in the room-analysis tool's "Filter Settings file"
 * text format (full and short forms), read and written.
 */

export type RewFilterType = 'PK' | 'LS' | 'LSC' | 'HS' | 'HSC' | 'NO' | 'AP';
const SUPPORTED: readonly string[] = ['PK', 'LS', 'LSC', 'HS', 'HSC', 'NO', 'AP'];
const ALIASES: Record<string, string> = { PEQ: 'PK', LSQ: 'LS', HSQ: 'HS' };

export interface RewFilter {
  index: number | null;
  enabled: boolean;
  type: RewFilterType;
  freq: number;
  gainDb: number;
  q: number;
  slopeDbPerOct?: number;
}

export interface RewFilterSettings {
  filters: RewFilter[];
  preampDb: number;
  equaliser: string | null;
  unsupported: Array<{ line: string; type: string }>;
}

const NUM = '([-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?)';
const PREAMP = new RegExp(`^preamp\\s*:\\s*${NUM}\\s*db`, 'i');
const EQUALISER = /^equaliser\s*:\s*(.*)$/i;
const FILTER = new RegExp(
  `^filter\\s*(\\d+)?\\s*:\\s*(on|off)\\s+([A-Za-z]+)` +
    `(?:\\s+fc\\s+${NUM}\\s*hz)?` +
    `(?:\\s+gain\\s+${NUM}\\s*db)?` +
    `(?:\\s+(?:q\\s+${NUM}|bw\\s+oct\\s+${NUM}|s\\s+${NUM}))?`,
  'i',
);

/** Reads a filter settings text; never fails: unusable lines are dropped or listed as unsupported. */
export function parseRewFilterSettings(text: string): RewFilterSettings {
  const out: RewFilterSettings = { filters: [], preampDb: 0, equaliser: null, unsupported: [] };
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (line === '' || line.startsWith('#')) continue;
    const pre = PREAMP.exec(line);
    if (pre) {
      out.preampDb = Number(pre[1]);
      continue;
    }
    const eq = EQUALISER.exec(line);
    if (eq) {
      out.equaliser = eq[1].trim();
      continue;
    }
    const m = FILTER.exec(line);
    if (!m) continue;
    const word = m[3].toUpperCase();
    const type = ALIASES[word] ?? word;
    if (type === 'NONE') continue;
    if (!SUPPORTED.includes(type)) {
      out.unsupported.push({ line, type });
      continue;
    }
    const freq = Number(m[4]);
    if (!Number.isFinite(freq) || !(freq > 0)) continue;
    const gain = m[5] === undefined ? 0 : Number(m[5]);
    let q: number;
    let slope: number | undefined;
    if (m[6] !== undefined) q = Number(m[6]);
    else if (m[7] !== undefined && Number(m[7]) > 0) q = 1 / (2 * Math.sinh((Math.LN2 / 2) * Number(m[7])));
    else {
      q = Math.SQRT1_2;
      const s = m[8] === undefined ? NaN : Number(m[8]);
      if (Number.isFinite(s) && s > 0) slope = s;
    }
    if (!Number.isFinite(q) || !(q > 0)) continue;
    const filter: RewFilter = {
      index: m[1] === undefined ? null : Number(m[1]),
      enabled: m[2].toUpperCase() === 'ON',
      type: type as RewFilterType,
      freq,
      gainDb: Number.isFinite(gain) ? gain : 0,
      q,
    };
    if (slope !== undefined) filter.slopeDbPerOct = slope;
    out.filters.push(filter);
  }
  return out;
}

type FilterOut = Pick<RewFilter, 'enabled' | 'type' | 'freq' | 'gainDb' | 'q'>;

/** The full text, one aligned line per filter, numbered from 1. */
export function formatRewFilterSettings(
  filters: readonly FilterOut[],
  options: { equaliser?: string; notes?: readonly string[] } = {},
): string {
  const lines = ['Filter Settings file', ''];
  const notes = options.notes ?? [];
  for (const note of notes) lines.push(note, '');
  lines.push(`Equaliser: ${options.equaliser ?? 'Generic'}`);
  filters.forEach((f, i) => {
    lines.push(
      `Filter ${String(i + 1).padStart(2)}: ${f.enabled ? 'ON ' : 'OFF'} ${f.type.padEnd(4)}       Fc ${f.freq.toFixed(1).padStart(9)} Hz  Gain ${f.gainDb
        .toFixed(2)
        .padStart(6)} dB  Q ${f.q.toFixed(3).padStart(7)}`,
    );
  });
  return `${lines.join('\n')}\n`;
}

/** The short text: an optional preamp line and one line per filter. */
export function formatRewFilterList(filters: readonly FilterOut[], preampDb = 0): string {
  const lines: string[] = [];
  if (Number.isFinite(preampDb) && preampDb !== 0) lines.push(`Preamp: ${preampDb.toFixed(1)} dB`);
  for (const f of filters) {
    lines.push(
      `Filter: ${f.enabled ? 'ON' : 'OFF'} ${f.type} Fc ${f.freq.toFixed(1)} Hz Gain ${f.gainDb.toFixed(2)} dB Q ${f.q.toFixed(3)}`,
    );
  }
  return lines.length ? `${lines.join('\n')}\n` : '';
}
