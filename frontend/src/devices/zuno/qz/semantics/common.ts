/** Helpers shared by the QZ editing models: the engine type, event subscriptions, scopes and the model cache. */
import type { ChannelScope, Listener, Unsubscribe } from '@/models/semantics';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';

export type QzEngine = DSP;

/** The translator the models use for labels (the page's, else the built-in English texts). */
export type Translate = (key: string, params?: Record<string, unknown>) => string;

/** Subscribes one listener to several engine events. */
export function onEvents(
  engine: QzEngine,
  events: readonly string[],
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
  perChannel: { output: readonly string[]; input: readonly string[] },
  everyChannel: readonly string[],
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

export const RELOAD_EVENTS: readonly string[] = ['stateLoaded', 'connected', 'presetReplaced'];
