/** Errors of the QZ preset and backup transactions; callers tell them apart by `name`. */

export type PresetSaveReason =
  'presetReloaded' | 'presetChanged' | 'slotChanged' | 'notConnected' | 'connectionLost' | 'device' | 'measurement';

export class PresetSaveError extends Error {
  constructor(
    readonly slot: number,
    readonly reason: PresetSaveReason,
    override readonly cause?: unknown,
  ) {
    const detail = cause instanceof Error ? cause.message : cause !== undefined ? String(cause) : '';
    super(`Preset ${slot + 1} not saved (${reason})${detail ? `: ${detail}` : ''}`);
    this.name = 'PresetSaveError';
  }
}

export class PresetChangedError extends Error {
  constructor(
    readonly slot: number,
    readonly change: 'before' | 'during',
    readonly kind: 'switched' | 'reloaded' = 'switched',
  ) {
    const who = kind === 'reloaded' ? 'The live preset was reloaded' : 'Another preset was loaded';
    super(
      change === 'before'
        ? `${who} on the amplifier before preset ${slot + 1} was saved`
        : `${who} on the amplifier while preset ${slot + 1} was being saved`,
    );
    this.name = 'PresetChangedError';
  }
}

export class PeerHostError extends Error {
  constructor(
    readonly action: string,
    readonly peers: string[],
  ) {
    super(
      `Another tuner is connected (${peers.length > 0 ? peers.join(', ') : 'unknown'}) — ${action} is blocked while it is connected`,
    );
    this.name = 'PeerHostError';
  }
}

const UNSAVED_HINT =
  'Ask first (SAVE / DISCARD / CANCEL, devices/zuno/qz/features/backup-unsaved/) and pass { unsavedEdits: "discard" }';

export class BackupOverUnsavedEditsError extends Error {
  constructor(readonly slot: number) {
    super(
      `Backup refused: preset ${slot + 1} has unsaved edits. A backup loads every preset from the amplifier and then reloads the active one from flash, which discards them. ${UNSAVED_HINT} once the user saved or chose to back up anyway.`,
    );
    this.name = 'BackupOverUnsavedEditsError';
  }
}

export class RestoreOverUnsavedEditsError extends Error {
  constructor(readonly slot: number) {
    super(
      `Restore refused: preset ${slot + 1} has unsaved edits. A restore writes every preset slot and the device settings from the backup (and reboots the amplifier), which overwrites them. ${UNSAVED_HINT} once the user saved or chose to restore anyway.`,
    );
    this.name = 'RestoreOverUnsavedEditsError';
  }
}

/** The user cancelled a long transfer. */
export class TransferCancelledError extends Error {
  constructor(readonly step: string) {
    super(`Cancelled during: ${step}`);
    this.name = 'TransferCancelledError';
  }
}

/** What a restore that did not finish left behind, so the page can say it and the user can recover. */
export interface RestoreOutcome {
  /** The step that failed or was cancelled first. */
  failedStep: string | null;
  /** Slots written and saved completely (0-based). */
  restoredSlots: number[];
  /** Slots of the backup not (completely) written and saved; running the restore again completes them. */
  untouchedSlots: number[];
  /** Whether the system output was released again (false: the amplifier stays muted until power-cycled). */
  unmuted: boolean;
  cancelled: boolean;
}

export class RestoreIncompleteError extends Error {
  constructor(
    readonly issues: string[],
    readonly outcome: RestoreOutcome,
  ) {
    super(
      outcome.cancelled
        ? `Restore cancelled during "${outcome.failedStep ?? '?'}" — ${issues.length} item(s) not written: ${issues.join('; ')}`
        : `Restore incomplete — ${issues.length} item(s) could not be written: ${issues.join('; ')}`,
    );
    this.name = 'RestoreIncompleteError';
  }
}

/** A slot a backup could not read, with the error that stopped it. */
export interface BackupSlotFailure {
  /** 0-based slot. */
  slot: number;
  error: unknown;
}

export class BackupIncompleteError extends Error {
  constructor(
    readonly issues: string[],
    /** The slots that could not be read, for the user's text. */
    readonly failedSlots: readonly BackupSlotFailure[] = [],
  ) {
    super(`Backup incomplete — ${issues.length} slot(s) could not be captured: ${issues.join('; ')}`);
    this.name = 'BackupIncompleteError';
  }
}

/** How far an import that stopped got, and whether the slot was put back. */
export interface PresetImportOutcome {
  /** Values of the file written into the running slot before it stopped. */
  written: number;
  total: number;
  /** The slot's stored copy was loaded again: the amplifier and the page hold it as saved. */
  rolledBack: boolean;
}

export class PresetImportError extends Error {
  constructor(
    readonly slot: number,
    override readonly cause: unknown,
    readonly outcome: PresetImportOutcome,
  ) {
    const detail = cause instanceof Error ? cause.message : String(cause);
    super(
      outcome.rolledBack
        ? `Import into preset ${slot + 1} stopped after ${outcome.written} of ${outcome.total} writes (${detail}); the preset was put back as saved`
        : `Import into preset ${slot + 1} stopped after ${outcome.written} of ${outcome.total} writes (${detail}) and could not be put back; the preset is marked unsaved`,
    );
    this.name = 'PresetImportError';
  }
}
