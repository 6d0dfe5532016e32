/**
 * REW's tab-separated equaliser table for one DSP channel: parsing, and the
 * import into a channel's EQ through the family-agnostic EQ model, either
 * slot by slot ("overwrite") or into the empty slots ("append").
 *
 * The import is one transaction: every written slot is read back from the
 * model, and when a write fails, does not read back, or the guard reports a
 * changed device, every slot touched so far gets its previous band again.
 */
import type { EqChainBand, EqChainModel, EqFilterType, EqScope } from '@/models';
import { makeError } from '@/i18n/errors';

export type RewFilterKind = 'Parametric' | 'HighShelf' | 'LowShelf';

export interface RewBand {
  filterType: RewFilterKind;
  freq: number;
  gainDb: number;
  q: number;
}

/** A text of the import with its values (the key of the text table and the English text). */
export interface RewIssue {
  key: string;
  values: Record<string, string | number>;
  text: string;
}

export interface RewEqTable {
  target: 'output' | 'input';
  maxBands: number;
  bands: RewBand[];
  errors: RewIssue[];
}

const HEADER = /(?:^|_)(output|input)_eq_(\d+)/i;

const TYPES: Record<string, RewFilterKind> = {
  PK: 'Parametric',
  HS_Q: 'HighShelf',
  HS: 'HighShelf',
  LS_Q: 'LowShelf',
  LS: 'LowShelf',
};

const NEUTRAL: RewBand = { filterType: 'Parametric', freq: 0, gainDb: 0, q: 1 };

function issue(key: string, values: Record<string, string | number>, text: string): RewIssue {
  return { key, values, text };
}

/** The table, or null when the first line is not a REW EQ table header. */
export function parseRewEqTable(text: string): RewEqTable | null {
  const lines = text.trim().split(/\r?\n/);
  if (lines.length < 2) return null;
  const header = HEADER.exec(lines[0].trim());
  if (!header) return null;
  const table: RewEqTable = {
    target: header[1].toLowerCase() === 'input' ? 'input' : 'output',
    maxBands: Number(header[2]),
    bands: [],
    errors: [],
  };
  const first = /Number\s+Enabled/.test(lines[1]) ? 2 : 1;
  for (let row = first; row < lines.length; row++) {
    if (!lines[row].trim()) continue;
    const cells = lines[row].split('\t').map((c) => c.trim());
    if (cells.length < 4) continue;
    const enabled = cells[1];
    const type = cells[3];
    if (type === '' || type === 'None' || enabled === 'False') {
      table.bands.push({ ...NEUTRAL });
      continue;
    }
    const kind = TYPES[type];
    if (!kind) {
      table.errors.push(
        issue('app.inputTools.rew.unknownType', { row, type }, `Row ${row}: unknown filter type "${type}"`),
      );
      continue;
    }
    if (cells.length < 7) {
      table.errors.push(issue('app.inputTools.rew.missingColumns', { row }, `Row ${row}: missing freq/gain/Q columns`));
      continue;
    }
    const [freq, gainDb, q] = cells.slice(4, 7).map((c) => (c === '' ? Number.NaN : Number(c)));
    if (![freq, gainDb, q].every(Number.isFinite)) {
      table.errors.push(issue('app.inputTools.rew.nonNumeric', { row }, `Row ${row}: non-numeric values`));
      continue;
    }
    table.bands.push({ filterType: kind, freq, gainDb, q });
  }
  return table;
}

export type RewImportMode = 'overwrite' | 'append';

export interface RewImportResult {
  applied: number;
  skipped: number;
  errors: RewIssue[];
  /** A write went wrong and every slot touched got its previous band again. */
  rolledBack: boolean;
}

/** The names families give each REW type (labels without blanks, lower case). */
const KIND_NAMES: Readonly<Record<RewFilterKind, readonly string[]>> = {
  Parametric: ['parametric', 'peaking', 'peak', 'peq', 'eq', 'equalizer'],
  LowShelf: ['lowshelf', 'bassshelf', 'bash'],
  HighShelf: ['highshelf', 'trebleshelf', 'trsh'],
};

/**
 * The model's filter type for a REW type: matched by label ("Low Shelf" ↔
 * LowShelf, "EQ" ↔ Parametric, "BASH" ↔ LowShelf), else the first type.
 */
export function modelFilterType(types: readonly EqFilterType[], kind: RewFilterKind): string {
  const plain = (s: string) => s.replace(/[\s_-]/g, '').toLowerCase();
  const names = KIND_NAMES[kind] ?? [plain(kind)];
  return (types.find((t) => names.includes(plain(t.label))) ?? types[0])?.id ?? kind;
}

/** A slot is empty when it has no band or its band has no gain. */
export function emptySlots(model: EqChainModel, scope: EqScope): number[] {
  const slots: number[] = [];
  for (let i = 0; i < model.getBandCount(scope); i++) {
    const band = model.getBand(scope, i);
    if (!band || band.gainDb === 0) slots.push(i);
  }
  return slots;
}

const close = (a: number, b: number, tolerance: number) => Math.abs(a - b) <= tolerance;

