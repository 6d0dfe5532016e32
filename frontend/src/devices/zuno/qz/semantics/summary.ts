/** QZ device summary, telemetry, master and speaker-group volumes, and the loading indicator. */
import type { QzEngineEventName } from '@/devices/zuno/qz/dspEngine/events';
import { DeviceFamily, DeviceModel, SpeakerType, getModelSpec } from '@/catalog';
import {
  type DeviceInfoModel,
  type DeviceInfoValue,
  type GainEntry,
  type GainModel,
  type HydrationStatus,
  type HydrationStatusModel,
  type TelemetryModel,
  type TelemetrySnapshot,
  PendingWrite,
} from '@/models';
import type { QzDeviceState } from '@/devices/zuno/qz/dspEngine/state';
import { SpkGroup } from '@/devices/zuno/qz/protocol/constants';
import { onEvents, qzWrite, type QzEngine } from './common';

// ── Device summary ──────────────────────────────────────────────────────────

export function createDeviceInfo(engine: QzEngine): DeviceInfoModel {
  return {
    get(): DeviceInfoValue {
      const s = engine.getState();
      const spec = getModelSpec(s.model, DeviceFamily.QZ);
      const caps = spec.capabilities;
      const highlights: string[] = [];
      if (caps.hasSPDIF) highlights.push('deviceInfo.highlight.spdif');
      if (caps.hasUSBAudio) highlights.push('deviceInfo.highlight.usbAudio');
      if (caps.hasBluetooth) highlights.push('deviceInfo.highlight.bt');
      if (caps.hasBridging) highlights.push('deviceInfo.highlight.bridgeable');
      return {
        connected: s.connected,
        name: spec.name,
        brand: 'ZUNO',
        firmware: s.firmware,
        serial: s.serialNumber ? String(s.serialNumber).padStart(5, '0') : '',
        analogInputs: caps.analogInputs,
        digitalInputs: caps.digitalInputs,
        outputs: caps.outputChannels,
        highlights,
        slaves: [],
      };
    },
    subscribe: (listener) => onEvents(engine, ['status', 'connected', 'stateLoaded'], () => listener()),
  };
}

// ── Telemetry ───────────────────────────────────────────────────────────────

/** (raw, tenths of °C) points of the temperature sensor. */
const TEMPERATURE_POINTS: ReadonlyArray<readonly [number, number]> = [
  [0, -401],
  [3036, 442],
  [3037, 460],
  [3178, 560],
  [3374, 700],
  [3458, 760],
  [3514, 800],
  [3580, 850],
  [3601, 860],
  [4095, 2624],
];

/** Tenths of °C of a raw reading, interpolated piecewise-linearly with integer division. */
export function temperatureTenths(raw: number): number {
  const first = TEMPERATURE_POINTS[0];
  const last = TEMPERATURE_POINTS[TEMPERATURE_POINTS.length - 1];
  if (raw <= first[0]) return first[1];
  if (raw > last[0]) return last[1];
  for (let i = 1; i < TEMPERATURE_POINTS.length; i++) {
    const [x1, y1] = TEMPERATURE_POINTS[i];
    if (raw > x1) continue;
    const [x0, y0] = TEMPERATURE_POINTS[i - 1];
    return y0 + Math.trunc(((raw - x0) * (y1 - y0)) / (x1 - x0));
  }
  return last[1];
}

/** °C of a raw reading: none for 0, a sensor fault for anything but a whole number 1 … 4090. */
export function temperatureFromRaw(raw: number): { celsius: number | null; sensorFault: boolean } {
  if (raw === 0) return { celsius: null, sensorFault: false };
  if (!Number.isInteger(raw) || raw < 1 || raw > 4090) return { celsius: null, sensorFault: true };
  return { celsius: temperatureTenths(raw) / 10, sensorFault: false };
}

/** Volts of the supply; none for raw 0. */
export function supplyVoltageFromRaw(raw: number, model: DeviceModel | number): number | null {
  if (!raw || !Number.isFinite(raw)) return null;
  const v = ((raw * 3.3) / 4096) * 9.09;
  return model === DeviceModel.QZ_COMPACT
    ? 0.463994 * v * v - 7.5788 * v + 41.5649
    : 0.041347 * v * v - 0.0072 * v + 7.2153;
}

