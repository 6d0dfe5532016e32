/**
 * Page hooks over the session registry: the endpoint a subtree works on,
 * the family engines, and the family's model for a concern (gain, meters,
 * presets …) over the current endpoint.
 */
import {
  createContext,
  useContext,
  useEffect,
  useMemo,
  useState,
  useSyncExternalStore,
  type ReactElement,
  type ReactNode,
} from 'react';
import { DeviceFamily } from '@/catalog';
import { getA2bControlPolicy, subscribeA2bControlPolicy } from './a2bPolicy';
import type { SemanticFactoryName } from '@/models';
import { useTranslation } from 'react-i18next';
import { failureText } from '@/i18n/errors';
import { PageLoading } from '@/ui';
import {
  allFamilyPluginsLoaded,
  familyName,
  familyPluginsVersion,
  loadAllFamilyPlugins,
  findFamilyPlugin,
  modelFor,
  subscribeFamilyPlugins,
  type FamilyEngine,
} from './familyPlugins';
import {
  currentEndpoint,
  engineOfEndpoint,
  getEndpoint,
  listEndpoints,
  sessionsVersion,
  subscribeSessions,
  type SessionEndpoint,
} from './registry';
import { engineEventsSubscription, storeSubscription, useSubscriptions, type SharedRecord } from './sharedSubscription';

const EndpointContext = createContext<string | null>(null);

/** Scopes a subtree to one endpoint. */
export function EndpointProvider({ endpointId, children }: { endpointId: string; children?: ReactNode }): ReactElement {
  return <EndpointContext.Provider value={endpointId}>{children}</EndpointContext.Provider>;
}

/**
 * A number that changes when a family registers or its whole plugin loads;
 * a component that reads what the loaded families offer re-renders with it
 * (and an effect that subscribes to every family names it as a dependency).
 */
export function useFamilyPluginsVersion(): number {
  return useSyncExternalStore(subscribeFamilyPlugins, familyPluginsVersion, familyPluginsVersion);
}

/**
 * Renders its children once every registered family's whole plugin has
 * loaded (at once when `needed` is false): the pages of a device and the
 * service tools read every family's engine and tools, the launcher only the
 * light parts. Meanwhile the page shows that it loads; a failed load is
 * shown in the user's language.
 */
export function AllFamiliesLoaded({ needed = true, children }: { needed?: boolean; children?: ReactNode }) {
  const { i18n } = useTranslation();
  useFamilyPluginsVersion();
  const [failure, setFailure] = useState<unknown>(null);
  const ready = !needed || allFamilyPluginsLoaded();
  useEffect(() => {
    if (ready) return undefined;
    let current = true;
    loadAllFamilyPlugins().then(
      () => undefined,
      (error: unknown) => {
        console.error('The device modules failed to load:', error);
        if (current) setFailure(error ?? new Error('unknown'));
      },
    );
    return () => {
      current = false;
    };
  }, [ready]);
  if (ready) return <>{children}</>;
  if (failure !== null)
    return (
      <p className="zuno-error" role="alert">
        {failureText('app.failure.familyLoad', failure, {}, i18n)}
      </p>
    );
  return <PageLoading />;
}

const useRegistryVersion = (): number => useSyncExternalStore(subscribeSessions, sessionsVersion, sessionsVersion);

/** The provider's endpoint while it exists, else the current endpoint; re-renders on every registry change. */
export function useEndpoint(): SessionEndpoint {
  const scoped = useContext(EndpointContext);
  useRegistryVersion();
  return (scoped !== null ? getEndpoint(scoped) : null) ?? currentEndpoint();
}

/** The family's engine of the window's endpoint (the family's shared engine when the endpoint has another family). */
export function useFamilyEngine(family: DeviceFamily): FamilyEngine | null {
  return engineOfEndpoint(useEndpoint(), family);
}

/** The family's model of a factory for the endpoint's engine, or null when the family has none. */
export function modelOf<T = unknown>(endpoint: SessionEndpoint, factory: SemanticFactoryName): T | null {
  return modelFor(endpoint.family, endpoint.engine, factory) as T | null;
}

export function missingAdapterMessage(family: DeviceFamily, factory: string): string {
  const name = familyName(family);
  return (
    `[createFamilyHook] family ${name} has no adapter for ${factory}; add one under devices/<brand>/${name.toLowerCase()}/semantic/ ` +
    '(explicitly unsupported if the feature does not exist there).'
  );
}

interface ModelSubscribable {
  subscribe?: (listener: () => void) => () => void;
}

/** The model for the hook, failing with the adapter message when the family lacks the factory. */
function requireModel<T>(endpoint: SessionEndpoint, factory: SemanticFactoryName): T {
  const model = modelOf<T>(endpoint, factory);
  if (model === null) throw new Error(missingAdapterMessage(endpoint.family, factory));
  return model;
}

function connectionRecord(endpoint: SessionEndpoint): SharedRecord | null {
  const plugin = findFamilyPlugin(endpoint.family);
  if (!plugin || !endpoint.engine || typeof endpoint.engine.on !== 'function') return null;
  return engineEventsSubscription(endpoint.engine, plugin.engine.connectionEvents);
}

