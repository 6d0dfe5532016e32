/**
 * A small stand-in for a device family, for tests of generic code: it
 * registers the sections generic code reads (firmware limits, launcher
 * probe, notice sources …) without loading any family's engine.
 */
import { DeviceFamily, DeviceModel, getFamilyDescriptor, getModelSpec } from '@/catalog';
import {
  registerFamilyPlugin,
  unregisterFamilyPlugin,
  type FamilyConnectionSection,
  type FamilyDemoSection,
  type FamilyEngine,
  type FamilyEngineSection,
  type FamilyFirmwareSection,
  type FamilyLauncherSection,
  type FamilyMeasurementSection,
  type FamilyNoticeSources,
  type FamilyPagesSection,
  type FamilyPlugin,
  type FamilyServiceToolsSection,
  type FamilyStore,
  type FirmwareGateResult,
} from '../familyPlugins';

/** Firmware limits like those of a QZ amplifier. */
export const FAKE_FIRMWARE_LIMITS = Object.freeze({ minVersion: '26.9.2', bootloaderMaxSize: 16384 });

/** Catalogue models like those of the QZ amplifiers (the Grand first). */
export const FAKE_FIRMWARE_CATALOGUE = Object.freeze({
  models: ['QZ_GRAND', 'QZ_COMPACT'] as const,
  keyOf: (model: number | string | null | undefined): string | null => {
    if (model === DeviceModel.QZ_COMPACT || model === 'QZ_COMPACT') return 'QZ_COMPACT';
    if (model === DeviceModel.QZ_GRAND || model === 'QZ_GRAND') return 'QZ_GRAND';
    return null;
  },
});

/** A firmware gate that lets every device through. */
export const OPEN_FIRMWARE_GATE: FirmwareGateResult = Object.freeze({
  updateRequired: false,
  appUpdateRequired: false,
  noApprovedFirmware: false,
  requiredVersion: null,
  refusalKind: null,
  gateMessage: null,
});

const dotted = (version: string): number[] => version.split('.').map((part) => Number(part) || 0);

/** Whether dotted version a is older than b. */
function olderThan(a: string, b: string): boolean {
  const [x, y] = [dotted(a), dotted(b)];
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    if ((x[i] ?? 0) !== (y[i] ?? 0)) return (x[i] ?? 0) < (y[i] ?? 0);
  }
  return false;
}

/** The fake family's gate: firmware below its floor must be updated. */
function fakeFloorGate(firmware: string): FirmwareGateResult {
  const floor = FAKE_FIRMWARE_LIMITS.minVersion;
  if (!olderThan(firmware, floor)) return OPEN_FIRMWARE_GATE;
  return {
    ...OPEN_FIRMWARE_GATE,
    updateRequired: true,
    requiredVersion: floor,
    refusalKind: 'floor',
    gateMessage: `Firmware ${firmware} is too old. Minimum required: ${floor}.`,
  };
}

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

/** An engine that sends no events. */
export const QUIET_ENGINE: FamilyEngine = Object.freeze({ on: () => () => undefined });

/** The sections a test replaces; each given section is merged over the fake family's own. */
export interface FakeFamilyOverrides {
  engine?: Partial<FamilyEngineSection<FamilyEngine>>;
  connection?: Partial<FamilyConnectionSection>;
  launcher?: FamilyLauncherSection;
  firmware?: FamilyFirmwareSection;
  measurement?: FamilyMeasurementSection;
  pages?: FamilyPagesSection;
  demo?: Partial<FamilyDemoSection>;
  serviceTools?: FamilyServiceToolsSection;
  notices?: FamilyNoticeSources;
}

/** The sections of a plugin with nothing in them, for fakes of tests. */
export function fakePluginSections(family: DeviceFamily, overrides: FakeFamilyOverrides = {}): FamilyPlugin {
  const { engine, connection, demo, ...rest } = overrides;
  return {
    key: family,
    descriptor: getFamilyDescriptor(family),
    engine: { current: () => QUIET_ENGINE, connectionEvents: [], capabilityEvents: [], semantics: {}, ...engine },
    connection: { createController: () => null, ...connection },
    ...(demo
      ? { demo: { devices: [], optionKeys: [], createLink: () => Promise.reject(new Error('no demo link')), ...demo } }
      : {}),
    ...rest,
  };
}

const fakeModelFromDeviceId = (id: number): DeviceModel =>
  id === 2 ? DeviceModel.QZ_GRAND : id === 0 || id === 1 ? DeviceModel.QZ_COMPACT : DeviceModel.Unknown;

/** Registers a fake family under `family` (QZ unless told); `overrides` replace its sections. Returns the unregister. */
export function registerFakeFamily(
  overrides: FakeFamilyOverrides = {},
  family: DeviceFamily = DeviceFamily.QZ,
): () => void {
  const base = fakePluginSections(family, {
    connection: {
      bleCharacteristics: { txCharacteristicUuid: 'fake-tx', rxCharacteristicUuid: 'fake-rx' },
      bleCandidateName: (name) => name.toLowerCase().startsWith('qz'),
      fallback: family === DeviceFamily.QZ,
    },
    launcher: {
      probe: {
        identifyClient: () => {
          throw new Error('the fake family opens no protocol client');
        },
        // Device id 2 is the Grand, 0 and 1 the Compact.
        modelFromDeviceId: fakeModelFromDeviceId,
        modelLabel: (id) => {
          const model = fakeModelFromDeviceId(id);
          return model === DeviceModel.Unknown ? `Fake DSP (id=${id})` : getModelSpec(model, family).name;
        },
        firmwareGate: fakeFloorGate,
      },
    },
    firmware: { limits: FAKE_FIRMWARE_LIMITS, catalogue: FAKE_FIRMWARE_CATALOGUE },
  });
  const { engine, connection, demo, ...rest } = overrides;
  registerFamilyPlugin({
    ...base,
    ...rest,
    engine: { ...base.engine, ...engine },
    connection: { ...base.connection, ...connection },
    ...(demo ? { demo: fakePluginSections(family, { demo }).demo } : {}),
  });
  return () => unregisterFamilyPlugin(family);
}
