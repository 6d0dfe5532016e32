/**
 * The services the measurement tools work with: the audio capture, the signal
 * generator and sweeps, the measurement audio configuration, the window's
 * measurement store, the shared audio monitor and the measurement lease.
 * The assistants' measurement tools and the device pages' measuring tools
 * share them; tests replace them with fakes.
 */
import { type AudioService, sharedAudioService, type SignalService } from '@/platform';
import { createAudioConfigStore, type AudioConfigStore } from './audioConfig';
import { stopHostAudioMonitor } from './audioMonitor';
import { MeasurementStore } from './measurementStore';
import { SweepRunner } from './sweepRunner';
import {
  hostSignalService,
  acquireMeasurementResources,
  currentMeasurementOwner,
  reserveMeasurementResources,
  type MeasurementResourceLease,
  type MeasurementResourceReservation,
} from '@/measurement';

export interface MeasurementToolServices {
  audio(): AudioService;
  signal(): SignalService;
  config(): AudioConfigStore;
  store(): MeasurementStore;
  runner(): SweepRunner;
  /** Stops the live analyser's shared capture when it holds the measurement resources. */
  stopSharedMonitor(): Promise<void>;
  owner(): string | null;
  acquire(ownerId: string): MeasurementResourceLease;
  reserve(ownerId: string, retire?: () => Promise<void> | void): MeasurementResourceReservation;
  now(): number;
}

let configStore: AudioConfigStore | null = null;
let measurementStore: MeasurementStore | null = null;
let runner: SweepRunner | null = null;

function windowConfigStore(): AudioConfigStore {
  if (!configStore) {
    let storage: Storage | null = null;
    try {
      storage = globalThis.localStorage ?? null;
    } catch {
      storage = null;
    }
    configStore = createAudioConfigStore(storage);
  }
  return configStore;
}

const defaults: MeasurementToolServices = {
  audio: sharedAudioService,
  signal: hostSignalService,
  config: windowConfigStore,
  store: () => (measurementStore ??= new MeasurementStore()),
  runner: () => (runner ??= new SweepRunner(hostSignalService())),
  stopSharedMonitor: stopHostAudioMonitor,
  owner: currentMeasurementOwner,
  acquire: acquireMeasurementResources,
  reserve: reserveMeasurementResources,
  now: Date.now,
};

let current: MeasurementToolServices = defaults;

export function measurementServices(): MeasurementToolServices {
  return current;
}

/** Replaces some services; returns the function that puts the previous ones back. */
export function configureMeasurementServices(parts: Partial<MeasurementToolServices>): () => void {
  const previous = current;
  current = { ...current, ...parts };
  return () => {
    current = previous;
  };
}
