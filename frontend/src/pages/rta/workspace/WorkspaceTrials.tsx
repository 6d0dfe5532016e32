/**
 * The workspace's trials on the amplifier as the library shows them: a badge
 * on each output group that holds a live trial, and a line with their count
 * and a button that reverts them all.
 */
import { useMemo, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { trialFailureText, type PhaseTrials } from '@/tuning';
import { formatFixed } from '@/ui';

const NONE: never[] = [];

/** The outputs on which a trial of the registry is live, in output order; kept current. */
export function useTrialChannels(trials: PhaseTrials | null): number[] {
  const entries = useSyncExternalStore(
    (l) => trials?.registry.subscribeTrials(l) ?? (() => undefined),
    () => trials?.registry.listTrials() ?? NONE,
  );
  return useMemo(() => [...new Set(entries.map((e) => e.channelIndex))].sort((a, b) => a - b), [entries]);
}

/** The badge of an output group whose output holds a live trial. */
export function GroupTrialBadge({ index }: { index: number }) {
  const { t } = useTranslation();
  return (
    <span
      className="zuno-ws__badge zuno-ws__badge--trial"
      title={t('rtaWorkspace.apply.activeHint')}
      data-testid={`ws-group-${index}-trial`}
    >
      {t('rtaWorkspace.apply.badge')}
    </span>
  );
}

/**
 * How many outputs hold a trial now, and "revert all" (refused without a
 * connected amplifier and while a measurement holds it, with the reason).
 */
export function TrialSummary(props: {
  trials: PhaseTrials | null;
  channels: readonly number[];
  connected: boolean;
  deviceBusy: boolean;
}) {
  const { t, i18n } = useTranslation();
  const [working, setWorking] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  if (props.channels.length === 0 && !failure) return null;
  const reason = !props.connected
    ? t('rtaSuite.errors.dspNotConnected')
    : props.deviceBusy
      ? t('rtaWorkspace.capture.deviceBusy')
      : null;
  const revert = async () => {
    setWorking(true);
    setFailure(null);
    try {
      await props.trials!.undo();
    } catch (e) {
      setFailure(t('rtaWorkspace.apply.revertFailed', { error: trialFailureText(null, e, i18n) }));
    } finally {
      setWorking(false);
    }
  };
  return (
    <div className="zuno-ws__row zuno-ws__trials" data-testid="ws-trials" title={t('rtaWorkspace.apply.temporaryHint')}>
      {props.channels.length > 0 && (
        <>
          <span data-testid="ws-trials-count">
            {t('rtaWorkspace.apply.activeCount', {
              count: props.channels.length,
              n: formatFixed(props.channels.length, 0, i18n.language),
            })}
          </span>
          <button
            type="button"
            data-testid="ws-trials-revert"
            disabled={working || reason !== null || !props.trials}
            title={reason ?? t('rtaWorkspace.apply.revertHint')}
            onClick={() => void revert()}
          >
            {t('rtaWorkspace.apply.revertAll')}
          </button>
        </>
      )}
      {reason && props.channels.length > 0 && <span className="zuno-rta-status">{reason}</span>}
      {failure && (
        <span role="alert" className="zuno-rta-alert" data-testid="ws-trials-failure">
          {failure}
        </span>
      )}
    </div>
  );
}
