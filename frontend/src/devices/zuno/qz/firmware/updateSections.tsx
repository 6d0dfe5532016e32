/**
 * The update page's image section (pick a file, GET LATEST, what will be
 * written against what is installed) and its progress section while a run
 * is busy, with the cancel button.
 */
import { useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { releaseListText } from '@/firmware/imageIdentity';
import { formatEta } from '@/firmware/progressEta';
import type { ConfirmPlan } from '@/firmware';
import type { ImageChoice } from './useImageChoice';

export function ImageSection({
  choice,
  busy,
  recovery,
  plan,
  skip,
  onSkip,
  catalogue,
}: {
  choice: ImageChoice;
  busy: boolean;
  /** The amplifier waits in its bootloader (no backup and restore to skip). */
  recovery: boolean;
  plan: ConfirmPlan;
  skip: boolean;
  onSkip(skip: boolean): void;
  /** A firmware catalogue is configured (else GET LATEST is disabled with its reason). */
  catalogue: boolean;
}) {
  const { t } = useTranslation();
  const fileInput = useRef<HTMLInputElement>(null);
  const { payload, requiredHint, latestRunning, latestError, fileNotice, imageNote, upToDate } = choice;
  const description = payload
    ? payload.firmware && payload.bootloader
      ? t('firmware.descBoth')
      : payload.bootloader
        ? t('firmware.descBootloader')
        : t('firmware.descFirmware')
    : null;
  return (
    <section className="zuno-fw-page__image">
      <input
        ref={fileInput}
        type="file"
        accept=".zip,.dsp,.btl,.bin,.fw"
        hidden
        data-testid="fw-file"
        onChange={(e) => {
          void choice.pickFile(e.target.files?.[0]);
          e.target.value = '';
        }}
      />
      <button type="button" disabled={busy} onClick={() => fileInput.current?.click()}>
        {t('firmware.selectFile')}
      </button>
      <button
        type="button"
        disabled={busy || latestRunning || !catalogue}
        title={catalogue ? undefined : t('app.firmware.noCatalogue')}
        onClick={() => void choice.getLatest()}
      >
        {latestRunning ? t('firmware.downloadLatestBusy') : t('firmware.downloadLatest')}
      </button>
      {!catalogue && <small className="zuno-fw-page__reason">{t('app.firmware.noCatalogue')}</small>}
      {requiredHint && (
        <p className="zuno-text-warning">{t('firmware.requiredHint', { version: payload?.expectedVersion })}</p>
      )}
      {payload && <span className="zuno-fw-page__label">{payload.label}</span>}
      {payload?.identity && (
        <p className="zuno-fw-page__identity">
          <code data-testid="fw-sha256">{t('app.firmware.image.sha256', { hash: payload.identity.sha256 })}</code>{' '}
          <span className={payload.identity.release.kind === 'listed' ? '' : 'zuno-text-warning'}>
            {t(releaseListText(payload.identity.release).key, releaseListText(payload.identity.release).params)}
          </span>
        </p>
      )}
      {latestError && (
        <p role="alert" className="zuno-text-danger">
          {latestError}
        </p>
      )}
      {fileNotice && (
        <p role="alert" className="zuno-text-danger">
          {fileNotice}
        </p>
      )}
      {description && <p>{description}</p>}
      {plan.installed && <p>{t('firmware.installed', { version: plan.installed })}</p>}
      {plan.downgrade && payload?.expectedVersion && (
        <p className="zuno-text-warning">
          {t('firmware.downgradeNote', { version: payload.expectedVersion, installed: plan.installed })}
        </p>
      )}
      {!plan.downgrade && payload && imageNote && <p>{t(imageNote.key, imageNote.params)}</p>}
      {!payload && upToDate && <p>{t('firmware.alreadyCurrent', { version: upToDate })}</p>}
      {payload && !busy && !recovery && (
        <label className="zuno-fw-page__skip">
          <input type="checkbox" checked={skip} onChange={(e) => onSkip(e.target.checked)} />
          {t('firmware.skipBackupRestore')}
          <small>{t('firmware.skipBackupRestoreHint')}</small>
        </label>
      )}
    </section>
  );
}

export function ProgressSection({
  status,
  bar,
  progress,
  eta,
  cancelling,
  onCancel,
  closeRefused,
}: {
  status: { key: string; params?: Record<string, unknown> } | null;
  /** The step shows a progress bar (else a spinner). */
  bar: boolean;
  progress: number;
  eta: number | null;
  cancelling: boolean;
  onCancel(): void;
  /** A window close was refused while the run is busy. */
  closeRefused: boolean;
}) {
  const { t } = useTranslation();
  return (
    <section className="zuno-fw-page__progress" aria-live="polite">
      <p>{status ? t(status.key, status.params) : ''}</p>
      {bar ? (
        <>
          <progress max={1} value={progress} />
          <span>{Math.round(progress * 100)}%</span>
          {eta !== null && <span> · {t('app.firmware.eta', { time: formatEta(eta) })}</span>}
        </>
      ) : (
        <span className="zuno-fw-page__spinner" role="progressbar" aria-busy="true" />
      )}
      <button type="button" disabled={cancelling} onClick={onCancel}>
        {cancelling ? t('firmware.cancelling') : t('app.firmware.cancel')}
      </button>
      {closeRefused && <p role="alert">{t('app.firmware.closeRefused')}</p>}
    </section>
  );
}
