/**
 * The switch that lays the selected microphone calibration over the
 * workspace's measured curves (and into exported curves); off, with the
 * reason, when the audio configuration selects no calibration.
 */
import { useTranslation } from 'react-i18next';
import type { WorkspaceStore } from '@/measurement';
import type { MicCalibration } from '@/tuning';

export function MicCalToggle(props: {
  store: WorkspaceStore;
  display: Record<string, unknown>;
  /** The calibration the audio configuration selects, or null. */
  calibration: MicCalibration | null;
  testId: string;
}) {
  const { t } = useTranslation();
  const { calibration } = props;
  const hint = calibration
    ? t('rtaWorkspace.settings.micCalHint', { name: calibration.name })
    : t('app.rtaWorkspace.settings.micCalNone');
  return (
    <label title={hint} data-testid={`${props.testId}-label`}>
      <input
        type="checkbox"
        data-testid={props.testId}
        checked={!!calibration && props.display.applyMicCal !== false}
        disabled={!calibration}
        onChange={(e) => props.store.setDisplay({ applyMicCal: e.target.checked })}
      />
      {t('rtaWorkspace.settings.micCal')}
      {calibration && <small> · {calibration.name}</small>}
    </label>
  );
}
