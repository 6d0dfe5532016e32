/** The measurement audio configuration hook: the stored configuration and the device lists. */
import { useCallback, useEffect, useState } from 'react';
import type { AudioDeviceInfo, AudioService, OutputDeviceInfo, SignalService } from '@/platform';
import { sharedAudioService } from '@/platform';
import { createAudioConfigStore, type AudioConfigStore, type RtaAudioConfig } from '@/tuning';
import { hostSignalService } from '@/measurement';
import { describeError } from '@/i18n/errors';

let store: AudioConfigStore | null = null;

/** The window's configuration store (local storage, or memory when there is none). */
export function audioConfigStore(): AudioConfigStore {
  if (!store) {
    let storage: Storage | null = null;
    try {
      storage = globalThis.localStorage ?? null;
    } catch {
      storage = null;
    }
    store = createAudioConfigStore(storage);
  }
  return store;
}

export interface AudioConfigHook {
  config: RtaAudioConfig;
  setConfig(patch: Partial<RtaAudioConfig>): void;
  inputDevices: AudioDeviceInfo[];
  outputDevices: OutputDeviceInfo[];
  devicesLoading: boolean;
  devicesError: string | null;
  refreshDevices(): void;
}

export function useAudioConfig(
  configStore: AudioConfigStore = audioConfigStore(),
  audio: AudioService = sharedAudioService(),
  signal: SignalService = hostSignalService(),
): AudioConfigHook {
  const [config, setLocal] = useState(() => configStore.read());
  useEffect(() => configStore.subscribe(setLocal), [configStore]);
  const [inputDevices, setInputs] = useState<AudioDeviceInfo[]>([]);
  const [outputDevices, setOutputs] = useState<OutputDeviceInfo[]>([]);
  const [devicesLoading, setLoading] = useState(false);
  const [devicesError, setError] = useState<string | null>(null);
  const refreshDevices = useCallback(() => {
    setLoading(true);
    setError(null);
    Promise.all([audio.listDevices(), signal.listOutputDevices()])
      .then(([inputs, outputs]) => {
        setInputs(inputs);
        setOutputs(outputs);
      })
      .catch((e) => {
        console.warn('[AudioConfig] Failed to list audio devices:', e);
        setInputs([]);
        setOutputs([]);
        setError(describeError(e));
      })
      .finally(() => setLoading(false));
  }, [audio, signal]);
  useEffect(refreshDevices, [refreshDevices]);
  const setConfig = useCallback((patch: Partial<RtaAudioConfig>) => void configStore.update(patch), [configStore]);
  return { config, setConfig, inputDevices, outputDevices, devicesLoading, devicesError, refreshDevices };
}

/** The stored configuration, kept current (for pages that only read it). */
export function useStoredAudioConfig(configStore: AudioConfigStore = audioConfigStore()): RtaAudioConfig {
  const [config, setConfig] = useState(() => configStore.read());
  useEffect(() => configStore.subscribe(setConfig), [configStore]);
  return config;
}
