/**
 * The sequence of a device backup export and import, shared by the pages that offer it: the unsaved-edits
 * question first, then the progress, the save of the exported file, the refusal of a file that is not for
 * this amplifier, and the status line afterwards. Each page brings its own texts and its own question.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';
import type { DeviceBackupModel, ProgressStep, UnsavedEditsChoice } from '@/models';
import { describeError } from '@/i18n/errors';
import { saveExportedFile } from './saveExport';

/** The text keys of a page. `error` takes `{{error}}`; `foreignModel` takes `{{file}}` and `{{device}}`. */
export interface BackupFlowTexts {
  creating: string;
  restoring: string;
  exported: string;
  restored: string;
  foreign: string;
  foreignModel: string;
  pending: string;
  error: string;
  notConnected: string;
  /** Shown instead of `restored` when the adapter verifies restores but reported none pending. */
  unverified?: string;
}

/**
 * Asks about unsaved preset edits before a backup ("backup") or a restore ("restore"). Resolves with the
 * choice to hand to the adapter (undefined when there was nothing to ask), or null when the user cancelled.
 */
export type UnsavedEditsQuestion = (context: 'backup' | 'restore') => Promise<UnsavedEditsChoice | undefined | null>;

export interface BackupStatus {
  text: string;
  error?: boolean;
}

export interface BackupFlowOptions {
  backup: DeviceBackupModel | null;
  connected: boolean;
  texts: BackupFlowTexts;
  ask: UnsavedEditsQuestion;
  /** How long a success notice stays. */
  doneMs?: number;
}

const DONE_MS = 3000;

/** A progress step as "<step> (<current>/<total>)"; the step's own name, else the given one. */
export function progressText(p: ProgressStep, fallback: string, t: TFunction): string {
  const name = p.labelKey ? t(p.labelKey, p.labelParams) : (p.label ?? p.step ?? fallback);
  return p.total ? `${name} (${p.current ?? 0}/${p.total})` : name;
}

export function useBackupFlow({ backup, connected, texts, ask, doneMs = DONE_MS }: BackupFlowOptions) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<BackupStatus | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      if (timer.current) clearTimeout(timer.current);
    };
  }, []);

  const show = useCallback((next: BackupStatus | null) => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    if (live.current) setStatus(next);
  }, []);
  const done = (text: string) => {
    show({ text });
    timer.current = setTimeout(() => {
      timer.current = null;
      if (live.current) setStatus((s) => (s?.text === text ? null : s));
    }, doneMs);
  };
  const fail = (error: unknown) => show({ text: t(texts.error, { error: describeError(error) }), error: true });
  const onProgress = (label: string) => (p: ProgressStep) => show({ text: progressText(p, label, t) });
  const finish = () => {
    if (live.current) setBusy(false);
  };

  const exportBackup = async () => {
    if (!backup || busy) return;
    if (!connected) return show({ text: t(texts.notConnected), error: true });
    setBusy(true);
    try {
      const choice = await ask('backup');
      if (choice === null) return;
      show({ text: t(texts.creating) });
      const file = await backup.exportBackup(onProgress(t(texts.creating)), { unsavedEdits: choice });
      if (!file) return show(null);
      if (await saveExportedFile(file, 'backup')) done(t(texts.exported));
      else show(null);
    } catch (error) {
      fail(error);
    } finally {
      finish();
    }
  };

  const importBackup = async (bytes: Uint8Array, name: string) => {
    if (!backup || busy) return;
    if (!backup.canImport(bytes)) {
      const foreign = backup.foreignModel(bytes);
      return show({ text: foreign ? t(texts.foreignModel, foreign) : t(texts.foreign), error: true });
    }
    setBusy(true);
    try {
      const choice = await ask('restore');
      if (choice === null) return;
      show({ text: t(texts.restoring) });
      const { verificationPending } = await backup.importBackup(bytes, onProgress(t(texts.restoring)), name, {
        unsavedEdits: choice,
      });
      if (verificationPending) show({ text: t(texts.pending) });
      else if (texts.unverified && backup.capabilities.verifies) show({ text: t(texts.unverified), error: true });
      else done(t(texts.restored));
    } catch (error) {
      fail(error);
    } finally {
      finish();
    }
  };

  /** Reads a chosen file and imports it. */
  const importFile = async (file: File) => {
    let bytes: Uint8Array;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (error) {
      return fail(error);
    }
    await importBackup(bytes, file.name);
  };

  /** Runs the restore check now; a failure that escapes the adapter's own report is shown. */
  const verifyNow = () => {
    if (!backup) return;
    backup.verifyLastRestore().catch(fail);
  };

  return { busy, status, exportBackup, importBackup, importFile, verifyNow };
}

/** The file types the import chooser offers. */
export const BACKUP_FILE_ACCEPT = '.vuvuzo1,.vuvuzo,.json';
