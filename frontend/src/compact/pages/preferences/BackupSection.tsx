/** The CONFIG page's backup: export and import of the whole device, and the check of a restore against its file. */
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { CompactModal } from '@/compact/controls/Modal';
import { Button, Section } from '@/compact/controls/buttons';
import { describeError } from '@/i18n/errors';
import type { DeviceBackupModel, UnsavedEditsChoice } from '@/models';
import {
  BACKUP_FILE_ACCEPT,
  useBackupFlow,
  verificationProgress,
  verifyReportView,
  type BackupFlowTexts,
} from '@/pages';
import { useLiveModel } from '../shared/hooks';

const TEXTS: BackupFlowTexts = {
  creating: 'mobile.prefs.creatingBackup',
  restoring: 'mobile.prefs.restoringBackup',
  exported: 'mobile.prefs.backupExported',
  restored: 'mobile.prefs.backupRestored',
  foreign: 'mobile.prefs.backupForeign',
  foreignModel: 'mobile.prefs.backupForeignModel',
  pending: 'mobile.prefs.restoreVerifyPending',
  error: 'mobile.prefs.backupError',
  notConnected: 'mobile.prefs.backupNotConnected',
  unverified: 'mobile.prefs.backupNotConnected',
};

export function BackupSection({ connected }: { connected: boolean }) {
  const { t } = useTranslation();
  const backup = useLiveModel('createDeviceBackup');
  const dirtyModel = useLiveModel('createDirtyStateModel');
  const presets = useLiveModel('createPresetStore');
  const [question, setQuestion] = useState<{ answer(choice: UnsavedEditsChoice | null): void } | null>(null);
  const [saveError, setSaveError] = useState<unknown>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const dirty = !!dirtyModel && dirtyModel.supportsDirtyCheck() && dirtyModel.isDirty();
  const flow = useBackupFlow({
    backup,
    connected,
    texts: TEXTS,
    ask: () =>
      dirty
        ? new Promise((resolve) => {
            setSaveError(null);
            setQuestion({ answer: resolve });
          })
        : Promise.resolve('keep'),
  });
  if (!backup || !backup.capabilities.scope || backup.capabilities.scope === 'none') return null;
  const answer = (choice: UnsavedEditsChoice | null) => {
    question?.answer(choice);
    setQuestion(null);
  };
  const status = flow.status;

  return (
    <Section title={t('mobile.prefs.backup')}>
      <p className="note">{t('mobile.prefs.backupHint')}</p>
      {status && (
        <p className={status.error ? 'write-failure' : 'status-line'} role={status.error ? 'alert' : 'status'}>
          {status.text}
        </p>
      )}
      <RestoreVerification backup={backup} connected={connected} verifyNow={flow.verifyNow} />
      <div className="button-row">
        <Button
          disabled={flow.busy || !connected || !backup.capabilities.export}
          onClick={() => void flow.exportBackup()}
        >
          {flow.busy ? t('mobile.common.applying') : t('mobile.prefs.exportBackup')}
        </Button>
        <Button
          disabled={flow.busy || !connected || !backup.capabilities.import}
          onClick={() => fileInput.current?.click()}
        >
          {t('mobile.prefs.importBackup')}
        </Button>
        <input
          ref={fileInput}
          type="file"
          accept={BACKUP_FILE_ACCEPT}
          hidden
          onChange={(e) => {
            const file = e.target.files?.[0];
            e.target.value = '';
            if (file) void flow.importFile(file);
          }}
        />
      </div>
      {question && (
        <CompactModal
          title={t('mobile.manager.confirmUnsavedTitle')}
          body={
            <>
              <p>{t('app.mobile.prefs.backupUnsavedBody')}</p>
              {saveError !== null && (
                <p className="write-failure" role="alert">
                  {t('mobile.prefs.backupError', { error: describeError(saveError) })}
                </p>
              )}
            </>
          }
          onClose={() => answer(null)}
          actions={
            <>
              <Button variant="ghost" onClick={() => answer(null)}>
                {t('mobile.common.cancel')}
              </Button>
              <Button onClick={() => answer('discard')}>{t('mobile.common.discard')}</Button>
              <Button
                variant="primary"
                disabled={!presets || presets.activeSlot() === null}
                onClick={() => {
                  const slot = presets?.activeSlot() ?? null;
                  if (!presets || slot === null) return;
                  presets.save(slot).then(() => answer('keep'), setSaveError);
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

function RestoreVerification({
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
  const verify = verifyNow;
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
          {v.progress ? ` ${verificationProgress(v)}` : ''}
        </p>
      )}
      {v.status === 'verified' && (
        <>
          <p>{t('mobile.prefs.restoreVerified', { presets: view.presetsChecked })}</p>
          {view.otherDevice && <p className="note">{t('mobile.prefs.restoreVerifiedOtherAmp', view.otherDevice)}</p>}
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
            {view.lines.map((line, i) => (
              <li key={i} title={line.note}>
                {line.text}
              </li>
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
