/**
 * The chain view's side of the cross-device EQ link groups: the key a chain
 * channel keeps in a stored group, and the groups reduced to the chain's
 * connected, enabled members.
 */
import { unitKey, unitOutputKey } from '@/devices/zuno/qz/pages/chain/outputKeys';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { LinkGroup } from '@/editors';
import type { ChainEntry, ChainModel } from '@/devices/zuno/qz/pages/chain/chainModel';

/** The key a channel keeps in a stored group: the amplifier's serial number outlives the connection. */
export function linkKeyOf(entry: Pick<ChainEntry, 'node' | 'kind' | 'index'>): string {
  const engine = entry.node.engine as DSP;
  return `${unitKey(engine) ?? unitOutputKey(engine)}/${entry.kind}:${entry.index}`;
}

/** A group as the chain view shows it: its members that are connected and enabled, by entry key. */
export interface ChainLinkGroup {
  id: string;
  kind: 'in' | 'out';
  color: string;
  /** Entry keys of the chain model. */
  keys: string[];
}

/**
 * The groups of a chain model: each stored group reduced to its members that
 * are in the chain and enabled; a group is active only with at least two
 * such members on at least two amplifiers.
 */
export function chainGroups(model: ChainModel, groups: readonly LinkGroup[]): ChainLinkGroup[] {
  const entries = [...model.inputs, ...model.outputs];
  const byKey = new Map(entries.map((e) => [linkKeyOf(e), e] as const));
  return groups.flatMap((g) => {
    const members = g.keys
      .map((k) => byKey.get(k))
      .filter((e): e is ChainEntry => !!e && e.enabled && e.kind === g.kind);
    if (members.length < 2 || new Set(members.map((e) => e.node)).size < 2) return [];
    return [{ id: g.id, kind: g.kind, color: g.color, keys: members.map((e) => e.key) }];
  });
}
