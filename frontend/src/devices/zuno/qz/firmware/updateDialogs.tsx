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
        closeLabel={t('app.firmware.cancel')}
        onClose={() => onDone(false)}
        role="alertdialog"
      >
        <p>{t('firmware.backupFailedMsg')}</p>
        {confirmation.message && <pre>{confirmation.message}</pre>}
        <div className="zuno-modal__foot">
          <button type="button" autoFocus onClick={() => onDone(false)}>
            {t('app.firmware.cancel')}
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
      : t('firmware.confirmYes');
  return (
    <Modal
      title={plan.withoutBackup ? t('firmware.confirmNoBackupTitle') : t('firmware.confirmTitle')}
      closeLabel={t('app.firmware.cancel')}
      onClose={() => onDone(false)}
    >
      {plan.versions && (
        <dl className="zuno-fw-page__versions">
          <dt>{t('firmware.installedVersion')}</dt>
          <dd>v{plan.versions.installed}</dd>
          <dt>{t('firmware.newImage')}</dt>
          <dd>
            v{imageVersion}
            {plan.downgrade ? ` · ${t('firmware.older')}` : ''}
          </dd>
        </dl>
      )}
      {plan.withoutBackup && (
        <p className="zuno-text-danger">
          <strong>{t('app.firmware.withoutBackupTitle')}</strong> {t('app.firmware.withoutBackupText')}
        </p>
      )}
      {plan.downgrade && (
        <p className="zuno-text-warning">
          <strong>{t('firmware.downgradeState')}</strong> {t('firmware.downgradeConfirmMsg')}
        </p>
      )}
      <p>{t('app.firmware.keepPower')}</p>
      <p>{t('app.firmware.ifStops')}</p>
      {plan.backupStays && <p>{t('firmware.confirmBackupStays')}</p>}
      <div className="zuno-modal__foot">
        <button type="button" autoFocus={plan.variant === 'danger'} onClick={() => onDone(false)}>
          {t('app.firmware.cancel')}
        </button>
        <button type="button" className={plan.variant === 'danger' ? 'zuno-danger' : ''} onClick={() => onDone(true)}>
          {startLabel}
        </button>
      </div>
    </Modal>
  );
}
