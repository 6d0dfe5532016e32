/**
 * The measurement audio configuration (devices, channels, which calibration
 * belongs to which microphone channel), kept as JSON in local storage.
 */
import { type MicCalibration, zunoMicK2 } from './micCalibration';

export const RTA_AUDIO_CONFIG_KEY = 'zuno-rta-audio-config';

export type SourceMode = 'headUnit' | 'pc';

export interface RtaAudioConfig {
  inputDevice: string;
  micChannel: number;
  outputDevice: string;
  loopbackChannel: number;
  sourceMode: SourceMode;
  useZunoMic: boolean;
  micCalibration: MicCalibration | null;
  micCalibrations: Record<string, MicCalibration>;
  /** Written by the calibration page; kept as stored. */
  splCalibration: unknown;
}

export function defaultAudioConfig(): RtaAudioConfig {
  return {
    inputDevice: '',
    micChannel: -1,
    outputDevice: '',
    loopbackChannel: -1,
    sourceMode: 'headUnit',
    useZunoMic: false,
    micCalibration: null,
    micCalibrations: {},
    splCalibration: null,
  };
}

/** The calibration in use for a microphone channel. */
export function micCalibrationForChannel(
  config: RtaAudioConfig | null | undefined,
  channel: number,
): MicCalibration | null {
  if (!config) return null;
  if (config.useZunoMic) return zunoMicK2();
  if (Number.isInteger(channel) && channel >= 0) {
    const entry = config.micCalibrations[String(channel)];
    if (entry) return entry;
  }
  return config.micCalibration ?? null;
}

/** With the built-in microphone the capture path is fixed: default input, mic on 0, loopback on 1. */
export function effectiveAudioConfig(stored: RtaAudioConfig): RtaAudioConfig {
  if (!stored.useZunoMic) return { ...stored };
  return { ...stored, inputDevice: '', micChannel: 0, loopbackChannel: 1 };
}

/** The part of the Web Storage interface the store uses. */
export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface AudioConfigStore {
  read(): RtaAudioConfig;
  update(fields: Partial<RtaAudioConfig>): RtaAudioConfig;
  setChannelCalibration(channel: number, calibration: MicCalibration | null): RtaAudioConfig;
  subscribe(listener: (config: RtaAudioConfig) => void): () => void;
}

function load(storage: KeyValueStorage | null): RtaAudioConfig {
  const defaults = defaultAudioConfig();
  if (!storage) return defaults;
  let parsed: unknown;
  try {
    const text = storage.getItem(RTA_AUDIO_CONFIG_KEY);
    if (text === null) return defaults;
    parsed = JSON.parse(text);
  } catch {
    return defaults;
  }
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return defaults;
  const merged = { ...defaults, ...(parsed as Record<string, unknown>) } as RtaAudioConfig & Record<string, unknown>;
  if (!merged.micCalibrations || typeof merged.micCalibrations !== 'object' || Array.isArray(merged.micCalibrations)) {
    merged.micCalibrations = {};
  }
  delete merged.micAngleDeg;
  delete merged.micFrontDiameterMm;
  return merged;
}

/** A store over the given storage (null: kept in memory only). */
export function createAudioConfigStore(storage: KeyValueStorage | null): AudioConfigStore {
  let stored: RtaAudioConfig | null = null;
  const listeners = new Set<(config: RtaAudioConfig) => void>();
  const current = (): RtaAudioConfig => (stored ??= load(storage));

  const update = (fields: Partial<RtaAudioConfig>): RtaAudioConfig => {
    stored = { ...current(), ...fields };
    const effective = effectiveAudioConfig(stored);
    try {
      storage?.setItem(RTA_AUDIO_CONFIG_KEY, JSON.stringify(stored));
    } catch {
      // A full or missing storage keeps the configuration for this session only.
    }
    for (const listener of [...listeners]) listener(effective);
    return effective;
  };

  return {
    read: () => effectiveAudioConfig(current()),
    update,
    setChannelCalibration(channel, calibration) {
      const next = { ...current().micCalibrations };
      if (calibration) next[String(channel)] = calibration;
      else delete next[String(channel)];
      return update({ micCalibrations: next });
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
