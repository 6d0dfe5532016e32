/**
 * The file actions of the QZ app page: preset export and import, device
 * backup, restore and comparison with a backup. Long transfers show their
 * progress with the time left and can be cancelled; every failure becomes a
 * notice in the user's language; a restore ends with the verification report.
 */
import { ArchiveRestore, DatabaseBackup, FileCheck } from 'lucide-react';
import { useCallback, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { PresetStoreModel, ValidatedPreset } from '@/models';
import { saveFileBytesTo } from '@/platform';
import { DoneNotice } from '@/ui';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { BackupFile } from '@/devices/zuno/qz/files/backupFile';
import type { BackupVerifyReport } from '@/devices/zuno/qz/files/verify';
import { qzBackupCodecV1 } from '@/devices/zuno/qz/presets/codecs';
import type { FileAction } from '@/devices/zuno/qz/presets/notices';
import type { TransferProgress } from '@/devices/zuno/qz/presets/progress';
import { BackupReportDialog } from './BackupReportDialog';
import { FileProgress, UnsavedTransferDialog } from './QzDialogs';

interface Busy {
  label: string;
  percent: number;
  etaMs?: number | null;
  cancel?: AbortController;
  note?: string;
}

type PickMode = 'restore' | 'verify';

export interface QzFileActions {
  exportPreset(slot: number): void;
  openImport(): void;
  /** Buttons for the file manager. */
  buttons: ReactNode;
  /** Hidden file inputs for the page's top row. */
  inputs: ReactNode;
  /** Progress box, questions and the report. */
  dialogs: ReactNode;
}

export function useQzFileActions(
  engine: DSP,
  store: PresetStoreModel,
  report: (action: FileAction, error: unknown) => void,
): QzFileActions {
  const { t } = useTranslation();
  const [busy, setBusy] = useState<Busy | null>(null);
  const [ask, setAsk] = useState<{ kind: 'backup' | 'restore'; proceed: () => void } | null>(null);
  const [result, setResult] = useState<{ report: BackupVerifyReport; doc: BackupFile } | null>(null);
  const [saved, setSaved] = useState<string | null>(null);
  const dismissSaved = useCallback(() => setSaved(null), []);
  const sayWhere = (path: string | null) => path && setSaved(t('app.qzFiles.savedTo', { path }));
  /** Where the last backup was saved, while its notice is open. */
  const [backupSaved, setBackupSaved] = useState<string | null>(null);
  const presetInput = useRef<HTMLInputElement>(null);
  const backupInput = useRef<HTMLInputElement>(null);
  const pickMode = useRef<PickMode>('restore');

  const transfer = (label: string, cancel?: AbortController, note?: string) => (p: TransferProgress) =>
    setBusy({
      label: p.key ? `${label} ${t(p.key, p.params ?? {})}` : label,
      percent: p.total > 0 ? (p.done / p.total) * 100 : 0,
      etaMs: p.etaMs,
      cancel,
      note,
    });

  /** Asks before a transfer that would discard unsaved edits. */
  const guarded = (kind: 'backup' | 'restore', run: () => void) => {
    if (engine.isPresetDirty()) setAsk({ kind, proceed: run });
    else run();
  };

  const exportPreset = async (slot: number) => {
    setBusy({ label: t('app.qzApp.file.exporting'), percent: 0 });
    try {
      const file = await store.export(slot, (p) => {
        const total = p.total ?? 0;
        setBusy({ label: t('loading.eqData'), percent: total > 0 ? ((p.loaded ?? p.current ?? 0) / total) * 100 : 0 });
      });
      setBusy(null);
      const ext = file.extension ?? 'zuno1';
      sayWhere(
        await saveFileBytesTo(file.data, {
          defaultPath: file.suggestedName,
          filters: [{ name: t('app.qzApp.file.filter'), extensions: [ext, 'zuno'] }],
          mimeType: file.mimeType,
        }),
      );
    } catch (error) {
      report('export', error);
    } finally {
      setBusy(null);
    }
  };

  const importPreset = async (file: File) => {
    let handle: ValidatedPreset;
    try {
      handle = await store.validate(new Uint8Array(await file.arrayBuffer()));
    } catch (error) {
      report('import', error);
      return;
    }
    setBusy({ label: t('app.qzApp.file.importing'), percent: 0 });
    try {
      await store.import(handle, (p) => {
        const total = p.total ?? 0;
        setBusy({ label: t('app.qzApp.file.importing'), percent: total > 0 ? ((p.current ?? 0) / total) * 100 : 0 });
      });
    } catch (error) {
      report('import', error);
    } finally {
      setBusy(null);
    }
  };

  // The backup file carries the Bluetooth PIN as the amplifier reports it (a restore writes it back),
  // so the user is told while the backup is made and once it is saved.
  const backup = async () => {
    const cancel = new AbortController();
    const note = t('app.qzFiles.backupPinNote');
    setBackupSaved(null);
    setBusy({ label: t('app.qzFiles.backingUp'), percent: 0, cancel, note });
    try {
      const text = await engine.createBackup({
        unsavedEdits: 'discard',
        signal: cancel.signal,
        onProgress: transfer(t('app.qzFiles.backingUp'), cancel, note),
      });
      setBusy(null);
      const bytes = new TextEncoder().encode(text);
      const name = `zuno-backup-${new Date().toISOString().slice(0, 10)}.vuvuzo1`;
      setBackupSaved(
        await saveFileBytesTo(bytes, {
          defaultPath: name,
          filters: [{ name: t('app.qzFiles.backupFilter'), extensions: ['vuvuzo1', 'vuvuzo'] }],
          mimeType: 'application/json',
        }),
      );
    } catch (error) {
      report('backup', error);
    } finally {
      setBusy(null);
    }
  };

  const verify = async (doc: BackupFile, action: FileAction) => {
    const cancel = new AbortController();
    setBusy({ label: t('app.qzFiles.verifying'), percent: 0, cancel });
    try {
      const { report: r } = await engine.verifyRestoredBackup(doc, {
        signal: cancel.signal,
        onProgress: transfer(t('app.qzFiles.verifying'), cancel),
      });
      setResult({ report: r, doc });
    } catch (error) {
      report(action, error);
    } finally {
      setBusy(null);
    }
  };

  const restore = async (doc: BackupFile) => {
    const cancel = new AbortController();
    setBusy({ label: t('app.qzFiles.restoring'), percent: 0, cancel });
    try {
      await engine.importBackup(doc, {
        unsavedEdits: 'discard',
        signal: cancel.signal,
        onProgress: transfer(t('app.qzFiles.restoring'), cancel),
      });
    } catch (error) {
      setBusy(null);
      report('restore', error);
      return;
    }
    await verify(doc, 'verify');
  };

  const openBackupFile = async (file: File) => {
    const mode = pickMode.current;
    let doc: BackupFile;
    try {
      doc = qzBackupCodecV1.parse(new Uint8Array(await file.arrayBuffer()));
    } catch (error) {
      report(mode, error);
      return;
    }
    guarded(
      mode === 'restore' ? 'restore' : 'backup',
      () => void (mode === 'restore' ? restore(doc) : verify(doc, 'verify')),
    );
  };

  const pick = (mode: PickMode) => {
    pickMode.current = mode;
    backupInput.current?.click();
  };

  const icon = (id: string, label: string, Icon: typeof FileCheck, run: () => void) => (
    <button
      key={id}
      type="button"
      className="zuno-icon-btn"
      data-action={id}
      title={label}
      aria-label={label}
      disabled={busy !== null}
      onClick={run}
    >
      <Icon size={18} aria-hidden="true" />
    </button>
  );

  return {
    exportPreset: (slot) => void exportPreset(slot),
    openImport: () => presetInput.current?.click(),
    buttons: engine.connected ? (
      <>
        {icon('backup', t('app.qzFiles.backup'), DatabaseBackup, () => guarded('backup', () => void backup()))}
        {icon('restore', t('app.qzFiles.restore'), ArchiveRestore, () => pick('restore'))}
        {icon('verify', t('app.qzFiles.verify'), FileCheck, () => pick('verify'))}
      </>
    ) : null,
    inputs: (
      <>
        <input
          ref={presetInput}
          type="file"
          hidden
          accept=".zuno1,.zuno"
          data-testid="preset-import"
          onChange={(e) => {
            const file = e.target.files?.[0];
            e.target.value = '';
            if (file) void importPreset(file);
          }}
        />
        <input
          ref={backupInput}
          type="file"
          hidden
          accept=".vuvuzo1,.vuvuzo,.json"
          data-testid="backup-open"
          onChange={(e) => {
            const file = e.target.files?.[0];
            e.target.value = '';
            if (file) void openBackupFile(file);
          }}
        />
      </>
    ),
    dialogs: (
      <>
        <DoneNotice text={saved} onDismiss={dismissSaved} />
        {busy && (
          <FileProgress
            label={busy.label}
            percent={busy.percent}
            etaMs={busy.etaMs}
            note={busy.note}
            onCancel={busy.cancel ? () => busy.cancel?.abort() : undefined}
          />
        )}
        {ask && (
          <UnsavedTransferDialog
            kind={ask.kind}
            slot={engine.selectedPreset + 1}
            onProceed={() => {
              const run = ask.proceed;
              setAsk(null);
              run();
            }}
            onCancel={() => setAsk(null)}
          />
        )}
        {backupSaved && (
          <div className="zuno-overlay" role="status" data-testid="backup-saved">
            <div className="zuno-overlay__card">
              <div className="zuno-overlay__label">{t('app.qzFiles.backupSaved')}</div>
              <p className="zuno-overlay__note">{t('app.qzFiles.savedTo', { path: backupSaved })}</p>
              <p className="zuno-overlay__note">{t('app.qzFiles.backupPinNote')}</p>
              <button type="button" className="zuno-btn" onClick={() => setBackupSaved(null)}>
                {t('button.ok')}
              </button>
            </div>
          </div>
        )}
        {result && (
          <BackupReportDialog
            report={result.report}
            onAgain={() => {
              const doc = result.doc;
              setResult(null);
              void verify(doc, 'verify');
            }}
            onClose={() => setResult(null)}
          />
        )}
      </>
    ),
  };
}
