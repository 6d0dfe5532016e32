/** The status panel: one icon per telemetry field plus the connection. */
import { Activity, AlertTriangle, AudioLines, BatteryMedium, Link2, Power, Thermometer } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import type { TelemetryModel } from '@/models';
import { useEndpoint, useTelemetry } from '@/sessions';
import { statusFields, type StatusFieldId } from './statusFields';

const ICONS: Record<StatusFieldId, typeof Activity> = {
  temperature: Thermometer,
  supplyVoltage: BatteryMedium,
  currentSense: AlertTriangle,
  remoteTrigger: Power,
  inputPresent: AudioLines,
  outputActive: Activity,
  connection: Link2,
};

export function StatusPanel() {
  const { t, i18n } = useTranslation();
  const endpoint = useEndpoint();
  const model = useTelemetry() as TelemetryModel;
  const fields = statusFields(model.fields, model.get(), endpoint.connected, (k) => t(k), i18n.language);
  return (
    <section className="zuno-panel zuno-status" aria-label={t('statusPanel.title')}>
      <h3 className="zuno-panel__title">{t('statusPanel.title')}</h3>
      <ul className="zuno-status__icons">
        {fields.map((f) => {
          const Icon = ICONS[f.id];
          const label = t(f.labelKey);
          return (
            <li
              key={f.id}
              className={`zuno-status__icon ${f.active ? 'is-active' : ''} ${f.warning ? 'is-warning' : ''}`}
              data-field={f.id}
              title={f.value !== null ? `${label}: ${f.value}` : undefined}
              aria-label={f.value !== null ? `${label}: ${f.value}` : label}
            >
              <Icon size={18} aria-hidden="true" />
            </li>
          );
        })}
      </ul>
    </section>
  );
}
