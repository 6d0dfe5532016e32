/**
 * The measurement steps' progress line, their MEASURE / STOP / SKIP row, and
 * the guard that keeps the window open while a run has the amplifier in its
 * temporary measurement state.
 */
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { onCloseRefused } from '@/platform';
import { formatPercent } from '@/ui';

export { guardedRun } from '@/devices/zuno/qz/inputTools/criticalRun';

/** Says so while a run goes on after the window's close was refused. */
export function CloseRefusedNotice({ running }: { running: boolean }) {
  const { t } = useTranslation();
  const [refused, setRefused] = useState(false);
  useEffect(() => {
    if (!running) {
      setRefused(false);
      return;
    }
    return onCloseRefused(() => setRefused(true));
  }, [running]);
  if (!refused) return null;
  return (
    <p className="zuno-wizard-delay__error" role="alert" data-testid="wizard-close-refused">
      {t('app.wizard.measurement.closeRefused')}
    </p>
  );
}

export function RunProgress(props: { percent: number; label: string }) {
  const { i18n } = useTranslation();
  return (
    <div className="zuno-wizard-delay__progress" role="status">
      <progress max={100} value={props.percent} />
      <span>
        {props.label} {formatPercent(props.percent, i18n.language)}
      </span>
    </div>
  );
}

export interface RunActionsProps {
  /** Prefix of the buttons' test ids: `<prefix>-measure`, `-stop`, `-skip`. */
  testId: string;
  running: boolean;
  measureLabel: string;
  stopLabel: string;
  skipLabel: string;
  /** Why MEASURE is disabled, shown as its title; null when it is enabled. */
  measureBlocked: string | null;
  skipDisabled: boolean;
  onMeasure(): void;
  onStop(): void;
  onSkip(): void;
}

export function RunActions(p: RunActionsProps) {
  return (
    <div className="zuno-wizard-delay__actions">
      {p.running ? (
        <button type="button" className="zuno-btn" data-testid={`${p.testId}-stop`} onClick={p.onStop}>
          {p.stopLabel}
        </button>
      ) : (
        <button
          type="button"
          className="zuno-btn zuno-btn--primary"
          data-testid={`${p.testId}-measure`}
          disabled={p.measureBlocked !== null}
          title={p.measureBlocked || undefined}
          onClick={p.onMeasure}
        >
          {p.measureLabel}
        </button>
      )}
      <button
        type="button"
        className="zuno-btn"
        data-testid={`${p.testId}-skip`}
        disabled={p.running || p.skipDisabled}
        onClick={p.onSkip}
      >
        {p.skipLabel}
      </button>
    </div>
  );
}
