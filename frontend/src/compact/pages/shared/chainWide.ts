/**
 * The preset as the A2B control policy sees it: under "chain-global" with a
 * chained slave, the chain's amplifiers count together (any dirty preset,
 * any other tuner on any of them); otherwise only the open amplifier counts.
 */
import { useMemo, useSyncExternalStore } from 'react';
import type { DirtyStateModel } from '@/models';
import {
  getA2bControlPolicy,
  subscribeA2bControlPolicy,
  type A2bControlPolicy,
  useEndpoint,
  endpointModel,
  useModelChanges,
  useSemanticModel,
  listEndpoints,
  sessionsVersion,
  subscribeSessions,
  type SessionEndpoint,
} from '@/sessions';
import { enginePeers } from '../presets/enginePeers';

type DirtySource = Pick<DirtyStateModel, 'supportsDirtyCheck' | 'isDirty'> | null;

/** Under "chain-global" with a slave of the family, the chain counts as one. */
export function chainRuleApplies(
  policy: A2bControlPolicy,
  endpoints: readonly Pick<SessionEndpoint, 'role' | 'family'>[],
  family: unknown,
): boolean {
  return policy === 'chain-global' && endpoints.some((e) => e.role === 'slave' && e.family === family);
}

const dirtyOf = (model: DirtySource): boolean => !!model && model.supportsDirtyCheck() && model.isDirty();

/** Dirty: any of the chain's models under the chain rule, else the open amplifier's. */
export function presetDirty(chainWide: boolean, own: DirtySource, chain: readonly DirtySource[]): boolean {
  return chainWide ? chain.some(dirtyOf) : dirtyOf(own);
}

/** Other tuners: on any engine of the chain under the chain rule, else on the open one. */
export function presetPeers(chainWide: boolean, own: unknown, chain: readonly unknown[]): string[] {
  return chainWide ? [...new Set(chain.flatMap(enginePeers))] : enginePeers(own);
}

/** The chain rule for the open amplifier, and the family's connected endpoints. */
export function useChainRule(): { chainWide: boolean; chain: SessionEndpoint[] } {
  const endpoint = useEndpoint();
  const policy = useSyncExternalStore(subscribeA2bControlPolicy, getA2bControlPolicy, getA2bControlPolicy);
  const version = useSyncExternalStore(subscribeSessions, sessionsVersion, sessionsVersion);
  return useMemo(() => {
    const all = listEndpoints();
    const chain = all.filter((e) => e.family === endpoint.family && e.connected);
    return { chainWide: chainRuleApplies(policy, all, endpoint.family), chain };
    // The registry version stands for the endpoint list.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [policy, version, endpoint.family]);
}

/** Whether the preset has unsaved edits, by the chain rule; re-renders when any counted model changes. */
export function usePresetDirty(): boolean {
  const own = useSemanticModel('createDirtyStateModel') as DirtyStateModel | null;
  useModelChanges(own);
  const { chainWide, chain } = useChainRule();
  const models = useMemo(
    () => (chainWide ? chain.map((e) => endpointModel(e, 'createDirtyStateModel') as DirtyStateModel | null) : []),
    [chainWide, chain],
  );
  const subscribe = useMemo(
    () => (listener: () => void) => {
      const offs = models.map((m) => m?.subscribe(listener));
      return () => offs.forEach((off) => off?.());
    },
    [models],
  );
  const snapshot = () => presetDirty(chainWide, own, models);
  return useSyncExternalStore(subscribe, snapshot, snapshot);
}