/** Whether the model holds the band as written (the device rounds frequency, gain and Q a little). */
export function bandReadsBack(read: EqChainBand | null, written: EqChainBand): boolean {
  if (!read) return false;
  return (
    read.filterType === written.filterType &&
    close(read.freq, written.freq, Math.max(1, written.freq * 0.01)) &&
    close(read.gainDb, written.gainDb, 0.06) &&
    close(read.q, written.q, Math.max(0.011, written.q * 0.01))
  );
}

export interface RewImportOptions {
  /** A text when the device, its connection or its preset changed (checked before and after each write). */
  guard?: () => string | null;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/**
 * Writes the table's bands into the channel.
 *
 * Overwrite: the first min(bands, slots) rows go to the slot of the same
 * position; a row without gain (also a disabled row) and every slot past
 * the table's rows get the slot's neutral default band, so the channel ends
 * up with exactly the table's filters and no old filter stays active.
 * Append: the bands with gain go into the empty slots in order.
 */
export async function importRewEqTable(
  model: EqChainModel,
  scope: EqScope,
  table: Pick<RewEqTable, 'bands'>,
  mode: RewImportMode,
  options: RewImportOptions = {},
): Promise<RewImportResult> {
  const slots = model.getBandCount(scope);
  const types = model.filterTypes(scope);
  const errors: RewIssue[] = [];
  const toBand = (b: RewBand): EqChainBand => ({
    filterType: modelFilterType(types, b.filterType),
    freq: b.freq,
    gainDb: b.gainDb,
    q: b.q,
    slope: 0,
  });
  const neutral = (slot: number): EqChainBand => ({ ...model.defaultBand(scope, slot), gainDb: 0 });

  // The plan: slot → band to write.
  const plan: [number, EqChainBand, boolean][] = [];
  let skipped = 0;
  const withGain = table.bands.filter((b) => b.gainDb !== 0);
  if (mode === 'overwrite') {
    for (let slot = 0; slot < slots; slot++) {
      const row = table.bands[slot];
      if (row && row.gainDb !== 0) plan.push([slot, toBand(row), true]);
      else plan.push([slot, neutral(slot), false]);
    }
    skipped = Math.max(0, table.bands.length - slots);
    if (skipped > 0)
      errors.push(
        issue(
          'app.inputTools.rew.skippedSlots',
          { count: skipped, slots },
          `${skipped} bands skipped (device has only ${slots} slots)`,
        ),
      );
  } else {
    const free = emptySlots(model, scope);
    withGain.forEach((band, i) => {
      if (i < free.length) plan.push([free[i], toBand(band), true]);
    });
    skipped = Math.max(0, withGain.length - free.length);
    if (skipped > 0)
      errors.push(
        issue(
          'app.inputTools.rew.skippedNoEmpty',
          { count: skipped },
          `${skipped} bands skipped (no empty slots left)`,
        ),
      );
  }

  const before = new Map<number, EqChainBand | null>();
  for (const [slot] of plan) before.set(slot, model.getBand(scope, slot));
  const touched: number[] = [];
  let applied = 0;
  const check = () => {
    const changed = options.guard?.() ?? null;
    if (changed) throw new Error(changed);
  };
  try {
    for (const [slot, band, counted] of plan) {
      check();
      const previous = before.get(slot) ?? null;
      if (previous && !counted && previous.gainDb === 0 && previous.filterType === band.filterType) continue;
      touched.push(slot);
      try {
        await model.setBand(scope, slot, band);
      } catch (error) {
        throw Object.assign(new Error(errorText(error)), { slot });
      }
      if (!bandReadsBack(model.getBand(scope, slot), band))
        throw makeError(
          'app.measurement.errors.bandReadback',
          { slot },
          { message: `Slot ${slot}: the amplifier did not report the band back as written`, slot, readback: true },
        );
      check();
      if (counted) applied++;
    }
  } catch (error) {
    const { slot, readback } = error as { slot?: number; readback?: boolean };
    const message = errorText(error);
    errors.push(
      slot === undefined
        ? issue('app.inputTools.rew.aborted', { message }, message)
        : readback
          ? issue('app.inputTools.rew.slotReadback', { slot }, message)
          : issue('app.inputTools.rew.slotFailed', { slot, message }, `Slot ${slot}: ${message}`),
    );
    const failedRestore: number[] = [];
    for (const s of touched.reverse()) {
      const previous = before.get(s);
      if (!previous) continue;
      try {
        await model.setBand(scope, s, previous);
        if (!bandReadsBack(model.getBand(scope, s), previous)) failedRestore.push(s);
      } catch {
        failedRestore.push(s);
      }
    }
    if (failedRestore.length)
      errors.push(
        issue(
          'app.inputTools.rew.rollbackFailed',
          { slots: failedRestore.sort((a, b) => a - b).join(', ') },
          `The previous EQ could not be restored in slots ${failedRestore.join(', ')}`,
        ),
      );
    else errors.push(issue('app.inputTools.rew.rolledBack', {}, "The channel's previous EQ was restored."));
    return { applied: 0, skipped, errors, rolledBack: true };
  }
  return { applied, skipped, errors, rolledBack: false };
}
