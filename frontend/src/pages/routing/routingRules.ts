/** Rules of the routing matrix: cell entries, signal sums per input kind and the sum fix. */
import type { RoutingColumnType } from '@/models';

export interface SumWarning {
  analog: number | null;
  digital: number | null;
}

const weightAt = (row: readonly number[], input: number) => (Number.isFinite(row[input]) ? row[input] : 0);

function groupSum(
  row: readonly number[],
  inputs: readonly number[],
  types: readonly RoutingColumnType[],
  type: RoutingColumnType,
): number {
  return inputs.filter((i) => types[i] === type).reduce((sum, i) => sum + weightAt(row, i), 0);
}

/** The sums of an output row that exceed 100 % (analog and digital apart), or null when none does. */
export function sumWarning(
  row: readonly number[],
  inputs: readonly number[],
  types: readonly RoutingColumnType[],
): SumWarning | null {
  const analog = groupSum(row, inputs, types, 'analog');
  const digital = groupSum(row, inputs, types, 'digital');
  if (analog <= 100 && digital <= 100) return null;
  return { analog: analog > 100 ? analog : null, digital: digital > 100 ? digital : null };
}

/** The writes that bring each exceeding group back: every positive weight becomes floor(100 / their count). */
export function sumFix(
  row: readonly number[],
  inputs: readonly number[],
  types: readonly RoutingColumnType[],
): Array<{ input: number; weight: number }> {
  const writes: Array<{ input: number; weight: number }> = [];
  for (const type of ['analog', 'digital'] as const) {
    const positive = inputs.filter((i) => types[i] === type && weightAt(row, i) > 0);
    const sum = positive.reduce((s, i) => s + weightAt(row, i), 0);
    if (sum <= 100) continue;
    const each = Math.floor(100 / positive.length);
    for (const input of positive) writes.push({ input, weight: each });
  }
  return writes;
}

/**
 * The weight a typed cell entry commits: rounded and clamped to 0 … 100.
 * An unparsable entry gives `unparsable` (the matrix editor writes 0, the
 * chain view keeps the old weight).
 */
export function cellEntry(text: string, unparsable: number): number {
  const trimmed = text.trim().replace('%', '').replace(',', '.');
  const value = trimmed === '' ? Number.NaN : Number(trimmed);
  if (!Number.isFinite(value)) return unparsable;
  return Math.min(100, Math.max(0, Math.round(value)));
}
