/**
 * The listen stage: the operator hears chosen outputs through a chosen
 * digital source without leaving the guided run. Beginning opens exactly
 * those outputs (all others muted) and pins the digital source; ending puts
 * back the source, its priority, the RTA routing and the mute state found
 * before, and leaves every output muted when that cannot be done.
 */
import { makeError } from '@/i18n/errors';
import { speakerFilterOf, speakerPasses } from './catalogue';
import { isInteger, isObject } from './json';
import {
  enqueueDeviceWrite,
  replayMuteSnapshot,
  silenceOutputs,
  type MeasurementDevicePort,
  type MuteSnapshot,
  type RtaRouting,
} from './safety';

export interface ListenState {
  digitalForce: number | null;
  digitalPriority: number | null;
  rtaRouting: RtaRouting | null;
  mutes: MuteSnapshot | null;
  started: boolean;
  applied: boolean;
  restored: boolean;
}

export interface ListenSpeaker {
  channelIndex?: number;
  /** The physical outputs of a bridged or paired speaker; else `channelIndex`. */
  outputs?: readonly number[];
  speakerType?: string;
}

/** Digital force code per listen source; "keep" leaves the source alone. */
export const LISTEN_SOURCE_FORCE: Readonly<Record<string, number>> = Object.freeze({
  auto: 0,
  bluetooth: 2,
  usb: 4,
  spdif: 6,
});

const outputsOf = (speaker: ListenSpeaker): number[] => {
  if (Array.isArray(speaker.outputs)) return speaker.outputs.filter((o) => isInteger(o) && o >= 0);
  return isInteger(speaker.channelIndex) && speaker.channelIndex >= 0 ? [speaker.channelIndex] : [];
};

/** The outputs the listen stage opens, sorted; an empty choice is refused. */
export function listenOutputs(
  speakers: readonly ListenSpeaker[],
  settings: unknown,
  outputCount: number | null,
): number[] {
  const unmute = isObject(settings) && settings.listenUnmute === 'all' ? 'all' : 'filter';
  let outputs: number[];
  if (unmute === 'all') {
    const count =
      isInteger(outputCount) && outputCount > 0 ? outputCount : Math.max(-1, ...speakers.flatMap(outputsOf)) + 1;
    outputs = Array.from({ length: count }, (_, i) => i);
  } else {
    const filter = speakerFilterOf(settings);
    outputs = [...new Set(speakers.filter((s) => speakerPasses(filter, s.speakerType)).flatMap(outputsOf))].sort(
      (a, b) => a - b,
    );
  }
  if (!outputs.length)
    throw makeError('rtaSuite.pipeline.listen.noChannels', undefined, { code: 'listen-no-channels' });
  return outputs;
}

async function readRouting(device: MeasurementDevicePort): Promise<RtaRouting | null> {
  try {
    if (device.runCommand) {
      const routing = await device.runCommand('listen.getRTARouting', async (c) =>
        c.readRtaRouting ? c.readRtaRouting() : null,
      );
      if (routing) return routing;
    }
    return device.rtaRouting ? await device.rtaRouting() : null;
  } catch {
    return null;
  }
}

/** What ending the listen stage puts back, read from the device as it is now. */
export async function captureListenState(device: MeasurementDevicePort): Promise<ListenState> {
  const digital = device.digitalInput?.() ?? null;
  const identity = device.identity();
  const local = device.localOutputMutes();
  const n = device.outputCount();
  const mutes =
    identity?.connected && !device.presetLoading?.() && local && isInteger(n) && local.length >= n
      ? { identity: { ...identity }, mutes: local.slice(0, n) }
      : null;
  return {
    digitalForce: digital?.force ?? null,
    digitalPriority: digital?.priority ?? null,
    rtaRouting: await readRouting(device),
    mutes,
    started: false,
    applied: false,
    restored: false,
  };
}

/**
 * Opens the chosen outputs and pins the digital source. The returned state
 * (also when this throws, through `onState`) is what `endListen` needs.
 */
export async function beginListen(args: {
  speakers: readonly ListenSpeaker[];
  settings: unknown;
  device: MeasurementDevicePort;
  prior?: ListenState | null;
  onState?: (state: ListenState) => void;
}): Promise<ListenState> {
  const { device, settings } = args;
  const outputs = listenOutputs(args.speakers, settings, device.outputCount());
  const state = args.prior ?? (await captureListenState(device));
  args.onState?.(state);
  state.started = true;
  await silenceOutputs(device);
  await enqueueDeviceWrite(device, async () => {
    for (const output of outputs) await device.writeOutputMute(output, false);
  });
  const source = isObject(settings) && typeof settings.listenSource === 'string' ? settings.listenSource : 'keep';
  const force = LISTEN_SOURCE_FORCE[source];
  if (force !== undefined && device.setDigitalInputForce && device.digitalInput?.()?.force !== force) {
    await device.setDigitalInputForce(force);
  }
  await device.flush();
  state.applied = true;
  return state;
}

/** Puts back what the listen stage changed; without a state every output is muted. */
export async function endListen(state: ListenState | null | undefined, device: MeasurementDevicePort): Promise<void> {
  if (!state) {
    await silenceOutputs(device, true);
    return;
  }
  if (state.restored) return;
  // The outputs are dealt with even when putting the source back failed.
  let sourceError: unknown = null;
  if (state.started || state.applied) {
    try {
      await restoreSource(state, device);
    } catch (error) {
      sourceError = error;
    }
  }
  if (state.mutes) {
    try {
      await replayMuteSnapshot(device, state.mutes);
    } catch (error) {
      await silenceOutputs(device, true).catch(() => undefined);
      throw error;
    }
  } else {
    await silenceOutputs(device, true);
  }
  state.restored = true;
  if (sourceError) throw sourceError;
}

async function restoreSource(state: ListenState, device: MeasurementDevicePort): Promise<void> {
  const now = device.digitalInput?.() ?? null;
  let changed = false;
  if (state.digitalForce !== null && now?.force !== state.digitalForce && device.setDigitalInputForce) {
    await device.setDigitalInputForce(state.digitalForce);
    changed = true;
  }
  if (state.digitalPriority !== null && now?.priority !== state.digitalPriority && device.setDigitalInputPriority) {
    await device.setDigitalInputPriority(state.digitalPriority);
    changed = true;
  }
  if (state.rtaRouting && device.setRtaRouting) {
    const current = await readRouting(device);
    const r = state.rtaRouting;
    if (!current || current.source !== r.source || current.leftCh !== r.leftCh || current.rightCh !== r.rightCh) {
      await device.setRtaRouting(r);
      changed = true;
    }
  }
  if (changed) await device.flush();
}
