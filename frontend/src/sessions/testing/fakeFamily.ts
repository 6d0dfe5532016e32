/**
 * A small stand-in for a device family, for tests of generic code: it
 * registers the sections generic code reads (firmware limits, launcher
 * probe, notice sources …) without loading any family's engine.
 */
import { DeviceFamily, DeviceModel, getFamilyDescriptor } from '@/catalog';
import { registerFamilyPlugin, unregisterFamilyPlugin, type FamilyPlugin, type FamilyStore } from '../familyPlugins';

/** Firmware limits like those of a QZ amplifier. */
export const FAKE_FIRMWARE_LIMITS = Object.freeze({ minVersion: '26.9.2', bootloaderMaxSize: 16384 });

/** A list store the test fills. */
export function fakeListStore<T>(): FamilyStore<readonly T[]> & { set(list: readonly T[]): void } {
  let list: readonly T[] = [];
  const listeners = new Set<() => void>();
  return {
    get: () => list,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    set(next) {
      list = next;
      for (const l of [...listeners]) l();
    },
  };
}

/** Registers a fake family under `family` (QZ unless told); `overrides` replace its sections. Returns the unregister. */
export function registerFakeFamily(
  overrides: Partial<FamilyPlugin> = {},
  family: DeviceFamily = DeviceFamily.QZ,
): () => void {
  registerFamilyPlugin({
    key: family,
    descriptor: getFamilyDescriptor(family),
    engine: () => null,
    connectionEvents: [],
    capabilityEvents: [],
    semantics: {},
    createController: () => null,
    firmwareLimits: FAKE_FIRMWARE_LIMITS,
    bleCharacteristics: { txCharacteristicUuid: 'fake-tx', rxCharacteristicUuid: 'fake-rx' },
    launcherProbe: {
      identifyClient: () => {
        throw new Error('the fake family opens no protocol client');
      },
      // Device id 2 is the Grand, 0 and 1 the Compact.
      modelFromDeviceId: (id) =>
        id === 2 ? DeviceModel.QZ_GRAND : id === 0 || id === 1 ? DeviceModel.QZ_COMPACT : DeviceModel.Unknown,
    },
    ...overrides,
  });
  return () => unregisterFamilyPlugin(family);
}