export const TELEMETRY_FIELDS = [
  'temperature',
  'supplyVoltage',
  'currentSense',
  'remoteTrigger',
  'inputPresent',
  'outputActive',
] as const;

export function telemetrySnapshot(s: QzDeviceState): TelemetrySnapshot {
  const temperature = temperatureFromRaw(s.statusTemp);
  return {
    temperatureCelsius: temperature.celsius,
    temperatureSensorFault: temperature.sensorFault,
    supplyVoltage: supplyVoltageFromRaw(s.statusBattery, s.model),
    currentSense: s.statusCurrent,
    remoteTrigger: s.remoteTrigger,
    inputPresent: s.statusInput,
    outputActive: s.statusOutput,
  };
}

const sameSnapshot = (a: TelemetrySnapshot, b: TelemetrySnapshot) =>
  (Object.keys(a) as Array<keyof TelemetrySnapshot>).every((k) => a[k] === b[k]);

export function createTelemetry(engine: QzEngine): TelemetryModel {
  let last = telemetrySnapshot(engine.getState());
  return {
    supported: true,
    fields: TELEMETRY_FIELDS,
    get: () => telemetrySnapshot(engine.getState()),
    subscribe(listener) {
      last = telemetrySnapshot(engine.getState());
      return onEvents(engine, ['status', 'remoteTrigger', 'stateLoaded', 'connected'], () => {
        const next = telemetrySnapshot(engine.getState());
        if (sameSnapshot(next, last)) return;
        last = next;
        listener();
      });
    },
  };
}

// ── Volumes ─────────────────────────────────────────────────────────────────

type Position = 'FL' | 'FR' | 'RL' | 'RR' | 'RURERI' | 'SUB_FRONT' | 'SUB_REAR' | 'SUB_MONO';

/** The position a speaker type sits at: by its FL/FR/RL/RR/Rureri suffix, subs by front, rear or mono. */
export function speakerPosition(type: SpeakerType | string): Position | null {
  if (type === SpeakerType.SubFront) return 'SUB_FRONT';
  if (type === SpeakerType.SubRear) return 'SUB_REAR';
  if (type === SpeakerType.SubMono) return 'SUB_MONO';
  if (type.endsWith('Rureri')) return 'RURERI';
  const suffix = type.slice(-2);
  return suffix === 'FL' || suffix === 'FR' || suffix === 'RL' || suffix === 'RR' ? suffix : null;
}

/** Speaker groups in list order with their labels. */
export const SPEAKER_GROUPS: ReadonlyArray<{ id: string; group: SpkGroup; label: string }> = [
  { id: 'FRONT', group: SpkGroup.FRONT, label: 'FRONT' },
  { id: 'FL', group: SpkGroup.FL, label: 'FRONT LEFT' },
  { id: 'FR', group: SpkGroup.FR, label: 'FRONT RIGHT' },
  { id: 'REAR', group: SpkGroup.REAR, label: 'REAR' },
  { id: 'RL', group: SpkGroup.RL, label: 'REAR LEFT' },
  { id: 'RR', group: SpkGroup.RR, label: 'REAR RIGHT' },
  { id: 'RURERI', group: SpkGroup.RURERI, label: 'RURERI' },
  { id: 'SUB', group: SpkGroup.SUB, label: 'SUB' },
  { id: 'SUB_FRONT', group: SpkGroup.SUB_FRONT, label: 'SUB FRONT' },
  { id: 'SUB_REAR', group: SpkGroup.SUB_REAR, label: 'SUB REAR' },
  { id: 'SUB_MONO', group: SpkGroup.SUB_MONO, label: 'SUB MONO' },
];

const VOLUME_RANGE = { minDb: -60, maxDb: 0, stepDb: 0.5 };

/** The speaker groups the outputs make present (FRONT with both fronts, REAR with both rears, SUB with any sub). */
export function presentGroups(s: Pick<QzDeviceState, 'outputChannels'>): Set<string> {
  const present = new Set<string>();
  for (const ch of s.outputChannels) {
    const position = speakerPosition(ch.speakerType);
    if (position) present.add(position);
  }
  if (present.has('FL') && present.has('FR')) present.add('FRONT');
  if (present.has('RL') && present.has('RR')) present.add('REAR');
  if (present.has('SUB_FRONT') || present.has('SUB_REAR') || present.has('SUB_MONO')) present.add('SUB');
  return present;
}

