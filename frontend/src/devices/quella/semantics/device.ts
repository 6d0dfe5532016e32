/** Device information and device settings of a Quella processor. */
import { type DeviceInfoModel, type DeviceInfoValue, type DeviceSettingsModel, PendingWrite } from '@/models';
import type { QuellaDSP } from '@/devices/quella/engine/dsp';
import { QUELLA_BRAND, QUELLA_DEFAULT_NAME, QUELLA_PRESET_SLOTS } from '@/devices/quella/model/catalogue';
import { QuellaCommands as C, QuellaOperationMode, isValidPresetName } from '@/devices/quella/protocol/commands';
import { live, onEngineChange, quellaWrite } from './common';

export function quellaDeviceInfo(engine: QuellaDSP): DeviceInfoValue {
  const now = live(engine);
  const s = engine.state;
  const highlights: string[] = [];
  if (now) {
    highlights.push('deviceInfo.highlight.usbHid');
    if (now.caps.hasDigitalRoute)
      highlights.push(now.caps.hasCoaxial ? 'deviceInfo.highlight.opticalCoax' : 'deviceInfo.highlight.optical');
    if (now.caps.flags.bluetoothExist) highlights.push('deviceInfo.highlight.bluetooth');
    if (now.caps.hasPlayer) highlights.push('deviceInfo.highlight.player');
    if (now.state.operationMode === QuellaOperationMode.Expert) highlights.push('deviceInfo.highlight.expertMode');
  }
  return {
    connected: s.connected,
    name: s.name || QUELLA_DEFAULT_NAME,
    brand: QUELLA_BRAND,
    firmware: s.firmware ?? '',
    serial: s.serial ?? '',
    analogInputs: now?.caps.analogInputs ?? 0,
    digitalInputs: now ? 2 : 0,
    outputs: now?.caps.outputs ?? 0,
    highlights,
    slaves: [],
  };
}

export function createQuellaDeviceInfo(engine: QuellaDSP): DeviceInfoModel {
  let cached: { key: unknown[]; value: DeviceInfoValue } | null = null;
  return {
    get() {
      // The same object until something changed, as external stores require.
      const key = [engine.state, engine.deviceState()?.operationMode];
      if (!cached || cached.key.some((k, i) => k !== key[i])) cached = { key, value: quellaDeviceInfo(engine) };
      return cached.value;
    },
    subscribe: (listener) => onEngineChange(engine, listener),
  };
}

const notHere = (what: string) => Promise.reject(new Error(`Quella: ${what} is not available on this device`));

export function createQuellaDeviceSettings(engine: QuellaDSP): DeviceSettingsModel {
  return {
    getState: () => engine.deviceState(),
    isHydrated: () => engine.state.hydrated,
    getAutoRemote: () => null,
    setAutoRemote: () => notHere('auto remote'),
    getOffDelay: () => null,
    offDelayOptions: () => [],
    setOffDelay: () => notHere('off delay'),
    getPinLock: () => null,
    setPinLock: () => notHere('PIN lock'),
    getDigitalInput() {
      const now = live(engine);
      if (!now?.caps.hasDigitalRoute) return null;
      return {
        force: now.state.digitalSource,
        priority: 0,
        activeSource: now.state.digitalSource,
        btModulePresent: now.caps.flags.bluetoothExist,
        groupActive: false,
      };
    },
    setDigitalInputForce(code) {
      if (engine.caps()?.hasDigitalRoute && Number.isInteger(code) && code >= 0 && code <= 3)
        return quellaWrite(engine, 'digitalInput', 'settings', [C.setDigitalChannel(code)]);
      return PendingWrite.notMade('unsupported', `Quella: no digital input ${code}`);
    },
    setDigitalInputPriority: () => PendingWrite.notMade('unsupported', 'Quella processors have no input priority'),
    getDspVolumeMode: () => null,
    setDspVolumeMode: () => notHere('volume mode'),
    getPresetVolumeMode: () => null,
    setPresetVolumeMode: () => notHere('preset volume mode'),
    getUsbHostVolumeControl: () => null,
    setUsbHostVolumeControl: () => notHere('USB volume control'),
    getActivePresetName() {
      const state = engine.deviceState();
      if (!state || state.currentPreset === null) return null;
      return {
        slot: state.currentPreset,
        name: state.presets.find((p) => p.index === state.currentPreset)?.name ?? '',
      };
    },
    async setActivePresetName(name) {
      const active = this.getActivePresetName();
      if (!active) throw new Error('Quella: no active preset to rename');
      if (!isValidPresetName(name)) throw new RangeError('Quella preset name must be 1…10 chars of [A-Za-z0-9_]');
      await engine.write(C.saveConfig(active.slot, name));
    },
    getSlotNames() {
      const presets = engine.deviceState()?.presets ?? [];
      return Array.from({ length: QUELLA_PRESET_SLOTS }, (_, i) => presets.find((p) => p.index === i)?.name ?? null);
    },
    loadSlotNames: async () => {
      await engine.read(C.getValidConfig());
    },
    getSpeakerGroupColors: () => null,
    setSpeakerGroupColor: () => notHere('speaker group colours'),
    getSpeakerGroupConfig: () => null,
    setSpeakerGroupConfig: () => PendingWrite.notMade('unsupported', 'Quella processors have no speaker groups'),
    supportsBackup: () => false,
    exportBackup: () => notHere('backup'),
    importBackup: () => notHere('backup'),
    getRestoreVerification: () => null,
    verifyLastRestore: () => notHere('backup'),
    dismissRestoreVerification: () => undefined,
    hydrate: () => engine.refresh(),
    subscribe: (listener) => onEngineChange(engine, listener),
  };
}
