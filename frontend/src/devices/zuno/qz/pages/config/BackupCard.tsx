/** The Backup card of the GENERAL tab: export and import of the whole amplifier, and the check of a restore. */
import { useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { modelUnsavedSource, useUnsavedPresetGuard } from '@/firmware/UnsavedPresetGuard';
import type { DeviceBackupModel } from '@/models';
import {
  BACKUP_FILE_ACCEPT,
  useBackupFlow,
  verificationProgress,
  verifyReportView,
  type BackupFlowTexts,
} from '@/pages';
import { useModelChanges, useSemanticModel } from '@/sessions';

const TEXTS: BackupFlowTexts = {
  creating: 'settings.creatingBackup',
  restoring: 'settings.restoringBackup',
  exported: 'settings.backupExported',
  restored: 'settings.backupRestored',
  foreign: 'settings.backupForeign',
  foreignModel: 'settings.backupForeignModel',
  pending: 'settings.restoreVerifyPending',
  error: 'app.qzPages.backup.error',
  notConnected: 'app.qzPages.notConnected',
};

export function BackupCard({ connected }: { connected: boolean }) {
  const { t } = useTranslation();
  const backup = useSemanticModel('createDeviceBackup');
  const dirty = useSemanticModel('createDirtyStateModel');
  const presets = useSemanticModel('createPresetStore');
  useModelChanges(backup);
  const guard = useUnsavedPresetGuard();
  const fileInput = useRef<HTMLInputElement>(null);
  const flow = useBackupFlow({
    backup,
    connected,
    texts: TEXTS,
    // Once the question was asked and answered with go-ahead, edits still unsaved may be dropped.
    ask: async (context) => {
      const source = modelUnsavedSource(dirty, presets);
      if (!source.unsaved()) return undefined;
      return (await guard.confirm(source, context)) ? 'discard' : null;
    },
  });
  if (!backup || !backup.capabilities.scope || backup.capabilities.scope === 'none') return null;
  const { status } = flow;
  return (
    <article className="qz-card" data-card="backup">
      <h3>{t('settings.backup')}</h3>
      <div className="qz-row">
        <button
          type="button"
          disabled={flow.busy || !connected || !backup.capabilities.export}
          onClick={() => void flow.exportBackup()}
        >
          {t('settings.exportBackup')}
        </button>
        <button
          type="button"
          disabled={flow.busy || !connected || !backup.capabilities.import}
          onClick={() => fileInput.current?.click()}
        >
          {t('settings.importBackup')}
        </button>
        <input
          ref={fileInput}
          type="file"
          accept={BACKUP_FILE_ACCEPT}
          hidden
          data-testid="backup-file"
          onChange={(e) => {
            const file = e.target.files?.[0];
            e.target.value = '';
            if (file) void flow.importFile(file);
          }}
        />
      </div>
      {status && (
        <p className={status.error ? 'qz-error' : 'qz-hint'} role={status.error ? 'alert' : 'status'}>
          {status.text}
        </p>
      )}
      <RestoreVerificationBlock backup={backup} connected={connected} verifyNow={flow.verifyNow} />
      {guard.dialog}
    </article>
  );
}

function RestoreVerificationBlock({
  backup,
  connected,
  verifyNow,
}: {
  backup: DeviceBackupModel;
  connected: boolean;
  verifyNow(): void;
}) {
  const { t } = useTranslation();
  const v = backup.getRestoreVerification();
  if (!v) return null;
  const view = verifyReportView(v.report);
  const again = (
    <button type="button" disabled={!connected} onClick={verifyNow}>
      {t('settings.restoreVerifyAgain')}
    </button>
  );
  const ok = (
    <button type="button" onClick={() => backup.dismissRestoreVerification()}>
      {t('settings.restoreVerifyDismiss')}
    </button>
  );
  return (
    <div className={`qz-restore-verify is-${v.status}`} data-verify={v.status} role="status">
      {v.status === 'pending' && (
        <>
          <p>{t('settings.restoreVerifyWaiting')}</p>
          <div className="qz-row">
            <button type="button" disabled={!connected} onClick={verifyNow}>
              {t('settings.restoreVerifyNow')}
            </button>
          </div>
        </>
      )}
      {v.status === 'running' && (
        <p>
          {t('settings.restoreVerifyRunning')}
          {v.progress ? ` ${verificationProgress(v)}` : ''}
        </p>
      )}
      {v.status === 'verified' && (
        <>
          <p>{t('settings.restoreVerified', { presets: view.presetsChecked })}</p>
          {view.otherDevice && <p className="qz-hint">{t('settings.restoreVerifiedOtherAmp', view.otherDevice)}</p>}
          {view.infoCount > 0 && (
            <p className="qz-hint">{t('settings.restoreVerifiedInfo', { count: view.infoCount })}</p>
          )}
          <div className="qz-row">{ok}</div>
        </>
      )}
      {v.status === 'mismatch' && (
        <>
          <p>
            {t('settings.restoreMismatch', {
              count: view.mismatchCount,
              presets: view.presetsMatched,
              total: view.presetsChecked,
            })}
          </p>
          <ul className="qz-mismatches">
            {view.lines.map((line, i) => (
              <li key={i} title={line.note}>
                {line.text}
              </li>
            ))}
          </ul>
          {view.more > 0 && <p className="qz-hint">{t('settings.restoreMismatchMore', { count: view.more })}</p>}
          <div className="qz-row">
            {again}
            {ok}
          </div>
        </>
      )}
      {v.status === 'failed' && (
        <>
          <p>{t('settings.restoreVerifyFailed', { error: v.error ?? '' })}</p>
          <div className="qz-row">
            {again}
            {ok}
          </div>
        </>
      )}
    </div>
  );
}
