/** The outcome of a QZ firmware update as the page shows it: success with its verification, or the failure with what differs. */
import { type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { backupValuePreview, RESTORE_MISMATCH_LIST_LIMIT, errorPresentation, type KeptBackup } from '@/firmware';
import { isConnectionLost } from '@/devices/zuno/qz/protocol/errors';
import { type UpdateOutcome } from './updateRun';

export function ResultView({
  outcome,
  kept,
  restorePending,
}: {
  outcome: UpdateOutcome;
  kept: KeptBackup;
  restorePending: boolean;
}) {
  const { t } = useTranslation();
  const report = outcome.result?.verification ?? null;
  if (outcome.page === 'success') {
    const other = report?.summary?.otherDevice ?? null;
    const info = (report?.infoCount ?? 0) - (other ? 1 : 0);
    return (
      <section className="zuno-fw-page__result" role="status">
        <strong>{t('firmware.success')}</strong>
        {restorePending && kept.json && (
          <p className="zuno-text-warning">{t('firmware.restorePendingAfterRecovery')}</p>
        )}
        {report?.ok && <p>{t('firmware.verified', { presets: report.summary?.presetsMatched ?? 0 })}</p>}
        {report?.ok && other && (
          <p>{t('firmware.verifiedOtherAmp', { from: other.backupSerial, to: other.deviceSerial })}</p>
        )}
        {report?.ok && info > 0 && <p>{t('firmware.verifiedInfo', { count: info })}</p>}
        {outcome.result?.verificationError && (
          <p className="zuno-text-warning">{t('firmware.verifyFailed', { error: outcome.result.verificationError })}</p>
        )}
      </section>
    );
  }
  const presentation = errorPresentation(outcome.failurePhase, outcome.message, (m) => isConnectionLost(m));
  let headline: ReactNode;
  if (presentation.kind === 'transfer-interrupted') {
    headline = `${t('firmware.flashInterrupted')}${kept.json ? ` ${t('firmware.restoreKeptForRecovery')}` : ''}`;
  } else if (presentation.kind === 'restore-lost-connection') {
    headline = t('firmware.restoreFailedLostConnection');
  } else if (outcome.key) {
    headline = t(outcome.key, outcome.params);
  } else {
    headline = flashErrorText(outcome.message, t) || t('firmware.error');
  }
  const rest = report && !report.ok ? report.mismatches.length - RESTORE_MISMATCH_LIST_LIMIT : 0;
  return (
    <section className="zuno-fw-page__result zuno-fw-page__result--error" role="alert">
      <strong>{headline}</strong>
      {presentation.details && outcome.message && outcome.message !== headline && <pre>{outcome.message}</pre>}
      {report && !report.ok && (
        <>
          <ul>
            {report.mismatches.slice(0, RESTORE_MISMATCH_LIST_LIMIT).map((m, i) => (
              <li key={i}>
                {m.path}: {backupValuePreview(m.expected)} → {backupValuePreview(m.actual)}
              </li>
            ))}
          </ul>
          {rest > 0 && <p>{t('firmware.restoreMismatchMore', { count: rest })}</p>}
          <p>{t('firmware.restoreMismatchHint')}</p>
        </>
      )}
    </section>
  );
}

/** The translated text of a flash-step failure that carries a text key. */
export function flashErrorText(message: string, t: (key: string) => string): string | null {
  const keyed: Record<string, string> = {
    'Device did not reconnect after bootloader entry': 'firmware.reconnectFailed',
    'No ZUNO device found': 'app.firmware.noDevice',
  };
  if (keyed[message]) return t(keyed[message]);
  if (message.startsWith('The device did not enter bootloader mode')) return t('firmware.bootloaderEntryFailed');
  if (message.startsWith('The device did not boot the new firmware')) return t('firmware.stuckInBootloader');
  if (message.startsWith('The connected amp (serial')) return `${t('app.firmware.restoreOtherDevice')} (${message})`;
  return message;
}
