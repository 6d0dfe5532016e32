/** Helpers shared by the QZ editing models: the engine type, event subscriptions, scopes and the model cache. */
import {
  createWriteTracker,
  PendingWrite,
  type ChannelScope,
  type Listener,
  type Unsubscribe,
  type WriteRefusalReason,
} from '@/models';
import { CommandNotSentError } from '@/devices/zuno/qz/engine/commandQueue';
import { InputCrossoverError, InputMuteUnsupportedError, isDeviceRefusal } from '@/devices/zuno/qz/dspEngine/errors';
import { isConnectionLost } from '@/devices/zuno/qz/protocol/errors';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { QzEngineEventName } from '@/devices/zuno/qz/dspEngine/events';

export type QzEngine = DSP;

/** The translator the models use for labels (the page's, else the built-in English texts). */
export type Translate = (key: string, params?: Record<string, unknown>) => string;

/** Subscribes one listener to several engine events. */
export function onEvents(
  engine: QzEngine,
  events: readonly QzEngineEventName[],
  listener: (payload: unknown) => void,
): Unsubscribe {
  const stops = events.map((event) => engine.on(event, (payload: unknown) => listener(payload)));
  return () => stops.forEach((stop) => stop());
}

/** The channel an engine event names in its payload, or null. */
export function payloadChannel(payload: unknown): number | null {
  const ch = (payload as { channel?: unknown } | null)?.channel;
  return typeof ch === 'number' ? ch : null;
}

/**
 * A listener per scope that hears the events naming its channel plus the
 * events that concern every channel.
 */
export function scopedEvents(
  engine: QzEngine,
  scope: ChannelScope,
  perChannel: { output: readonly QzEngineEventName[]; input: readonly QzEngineEventName[] },
  everyChannel: readonly QzEngineEventName[],
  listener: Listener,
): Unsubscribe {
  const events = scope.kind === 'per-output' ? perChannel.output : perChannel.input;
  const own = onEvents(engine, events, (payload) => {
    const ch = payloadChannel(payload);
    if (ch === null || ch === -1 || ch === scope.channel) listener();
  });
  const all = onEvents(engine, everyChannel, () => listener());
  return () => {
    own();
    all();
  };
}

export const isOutput = (scope: { kind: string }): boolean => scope.kind === 'per-output';

/** Builds a model once per engine. */
export function perEngine<M>(build: (engine: QzEngine) => M): (engine: QzEngine) => M {
  const cache = new WeakMap<QzEngine, M>();
  return (engine) => {
    let model = cache.get(engine);
    if (model === undefined) {
      model = build(engine);
      cache.set(engine, model);
    }
    return model;
  };
}

export const RELOAD_EVENTS: readonly QzEngineEventName[] = ['stateLoaded', 'connected', 'presetReplaced'];

/** How a QZ write failed, as the editing models report it. */
export function classifyQzRefusal(error: unknown): WriteRefusalReason {
  if (isDeviceRefusal(error)) return 'device';
  if (error instanceof InputMuteUnsupportedError || error instanceof InputCrossoverError) return 'unsupported';
  if (error instanceof CommandNotSentError || isConnectionLost(error)) return 'notConnected';
  return 'failed';
}

const writers = new WeakMap<QzEngine, ReturnType<typeof createWriteTracker>>();

/** Starts a write of the engine for a control key and returns its outcome. */
export function qzWrite(engine: QzEngine, key: string, write: () => PromiseLike<unknown> | unknown): PendingWrite {
  let writer = writers.get(engine);
  if (!writer) {
    writer = createWriteTracker(classifyQzRefusal);
    writers.set(engine, writer);
  }
  return writer(key, write);
}

/** A write that was not made because the scope has no such setting. */
export const notOnThisChannel = (what: string): PendingWrite =>
  PendingWrite.notMade('unsupported', `${what} is not available on this channel`);
