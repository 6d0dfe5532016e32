/**
 * The QZ models the application shell shows: device summary, telemetry,
 * preset slots, master and speaker-group volumes and the loading indicator.
 * Each reads the engine's state and re-announces the engine events that
 * concern it.
 */
import { DeviceFamily, getModelSpec, SpeakerType } from '../../../../catalog';
import type {
  DeviceInfoModel,
  DeviceInfoValue,
  GainEntry,
  GainModel,
  HydrationStatus,
  HydrationStatusModel,
  Listener,
  PresetSlot,
  PresetStoreModel,
  TelemetryModel,
  TelemetrySnapshot,
  Unsubscribe,
} from '../../../../models/semantics';
import type { DSP } from '../dspEngine/dsp';
import type { QzDeviceState } from '../dspEngine/state';
import { SpkGroup } from '../protocol/constants';
import { supplyVoltageFromRaw, temperatureFromRaw } from './telemetry';

export const QZ_PRESET_SLOTS = 4;

function onEvents(engine: DSP, events: readonly string[], listener: Listener): Unsubscribe {
  const stops = events.map((event) => engine.on(event, () => listener()));
  return () => stops.forEach((stop) => stop());
}

// ── Device summary ──────────────────────────────────────────────────────────

export function createDeviceInfo(engine: DSP): DeviceInfoModel {
  return {
    get(): DeviceInfoValue {
      const s = engine.getState();
      const spec = getModelSpec(s.model, DeviceFamily.QZ);
      const caps = spec.capabilities;
      const highlights: string[] = [];
      if (caps.hasSPDIF) highlights.push('deviceInfo.highlight.spdif');
      if (caps.hasUSBAudio) highlights.push('deviceInfo.highlight.usbAudio');
      if (caps.hasBluetooth) highlights.push('deviceInfo.highlight.bt');
      if (spec.outputs.bridgeable) highlights.push('deviceInfo.highlight.bridgeable');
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
    subscribe: (listener) => onEvents(engine, ['status', 'connected', 'stateLoaded'], listener),
  };
}

// ── Telemetry ───────────────────────────────────────────────────────────────

export const TELEMETRY_FIELDS = ['temperature', 'supplyVoltage', 'currentSense', 'remoteTrigger', 'inputPresent', 'outputActive'] as const;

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

export function createTelemetry(engine: DSP): TelemetryModel {
  let last = telemetrySnapshot(engine.getState());
  return {
    supported: true,
    fields: TELEMETRY_FIELDS,
    get: () => {
      last = telemetrySnapshot(engine.getState());
      return last;
    },
    subscribe(listener) {
      return onEvents(engine, ['status', 'remoteTrigger', 'stateLoaded', 'connected'], () => {
        const next = telemetrySnapshot(engine.getState());
        if (sameSnapshot(next, last)) return;
        last = next;
        listener();
      });
    },
  };
}

// ── Preset slots ────────────────────────────────────────────────────────────

type SavingEngine = DSP & { savePreset?: (slot: number) => Promise<void> };

export function createPresetStore(engine: DSP): PresetStoreModel {
  const noCodec = () => Promise.reject(new Error('QZ DSP has no preset codec registered'));
  return {
    capabilities: { erase: true, export: false, import: false, emptySlots: true },
    list(): PresetSlot[] {
      const selected = engine.getState().selectedPreset;
      return Array.from({ length: QZ_PRESET_SLOTS }, (_, index) => ({ index, filled: engine.hasPreset(index), active: index === selected }));
    },
    activeSlot: () => engine.getState().selectedPreset,
    async select(slot) {
      if (engine.hasPreset(slot)) await engine.recallPreset(slot);
      else if (slot !== engine.getState().selectedPreset) engine.selectPreset(slot);
    },
    async save(slot) {
      const saving = engine as SavingEngine;
      if (typeof saving.savePreset !== 'function') throw new Error('Saving presets is not available in this build');
      await saving.savePreset(slot);
    },
    saveBlockedReason: () => (engine.outputsHeldForMeasurement ? 'measurement' : null),
    erase: (slot) => engine.deletePreset(slot),
    export: noCodec,
    validate: noCodec,
    import: () => Promise.reject(new Error('Invalid preset handle — call validate() first')),
    subscribe: (listener) => onEvents(engine, ['selectedPreset', 'presetSaved', 'connected', 'stateLoaded', 'needsSetup', 'measurementHold'], listener),
  };
}

// ── Volumes ─────────────────────────────────────────────────────────────────

type Position = 'FL' | 'FR' | 'RL' | 'RR' | 'RURERI' | 'SUB_FRONT' | 'SUB_REAR' | 'SUB_MONO';

/** The position a speaker type sits at (coaxial, component, tweeter … by their suffix; subs by front, rear or mono). */
export function speakerPosition(type: SpeakerType | string): Position | null {
  if (type === SpeakerType.SubFront) return 'SUB_FRONT';
  if (type === SpeakerType.SubRear) return 'SUB_REAR';
  if (type === SpeakerType.SubMono) return 'SUB_MONO';
  if (type.endsWith('Rureri')) return 'RURERI';
  const suffix = type.slice(-2);
  return suffix === 'FL' || suffix === 'FR' || suffix === 'RL' || suffix === 'RR' ? suffix : null;
}

/** Speaker groups in list order, with their labels. */
const GROUPS: ReadonlyArray<{ id: string; group: SpkGroup; label: string }> = [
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

/** Which speaker groups the outputs make present. */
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

export function createGainModel(engine: DSP): GainModel {
  return {
    shape: 'single-master',
    list(): GainEntry[] {
      const s = engine.getState();
      const present = presentGroups(s);
      const entries: GainEntry[] = [{ id: 'master', label: 'MASTER', valueDb: s.masterVolume, muted: s.generalMuting, range: VOLUME_RANGE, supportsMute: true }];
      for (const g of GROUPS) {
        if (!present.has(g.id)) continue;
        entries.push({
          id: `grp:${g.group}`,
          label: g.label,
          valueDb: -(s.speakerGroupLevel[g.group] ?? 0) / 2,
          muted: s.speakerGroupMute[g.group] ?? false,
          range: VOLUME_RANGE,
          supportsMute: true,
        });
      }
      return entries;
    },
    setGain(id, db) {
      if (id === 'master') engine.setMasterVolume(db);
      else engine.setGroupLevel(Number(id.slice(4)), db);
    },
    setMute(id, muted) {
      if (id === 'master') engine.setGeneralMuting(muted);
      else engine.setSpeakerGroupMute(Number(id.slice(4)), muted);
    },
    subscribe: (listener) =>
      onEvents(
        engine,
        ['masterVolume', 'subVolume', 'speakerGroupLevel', 'speakerGroupConfig', 'speakerGroupMute', 'generalMuting', 'subMuting', 'connected', 'stateLoaded', 'outputOutputSpeakerType', 'presetReplaced'],
        listener,
      ),
  };
}

// ── Loading indicator ───────────────────────────────────────────────────────

export function createHydrationStatus(engine: DSP): HydrationStatusModel {
  return {
    get(): HydrationStatus {
      const s = engine.getState();
      if (s.slotLoading) return { loading: true, progress: s.slotLoadingProgress, labelKey: s.slotLoadingLabel, labelParams: s.slotLoadingLabelParams };
      return { loading: s.hydrating, progress: s.hydrateProgress, labelKey: s.hydrateLabel, labelParams: s.hydrateLabelParams };
    },
    subscribe: (listener) => onEvents(engine, ['slotLoading', 'hydrating'], listener),
  };
}
