/** The status panel's fields: which are active, which warn, and their value texts. */
import { formatFixed } from '@/ui';

export interface TelemetryValues {
  temperatureCelsius: number | null;
  temperatureSensorFault: boolean;
  supplyVoltage: number | null;
  currentSense: boolean | null;
  remoteTrigger: boolean;
  inputPresent: boolean;
  outputActive: boolean;
}

export type StatusFieldId =
  'temperature' | 'supplyVoltage' | 'currentSense' | 'remoteTrigger' | 'inputPresent' | 'outputActive' | 'connection';

export const STATUS_FIELD_ORDER: readonly StatusFieldId[] = [
  'temperature',
  'supplyVoltage',
  'currentSense',
  'remoteTrigger',
  'inputPresent',
  'outputActive',
  'connection',
];

export const STATUS_LABEL_KEYS: Readonly<Record<StatusFieldId, string>> = {
  temperature: 'statusPanel.temperature',
  supplyVoltage: 'statusPanel.battery',
  currentSense: 'statusPanel.ampFault',
  remoteTrigger: 'statusPanel.remoteTrigger',
  inputPresent: 'statusPanel.input',
  outputActive: 'statusPanel.output',
  connection: 'statusPanel.connection',
};

export interface StatusFieldView {
  id: StatusFieldId;
  labelKey: string;
  active: boolean;
  warning: boolean;
  /** The tooltip's value text; null when the tooltip is not shown. */
  value: string | null;
}

type Translate = (key: string) => string;

/** The fields the telemetry model reports plus "connection", in panel order; numbers in `language`. */
export function statusFields(
  fields: readonly string[],
  telemetry: TelemetryValues | null,
  connected: boolean,
  t: Translate,
  language = 'en',
): StatusFieldView[] {
  const shown = STATUS_FIELD_ORDER.filter((id) => id === 'connection' || fields.includes(id));
  return shown.map((id) => {
    const v = telemetry;
    let active = false;
    let value = '';
    let tooltip = false;
    switch (id) {
      case 'temperature':
        active = !!v && (v.temperatureCelsius !== null || v.temperatureSensorFault);
        value = v?.temperatureSensorFault
          ? t('statusPanel.temperatureSensorFault')
          : v?.temperatureCelsius != null
            ? `${formatFixed(v.temperatureCelsius, 1, language)} °C`
            : '';
        break;
      case 'supplyVoltage':
        active = v?.supplyVoltage != null;
        value = v?.supplyVoltage != null ? `${formatFixed(v.supplyVoltage, 1, language)} V` : '';
        break;
      case 'currentSense':
        active = v?.currentSense === true;
        value =
          v?.currentSense === true
            ? t('statusPanel.ampFaultActive')
            : v?.currentSense === false
              ? t('statusPanel.ampFaultOk')
              : '';
        tooltip = active || (connected && v?.currentSense === false);
        break;
      case 'remoteTrigger':
        active = v?.remoteTrigger === true;
        value = t(active ? 'statusPanel.on' : 'statusPanel.off');
        break;
      case 'inputPresent':
        active = v?.inputPresent === true;
        value = t(active ? 'statusPanel.ok' : 'statusPanel.off');
        break;
      case 'outputActive':
        active = v?.outputActive === true;
        value = t(active ? 'statusPanel.ok' : 'statusPanel.off');
        break;
      case 'connection':
        active = connected;
        value = t(connected ? 'statusPanel.connected' : 'statusPanel.disconnected');
        break;
    }
    return {
      id,
      labelKey: STATUS_LABEL_KEYS[id],
      active,
      warning: id === 'currentSense' && active,
      value: active || tooltip ? value : null,
    };
  });
}
