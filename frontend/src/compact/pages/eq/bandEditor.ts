/**
 * The compact EQ band editor: edits, band off switches, undo and redo, reset
 * and sort, over a channel's bands and the window's EQ undo store. It holds
 * no values of its own: bands are read from the model and written through it.
 */
import {
  normalizeBand,
  offBandValue,
  resetPlan,
  sortPlan,
  typeHasGain,
  typeHasQ,
  changedParam,
  type BandValue,
  type FilterTypeDescriptor,
} from '@/editors';
import { entryToRedo, entryToUndo, moveCursor, recordBandEdit, recordBulkEdit, type HistoryEntry } from '@/sessions';
import {
  getHistory,
  isBandOff,
  refreshSavedBand,
  switchAllBandsOn,
  switchBandOff,
  switchBandOn,
  updateHistory,
} from '@/sessions';
import { clamp } from '@/ui';

export interface BandEditorSource {
  /** History key of the channel ("{endpoint}|out:3"). */
  key: string;
  extraKeys?: readonly string[];
  bands(): BandValue[];
  cascade(index: number): boolean;
  defaultOf(index: number): BandValue;
  types: readonly FilterTypeDescriptor[];
  gainRange: { min: number; max: number };
  bypassed(): boolean;
  write(index: number, band: BandValue): Promise<void>;
  now?: () => number;
  /** Progress of a reset or sort job (null when it ends). */
  onBusy?(busy: { kind: 'reset' | 'sort'; done: number; total: number } | null): void;
}

export type BulkResult = { ok: true } | { ok: false; error: unknown; written: number };

export function createBandEditor(src: BandEditorSource) {
  let working = false;
  const now = src.now ?? Date.now;
  const off = (index: number) => isBandOff(src.key, index);
  const editable = (index: number) =>
    !working && !src.bypassed() && index >= 0 && index < src.bands().length && !off(index);

  return {
    get busy() {
      return working;
    },
    canEdit: editable,
    canEditGain: (index: number) =>
      editable(index) && !src.cascade(index) && typeHasGain(src.bands()[index].mode, src.types),
    canEditQ: (index: number) => editable(index) && !src.cascade(index) && typeHasQ(src.bands()[index].mode, src.types),

    /** One edit: gain only for types with gain (clamped), Q only for types with Q; nothing is written without a change. */
    async change(index: number, patch: Partial<BandValue>): Promise<boolean> {
      if (!editable(index)) return false;
      const before = normalizeBand(src.bands()[index]);
      const after = { ...before };
      if (patch.mode !== undefined) after.mode = patch.mode;
      if (patch.freq !== undefined) after.freq = patch.freq;
      if (patch.gain !== undefined && typeHasGain(after.mode, src.types) && !src.cascade(index))
        after.gain = clamp(patch.gain, src.gainRange.min, src.gainRange.max);
      if (patch.q !== undefined && typeHasQ(after.mode, src.types) && !src.cascade(index)) after.q = patch.q;
      if (
        after.gain === before.gain &&
        after.freq === before.freq &&
        after.q === before.q &&
        after.mode === before.mode
      )
        return false;
      updateHistory(src.key, (s) => recordBandEdit(s, index, before, after, changedParam(patch), now()));
      try {
        await src.write(index, after);
        return true;
      } catch (error) {
        console.warn('[useEqBandEditor] band write failed:', error);
        throw error;
      }
    },

    isOff: off,

    /** Switches a band off (writing a neutral band and keeping it) or back on (writing the kept band). */
    async toggleOff(index: number): Promise<void> {
      if (working || src.cascade(index)) return;
      if (off(index)) {
        const saved = switchBandOn(src.key, index, src.extraKeys);
        if (saved) await src.write(index, normalizeBand(saved));
      } else {
        const band = normalizeBand(src.bands()[index]);
        switchBandOff(src.key, index, band, src.extraKeys);
        await src.write(index, offBandValue(band, src.types));
      }
    },

    /** Undoes or redoes entries until the cursor stands at `target`. */
    async jump(target: number): Promise<void> {
      if (working) return;
      working = true;
      try {
        for (;;) {
          const state = getHistory(src.key);
          if (state.cursor === target) break;
          const undo = target < state.cursor;
          const entry = undo ? entryToUndo(state) : entryToRedo(state);
          if (!entry) break;
          await applyEntry(entry, undo);
          updateHistory(src.key, (s) => moveCursor(s, s.cursor + (undo ? -1 : 1)));
        }
      } finally {
        working = false;
      }
    },

    /**
     * Reset or sort as one job, band after band. A failed write stops the
     * job; the bands written so far are still recorded as one entry, so undo
     * brings the EQ from before the job back.
     */
    async bulk(kind: 'reset' | 'sort'): Promise<BulkResult> {
      if (working || src.bypassed()) return { ok: true };
      const before = src.bands().map(normalizeBand);
      if (before.length === 0) return { ok: true };
      const plan = kind === 'reset' ? resetPlan(before.length, src.defaultOf) : sortPlan(before, src.defaultOf);
      working = true;
      let written = 0;
      let failure: unknown = null;
      try {
        for (let i = 0; i < plan.length; i++) {
          src.onBusy?.({ kind, done: i, total: plan.length });
          await src.write(i, plan[i]);
          written = i + 1;
        }
      } catch (error) {
        failure = error;
        console.warn(`[useEqBandEditor] ${kind === 'reset' ? 'RESET' : 'SORT'} aborted by a failed write:`, error);
      } finally {
        src.onBusy?.(null);
        working = false;
      }
      const after = before.map((b, i) => (i < written ? plan[i] : b));
      if (written > 0) updateHistory(src.key, (s) => recordBulkEdit(s, before, after, kind, now()));
      if (failure === null) {
        switchAllBandsOn(src.key, src.extraKeys);
        return { ok: true };
      }
      return { ok: false, error: failure, written };
    },
  };

  async function applyBand(index: number, band: BandValue) {
    if (refreshSavedBand(src.key, index, band, src.extraKeys)) return;
    await src.write(index, band);
  }

  async function applyEntry(entry: HistoryEntry, undo: boolean) {
    if (entry.kind === 'band') {
      await applyBand(entry.index, normalizeBand(undo ? entry.before : entry.after));
      return;
    }
    const values = undo ? entry.before : entry.after;
    for (let i = 0; i < values.length; i++) await applyBand(i, normalizeBand(values[i]));
  }
}

export type BandEditor = ReturnType<typeof createBandEditor>;
