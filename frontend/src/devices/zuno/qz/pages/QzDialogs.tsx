/** Dialogs of the QZ app page: the unsaved-changes guard, the preset confirmations, the Bluetooth connect question and the file progress box. */
import { useTranslation } from 'react-i18next';
import { Modal } from '@/ui';

export interface GuardDialogProps {
  name: string;
  target: string | null;
  onSave(): void;
  onDiscard(): void;
  onCancel(): void;
}

/** "UNSAVED CHANGES": save before switching, discard, or stay. */
export function GuardDialog({ name, target, onSave, onDiscard, onCancel }: GuardDialogProps) {
  const { t } = useTranslation();
  return (
    <Modal
      title={t('app.qzApp.guard.title')}
      closeLabel={t('button.cancel')}
      onClose={onCancel}
      footer={
        <>
          <button type="button" className="zuno-btn zuno-btn--primary" onClick={onSave}>
            {t('button.save')}
          </button>
          <button type="button" className="zuno-btn" onClick={onDiscard}>
            {t('button.discard')}
          </button>
          <button type="button" className="zuno-btn" autoFocus onClick={onCancel}>
            {t('button.cancel')}
          </button>
        </>
      }
    >
      <p>{t('app.qzApp.guard.text', { name })}</p>
      <p>{target ? t('app.qzApp.guard.questionTo', { target }) : t('app.qzApp.guard.question')}</p>
    </Modal>
  );
}

export type ConfirmKind = 'reset' | 'reload' | 'chainReset' | 'chainReload';

export interface ConfirmDialogProps {
  kind: ConfirmKind;
  slot: number;
  count: number;
  onConfirm(): void;
  onCancel(): void;
}

/** A preset confirmation: the danger button confirms, CANCEL has the focus. */
export function ConfirmDialog({ kind, slot, count, onConfirm, onCancel }: ConfirmDialogProps) {
  const { t } = useTranslation();
  const params = { slot, count };
  return (
    <Modal
      title={t(`app.qzApp.confirm.${kind}Title`)}
      closeLabel={t('button.cancel')}
      role="alertdialog"
      onClose={onCancel}
      footer={
        <>
          <button type="button" className="zuno-btn zuno-btn--danger" onClick={onConfirm}>
            {t(`app.qzApp.confirm.${kind}Confirm`)}
          </button>
          <button type="button" className="zuno-btn" autoFocus onClick={onCancel}>
            {t('button.cancel')}
          </button>
        </>
      }
    >
      <p>{t(`app.qzApp.confirm.${kind}Text`, params)}</p>
    </Modal>
  );
}

/** "Bluetooth Device Found": connect to the named device? */
export function BleConnectDialog({ name, onAnswer }: { name: string; onAnswer(yes: boolean): void }) {
  const { t } = useTranslation();
  return (
    <Modal
      title={t('app.qzApp.ble.title')}
      closeLabel={t('button.cancel')}
      onClose={() => onAnswer(false)}
      footer={
        <>
          <button type="button" className="zuno-btn zuno-btn--primary" onClick={() => onAnswer(true)}>
            {t('button.connect')}
          </button>
          <button type="button" className="zuno-btn" onClick={() => onAnswer(false)}>
            {t('button.cancel')}
          </button>
        </>
      }
    >
      <p>{t('app.qzApp.ble.text', { name })}</p>
    </Modal>
  );
}

/** The loading box of a file transfer: the label, a bar, the percentage, the time left and, for long transfers, CANCEL. */
export function FileProgress({
  label,
  percent,
  etaMs,
  note,
  onCancel,
}: {
  label: string;
  percent: number;
  etaMs?: number | null;
  /** A line the user should read while the transfer runs. */
  note?: string;
  onCancel?: () => void;
}) {
  const { t } = useTranslation();
  const p = Math.max(0, Math.min(100, Math.round(percent)));
  return (
    <div className="zuno-overlay zuno-qzapp__progress" role="status" aria-live="polite">
      <div className="zuno-overlay__card">
        <div className="zuno-overlay__label">{label}</div>
        <div className="zuno-progress" aria-hidden="true">
          <div className="zuno-progress__bar" style={{ width: `${p}%` }} />
        </div>
        <div className="zuno-overlay__percent">
          {p}%
          {etaMs !== undefined && etaMs !== null && etaMs > 0
            ? ` · ${t('app.qzFiles.eta', { seconds: Math.max(1, Math.round(etaMs / 1000)) })}`
            : ''}
        </div>
        {note && (
          <p className="zuno-overlay__note" data-testid="transfer-note">
            {note}
          </p>
        )}
        {onCancel && (
          <button type="button" className="zuno-btn" data-testid="transfer-cancel" onClick={onCancel}>
            {t('app.qzFiles.cancel')}
          </button>
        )}
      </div>
    </div>
  );
}

/** "UNSAVED CHANGES" before a backup or restore: discard them and go on, or cancel. */
export function UnsavedTransferDialog({
  kind,
  slot,
  onProceed,
  onCancel,
}: {
  kind: 'backup' | 'restore';
  slot: number;
  onProceed(): void;
  onCancel(): void;
}) {
  const { t } = useTranslation();
  return (
    <Modal
      title={t('app.qzFiles.unsaved.title')}
      closeLabel={t('button.cancel')}
      onClose={onCancel}
      footer={
        <>
          <button type="button" className="zuno-btn zuno-btn--primary" onClick={onProceed}>
            {t('app.qzFiles.unsaved.proceed')}
          </button>
          <button type="button" className="zuno-btn" autoFocus onClick={onCancel}>
            {t('button.cancel')}
          </button>
        </>
      }
    >
      <p>{t(kind === 'backup' ? 'app.qzFiles.unsaved.backupText' : 'app.qzFiles.unsaved.restoreText', { slot })}</p>
    </Modal>
  );
}
