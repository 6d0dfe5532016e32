/**
 * Page hooks over the editing models of the current endpoint (the session
 * registry's endpoint of the surrounding provider, else the active one).
 */
import { useCallback, useMemo, useRef, useSyncExternalStore } from 'react';
import { findFamilyPlugin } from '@/sessions/familyPlugins';
import { modelOf, useEndpoint } from '@/sessions/familyHooks';
import type { SessionEndpoint } from '@/sessions/registry';
import type {
  EngineChangeSource,
  EngineEventName,
  Listener,
  SemanticFactoryName,
  SemanticModels,
  Unsubscribe,
} from '@/models';

/** Subscribes a listener to several events of the engine (as change notices); the result removes them all. */
export function onEngineEvents<E extends EngineChangeSource>(
  engine: E | null | undefined,
  events: readonly EngineEventName<E>[],
  listener: Listener,
): Unsubscribe {
  if (!engine || typeof engine.on !== 'function' || events.length === 0) return () => undefined;
  const handler = () => listener();
  const stops = events.map((event) => engine.on(event, handler));
  return () => stops.forEach((stop) => stop());
}

/**
 * A number that changes whenever the subscription fires, so that a component
 * reading it re-renders. `subscribe` must be stable between renders; null
 * watches nothing.
 */
export function useSubscriptionVersion(subscribe: ((listener: Listener) => Unsubscribe) | null | undefined): number {
  const version = useRef(0);
  const sub = useCallback(
    (onChange: () => void) => {
      if (!subscribe) return () => undefined;
      return subscribe(() => {
        version.current += 1;
        onChange();
      });
    },
    [subscribe],
  );
  return useSyncExternalStore(
    sub,
    () => version.current,
    () => version.current,
  );
}

/** Re-renders on the given events of the engine. */
export function useEngineEvents<E extends EngineChangeSource>(
  engine: E | null | undefined,
  events: readonly EngineEventName<E>[] | undefined,
): number {
  const key = (events ?? []).join(',');
  const latest = useRef(events ?? []);
  latest.current = events ?? [];
  const subscribe = useMemo(
    () => (engine && key ? (listener: Listener) => onEngineEvents(engine, latest.current, listener) : null),
    [engine, key],
  );
  return useSubscriptionVersion(subscribe);
}

/** The model of an endpoint for the factory, or null when its family has none. */
export function endpointModel<K extends SemanticFactoryName>(
  endpoint: SessionEndpoint,
  name: K,
): SemanticModels[K] | null {
  return modelOf<SemanticModels[K]>(endpoint, name);
}

/** The current endpoint's model for the factory, or null; re-renders on the family's connection events. */
export function useSemanticModel<K extends SemanticFactoryName>(name: K): SemanticModels[K] | null {
  const endpoint = useEndpoint();
  useEngineEvents(endpoint.engine, findFamilyPlugin(endpoint.family)?.engine.connectionEvents);
  return useMemo(() => endpointModel(endpoint, name), [endpoint, name]);
}

/** Re-renders whenever the model notifies. */
export function useModelChanges(model: { subscribe(listener: Listener): Unsubscribe } | null | undefined): number {
  const subscribe = useMemo(() => (model ? (listener: Listener) => model.subscribe(listener) : null), [model]);
  return useSubscriptionVersion(subscribe);
}

/** Re-renders whenever the scoped model notifies for the scope. */
export function useScopedModelChanges<S extends { kind: string; channel: number }>(
  model: { subscribe(scope: S, listener: Listener): Unsubscribe } | null | undefined,
  scope: S | null | undefined,
): number {
  const kind = scope?.kind;
  const channel = scope?.channel;
  const subscribe = useMemo(
    () =>
      model && kind !== undefined && channel !== undefined
        ? (listener: Listener) => model.subscribe({ kind, channel } as S, listener)
        : null,
    [model, kind, channel],
  );
  return useSubscriptionVersion(subscribe);
}
