/** Page hooks over the shared device models of the current endpoint. */
import { useMemo } from 'react';
import type {
  ChannelDescriptor,
  ChannelDirection,
  Listener,
  SemanticFactoryName,
  SemanticModels,
  Unsubscribe,
} from '@/models';
import { useModelChanges, useSemanticModel, useSubscriptionVersion, familyName, useEndpoint } from '@/sessions';
import type { FeatureSupport } from '@/dsp';
import { useFeatureSupport } from '@/pages';

/** Models whose `subscribe` takes only a listener (the others subscribe per scope, or not at all). */
const WHOLE_MODEL_SUBSCRIPTION: ReadonlySet<SemanticFactoryName> = new Set<SemanticFactoryName>([
  'createAnalogInputTypeModel',
  'createChannelLinking',
  'createChannelModel',
  'createDeviceBackup',
  'createDeviceInfo',
  'createDeviceSettings',
  'createDirtyStateModel',
  'createGainModel',
  'createHydrationStatus',
  'createPresetStore',
  'createRoutingModel',
  'createTelemetry',
]);

/** The model of a factory; a model with a whole-model subscription re-renders the page whenever it notifies. */
export function useLiveModel<K extends SemanticFactoryName>(name: K): SemanticModels[K] | null {
  const model = useSemanticModel(name);
  const whole = WHOLE_MODEL_SUBSCRIPTION.has(name)
    ? (model as { subscribe(listener: Listener): Unsubscribe } | null)
    : null;
  useModelChanges(whole);
  return model;
}

/** The channels of one direction, re-read whenever the channel model notifies. */
export function useChannels(direction: ChannelDirection): ChannelDescriptor[] {
  const model = useLiveModel('createChannelModel');
  const version = useModelChanges(model);
  return useMemo(() => model?.getChannels(direction) ?? [], [model, direction, version]); // eslint-disable-line react-hooks/exhaustive-deps
}

/** Re-renders on any of several scoped subscriptions of a model (one per scope). */
export function useScopesChanges<S>(
  model: { subscribe(scope: S, listener: Listener): Unsubscribe } | null | undefined,
  scopes: readonly S[],
): number {
  const key = JSON.stringify(scopes);
  const subscribe = useMemo(
    () =>
      model
        ? (listener: Listener) => {
            const offs = (JSON.parse(key) as S[]).map((scope) => model.subscribe(scope, listener));
            return () => offs.forEach((off) => off());
          }
        : null,
    [model, key],
  );
  return useSubscriptionVersion(subscribe);
}

/** The gate of a firmware feature of the endpoint's family, by the feature's own name ("inputMuting"). */
export function useFamilyFeature(name: string): FeatureSupport {
  const endpoint = useEndpoint();
  return useFeatureSupport(`${familyName(endpoint.family).toLowerCase()}.${name}`);
}
