/**
 * Mirrors an output's DSP processing to the virtual measurement simulator
 * before a capture: the simulator does not see the amplifier, so the host
 * publishes each channel's level, mute, polarity, delay, crossovers and EQ
 * for it, and a strict capture waits until the simulator confirms it loaded
 * that processing generation.
 */
import { makeError } from '@/i18n/errors';
import { requireHostBridge } from '@/platform/host/current';
import { invokeHost } from '@/platform';
import type { CaptureDsp, CaptureOutputState } from './captureDsp';

export const VIRTUAL_PROFILE_FILE_PREFIX = '/tmp/zuno-virtual-measurement-profile.ch';
export const ACK_WAIT_MS = 1800;
export const ACK_POLL_MS = 40;

export type VirtualInvoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface VirtualProcessingEnv {
  call: VirtualInvoke;
  now: () => number;
  sleep: (ms: number) => Promise<void>;
}

const defaultEnv = (): VirtualProcessingEnv => ({
  call: (command, args) => invokeHost(requireHostBridge(), command as never, args as never),
  now: () => Date.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
});

/** The per-page generation counter; it only grows. */
let generationCounter = 0;
const nextGeneration = (prefix: string, now: number) => {
  generationCounter += 1;
  return `${prefix}${now.toString(36)}-${generationCounter.toString(36)}`;
};

const word = (text: string, words: readonly string[]) =>
  text
    .toUpperCase()
    .split(/[^A-Z0-9]+/)
    .some((w) => words.includes(w));

/** The simulator profile id of an output ("HT-L", "SUB-R" …), or null when its kind is unknown. */
export function virtualProfileIdOf(
  output: Pick<CaptureOutputState, 'speakerType' | 'label'> | null | undefined,
): string | null {
  if (!output) return null;
  const type = typeof output.speakerType === 'string' ? output.speakerType : '';
  const label = typeof output.label === 'string' ? output.label : '';
  const upper = type.toUpperCase();
  let side: 'L' | 'R';
  if (upper === 'SUBREAR') side = 'R';
  else if (upper === 'SUBFRONT') side = 'L';
  else if (upper.endsWith('FR') || upper.endsWith('RR')) side = 'R';
  else if (upper.endsWith('FL') || upper.endsWith('RL')) side = 'L';
  else if (word(label, ['FR', 'RR', 'R', 'RIGHT'])) side = 'R';
  else if (word(label, ['FL', 'RL', 'L', 'LEFT'])) side = 'L';
  else side = 'L';
  const lowerType = type.toLowerCase();
  let kind: string | null = null;
  if (lowerType.includes('sub')) kind = 'SUB';
  else if (lowerType.includes('tweeter')) kind = 'HT';
  else if (lowerType.includes('midrange')) kind = 'MT';
  else if (lowerType.includes('woofer')) kind = 'TT';
  else {
    const words = label.toLowerCase().split(/[^a-z0-9]+/);
    if (words.includes('sub')) kind = 'SUB';
    else if (words.includes('ht') || words.includes('tw')) kind = 'HT';
    else if (words.includes('mt') || words.includes('mid')) kind = 'MT';
    else if (words.includes('tt') || words.includes('wo')) kind = 'TT';
  }
  return kind ? `${kind}-${side}` : null;
}

/** The first value of a `key=` line (a line starts at the text start or after a line feed). */
function lineValue(text: string, key: string): string | null {
  for (const line of text.split('\n')) if (line.startsWith(`${key}=`)) return line.slice(key.length + 1).trim();
  return null;
}

/** Waits up to 1.8 s for the simulator to confirm generation `generation` on channel `channel`. */
export async function waitVirtualProcessingAck(
  generation: string,
  channel: number,
  env: VirtualProcessingEnv = defaultEnv(),
): Promise<boolean> {
  const start = env.now();
  for (;;) {
    try {
      const ack = await env.call('get_virtual_measurement_processing_ack');
      if (typeof ack === 'string') {
        const lines = ack.split('\n').map((l) => l.replace(/\r$/, ''));
        const gen = lineValue(ack, 'generation');
        const ch = lineValue(ack, 'channel');
        if (
          gen === generation &&
          ch !== null &&
          ch !== '' &&
          Number(ch) === channel &&
          lines.includes('profile_loaded=1')
        )
          return true;
      }
    } catch {
      // an unreadable acknowledgement counts as none yet
    }
    if (env.now() - start >= ACK_WAIT_MS) return false;
    await env.sleep(ACK_POLL_MS);
    if (env.now() - start >= ACK_WAIT_MS) return false;
  }
}

