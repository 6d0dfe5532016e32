/** The confirmations of the QZ firmware update page: before the update starts, and when it would run without a backup. */
import { useTranslation } from 'react-i18next';
import { Modal } from '@/ui';
import { confirmPlan } from '@/firmware';

export interface Confirmation {
  kind: 'start' | 'noBackup';
  message?: string;
  resolve(go: boolean): void;
}

export function ConfirmDialog({
  confirmation,
  plan,
  imageVersion,
  onDone,
}: {
  confirmation: Confirmation;
  plan: ReturnType<typeof confirmPlan>;
  imageVersion: string | null;
  onDone(go: boolean): void;
}) {
  const { t } = useTranslation();
  if (confirmation.kind === 'noBackup') {
    return (
      <Modal
        title={t('firmware.backupFailedTitle')}
        closeLabel={t('firmware.cancel')}
        onClose={() => onDone(false)}
        role="alertdialog"
      >
        <p>{t('firmware.backupFailedText')}</p>
        {confirmation.message && <pre>{confirmation.message}</pre>}
        <div className="zuno-modal__foot">
          <button type="button" autoFocus onClick={() => onDone(false)}>
            {t('firmware.cancel')}
          </button>
          <button type="button" className="zuno-danger" onClick={() => onDone(true)}>
            {t('firmware.flashWithoutBackup')}
          </button>
        </div>
      </Modal>
    );
  }
  const startLabel = plan.withoutBackup
    ? t('firmware.flashWithoutBackup')
    : plan.downgrade
      ? t('firmware.flashAnyway')
      : t('firmware.startUpdate');
  return (
    <Modal
      title={plan.withoutBackup ? t('firmware.confirmTitleNoBackup') : t('firmware.confirmTitle')}
      closeLabel={t('firmware.cancel')}
      onClose={() => onDone(false)}
    >
      {plan.versions && (
        <dl className="zuno-fw-page__versions">
          <dt>{t('firmware.confirmInstalled')}</dt>
          <dd>v{plan.versions.installed}</dd>
          <dt>{t('firmware.confirmNew')}</dt>
          <dd>
            v{imageVersion}
            {plan.downgrade ? ` · ${t('firmware.older')}` : ''}
          </dd>
        </dl>
      )}
      {plan.withoutBackup && (
        <p className="zuno-text-danger">
          <strong>{t('firmware.withoutBackupTitle')}</strong> {t('firmware.withoutBackupText')}
        </p>
      )}
      {plan.downgrade && (
        <p className="zuno-text-warning">
          <strong>{t('firmware.downgradeTitle')}</strong> {t('firmware.downgradeText')}
        </p>
      )}
      <p>{t('firmware.keepPower')}</p>
      <p>{t('firmware.ifStops')}</p>
      {plan.backupStays && <p>{t('firmware.backupStays')}</p>}
      <div className="zuno-modal__foot">
        <button type="button" autoFocus={plan.variant === 'danger'} onClick={() => onDone(false)}>
          {t('firmware.cancel')}
        </button>
        <button type="button" className={plan.variant === 'danger' ? 'zuno-danger' : ''} onClick={() => onDone(true)}>
          {startLabel}
        </button>
      </div>
    </Modal>
  );
}
