/** Channel list, device card, read-in status, and the adapters of features Dravo devices do not have. */
import { DeviceModel, getModelSpec, DeviceFamily, Brand } from '@/catalog';
import type { DravoDSP } from '../engine/engine';
import { Listeners, onReload, type Listener, type Unsubscribe } from './shared';
import { PendingWrite } from '@/models';

export interface DravoChannel {
  index: number;
  label: string;
  kind: 'in' | 'out';
  enabled: true;
  subtype?: 'analog' | 'digital';
}

/** The name shown for output n (from 1): the device's name, else "OUT n". */
export function outputLabel(engine: DravoDSP, n: number): string {
  return engine.state.channelNames[n - 1]?.trim() || `OUT ${n}`;
}

export function createChannelModel(engine: DravoDSP) {
  const listeners = new Listeners();
  const cache = new Map<string, DravoChannel[]>();
  onReload(engine, () => {
    cache.clear();
    listeners.notify();
  });
  return {
    getChannels(direction: 'in' | 'out'): DravoChannel[] {
      const hit = cache.get(direction);
      if (hit) return hit;
      const c = engine.state.capabilities;
      const list: DravoChannel[] =
        direction === 'out'
          ? Array.from({ length: c.outputChannels }, (_, i) => ({
              index: i,
              label: outputLabel(engine, i + 1),
              kind: 'out',
              enabled: true,
            }))
          : Array.from({ length: c.analogInputs + c.digitalInputs }, (_, i) => ({
              index: i,
              label: `IN ${i + 1}`,
              kind: 'in',
              enabled: true,
              subtype: i < c.analogInputs ? 'analog' : 'digital',
            }));
      cache.set(direction, list);
      return list;
    },
    subscribe: (l: Listener): Unsubscribe => listeners.add(l),
  };
}

const HIGHLIGHTS: ReadonlyArray<readonly [string, string]> = [
  ['hasSPDIF', 'deviceInfo.highlight.spdif'],
  ['hasUSBAudio', 'deviceInfo.highlight.usbAudio'],
  ['hasMicroSD', 'deviceInfo.highlight.microSd'],
  ['hasPhaseOut', 'deviceInfo.highlight.outputPhase'],
  ['hasPerInputDelay', 'deviceInfo.highlight.inputDelay'],
];

export function createDeviceInfo(engine: DravoDSP) {
  const listeners = new Listeners();
  onReload(engine, () => listeners.notify());
  return {
    get() {
      const s = engine.state;
      const c = s.capabilities as unknown as Record<string, unknown>;
      return {
        connected: s.connected,
        name: s.model === DeviceModel.Unknown ? '' : getModelSpec(s.model, DeviceFamily.Dravo).name,
        brand: s.brand === Brand.ZUNO ? 'ZUNO' : 'Dravo',
        firmware: s.firmware || '',
        serial: '',
        analogInputs: s.capabilities.analogInputs,
        digitalInputs: s.capabilities.digitalInputs,
        outputs: s.capabilities.outputChannels,
        highlights: HIGHLIGHTS.filter(([flag]) => c[flag] === true).map(([, key]) => key),
        slaves: [],
      };
    },
    subscribe: (l: Listener): Unsubscribe => listeners.add(l),
  };
}

export function createHydrationStatus(engine: DravoDSP) {
  return {
    get() {
      const s = engine.state;
      return {
        loading: s.hydrating,
        progress: s.hydrateProgress,
        label: '',
        labelKey: s.hydrateLabel || undefined,
        labelParams: s.hydrateLabelParams,
      };
    },
    subscribe: (l: Listener): Unsubscribe => engine.on('hydrating', () => l()),
  };
}

const noop = () => undefined;
const never = (): Unsubscribe => noop;
/** A setting Dravo devices do not have: nothing is sent. */
const notOnDravo = (): PendingWrite => PendingWrite.notMade('unsupported', 'Dravo devices have no such setting');

/** Dravo inputs have no selectable types. */
export const createAnalogInputTypeModel = () => ({
  availableTypes: () => [],
  getActiveId: () => '',
  setActiveId: notOnDravo,
  subscribe: never,
});

export const createDeviceSettings = () => ({
  getState: () => null,
  isHydrated: () => false,
  getAutoRemote: () => null,
  getOffDelay: () => null,
  offDelayOptions: () => [],
  getPinLock: () => null,
  getDigitalInput: () => null,
  getDspVolumeMode: () => null,
  getPresetVolumeMode: () => null,
  getUsbHostVolumeControl: () => null,
  getActivePresetName: () => null,
  getSpeakerGroupColors: () => null,
  getSpeakerGroupConfig: () => null,
  getSlotNames: () => [],
  supportsBackup: () => false,
  setAutoRemote: async () => undefined,
  setOffDelay: async () => undefined,
  setPinLock: async () => undefined,
  setDigitalInputForce: notOnDravo,
  setDigitalInputPriority: notOnDravo,
  setDspVolumeMode: async () => undefined,
  setPresetVolumeMode: async () => undefined,
  setUsbHostVolumeControl: async () => undefined,
  setActivePresetName: async () => undefined,
  loadSlotNames: async () => undefined,
  setSpeakerGroupColor: async () => undefined,
  setSpeakerGroupConfig: notOnDravo,
  hydrate: async () => undefined,
  subscribe: never,
});

export const createDirtyStateModel = () => ({
  supportsDirtyCheck: () => false,
  supportsAutosave: () => false,
  isDirty: () => false,
  subscribe: never,
});

export const createEqBandExtension = () => ({ id: 'none', enabled: false, getBandMarker: () => null });

export const createFirmwareFlashModel = () => ({ supports: () => false, flowName: () => '' });

export const createMeterModel = () => ({ availableKinds: [], getDb: () => -100, attach: never, subscribe: never });

export const createRtaModel = () => ({ available: () => false, setRouting: async () => undefined });

/** Crossovers are biquad cascades in the EQ chain; there is no separate crossover block. */
export const createXoverModel = () => ({
  supports: () => false,
  getHpf: () => null,
  getLpf: () => null,
  setHpf: notOnDravo,
  setLpf: notOnDravo,
  availableFilterTypes: () => [],
  subscribe: never,
});
