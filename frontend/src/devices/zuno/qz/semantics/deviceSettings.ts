/**
 * QZ device settings: global and preset-level settings read from the
 * amplifier, slot names, speaker-group colours and flags, backups and the
 * verification of a restored backup.
 */
import { qzError } from '@/devices/zuno/qz/protocol/errors';
import type {
  DeviceBackupModel,
  DeviceSettingsModel,
  DigitalInputState,
  ExportedFile,
  ProgressCallback,
  RestoreVerification,
  UnsavedEditsChoice,
  VolumeMode,
} from '@/models';
import { getModelSpec } from '@/catalog';
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import { defaultBlePin, isBlePin } from './blePinDefault';
import { qzBackupCodecs, type QzBackupCodec } from './codecs';
import { onEvents, perEngine, qzWrite, type QzEngine } from './common';

export const QZ_SLOT_COUNT = 4;
export const OFF_DELAY_OPTIONS: readonly number[] = Object.freeze([0, 1, 2, 3, 5, 6, 10]);
export const SLOT_NAME_LENGTH = 8;

type Rgb = [number, number, number];

export interface QzSettingsState {
  autoRemote: boolean;
  offDelay: number;
  pinEnabled: boolean;
  dsp: { mode: number; startVolume: number; lastVolume: number };
  usbHostVolume: boolean | null;
  preset: { mode: number; startVolume: number };
  presetName: string;
  speakerColors: Rgb[];
  colorsHydrated: boolean;
  speakerConfig: number[];
  configHydrated: boolean;
  hydrated: boolean;
}

export const initialSettingsState = (): QzSettingsState => ({
  autoRemote: false,
  offDelay: 0,
  pinEnabled: false,
  dsp: { mode: 0, startVolume: 120, lastVolume: 0 },
  usbHostVolume: null,
  preset: { mode: 0, startVolume: 120 },
  presetName: '',
  speakerColors: [],
  colorsHydrated: false,
  speakerConfig: [],
  configHydrated: false,
  hydrated: false,
});

/** The options of the off delay: the fixed ones plus the current value when it is not one of them. */
export function offDelayOptions(current: number | null): number[] {
  const options = [...OFF_DELAY_OPTIONS];
  if (current !== null && Number.isFinite(current) && !options.includes(current)) options.push(current);
  return options.sort((a, b) => a - b);
}

/** The first eight characters of a slot name. */
export const slotNameOf = (name: string): string => [...name].slice(0, SLOT_NAME_LENGTH).join('');

const clampVolume = (v: number) => Math.min(120, Math.max(0, Math.round(Number.isFinite(v) ? v : 0)));

type Outcome<T> = { ok: true; value: T } | { ok: false };

export interface QzDeviceSettings extends DeviceSettingsModel {
  getState(): QzSettingsState;
}

