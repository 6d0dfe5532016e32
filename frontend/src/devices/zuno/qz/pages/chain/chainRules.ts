/**
 * Rules of the chain view: which master outputs feed the A2B bus and what
 * they send, the fixed forwarding rows of each node, the A2B link cells of
 * the chain-wide routing matrix, cross-node link picks, the level fader's
 * drag arithmetic and the sideways wheel scrolling of the channel rows.
 */
import type { RoutingColumnType } from '@/models';

export type SendVerdict = 'ok' | 'unset' | 'silent';

/** A node's firmware version as the chain shows it: "Bootloader" for a boot-loader version, "—" for none. */
export function firmwareLabel(version: unknown): string {
  const v = typeof version === 'string' ? version.trim() : '';
  if (!v) return '—';
  return v.startsWith('BL') ? 'Bootloader' : v;
}

/**
 * What a master output that feeds the bus sends: "unset" when the A2B send
 * path is not set up (the output is disabled), "silent" when nothing is
 * routed to it (every weight 0), else "ok".
 */
export function sendVerdict(enabled: boolean, row: readonly number[] | undefined): SendVerdict {
  if (!enabled) return 'unset';
  const total = (row ?? []).reduce((s, w) => s + (Number.isFinite(w) && w > 0 ? w : 0), 0);
  return total > 0 ? 'ok' : 'silent';
}

/** A fixed forwarding row of a node: the A2B output that copies one input downstream. */
export interface ForwardingRow {
  id: string;
  label: string;
  sourceInput: number;
  /** The tag of the next node downstream, or null at the end of the chain. */
  next: string | null;
}

export function forwardingRows(
  fixed: readonly { id: string; label: string; sourceInput: number }[] | undefined,
  nextTag: string | null,
): ForwardingRow[] {
  return (fixed ?? []).map((f) => ({ ...f, next: nextTag }));
}

/** A node of the chain as the routing view needs it. */
export interface LinkNode {
  role: 'master' | 'slave';
  /** The master's outputs that feed the bus, in bus channel order. */
  sendOutputs: readonly number[];
  /** A slave's inputs fed over the bus, in bus channel order. */
  receiveInputs: readonly number[];
}

/**
 * Whether a cell that the output's node cannot route shows the A2B link: the
 * output is the master's k-th send and the input a slave's k-th receive input
 * (the slaves forward the bus downstream unchanged).
 */
export function isA2bLinkCell(outNode: LinkNode, output: number, inNode: LinkNode, input: number): boolean {
  if (outNode.role !== 'master' || inNode.role !== 'slave') return false;
  const k = outNode.sendOutputs.indexOf(output);
  return k >= 0 && inNode.receiveInputs[k] === input;
}

/** The column type of a chain input for the sum rules (the A2B receive path counts apart). */
export function chainColumnType(subtype: string | undefined, a2b: boolean): RoutingColumnType {
  if (a2b) return 'a2b';
  return subtype === 'digital' ? 'digital' : 'analog';
}

/** A channel picked for a cross-node link group. */
export interface LinkPick {
  key: string;
  node: number;
}

/** "Link {{count}}" is enabled with at least two picks on at least two different nodes. */
export function canLinkPicks(picks: readonly LinkPick[]): boolean {
  return picks.length >= 2 && new Set(picks.map((p) => p.node)).size >= 2;
}

/** Link mode is offered only when at least two different nodes have pickable channels. */
export function linkModeOffered(pickable: readonly LinkPick[]): boolean {
  return new Set(pickable.map((p) => p.node)).size >= 2;
}

/** Toggles a pick (the first pick seeds the group). */
export function togglePick(picks: readonly LinkPick[], pick: LinkPick): LinkPick[] {
  return picks.some((p) => p.key === pick.key) ? picks.filter((p) => p.key !== pick.key) : [...picks, pick];
}

/** Drag threshold of the level fader in pixels. */
export const FADER_DRAG_START_PX = 4;

/**
 * The value of a vertical level fader during a drag: start + (startY − y) /
 * track height × (max − min), rounded to the step and clamped.
 */
export function faderDragValue(
  start: number,
  startY: number,
  y: number,
  trackHeight: number,
  range: { minDb: number; maxDb: number; stepDb?: number },
): number {
  const step = range.stepDb && range.stepDb > 0 ? range.stepDb : 0.5;
  const raw = start + ((startY - y) / Math.max(1, trackHeight)) * (range.maxDb - range.minDb);
  const stepped = Math.round(raw / step) * step;
  return Math.min(range.maxDb, Math.max(range.minDb, Number(stepped.toFixed(4))));
}

export interface WheelInput {
  deltaX: number;
  deltaY: number;
  deltaMode: number;
  shiftKey: boolean;
  ctrlKey: boolean;
}

export interface RowScroll {
  scrollLeft: number;
  scrollWidth: number;
  clientWidth: number;
  scrollHeight: number;
  clientHeight: number;
}

const LINE_PX = 16;

/**
 * How far a vertical wheel turn scrolls a channel row sideways, or null when
 * the row leaves it alone (Shift or Ctrl held, the row scrolls vertically
 * itself, the turn is mostly horizontal, or the row is already at that edge).
 */
export function sidewaysScroll(e: WheelInput, row: RowScroll): number | null {
  if (e.shiftKey || e.ctrlKey) return null;
  if (row.scrollHeight > row.clientHeight) return null;
  if (Math.abs(e.deltaX) >= Math.abs(e.deltaY)) return null;
  const unit = e.deltaMode === 1 ? LINE_PX : e.deltaMode === 2 ? row.clientWidth : 1;
  const delta = e.deltaY * unit;
  const max = row.scrollWidth - row.clientWidth;
  if (delta < 0 && row.scrollLeft <= 0) return null;
  if (delta > 0 && row.scrollLeft >= max) return null;
  return delta;
}

/** Which responses the chart draws. */
export interface ChartModes {
  freq: boolean;
  phase: boolean;
}

/** Switches one response of the chart on or off; the last one shown stays on. */
export function toggleChartMode(modes: ChartModes, which: keyof ChartModes): ChartModes {
  const next = { ...modes, [which]: !modes[which] };
  return next.freq || next.phase ? next : modes;
}
