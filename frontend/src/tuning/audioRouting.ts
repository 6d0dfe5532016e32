/**
 * Routing functions every measurement flow uses: the measurement audio
 * configuration turned into host-call arguments, the microphone correction in
 * use, whether a timing measurement is possible, and the microphone's level
 * and spectrum picked out of the live level and spectrum events.
 */
import { defaultAudioConfig, micCalibrationForChannel, type RtaAudioConfig, type SourceMode } from './audioConfig';
import type { MicCalibration } from './micCalibration';

/** Makes the host choose the amplifier's own output device. */
export const ZUNO_OUTPUT_MARKER = '__zuno__';

export interface AudioRouting {
  config: RtaAudioConfig | null;
  inputDevice?: string;
  outputDevice: string;
  micChannels?: number[];
  loopbackChannel?: number;
  micChannel: number;
  sourceMode: SourceMode;
}

export type TimingBlocker =
  | 'wedeln-mic-channel-unsupported'
  | 'source-mode-pc-required'
  | 'timing-loopback-required'
  | 'timing-loopback-must-differ-from-mic';

export interface TimingReadiness {
  ok: boolean;
  blockers: TimingBlocker[];
  routing: AudioRouting;
  timingReference: { kind: 'acoustic-sequence' | 'electrical-loopback'; configured: boolean; signalVerified: false };
  externalSource: boolean;
}

export type MicChannelMode = 'left' | 'right' | 'channel' | 'avg' | 'unsupported';

type ConfigLike = Partial<RtaAudioConfig> | { config?: Partial<RtaAudioConfig> | null } | null | undefined;

function unwrap(source: ConfigLike): Partial<RtaAudioConfig> | null {
  if (!source || typeof source !== 'object') return null;
  if ('config' in source && source.config !== undefined) return source.config ?? null;
  return source as Partial<RtaAudioConfig>;
}

function normalise(partial: Partial<RtaAudioConfig>): RtaAudioConfig {
  const config = defaultAudioConfig() as RtaAudioConfig & Record<string, unknown>;
  for (const [key, value] of Object.entries(partial)) if (value !== null && value !== undefined) config[key] = value;
  if (config.useZunoMic) return { ...config, inputDevice: '', micChannel: 0, loopbackChannel: 1 };
  return config;
}

export function sweepRoutingFromConfig(config: RtaAudioConfig | null): {
  outputDevice: string;
  micChannels?: number[];
  loopbackChannel?: number;
} {
  const out: { outputDevice: string; micChannels?: number[]; loopbackChannel?: number } = {
    outputDevice: config?.outputDevice ? config.outputDevice : ZUNO_OUTPUT_MARKER,
  };
  if (config && config.micChannel >= 0) out.micChannels = [config.micChannel];
  if (config && config.loopbackChannel >= 0) out.loopbackChannel = config.loopbackChannel;
  return out;
}

export function resolveAudioRouting(source: ConfigLike, fallbackInputDevice: string | null = null): AudioRouting {
  const partial = unwrap(source);
  const config = partial ? normalise(partial) : null;
  const routing: AudioRouting = {
    config,
    ...sweepRoutingFromConfig(config),
    micChannel: config?.micChannel ?? -1,
    sourceMode: config?.sourceMode ?? 'headUnit',
  };
  const input = config ? config.inputDevice : fallbackInputDevice;
  if (input) routing.inputDevice = input;
  return routing;
}

export function routingMicCalibration(source: ConfigLike): MicCalibration | null {
  const routing = resolveAudioRouting(source);
  return routing.config ? micCalibrationForChannel(routing.config, routing.micChannel) : null;
}

export function routingMicCalibrationPoints(source: ConfigLike): { f: number; db: number }[] {
  const cal = routingMicCalibration(source);
  if (!cal) return [];
  const out: { f: number; db: number }[] = [];
  for (let i = 0; i < Math.min(cal.frequencies.length, cal.corrections.length); i++) {
    const f = Number(cal.frequencies[i]);
    const db = Number(cal.corrections[i]);
    if (Number.isFinite(f) && f > 0 && Number.isFinite(db)) out.push({ f, db });
  }
  return out;
}

export function timingRoutingReadiness(source: ConfigLike): TimingReadiness {
  const routing = resolveAudioRouting(source);
  const external = routing.sourceMode === 'headUnit';
  const mic = routing.micChannel;
  const loop = routing.loopbackChannel ?? NaN;
  const micOk = mic === 0 || mic === 1;
  const blockers: TimingBlocker[] = [];
  if (!micOk) blockers.push('wedeln-mic-channel-unsupported');
  if (!external && routing.sourceMode !== 'pc') blockers.push('source-mode-pc-required');
  if (!external && loop !== 0 && loop !== 1) blockers.push('timing-loopback-required');
  if (!external && micOk && loop === mic) blockers.push('timing-loopback-must-differ-from-mic');
  const ok = blockers.length === 0;
  return {
    ok,
    blockers,
    routing,
    timingReference: {
      kind: external ? 'acoustic-sequence' : 'electrical-loopback',
      configured: ok,
      signalVerified: false,
    },
    externalSource: external,
  };
}

export function micChannelMode(mic: number, loop: number, count = 2): MicChannelMode {
  if (mic === 0) return 'left';
  if (mic === 1) return 'right';
  if (Number.isInteger(mic) && mic >= 2) return mic < count ? 'channel' : 'unsupported';
  if (loop === 0) return 'right';
  if (loop === 1) return 'left';
  return 'avg';
}

export function powerMeanDb(a: number, b: number): number {
  const mean = 0.5 * (Math.pow(10, a / 10) + Math.pow(10, b / 10));
  return mean > 0 ? 10 * Math.log10(mean) : -Infinity;
}

export function selectMicSpectrum(
  left: ArrayLike<number> | null | undefined,
  right: ArrayLike<number> | null | undefined,
  mic: number,
  loop: number,
  perChannel: ArrayLike<number>[] | null = null,
): Float64Array | null {
  const count = Math.max(2, Array.isArray(perChannel) ? perChannel.length : 0);
  const mode = micChannelMode(mic, loop, count);
  if (mode === 'unsupported') return null;
  if (mode === 'channel') {
    const entry = perChannel?.[mic];
    return entry && entry.length > 0 ? Float64Array.from(entry) : null;
  }
  if (!left || !right) return null;
  const n = Math.min(left.length, right.length);
  const out = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    out[i] = mode === 'left' ? left[i] : mode === 'right' ? right[i] : powerMeanDb(left[i], right[i]);
  }
  return out;
}

export interface RmsPayloadLike {
  left?: number;
  right?: number;
  channels?: number[];
}

export function selectMicLevelDb(payload: RmsPayloadLike | null | undefined, mic = -1, loop = -1): number {
  if (!payload) return -Infinity;
  const count = Math.max(2, Array.isArray(payload.channels) ? payload.channels.length : 0);
  const finite = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : -Infinity);
  switch (micChannelMode(mic, loop, count)) {
    case 'unsupported':
      return -Infinity;
    case 'channel':
      return finite(payload.channels?.[mic]);
    case 'left':
      return finite(payload.left);
    case 'right':
      return finite(payload.right);
    default: {
      const values = [payload.left, payload.right].filter((v): v is number => Number.isFinite(v));
      if (values.length === 0) return -Infinity;
      const mean = values.reduce((s, v) => s + Math.pow(10, v / 10), 0) / values.length;
      return mean > 0 ? 10 * Math.log10(mean) : -Infinity;
    }
  }
}