const isActiveBand = (b: { freq: number; gain: number; q: number; mode: string }) => {
  if (!(b.freq > 0)) return false;
  const mode = b.mode || 'Parametric';
  if (mode === 'Allpass') return true;
  if (mode === 'Notch' || mode === 'Bandpass') return b.q > 0;
  return b.gain !== 0 && b.q > 0;
};

export interface SyncVirtualProcessingOptions {
  channelIndex: unknown;
  channelIndexes?: readonly unknown[] | null;
  eqProcessing?: string;
  dspApi: Pick<CaptureDsp, 'getOutputChannel'> | null | undefined;
  movementEnabled?: boolean;
  strict?: boolean;
}

export interface SyncVirtualProcessingResult {
  ok: boolean;
  generation?: string;
  channel?: number;
  channelIndexes?: number[];
  error?: unknown;
}

const ackTimeout = (key: string) => makeError(key, undefined, { code: 'RTA_VIRTUAL_PROCESSING_ACK_TIMEOUT' });

/** Mirrors one output (or a group of outputs) to the simulator; strict captures wait for its acknowledgement. */
export async function syncVirtualProcessing(
  options: SyncVirtualProcessingOptions,
  env: VirtualProcessingEnv = defaultEnv(),
): Promise<SyncVirtualProcessingResult> {
  const { channelIndex, dspApi, strict = false } = options;
  if (!Number.isInteger(channelIndex) || !dspApi || typeof dspApi.getOutputChannel !== 'function') return { ok: false };
  const channel = channelIndex as number;
  const listed = (options.channelIndexes ?? []).filter((c): c is number => Number.isInteger(c) && (c as number) >= 0);
  const channels = listed.length ? [...new Set(listed)].sort((a, b) => a - b) : [channel];
  try {
    if (channels.length > 1) {
      for (const c of channels)
        await syncVirtualProcessing({ ...options, channelIndex: c, channelIndexes: null, strict: false }, env);
      const generation = nextGeneration('vm-group-', env.now());
      const args: Record<string, unknown> = { channelIndexes: channels, generation };
      if (options.movementEnabled !== undefined) args.movementEnabled = options.movementEnabled;
      await env.call('set_virtual_measurement_processing_group', args);
      if (strict && !(await waitVirtualProcessingAck(generation, -1, env)))
        throw ackTimeout('rtaSuite.errors.capture.virtualGroupAckTimeout');
      return { ok: true, generation, channelIndexes: channels };
    }
    const state = dspApi.getOutputChannel(channel);
    if (!state)
      throw makeError(
        'app.rtaSuite.guided.error.virtualOutputMissing',
        { output: channel + 1 },
        { message: `Output ${channel + 1} is not available` },
      );
    const filter = (f: CaptureOutputState['hpf']) =>
      f ? { freq: f.freq, slope: f.slope, filterType: f.filterType || 'Butterworth', q: f.q, bypass: f.bypass } : null;
    const keepsEq = options.eqProcessing === 'active' || options.eqProcessing === 'preserve';
    const eqBypass = keepsEq ? state.eqsBypass === true : true;
    const eqBands = eqBypass
      ? []
      : state.eqBands
          .filter(isActiveBand)
          .map((b) => ({ freq: b.freq, gain: b.gain, q: b.q, mode: b.mode || 'Parametric' }));
    const generation = nextGeneration('vm-', env.now());
    const args: Record<string, unknown> = {
      channelIndex: channel,
      processing: {
        generation,
        outputLevelDb: Number.isFinite(state.outputLevel) ? state.outputLevel : 0,
        mute: state.mute === true,
        polarityInverted: state.phase === 180,
        delayFrames: (Number.isFinite(state.delay) ? state.delay : 0) * 0.5,
        delayBypass: state.delayBypass === true,
        xoverBypass: state.xoverBypass === true,
        hpf: filter(state.hpf),
        lpf: filter(state.lpf),
      },
      eqBands,
      eqBypass,
      profileFile: `${VIRTUAL_PROFILE_FILE_PREFIX}${channel}`,
    };
    const profileId = virtualProfileIdOf(state);
    if (profileId) args.profileId = profileId;
    if (options.movementEnabled !== undefined) args.movementEnabled = options.movementEnabled;
    const resolved = await env.call('set_virtual_measurement_processing', args);
    const ackChannel = Number.isInteger(resolved) ? (resolved as number) : channel;
    if (strict && !(await waitVirtualProcessingAck(generation, ackChannel, env)))
      throw ackTimeout('rtaSuite.errors.capture.virtualProcessingAckTimeout');
    return Number.isInteger(resolved)
      ? { ok: true, generation, channel: resolved as number }
      : { ok: true, generation };
  } catch (error) {
    if (strict) throw error;
    return { ok: false, error };
  }
}
