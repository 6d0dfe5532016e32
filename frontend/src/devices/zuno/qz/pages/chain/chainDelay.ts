/** The delay of a chain channel for the set-aside stores. */
import type { ChainEntry } from '@/devices/zuno/qz/pages/chain/chainModel';
import { engineDelayAccess, type DelayAccess, type DelayEngine } from '@/editors';

/** The delay of a chain channel as its amplifier holds it. */
export function chainDelayAccess(entry: Pick<ChainEntry, 'node' | 'kind' | 'index'>): DelayAccess {
  return engineDelayAccess(entry.node.engine as unknown as DelayEngine, entry.kind, entry.index);
}
