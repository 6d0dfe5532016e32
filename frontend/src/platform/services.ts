/** Factories of the platform services and the page's shared audio and signal services. */
import { type AudioService, HostAudioService, createStandbyAudioService } from './audio';
import { type ConnectionService, HostConnectionService } from './connection';
import { requireHostBridge } from './host/current';
import { type SignalService, createStandbySignalService } from './signal';
import { StorageService } from './storage';
import { HostTimeAlignmentService, type TimeAlignmentService } from './timeAlignment';
import { keyedError } from './keyedError';

export function createAudioService(): AudioService {
  return new HostAudioService(requireHostBridge());
}

/**
 * The desktop signal service runs sweeps through the host's measurement
 * commands; it is not part of this page yet, so creating one fails and the
 * shared instance falls back to the stand-by service.
 */
export function createSignalService(): SignalService {
  requireHostBridge();
  throw keyedError(
    'app.platform.errors.noSignalService',
    {},
    'the desktop signal service is not available in this build',
  );
}

/** A connection service without host listeners. */
export function createConnectionService(): ConnectionService {
  return new HostConnectionService(requireHostBridge());
}

export function createTimeAlignmentService(): TimeAlignmentService {
  return new HostTimeAlignmentService(requireHostBridge());
}

export function createStorageService(): StorageService {
  return new StorageService();
}

let sharedAudio: AudioService | null = null;
let sharedSignal: SignalService | null = null;

/** The audio service every page of this window uses (a stand-by without a host). */
export function sharedAudioService(): AudioService {
  if (!sharedAudio) {
    try {
      sharedAudio = createAudioService();
    } catch {
      sharedAudio = createStandbyAudioService();
    }
  }
  return sharedAudio;
}

/** The signal service every page of this window uses (a stand-by when none can be made). */
export function sharedSignalService(): SignalService {
  if (!sharedSignal) {
    try {
      sharedSignal = createSignalService();
    } catch (error) {
      console.warn('[SignalService] platform signal service unavailable, using no-op stub:', error);
      sharedSignal = createStandbySignalService();
    }
  }
  return sharedSignal;
}

/** Forgets the shared instances (the next use creates them again). */
export function resetSharedServices(): void {
  sharedAudio = null;
  sharedSignal = null;
}
