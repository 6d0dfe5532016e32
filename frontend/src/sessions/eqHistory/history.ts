/**
 * Pure operations on one EQ undo history: band and bulk edits with a cursor,
 * merging of quick edits of the same band, and the set of bands switched
 * off together with their remembered values.
 */

export interface BandSnapshot {
  gain: number;
  freq: number;
  q: number;
  mode: string;
}

export type HistoryEntry =
  | { kind: 'band'; index: number; before: BandSnapshot; after: BandSnapshot; param: string; t: number }
  | { kind: 'bulk'; before: BandSnapshot[]; after: BandSnapshot[]; param: string; t: number };

export interface HistoryState {
  readonly entries: readonly HistoryEntry[];
  readonly cursor: number;
  readonly disabled: readonly number[];
  readonly saved: Readonly<Record<number, BandSnapshot>>;
}

export const MAX_HISTORY = 200;
export const MERGE_MS = 700;

export const EMPTY_HISTORY: HistoryState = Object.freeze({ entries: [], cursor: 0, disabled: [], saved: {} });

export const sameBand = (a: BandSnapshot, b: BandSnapshot): boolean =>
  a.gain === b.gain && a.freq === b.freq && a.q === b.q && a.mode === b.mode;

const snap = (b: BandSnapshot): BandSnapshot => ({ gain: b.gain, freq: b.freq, q: b.q, mode: b.mode });

function limited(state: HistoryState, entries: HistoryEntry[], cursor: number): HistoryState {
  const excess = Math.max(0, entries.length - MAX_HISTORY);
  return { ...state, entries: entries.slice(excess), cursor: Math.max(0, cursor - excess) };
}

export function recordBandEdit(
  state: HistoryState,
  index: number,
  before: BandSnapshot,
  after: BandSnapshot,
  param: string,
  t: number,
): HistoryState {
  if (sameBand(before, after)) return state;
  const last = state.entries[state.entries.length - 1];
  if (state.cursor === state.entries.length && last?.kind === 'band' && last.index === index && t - last.t < MERGE_MS) {
    const merged: HistoryEntry = { ...last, after: snap(after), t, param };
    if (sameBand(merged.before, merged.after)) {
      const entries = state.entries.slice(0, -1);
      return { ...state, entries, cursor: entries.length };
    }
    return { ...state, entries: [...state.entries.slice(0, -1), merged] };
  }
  const entries = [
    ...state.entries.slice(0, state.cursor),
    { kind: 'band' as const, index, before: snap(before), after: snap(after), param, t },
  ];
  return limited(state, entries, entries.length);
}

export function recordBulkEdit(
  state: HistoryState,
  before: BandSnapshot[],
  after: BandSnapshot[],
  param: string,
  t: number,
): HistoryState {
  const entries = [
    ...state.entries.slice(0, state.cursor),
    { kind: 'bulk' as const, before: before.map(snap), after: after.map(snap), param, t },
  ];
  return limited(state, entries, entries.length);
}

export const canUndo = (state: HistoryState): boolean => state.cursor > 0;
export const canRedo = (state: HistoryState): boolean => state.cursor < state.entries.length;
export const entryToUndo = (state: HistoryState): HistoryEntry | null =>
  state.cursor > 0 ? state.entries[state.cursor - 1] : null;
export const entryToRedo = (state: HistoryState): HistoryEntry | null => state.entries[state.cursor] ?? null;

export function moveCursor(state: HistoryState, n: number): HistoryState {
  const cursor = Math.min(state.entries.length, Math.max(0, n));
  return cursor === state.cursor ? state : { ...state, cursor };
}

export function clearHistory(state: HistoryState): HistoryState {
  return state.entries.length === 0 && state.cursor === 0 ? state : { ...state, entries: [], cursor: 0 };
}

export const isBandDisabled = (state: HistoryState, index: number): boolean => state.disabled.includes(index);

export function disableBand(state: HistoryState, index: number, band: BandSnapshot): HistoryState {
  const disabled = state.disabled.includes(index) ? state.disabled : [...state.disabled, index].sort((a, b) => a - b);
  return { ...state, disabled, saved: { ...state.saved, [index]: snap(band) } };
}

export function enableBand(state: HistoryState, index: number): HistoryState {
  if (!state.disabled.includes(index) && !(index in state.saved)) return state;
  const saved = { ...state.saved };
  delete saved[index];
  return { ...state, disabled: state.disabled.filter((i) => i !== index), saved };
}

export function enableAllBands(state: HistoryState): HistoryState {
  return state.disabled.length === 0 && Object.keys(state.saved).length === 0
    ? state
    : { ...state, disabled: [], saved: {} };
}
