/**
 * What the compact routing page shows of a full routing matrix: the columns
 * (inputs) in their groups, the rows (outputs in use), the sums per sum
 * group, the overload fix and the layout choice. Pure: the page feeds in the
 * models' readings.
 */
import type { ChannelDescriptor, RoutingColumnType, RoutingModel } from '@/models';
import { sumFix, sumWarning } from '@/pages';

export type SumGroup = 'analog' | 'digital';

export interface RoutingColumn {
  index: number;
  label: string;
  group: RoutingColumnType;
  sumGroup: SumGroup;
  routable: boolean;
}

export interface RoutingRow {
  index: number;
  label: string;
  subLabel?: string;
  bridged: boolean;
}

/** Column groups in the order the page shows them. */
export const COLUMN_GROUPS: readonly RoutingColumnType[] = ['analog', 'digital', 'a2b', 'sym'];

const weightOf = (row: readonly number[] | undefined, input: number): number => {
  const w = row?.[input];
  return typeof w === 'number' && Number.isFinite(w) ? w : 0;
};

/** The inputs the model shows (its own list, else all), kept to valid indices. */
export function shownInputs(model: Pick<RoutingModel, 'inputIndices' | 'inputCount'>): number[] {
  const all = model.inputIndices ?? Array.from({ length: model.inputCount }, (_, i) => i);
  return all.filter((i) => Number.isInteger(i) && i >= 0 && i < model.inputCount);
}

/** Every column the model shows, whether visible or not. */
export function allColumns(
  model: Pick<RoutingModel, 'inputIndices' | 'inputCount' | 'colLabels' | 'colTypes'>,
  ins: readonly ChannelDescriptor[],
): RoutingColumn[] {
  return shownInputs(model).map((index) => {
    const ch = ins[index];
    const group: RoutingColumnType = model.colTypes?.[index] ?? (ch?.subtype === 'digital' ? 'digital' : 'analog');
    const fallback = model.colLabels?.[index] || ch?.label || `IN ${index + 1}`;
    return {
      index,
      label: group === 'a2b' || !ch ? fallback : ch.label || fallback,
      group,
      sumGroup: group === 'analog' ? 'analog' : 'digital',
      routable: ch ? ch.enabled : true,
    };
  });
}

/** The outputs in use (disabled ones are hidden). */
export function routingRows(
  model: Pick<RoutingModel, 'outputCount' | 'rowLabels'>,
  outs: readonly ChannelDescriptor[],
): { rows: RoutingRow[]; hidden: number[] } {
  const rows: RoutingRow[] = [];
  const hidden: number[] = [];
  for (let o = 0; o < model.outputCount; o++) {
    const ch = outs[o];
    if (ch && !ch.enabled) {
      hidden.push(o);
      continue;
    }
    const label = model.rowLabels?.[o] || ch?.label || `OUT ${o + 1}`;
    rows.push({
      index: o,
      label,
      subLabel: ch?.subLabel && ch.subLabel !== label ? ch.subLabel : undefined,
      bridged: !!ch?.bridged,
    });
  }
  return { rows, hidden };
}

/** The columns shown: routable, A2B, or carrying a positive weight in a shown row. */
export function visibleColumns(
  columns: readonly RoutingColumn[],
  matrix: readonly (readonly number[])[],
  rows: readonly RoutingRow[],
): RoutingColumn[] {
  return columns.filter(
    (c) => c.routable || c.group === 'a2b' || rows.some((r) => weightOf(matrix[r.index], c.index) > 0),
  );
}

/** The shown columns by group, empty groups left out. */
export function columnGroups(
  columns: readonly RoutingColumn[],
): Array<{ group: RoutingColumnType; columns: RoutingColumn[] }> {
  return COLUMN_GROUPS.map((group) => ({ group, columns: columns.filter((c) => c.group === group) })).filter(
    (g) => g.columns.length > 0,
  );
}

/** The digital sum reads A2B when every digital-group column of the device is an A2B one. */
export const digitalIsA2b = (columns: readonly RoutingColumn[]): boolean => {
  const digital = columns.filter((c) => c.sumGroup === 'digital');
  return digital.length > 0 && digital.every((c) => c.group === 'a2b');
};

export interface RowSum {
  group: SumGroup;
  sum: number;
  over: boolean;
}

/** The positive weights of a row added per sum group (groups without a column left out). */
export function rowSums(row: readonly number[] | undefined, columns: readonly RoutingColumn[]): RowSum[] {
  return (['analog', 'digital'] as const)
    .filter((group) => columns.some((c) => c.sumGroup === group))
    .map((group) => {
      const sum = columns
        .filter((c) => c.sumGroup === group)
        .reduce((s, c) => s + Math.max(0, weightOf(row, c.index)), 0);
      return { group, sum, over: sum > 100 };
    });
}

const sumTypes = (columns: readonly RoutingColumn[]): RoutingColumnType[] => {
  const types: RoutingColumnType[] = [];
  for (const c of columns) types[c.index] = c.sumGroup;
  return types;
};

/** Whether a group of the row adds up to more than 100 %. */
export const rowOverloaded = (row: readonly number[] | undefined, columns: readonly RoutingColumn[]): boolean =>
  sumWarning(
    row ?? [],
    columns.map((c) => c.index),
    sumTypes(columns),
  ) !== null;

/**
 * The writes of FIX: in every overloaded sum group each positive input gets
 * floor(100 / their count); only cells whose value changes, in input order.
 */
export function fixWrites(
  row: readonly number[] | undefined,
  columns: readonly RoutingColumn[],
): Array<{ input: number; weight: number }> {
  const r = row ?? [];
  return sumFix(
    r,
    columns.map((c) => c.index),
    sumTypes(columns),
  )
    .filter((w) => weightOf(r, w.input) !== w.weight)
    .sort((a, b) => a.input - b.input);
}

/** A weight as written: rounded and clamped to 0 … 100. */
export const clampWeight = (value: number): number =>
  Number.isFinite(value) ? Math.min(100, Math.max(0, Math.round(value))) : 0;

/** Width the grid needs for n columns. */
export const gridWidth = (columns: number): number => 132 + columns * (52 + 4) + 2 * 24;

/** The grid on a tablet, or on a touch-sized screen wide enough for its columns; else the phone list. */
export function gridLayout(screen: { width: number; tablet: boolean; touchSized: boolean }, columns: number): boolean {
  return screen.tablet || (screen.touchSized && screen.width >= gridWidth(columns));
}

/** The sources of a row as (label, weight), in column order. */
export function rowSources(
  row: readonly number[] | undefined,
  columns: readonly RoutingColumn[],
): Array<{ label: string; weight: number }> {
  return columns
    .filter((c) => weightOf(row, c.index) > 0)
    .map((c) => ({ label: c.label, weight: weightOf(row, c.index) }));
}

export { weightOf };
