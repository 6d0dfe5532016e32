/**
 * The start check of a run: the vehicle it is tuned for, what the
 * workflow's check found (errors keep the run from starting), the loopback
 * note, with the head unit as the source the guide to its test signals
 * with the whole bundle to save, and the check list before the start.
 */
import { useTranslation } from 'react-i18next';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import { setupChecks } from '@/measurement';
import { TestSignalFiles } from '@/measurement/testSignals/TestSignalFiles';

export interface SetupPanelProps {
  run: MeasurementRun;
  vehicleName: string | null;
  /** The head unit plays the test signals (the amplifier measures through its input). */
  headUnit: boolean;
}

/** The guide for measuring with the car's own head unit as the source. */
export function HeadUnitGuide() {
  const { t } = useTranslation();
  return (
    <section className="zuno-hub-oem" data-testid="hub-oem-guide">
      <h4>{t('rtaSuite.guided.oem.title')}</h4>
      <p>{t('rtaSuite.guided.oem.hint')}</p>
      <dl>
        <dt>{t('rtaSuite.guided.oem.pink')}</dt>
        <dd>{t('rtaSuite.guided.oem.pinkHow')}</dd>
        <dt>{t('rtaSuite.guided.oem.sweep')}</dt>
        <dd>{t('rtaSuite.guided.oem.sweepHow')}</dd>
      </dl>
      <p>{t('rtaSuite.guided.oem.seq')}</p>
      <p className="zuno-hub-warning">{t('rtaSuite.guided.oem.note')}</p>
      <p className="zuno-hub-muted">{t('rtaSuite.guided.oem.formats')}</p>
      <TestSignalFiles bundle />
    </section>
  );
}

export function SetupPanel({ run, vehicleName, headUnit }: SetupPanelProps) {
  const { t, i18n } = useTranslation();
  const checks = setupChecks(run, i18n.language);
  return (
    <section className="zuno-hub-card" data-testid="hub-safety">
      <h3>{t('rtaSuite.guided.checkBeforeStart')}</h3>
      <p data-testid="hub-setup-vehicle">
        <strong>{t('rtaSuite.guided.setup.vehicle')}: </strong>
        {vehicleName
          ? t('rtaSuite.guided.setup.profileActive', { name: vehicleName })
          : t('rtaSuite.guided.setup.noCar')}
      </p>
      <p>{t('app.rtaSuite.hub.safety.channels', { n: run.requiredChannels.length })}</p>
      {checks.errors.length > 0 && (
        <div role="alert" className="zuno-hub-error" data-testid="hub-setup-errors">
          <h4>{t('rtaSuite.guided.recipeBlockedTitle')}</h4>
          <ul>
            {checks.errors.map((e, i) => (
              <li key={`${e.code}-${i}`}>{e.message}</li>
            ))}
          </ul>
        </div>
      )}
      {checks.warnings.length > 0 && (
        <div className="zuno-hub-warning" data-testid="hub-setup-warnings">
          <h4>{t('rtaSuite.guided.recipeWarningTitle')}</h4>
          <ul>
            {checks.warnings.map((w) => (
              <li key={w.code}>{t(w.i18nKey)}</li>
            ))}
          </ul>
        </div>
      )}
      <h4>{t('rtaSuite.guided.safety.preflightTitle')}</h4>
      <p className="zuno-hub-muted">{t('rtaSuite.guided.safety.preflightHint')}</p>
      {headUnit && <HeadUnitGuide />}
      <p className="zuno-hub-muted">{t('app.rtaSuite.hub.safety.checklist')}</p>
    </section>
  );
}