function createDeviceSettingsModel(engine: QzEngine): QzDeviceSettings {
  let state = initialSettingsState();
  let hydration = 0;
  let slotNames: Array<string | null> = new Array(QZ_SLOT_COUNT).fill(null);
  let loadingNames = false;
  const writtenNames = new Set<number>();
  let verification: RestoreVerification | null = null;
  let restore: { codec: QzBackupCodec; parsed: unknown; generation: number } | null = null;
  const listeners = new Set<() => void>();

  const notify = () => {
    for (const l of [...listeners]) l();
  };
  const patch = (next: Partial<QzSettingsState>) => {
    state = { ...state, ...next };
    notify();
  };
  const connected = () => engine.getController() !== null;
  const read = <T>(label: string, fn: (c: QzEngineController) => Promise<T>): Promise<Outcome<T>> =>
    engine.queue.runCommandAsync(label, fn, true).then(
      (value) => ({ ok: true as const, value }),
      () => ({ ok: false as const }),
    );
  const write = (label: string, fn: (c: QzEngineController) => Promise<unknown>): Promise<void> =>
    engine.queue.runCommandAsync(label, async (c) => {
      await fn(c);
    });

  async function hydrate(): Promise<void> {
    const run = ++hydration;
    if (!connected()) {
      if (state.hydrated) patch({ hydrated: false });
      return;
    }
    try {
      const slot = engine.selectedPreset;
      const [autoRemote, offDelay, pin, dsp, usb, preset, name, colors, config] = await Promise.all([
        read('getAutoRemote', (c) => c.getAutoRemote()),
        read('getOffDelay', (c) => c.getOffDelay()),
        read('getBlePIN', async (c) => (await c.getBlePIN()).enabled),
        read('getDSPSettings', (c) => c.getDSPSettings()),
        read('getUSBVolumeControl', (c) => c.getUSBVolumeControl(slot)),
        read('getPresetSettings', (c) => c.getPresetSettings()),
        read('getSlotName', (c) => c.getSlotName(slot)),
        engine.queue
          .runCommandAsync('getSpeakerGroupColor', (c) => c.getOutputSpeakerGroupColor(slot), true)
          .then(
            (value): Outcome<Array<{ r: number; g: number; b: number }>> => ({ ok: true, value }),
            (error: unknown): Outcome<never> => {
              console.warn('[QZ settings] getSpeakerGroupColor failed:', error);
              return { ok: false };
            },
          ),
        engine.queue
          .runCommandAsync('getSpeakerGroupConfig', (c) => c.getOutputSpeakerGroupConfig(slot), true)
          .then(
            (value): Outcome<number[]> => ({ ok: true, value }),
            (error: unknown): Outcome<never> => {
              console.warn('[QZ settings] getSpeakerGroupConfig failed:', error);
              return { ok: false };
            },
          ),
      ]);
      if (run !== hydration) return;
      const next: Partial<QzSettingsState> = { hydrated: true };
      if (autoRemote.ok) next.autoRemote = autoRemote.value;
      if (offDelay.ok) next.offDelay = offDelay.value;
      if (pin.ok) next.pinEnabled = pin.value;
      if (dsp.ok)
        next.dsp = { mode: dsp.value.volumeMode, startVolume: dsp.value.startVolume, lastVolume: dsp.value.lastVolume };
      if (usb.ok) next.usbHostVolume = usb.value;
      if (preset.ok) next.preset = { mode: preset.value.volumeMode, startVolume: preset.value.startVolume };
      if (name.ok) {
        next.presetName = name.value;
        if (!writtenNames.has(slot)) slotNames[slot] = name.value;
      }
      if (colors.ok && colors.value.length > 0) {
        next.speakerColors = colors.value.map((c) => [c.r, c.g, c.b] as Rgb);
        next.colorsHydrated = true;
      }
      if (config.ok && config.value.length > 0) {
        next.speakerConfig = [...config.value];
        next.configHydrated = true;
      }
      patch(next);
    } catch (error) {
      console.warn('[QZ settings] hydrate failed:', error);
    }
  }

  async function runVerification(): Promise<void> {
    const pending = restore;
    if (!pending || !verification) return;
    verification = { ...verification, status: 'running', error: null };
    notify();
    try {
      const report = await pending.codec.verifyRestore(engine, pending.parsed, (p) => {
        if (!verification) return;
        verification = {
          ...verification,
          progress: {
            step: p.step ?? '',
            current: p.current ?? 0,
            total: p.total ?? 0,
            ...(p.label ? { label: p.label } : {}),
          },
        };
        notify();
      });
      if (restore !== pending || !verification) return;
      verification = { ...verification, status: report.ok ? 'verified' : 'mismatch', report, progress: null };
    } catch (error) {
      if (restore !== pending || !verification) return;
      verification = {
        ...verification,
        status: 'failed',
        error: error instanceof Error ? error.message : String(error),
        progress: null,
      };
    }
    notify();
  }

  onEvents(engine, ['connected'], (payload) => {
    const on = (payload as { connected?: boolean } | null)?.connected !== false;
    if (on) {
      slotNames = new Array(QZ_SLOT_COUNT).fill(null);
      writtenNames.clear();
    }
    void hydrate();
  });
  onEvents(engine, ['stateLoaded'], () => {
    void hydrate();
    if (restore && verification?.status === 'pending' && engine.getState().connectionGeneration > restore.generation)
      void runVerification();
  });
  onEvents(engine, ['selectedPreset'], () => void hydrate());
  void hydrate();

  const hydratedOr = <T>(value: () => T): T | null => (state.hydrated ? value() : null);

  return {
    getState: () => state,
    isHydrated: () => state.hydrated,
    hydrate,

    getAutoRemote: () => hydratedOr(() => (state.autoRemote ? 'dc' : 'off')),
    async setAutoRemote(value) {
      const on = value !== 'off';
      await write('setAutoRemote', (c) => c.setAutoRemote(on));
      patch({ autoRemote: on });
    },

    getOffDelay: () => hydratedOr(() => state.offDelay),
    offDelayOptions: () => offDelayOptions(state.hydrated ? state.offDelay : null),
    async setOffDelay(seconds) {
      const off = Math.max(0, Math.round(seconds));
      await write('setOffDelay', (c) => c.setOffDelay(off, 0));
      patch({ offDelay: off });
    },

    getPinLock: () => hydratedOr(() => ({ enabled: state.pinEnabled })),
    async setPinLock(enabled, pin) {
      if (enabled && !isBlePin(pin)) throw qzError('app.qz.errors.pin.sixDigits');
      const written = enabled ? (pin as string) : defaultBlePin();
      await write('setBlePIN', (c) => c.setBlePIN(enabled, written));
      patch({ pinEnabled: enabled });
    },

    getDigitalInput(): DigitalInputState {
      const s = engine.getState();
      const force = s.digitalForce ?? 0;
      return {
        force,
        priority: force !== 0 ? 0 : s.digitalPriority,
        activeSource: s.activeDigitalInput,
        btModulePresent: s.btModulePresent,
        groupActive: s.srcActive === null ? true : s.srcActive.digital || s.srcActive.a2b,
      };
    },
    setDigitalInputForce: (code) => qzWrite(engine, 'digitalForce', () => engine.setDigitalForce(code)),
    setDigitalInputPriority: (code) => qzWrite(engine, 'digitalPriority', () => engine.setDigitalPriority(code)),

    getDspVolumeMode: () => hydratedOr((): VolumeMode => ({ ...state.dsp })),
    async setDspVolumeMode(mode, volume) {
      const start = clampVolume(volume);
      await write('setDSPSettings', (c) => c.setDSPSettings(mode, start));
      patch({ dsp: { ...state.dsp, mode, startVolume: start } });
    },
    getPresetVolumeMode: () => hydratedOr((): VolumeMode => ({ ...state.preset })),
    async setPresetVolumeMode(mode, volume) {
      const start = clampVolume(volume);
      if (!state.hydrated || state.preset.mode !== mode || state.preset.startVolume !== start)
        engine.markPresetEdited();
      await write('setPresetSettings', (c) => c.setPresetSettings(mode, start));
      patch({ preset: { mode, startVolume: start } });
    },
    getUsbHostVolumeControl: () => state.usbHostVolume,
    async setUsbHostVolumeControl(on) {
      if (state.usbHostVolume !== on) engine.markPresetEdited();
      const slot = engine.selectedPreset;
      await write('setUSBVolumeControl', (c) => c.setUSBVolumeControl(slot, on));
      patch({ usbHostVolume: on });
    },

    getActivePresetName: () => hydratedOr(() => ({ slot: engine.selectedPreset, name: state.presetName })),
    async setActivePresetName(name) {
      const slot = engine.selectedPreset;
      const value = slotNameOf(name);
      slotNames[slot] = value;
      writtenNames.add(slot);
      patch({ presetName: value });
      try {
        await write('setSlotName', (c) => c.setSlotName(slot, value));
      } catch (error) {
        console.warn('[DeviceSettings] setSlotName did not land, reading the slot back:', error);
        const back = await read('getSlotName', (c) => c.getSlotName(slot));
        if (back.ok && engine.selectedPreset === slot) {
          slotNames[slot] = back.value;
          patch({ presetName: back.value });
        }
      }
    },
    getSlotNames: () => [...slotNames],
    async loadSlotNames() {
      if (!connected() || loadingNames) return;
      loadingNames = true;
      try {
        for (let slot = 0; slot < QZ_SLOT_COUNT; slot++) {
          if (slotNames[slot] !== null) continue;
          const name = await read('getSlotName', (c) => c.getSlotName(slot));
          if (name.ok && !writtenNames.has(slot)) slotNames[slot] = name.value;
        }
      } finally {
        loadingNames = false;
        notify();
      }
    },

    getSpeakerGroupColors: () => (state.colorsHydrated ? state.speakerColors.map((c) => [...c] as Rgb) : null),
    async setSpeakerGroupColor(group, r, g, b) {
      const current = state.speakerColors[group];
      if (!current || current[0] !== r || current[1] !== g || current[2] !== b) engine.markPresetEdited();
      const colors = state.speakerColors.map((c) => [...c] as Rgb);
      colors[group] = [r, g, b];
      patch({ speakerColors: colors });
      await write('setSpeakerGroupColor', (c) => c.setOutputSpeakerGroupColor(group, r, g, b));
    },
    getSpeakerGroupConfig: () => (state.configHydrated ? [...state.speakerConfig] : null),
    setSpeakerGroupConfig(group, flags) {
      const next = [...state.speakerConfig];
      while (next.length <= group) next.push(0);
      next[group] = flags;
      patch({ speakerConfig: next });
      return qzWrite(engine, `speakerGroupConfig:${group}`, () => engine.setSpeakerGroupConfig(next));
    },

    supportsBackup: () => qzBackupCodecs().length > 0,
    async exportBackup(onProgress?: ProgressCallback, unsavedEdits?: UnsavedEditsChoice): Promise<ExportedFile | null> {
      if (!connected()) return null;
      const codec = qzBackupCodecs()[0];
      // eslint-disable-next-line zuno/no-literal-text -- an invariant of the family registration
      if (!codec) throw new Error('QZ DSP has no backup codec registered');
      return codec.exportBackup(engine, onProgress, { unsavedEdits });
    },
    async importBackup(bytes, onProgress, sourceLabel = '', unsavedEdits) {
      const codec = qzBackupCodecs().find((c) => c.handles(bytes));
      if (!codec) throw qzError('app.qz.errors.files.unknownBackup');
      const parsed = await codec.parse(bytes);
      verification = null;
      const pending = { codec, parsed, generation: engine.getState().connectionGeneration };
      restore = pending;
      try {
        await codec.applyBackup(engine, parsed, onProgress, { unsavedEdits });
      } catch (error) {
        if (restore === pending) restore = null;
        throw error;
      }
      verification = {
        status: 'pending',
        restoredAt: Date.now(),
        sourceLabel,
        report: null,
        error: null,
        progress: null,
      };
      notify();
      return { verificationPending: true };
    },
    getRestoreVerification: () => (verification ? { ...verification } : null),
    async verifyLastRestore() {
      if (!restore) return;
      verification ??= {
        status: 'pending',
        restoredAt: Date.now(),
        sourceLabel: '',
        report: null,
        error: null,
        progress: null,
      };
      await runVerification();
    },
    dismissRestoreVerification() {
      verification = null;
      restore = null;
      notify();
    },

    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** One settings model per engine: the backup model shares it. */
export const createDeviceSettings = perEngine(createDeviceSettingsModel);

export function createDeviceBackup(engine: QzEngine): DeviceBackupModel {
  const settings = createDeviceSettings(engine);
  const deviceModelName = () => getModelSpec(engine.getState().model).name;
  /** The file's model when it was made on another model; null when it fits or cannot be told. */
  const mismatch = (bytes: Uint8Array): { file: string; device: string } | null => {
    const codec = qzBackupCodecs().find((c) => c.handles(bytes));
    if (!codec) return null;
    let parsed: unknown;
    try {
      const result = codec.parse(bytes);
      if (result instanceof Promise) return null;
      parsed = result;
    } catch {
      return null;
    }
    const file = codec.modelName(parsed);
    const device = deviceModelName();
    return file && file !== device ? { file, device } : null;
  };
  return {
    get capabilities() {
      const supported = settings.supportsBackup();
      return { scope: 'slots', export: supported, import: supported, verifies: true };
    },
    exportBackup: (onProgress, options) => settings.exportBackup(onProgress, options?.unsavedEdits),
    canImport: (bytes) => qzBackupCodecs().some((c) => c.handles(bytes)) && mismatch(bytes) === null,
    foreignModel: (bytes) => mismatch(bytes),
    importBackup: (bytes, onProgress, sourceLabel, options) =>
      settings.importBackup(bytes, onProgress, sourceLabel, options?.unsavedEdits),
    getRestoreVerification: () => settings.getRestoreVerification(),
    verifyLastRestore: () => settings.verifyLastRestore(),
    dismissRestoreVerification: () => settings.dismissRestoreVerification(),
    subscribe: (listener) => settings.subscribe(listener),
  };
}
