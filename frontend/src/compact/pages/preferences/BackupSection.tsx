/** The CONFIG page's backup: export and import of the whole device, and the check of a restore against its file. */
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { CompactModal } from '@/compact/controls/Modal';
import { Button, Section } from '@/compact/controls/buttons';
import { describeError } from '@/i18n/errors';
import type { ProgressStep, UnsavedEditsChoice } from '@/models';
import { verifyReportView } from '../logic/backup';
import { useLiveModel } from '../shared/hooks';
import { saveExportedFile } from '../shared/saveExport';

const DONE_MS = 3000;

export function BackupSection({ connected }: { connected: boolean }) {
  const { t } = useTranslation();
  const backup = useLiveModel('createDeviceBackup');
  const dirtyModel = useLiveModel('createDirtyStateModel');
  const presets = useLiveModel('createPresetStore');
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<{ text: string; error?: boolean } | null>(null);
  const [ask, setAsk] = useState<{ run(choice: UnsavedEditsChoice): void } | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  if (!backup || !backup.capabilities.scope) return null;
  const dirty = !!dirtyModel && dirtyModel.supportsDirtyCheck() && dirtyModel.isDirty();
  const progress = (label: string) => (p: ProgressStep) =>
    setStatus({
      text: p.total ? `${p.label ?? label} (${p.current ?? 0}/${p.total})` : (p.label ?? label),
    });
  const done = (text: string) => {
    setStatus({ text });
    setTimeout(() => setStatus((s) => (s?.text === text ? null : s)), DONE_MS);
  };
  const fail = (error: unknown) =>
    setStatus({ text: t('mobile.prefs.backupError', { error: describeError(error) }), error: true });
  const withUnsaved = (run: (choice: UnsavedEditsChoice) => void) => (dirty ? setAsk({ run }) : run('keep'));

  const exportBackup = (choice: UnsavedEditsChoice) => {
    setAsk(null);
    if (!connected) return setStatus({ text: t('mobile.prefs.backupNotConnected'), error: true });
    setBusy(true);
    setStatus({ text: t('mobile.prefs.creatingBackup') });
    backup
      .exportBackup(progress(t('mobile.prefs.creatingBackup')), { unsavedEdits: choice })
      .then(async (file) => {
        if (!file) return setStatus(null);
        const saved = await saveExportedFile(file, 'backup');
        if (saved) done(t('mobile.prefs.backupExported'));
        else setStatus(null);
      }, fail)
      .finally(() => setBusy(false));
  };

  const importBackup = (bytes: Uint8Array, name: string) => {
    if (!backup.canImport(bytes)) {
      const foreign = backup.foreignModel(bytes);
      setStatus({
        text: foreign ? t('mobile.prefs.backupForeignModel', foreign) : t('mobile.prefs.backupForeign'),
        error: true,
      });
      return;
    }
    withUnsaved((choice) => {
      setAsk(null);
      setBusy(true);
      setStatus({ text: t('mobile.prefs.restoringBackup') });
      backup
        .importBackup(bytes, progress(t('mobile.prefs.restoringBackup')), name, { unsavedEdits: choice })
        .then(({ verificationPending }) => {
          if (verificationPending) setStatus({ text: t('mobile.prefs.restoreVerifyPending') });
          else if (backup.capabilities.verifies) setStatus({ text: t('mobile.prefs.backupNotConnected'), error: true });
          else done(t('mobile.prefs.backupRestored'));
        }, fail)
        .finally(() => setBusy(false));
    });
  };

  return (
    <Section title={t('mobile.prefs.backup')}>
      <p className="note">{t('mobile.prefs.backupHint')}</p>
      {status && (
        <p className={status.error ? 'write-failure' : 'status-line'} role={status.error ? 'alert' : 'status'}>
          {status.text}
        </p>
      )}
      <RestoreVerification connected={connected} />
      <div className="button-row">
        <Button disabled={busy || !connected || !backup.capabilities.export} onClick={() => withUnsaved(exportBackup)}>
          {busy ? t('mobile.common.applying') : t('mobile.prefs.exportBackup')}
        </Button>
        <Button disabled={busy || !connected || !backup.capabilities.import} onClick={() => fileInput.current?.click()}>
          {t('mobile.prefs.importBackup')}
        </Button>
        <input
          ref={fileInput}
          type="file"
          hidden
          onChange={async (e) => {
            const file = e.target.files?.[0];
            e.target.value = '';
            if (file) importBackup(new Uint8Array(await file.arrayBuffer()), file.name);
          }}
        />
      </div>
      {ask && (
        <CompactModal
          title={t('mobile.manager.confirmUnsavedTitle')}
          body={<p>{t('app.mobile.prefs.backupUnsavedBody')}</p>}
          onClose={() => setAsk(null)}
          actions={
            <>
              <Button variant="ghost" onClick={() => setAsk(null)}>
                {t('mobile.common.cancel')}
              </Button>
              <Button onClick={() => ask.run('discard')}>{t('mobile.common.discard')}</Button>
              <Button
                variant="primary"
                disabled={!presets || presets.activeSlot() === null}
                onClick={() => {
                  const slot = presets?.activeSlot() ?? null;
                  if (!presets || slot === null) return;
                  setAsk(null);
                  presets.save(slot).then(() => ask.run('keep'), fail);
                }}
              >
                {t('mobile.common.save')}
              </Button>
            </>
          }
        />
      )}
    </Section>
  );
}