const GAIN_EVENTS: readonly QzEngineEventName[] = [
  'masterVolume',
  'subVolume',
  'speakerGroupLevel',
  'speakerGroupConfig',
  'speakerGroupMute',
  'generalMuting',
  'subMuting',
  'connected',
  'stateLoaded',
  'outputOutputSpeakerType',
  'presetReplaced',
];

export function createGainModel(engine: QzEngine): GainModel {
  return {
    shape: 'single-master',
    list(): GainEntry[] {
      const s = engine.getState();
      const present = presentGroups(s);
      const entries: GainEntry[] = [
        {
          id: 'master',
          label: 'MASTER',
          valueDb: s.masterVolume,
          muted: s.generalMuting,
          range: { ...VOLUME_RANGE },
          supportsMute: true,
        },
      ];
      for (const g of SPEAKER_GROUPS) {
        if (!present.has(g.id)) continue;
        entries.push({
          id: `grp:${g.group}`,
          label: g.label,
          valueDb: -(s.speakerGroupLevel[g.group] ?? 0) / 2,
          muted: s.speakerGroupMute[g.group] ?? false,
          range: { ...VOLUME_RANGE },
          supportsMute: true,
        });
      }
      return entries;
    },
    setGain(id, db) {
      if (id === 'master') return qzWrite(engine, `gain:${id}`, () => engine.setMasterVolume(db));
      if (id.startsWith('grp:'))
        return qzWrite(engine, `gain:${id}`, () => engine.setGroupLevel(Number(id.slice(4)), db));
      return PendingWrite.notMade('unsupported', `No gain "${id}"`);
    },
    setMute(id, muted) {
      if (id === 'master') return qzWrite(engine, `mute:${id}`, () => engine.setGeneralMuting(muted));
      if (id.startsWith('grp:'))
        return qzWrite(engine, `mute:${id}`, () => engine.setSpeakerGroupMute(Number(id.slice(4)), muted));
      return PendingWrite.notMade('unsupported', `No mute "${id}"`);
    },
    subscribe: (listener) => onEvents(engine, GAIN_EVENTS, () => listener()),
  };
}

/** The text key of a speaker group's label in the compact UI. */
export const GROUP_LABEL_KEYS: Readonly<Record<string, string>> = {
  FRONT: 'mobile.led.groupFront',
  REAR: 'mobile.led.groupRear',
  SUB: 'mobile.led.groupSub',
  FL: 'mobile.led.groupFrontLeft',
  FR: 'mobile.led.groupFrontRight',
  RL: 'mobile.led.groupRearLeft',
  RR: 'mobile.led.groupRearRight',
  RURERI: 'mobile.led.groupRureri',
  SUB_FRONT: 'mobile.led.groupSubFront',
  SUB_REAR: 'mobile.led.groupSubRear',
  SUB_MONO: 'mobile.led.groupSubMono',
};

/** A group's colour as CSS, unless all three parts are 0. */
export const groupColorCss = (rgb: readonly [number, number, number] | null | undefined): string | null =>
  rgb && (rgb[0] !== 0 || rgb[1] !== 0 || rgb[2] !== 0) ? `rgb(${rgb[0]}, ${rgb[1]}, ${rgb[2]})` : null;

// ── Loading indicator ───────────────────────────────────────────────────────

export function createHydrationStatus(engine: QzEngine): HydrationStatusModel {
  return {
    get(): HydrationStatus {
      const s = engine.getState();
      if (s.slotLoading)
        return {
          loading: true,
          progress: s.slotLoadingProgress,
          labelKey: s.slotLoadingLabel,
          labelParams: s.slotLoadingLabelParams,
        };
      return {
        loading: s.hydrating,
        progress: s.hydrateProgress,
        labelKey: s.hydrateLabel,
        labelParams: s.hydrateLabelParams,
      };
    },
    subscribe: (listener) => onEvents(engine, ['slotLoading', 'hydrating'], () => listener()),
  };
}
