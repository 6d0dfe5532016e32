/** Measurement keys of the channels of an A2B chain and the delay snapshots a chain measurement takes. */
import type { ChannelScope, DelayModel } from '@/models';
import { chainEntryLabel, type ChainEntry, type ChainModel, type ChainNode } from './chainModel';
import { outputDelaySnapshot, unitOutputKey, zeroOutputDelay, type DelaySnapshot } from './outputKeys';

export const chainChannelKey = (node: Pick<ChainNode, 'engine'>, kind: 'in' | 'out', index: number): string =>
  `${unitOutputKey(node.engine)}/${kind}:${index}`;

const entryKey = (e: ChainEntry): string => chainChannelKey(e.node, e.kind, e.index);

/** The chain labels of the keys that name an entry; unknown keys are skipped. */
export function chainLabelsOfKeys(chain: ChainModel, keys: readonly string[]): string[] {
  const byKey = new Map([...chain.inputs, ...chain.outputs].map((e) => [entryKey(e), e] as const));
  return keys.flatMap((key) => {
    const entry = byKey.get(key);
    return entry ? [chainEntryLabel(entry)] : [];
  });
}

/** Every chain output's delay, zeroed and restored by key. */
export function chainOutputDelaySnapshot(chain: ChainModel): DelaySnapshot {
  return outputDelaySnapshot(
    chain.outputs.map((e) => ({ engine: e.node.engine, index: e.index })),
    zeroOutputDelay,
  );
}

export interface InputDelayEntry {
  key: string;
  scope: ChannelScope;
  selectedPreset: number;
  samples: number;
}

export interface InputDelaySnapshot {
  read(): InputDelayEntry[];
  zero(key: string): void;
  restoreOne(key: string, samples: number): void;
}

/** The chain inputs whose delay can be set: never digital or A2B inputs, others when their delay model allows any delay. */
export function chainInputDelaySnapshot(chain: ChainModel): InputDelaySnapshot {
  const delayable = chain.inputs.flatMap((e) => {
    if (e.a2b || e.subtype === 'digital') return [];
    const delay = e.node.delay as DelayModel | null;
    const scope: ChannelScope = { kind: 'per-input', channel: e.index };
    if (!delay || !delay.availableScopes.includes('per-input') || delay.getMaxSamples(scope) <= 0) return [];
    return [{ key: entryKey(e), scope, delay, engine: e.node.engine }];
  });
  const find = (key: string) => delayable.find((d) => d.key === key);
  return {
    read: () =>
      delayable.map((d) => ({
        key: d.key,
        scope: d.scope,
        selectedPreset: d.engine.getState().selectedPreset,
        samples: d.delay.getSamples(d.scope),
      })),
    zero(key) {
      const d = find(key);
      d?.delay.setSamples(d.scope, 0);
    },
    restoreOne(key, samples) {
      const d = find(key);
      d?.delay.setSamples(d.scope, samples);
    },
  };
}
