/** Pure helpers of the level panels: scale marks, level texts, steps and clamping. */
export const METER_MARKS_DB = [0, -15, -30, -45, -60] as const;
export const DEFAULT_FADER_RANGE = { minDb: -60, maxDb: 12, stepDb: 0.5 };
const SCALE_STEPS = [6, 12, 24, 36, 48, 60] as const;
const MAX_MARKS = 8;
const MIN_GAP = 0.06;
export const CLIP_LAMP_DB = -3;

export function formatLevelMark(db: number): string {
  return `${db > 0 ? '+' : ''}${db} dB`;
}

function candidates(min: number, max: number, step: number): number[] {
  const out = [max];
  for (let v = Math.floor(max / step) * step; v > min; v -= step) if (!out.includes(v)) out.push(v);
  if (!out.includes(min)) out.push(min);
  return out;
}

export function faderScaleMarks(min: number, max: number): { value: number; label: string; percent: number }[] {
  const range = max - min;
  if (!(range > 0)) return [];
  const step = SCALE_STEPS.find((s) => candidates(min, max, s).length <= MAX_MARKS) ?? 60;
  const kept: number[] = [];
  for (const v of candidates(min, max, step)) {
    if (kept.length === 0 || kept[kept.length - 1] - v >= MIN_GAP * range) kept.push(v);
    else if (v === min) kept[kept.length - 1] = min;
  }
  return kept.map((value) => ({ value, label: formatLevelMark(value), percent: ((value - min) / range) * 100 }));
}

export function clampLevel(db: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, db));
}

/** A keyboard step (6 steps with Shift), clamped to the range. */
export function stepLevel(
  current: number,
  direction: 1 | -1,
  shift: boolean,
  range: typeof DEFAULT_FADER_RANGE,
): number {
  return clampLevel(current + direction * range.stepDb * (shift ? 6 : 1), range.minDb, range.maxDb);
}

/**
 * What a typed level sets: the number clamped to the fader's range, or null
 * when the text is not a finite number (the level stays unchanged).
 */
export function parseTypedLevel(text: string, min: number, max: number): number | null {
  const trimmed = text.trim().replace(',', '.');
  if (trimmed === '') return null;
  const v = Number(trimmed);
  return Number.isFinite(v) ? clampLevel(v, min, max) : null;
}

export function channelLabelOrDefault(
  labels: readonly (string | null | undefined)[] | null | undefined,
  index: number,
): string {
  const label = labels?.[index];
  return label ? label : `CH ${index + 1}`;
}

/** The text key (and parameters) of a digital input source. */
export function digitalSourceKey(value: number): { key: string; params?: Record<string, string> } {
  if ([0, 2, 4, 6, 8].includes(value)) return { key: `app.rtaLive.levels.digital.${value}` };
  return { key: 'app.rtaLive.levels.digital.unknown', params: { hex: (value & 0xff).toString(16).padStart(2, '0') } };
}

export interface PairRow {
  idxA: number;
  idxB: number;
  labelA: string;
  labelB: string;
  disabledA: boolean;
  disabledB: boolean;
  showLink: boolean;
}

export interface LevelChannel {
  index: number;
  label: string;
  enabled: boolean;
  bridged?: boolean;
}

/** The fader rows of a panel: one per enabled channel, or hardware pairs (even and odd channel). */
export function pairRows(
  channels: readonly LevelChannel[],
  pairing: 'hardware' | 'per-channel',
  canLink: boolean,
  isDisabled: (channel: LevelChannel | undefined) => boolean = (c) => !c || !c.enabled,
): PairRow[] {
  if (pairing === 'per-channel') {
    return channels
      .filter((c) => !isDisabled(c))
      .map((c) => ({
        idxA: c.index,
        idxB: -1,
        labelA: c.label,
        labelB: '',
        disabledA: false,
        disabledB: true,
        showLink: false,
      }));
  }
  const byIndex = new Map(channels.map((c) => [c.index, c]));
  const pairs = [...new Set(channels.map((c) => Math.floor(c.index / 2)))].sort((a, b) => a - b);
  const rows: PairRow[] = [];
  for (const p of pairs) {
    const a = byIndex.get(2 * p);
    const b = byIndex.get(2 * p + 1);
    const row: PairRow = {
      idxA: 2 * p,
      idxB: 2 * p + 1,
      labelA: a?.label ?? '',
      labelB: b?.label ?? '',
      disabledA: isDisabled(a),
      disabledB: isDisabled(b),
      showLink: canLink && !a?.bridged && !!a && !!b && !isDisabled(a) && !isDisabled(b),
    };
    if (!(row.disabledA && row.disabledB)) rows.push(row);
  }
  return rows;
}
