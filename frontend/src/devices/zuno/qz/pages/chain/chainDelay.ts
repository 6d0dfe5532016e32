/** The delay of a chain channel for the set-aside stores. */
import type { ChainEntry, ChainNode } from '@/devices/zuno/qz/pages/chain/chainModel';
import { engineDelayAccess, type DelayAccess, type DelayChannelNames, type DelayEngine } from '@/editors';
import { chainChannelKey } from './chainKeys';

/** The set-aside keys and labels of one amplifier's channels. */
export function qzDelayNames(node: Pick<ChainNode, 'engine'>): DelayChannelNames {
  return {
    keyOf: (kind, index) => chainChannelKey(node, kind, index),
    labelOf: (kind, index) => `${kind === 'out' ? 'CH' : 'IN'} ${index + 1}`,
  };
}

/** The delay of a QZ channel as its amplifier holds it; an output's delay group moves with it. */
export function qzDelayAccess(node: Pick<ChainNode, 'engine'>, kind: 'in' | 'out', index: number): DelayAccess {
  return engineDelayAccess(node.engine as unknown as DelayEngine, kind, index, qzDelayNames(node));
}

/** The delay of a chain channel as its amplifier holds it. */
export function chainDelayAccess(entry: Pick<ChainEntry, 'node' | 'kind' | 'index'>): DelayAccess {
  return qzDelayAccess(entry.node, entry.kind, entry.index);
}