function RestoreVerification({ connected }: { connected: boolean }) {
  const { t } = useTranslation();
  const backup = useLiveModel('createDeviceBackup');
  const v = backup?.getRestoreVerification() ?? null;
  if (!backup || !v) return null;
  const view = verifyReportView(v.report);
  const verify = () =>
    void backup.verifyLastRestore().catch((e: unknown) => console.warn('[Backup] verify failed:', e));
  const ok = (
    <Button size="small" onClick={() => backup.dismissRestoreVerification()}>
      {t('mobile.prefs.restoreVerifyDismiss')}
    </Button>
  );
  const again = (
    <Button size="small" disabled={!connected} onClick={verify}>
      {t('mobile.prefs.restoreVerifyAgain')}
    </Button>
  );
  return (
    <div className={`restore-verify is-${v.status}`} role="status">
      {v.status === 'pending' && (
        <>
          <p>{t('mobile.prefs.restoreVerifyWaiting')}</p>
          <Button size="small" disabled={!connected} onClick={verify}>
            {t('mobile.prefs.restoreVerifyNow')}
          </Button>
        </>
      )}
      {v.status === 'running' && (
        <p>
          {t('mobile.prefs.restoreVerifyRunning')}
          {v.progress ? ` (${v.progress.current}/${v.progress.total})` : ''}
        </p>
      )}
      {v.status === 'verified' && (
        <>
          <p>{t('mobile.prefs.restoreVerified', { presets: view.presetsChecked })}</p>
          {view.otherDevice && <p className="note">{t('mobile.prefs.restoreVerifiedOtherAmp')}</p>}
          {view.infoCount > 0 && (
            <p className="note">{t('mobile.prefs.restoreVerifiedInfo', { count: view.infoCount })}</p>
          )}
          {ok}
        </>
      )}
      {v.status === 'mismatch' && (
        <>
          <p>
            {t('mobile.prefs.restoreMismatch', {
              count: view.mismatchCount,
              presets: view.presetsMatched,
              total: view.presetsChecked,
            })}
          </p>
          <ul className="mismatch-list">
            {view.lines.map((line) => (
              <li key={line}>{line}</li>
            ))}
          </ul>
          {view.more > 0 && <p className="note">{t('mobile.prefs.restoreMismatchMore', { count: view.more })}</p>}
          <div className="button-row">
            {again}
            {ok}
          </div>
        </>
      )}
      {v.status === 'failed' && (
        <>
          <p>{t('mobile.prefs.restoreVerifyFailed', { error: v.error ?? '' })}</p>
          <div className="button-row">
            {again}
            {ok}
          </div>
        </>
      )}
    </div>
  );
}