/** A page hook giving the model of the current endpoint for the factory. */
export function createFamilyHook<T>(
  factory: SemanticFactoryName,
  options: { subscribeFullModel?: boolean } = {},
): () => T {
  return function useFamilyModel(): T {
    const endpoint = useEndpoint();
    const model = requireModel<T>(endpoint, factory);
    const records = useMemo(() => {
      const out: SharedRecord[] = [];
      const conn = connectionRecord(endpoint);
      if (conn) out.push(conn);
      const sub = (model as ModelSubscribable).subscribe;
      if (options.subscribeFullModel && typeof sub === 'function') out.push(storeSubscription(sub.bind(model)));
      return out;
    }, [endpoint, model]);
    useSubscriptions(records);
    return model;
  };
}

export interface ScopedHookOptions<S> {
  scopeKey: (scope: S) => unknown;
  subscribe: (model: any, scope: S, listener: () => void) => () => void; // eslint-disable-line @typescript-eslint/no-explicit-any
  subscribeAny?: (model: any, listener: () => void) => () => void; // eslint-disable-line @typescript-eslint/no-explicit-any
}

const scopedCache = new WeakMap<object, Map<string, (listener: () => void) => () => void>>();

function scopedSubscribe(
  model: object,
  key: string,
  make: () => (listener: () => void) => () => void,
): (listener: () => void) => () => void {
  let perModel = scopedCache.get(model);
  if (!perModel) {
    perModel = new Map();
    scopedCache.set(model, perModel);
  }
  let fn = perModel.get(key);
  if (!fn) {
    fn = make();
    perModel.set(key, fn);
  }
  return fn;
}

/** A hook with an optional scope: with a scope it follows only that scope, without one any change when asked. */
export function createScopedFamilyHook<T extends object, S>(
  factory: SemanticFactoryName,
  options: ScopedHookOptions<S>,
): (scope?: S) => T {
  return function useScopedModel(scope?: S): T {
    const endpoint = useEndpoint();
    const model = requireModel<T>(endpoint, factory);
    const key = scope === undefined ? '*' : JSON.stringify(options.scopeKey(scope));
    const records = useMemo(() => {
      const out: SharedRecord[] = [];
      const conn = connectionRecord(endpoint);
      if (conn) out.push(conn);
      if (scope !== undefined) {
        out.push(storeSubscription(scopedSubscribe(model, key, () => (l) => options.subscribe(model, scope, l))));
      } else if (options.subscribeAny) {
        const any = options.subscribeAny;
        out.push(storeSubscription(scopedSubscribe(model, key, () => (l) => any(model, l))));
      }
      return out;
    }, [endpoint, model, key]); // eslint-disable-line react-hooks/exhaustive-deps
    useSubscriptions(records);
    return model;
  };
}

// ── Hooks defined over the family factories ────────────────────────────────

type KindScope = [kind: string, channel: number];
const scoped = <T extends object>(factory: SemanticFactoryName, any = false): ((scope?: KindScope) => T) =>
  createScopedFamilyHook<T, KindScope>(factory, {
    scopeKey: (s) => s,
    subscribe: (model, [kind, channel], listener) =>
      model.subscribe?.({ kind, channel }, listener) ?? (() => undefined),
    ...(any ? { subscribeAny: (model, listener) => model.subscribe?.(undefined, listener) ?? (() => undefined) } : {}),
  });

/** The device information model's current value. */
const useDeviceInfoModel = createFamilyHook<{ get?: () => unknown; value?: unknown }>('createDeviceInfo', {
  subscribeFullModel: true,
});
export function useDeviceInfo(): unknown {
  const model = useDeviceInfoModel();
  return typeof model.get === 'function' ? model.get() : (model.value ?? model);
}

export const useTelemetry = createFamilyHook<object>('createTelemetry', { subscribeFullModel: true });
export const useDeviceSettings = createFamilyHook<object>('createDeviceSettings', { subscribeFullModel: true });
export const useChannels = createFamilyHook<object>('createChannelModel', { subscribeFullModel: true });
export const useChannelLinking = createFamilyHook<object>('createChannelLinking', { subscribeFullModel: true });
export const useAnalogInputType = createFamilyHook<object>('createAnalogInputTypeModel', { subscribeFullModel: true });
export const useMeters = scoped<object>('createMeterModel');
export const useChannelGain = scoped<object>('createChannelGainModel', true);
export const usePhase = scoped<object>('createPhaseModel');

const usePresetStoreOwn = createFamilyHook<object>('createPresetStore', { subscribeFullModel: true });
const useGainOwn = createFamilyHook<object>('createGainModel', { subscribeFullModel: true });

/** Under the chain-global policy with a slave present, the chain's model of the family instead of the endpoint's. */
function useChainWide<T>(own: T, pick: 'presetStore' | 'gainModel'): T {
  const endpoint = useEndpoint();
  const policy = useSyncExternalStore(subscribeA2bControlPolicy, getA2bControlPolicy, getA2bControlPolicy);
  const chain = findFamilyPlugin(endpoint.family)?.engine.chain;
  const hasSlave = listEndpoints().some((e) => e.role === 'slave' && e.family === endpoint.family);
  if (policy === 'chain-global' && hasSlave && chain?.[pick]) return chain[pick] as T;
  return own;
}

export function usePresetStore(): object {
  return useChainWide(usePresetStoreOwn(), 'presetStore');
}

export function useGain(): object {
  return useChainWide(useGainOwn(), 'gainModel');
}

interface MeterConsumerModel {
  attachConsumer?: () => () => void;
}

/** Keeps a meter consumer attached to the current endpoint's meter model while mounted. */
export function useMeterConsumer(): void {
  const endpoint = useEndpoint();
  useEffect(() => {
    const model = modelOf<MeterConsumerModel>(endpoint, 'createMeterModel');
    return model?.attachConsumer?.();
  }, [endpoint]);
}
