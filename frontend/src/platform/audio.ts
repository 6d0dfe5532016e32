/** The audio service: input devices, capture and the host's level and spectrum events. */
import { requireHostBridge } from './host/current';
import type { HostBridge, UnlistenFn } from './host/types';
import { invokeHost, listenHost } from './hostCommands';
import { mappedHostCall } from './hostFailures';

export interface AudioDeviceInfo {
  name: string;
  id?: string;
  channels?: number;
  [key: string]: unknown;
}

/** Levels in dBFS, about every 33 ms. */
export interface RmsData {
  left: number;
  right: number;
  channels?: number[];
  [key: string]: unknown;
}

export interface FftData {
  left: number[];
  right: number[];
  sample_rate: number;
  bin_count: number;
  channels?: number[][];
  frequencies?: number[];
  spectrum_domain?: string;
  [key: string]: unknown;
}

export interface AudioService {
  listDevices(): Promise<AudioDeviceInfo[]>;
  start(deviceName?: string | null): Promise<void>;
  stop(): Promise<void>;
  isActive(): Promise<boolean>;
  setFftEnabled(enabled: boolean): Promise<void>;
  getSampleRate(): Promise<number>;
  onRms(handler: (data: RmsData) => void): void;
  offRms(handler: (data: RmsData) => void): void;
  onFft(handler: (data: FftData) => void): void;
  offFft(handler: (data: FftData) => void): void;
}

function deliver<T>(subscribers: Set<(data: T) => void>, payload: T, event: string): void {
  for (const handler of [...subscribers]) {
    try {
      handler(payload);
    } catch (error) {
      console.error(`Error in event handler for ${event}:`, error);
    }
  }
}

/** The desktop audio service. */
export class HostAudioService implements AudioService {
  private readonly rmsSubscribers = new Set<(data: RmsData) => void>();
  private readonly fftSubscribers = new Set<(data: FftData) => void>();
  /** Settles once the host-event listeners are registered. */
  readonly listenersReady: Promise<void>;

  /** The level listener while anyone subscribes (the host sends levels only to pages that listen). */
  private rmsListener: Promise<UnlistenFn | null> | null = null;

  constructor(private readonly bridge: HostBridge = requireHostBridge()) {
    this.listenersReady = Promise.all([
      listenHost<FftData>(bridge, 'audio-fft', ({ payload }) => deliver(this.fftSubscribers, payload, 'audio-fft')),
    ]).then(
      () => undefined,
      (error) => console.error('[Audio] failed to listen to audio events:', error),
    );
  }

  listDevices(): Promise<AudioDeviceInfo[]> {
    return mappedHostCall(() => invokeHost<'list_audio_devices', AudioDeviceInfo[]>(this.bridge, 'list_audio_devices'));
  }

  async start(deviceName?: string | null): Promise<void> {
    await mappedHostCall(() => invokeHost(this.bridge, 'start_audio_capture', { deviceName: deviceName ?? null }));
  }

  async stop(): Promise<void> {
    await invokeHost(this.bridge, 'stop_audio_capture');
  }

  isActive(): Promise<boolean> {
    return invokeHost(this.bridge, 'is_audio_active');
  }

  async setFftEnabled(enabled: boolean): Promise<void> {
    await invokeHost(this.bridge, 'set_audio_fft_enabled', { enabled });
  }

  getSampleRate(): Promise<number> {
    return invokeHost(this.bridge, 'get_audio_sample_rate');
  }

  onRms(handler: (data: RmsData) => void): void {
    this.rmsSubscribers.add(handler);
    this.rmsListener ??= listenHost<RmsData>(this.bridge, 'audio-rms', ({ payload }) =>
      deliver(this.rmsSubscribers, payload, 'audio-rms'),
    ).catch((error) => {
      console.error('[Audio] failed to listen to audio levels:', error);
      return null;
    });
  }

  offRms(handler: (data: RmsData) => void): void {
    this.rmsSubscribers.delete(handler);
    if (this.rmsSubscribers.size > 0 || !this.rmsListener) return;
    const listener = this.rmsListener;
    this.rmsListener = null;
    void listener.then((unlisten) => unlisten?.());
  }

  onFft(handler: (data: FftData) => void): void {
    this.fftSubscribers.add(handler);
  }

  offFft(handler: (data: FftData) => void): void {
    this.fftSubscribers.delete(handler);
  }
}

/** Stands in where no audio service can be made (a page without a host). */
export function createStandbyAudioService(): AudioService {
  return {
    listDevices: async () => [],
    start: async () => undefined,
    stop: async () => undefined,
    isActive: async () => false,
    setFftEnabled: async () => undefined,
    getSampleRate: async () => 48000,
    onRms: () => undefined,
    offRms: () => undefined,
    onFft: () => undefined,
    offFft: () => undefined,
  };
}
