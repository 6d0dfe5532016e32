/**
 * Rules of the A2B chain page: the chain-wide channel numbers, which channels
 * each view shows, the selected channel's fallback, and the
 * level field range of a node.
 */
import type { ChannelDescriptor, MeterKind, MeterModel } from '@/models';
import type { CompactChainNode } from '@/sessions';

export type ChainKind = 'in' | 'out';

export interface ChainChannel {
  /** `<endpointId>:<kind>:<index>` */
  key: string;
  node: CompactChainNode;
  nodeIndex: number;
  kind: ChainKind;
  index: number;
  /** 1-based number across the whole chain. */
  position: number;
  label: string;
  subLabel?: string;
  subtype?: 'analog' | 'digital';
  enabled: boolean;
  /** The channel carries the A2B bus (a master's send, a slave's receive input). */
  a2b: boolean;
}

export const chainKey = (endpointId: string, kind: ChainKind, index: number): string =>
  `${endpointId}:${kind}:${index}`;

/** Every node's channels of one kind, numbered across the chain in node order. */
export function chainChannels(
  nodes: readonly CompactChainNode[],
  kind: ChainKind,
  channelsOf: (node: CompactChainNode) => readonly ChannelDescriptor[],
): ChainChannel[] {
  const out: ChainChannel[] = [];
  nodes.forEach((node, nodeIndex) => {
    const bus = kind === 'out' ? node.a2bOutputs : node.a2bInputs;
    for (const ch of channelsOf(node))
      out.push({
        key: chainKey(node.endpointId, kind, ch.index),
        node,
        nodeIndex,
        kind,
        index: ch.index,
        position: out.length + 1,
        label: ch.label,
        subLabel: ch.subLabel,
        subtype: ch.subtype,
        enabled: ch.enabled,
        a2b: nodes.length > 1 && bus.includes(ch.index),
      });
  });
  return out;
}

/** "CH n" for outputs, "IN n" for inputs. */
export const numberLabel = (c: Pick<ChainChannel, 'kind' | 'position'>): string =>
  `${c.kind === 'out' ? 'CH' : 'IN'} ${c.position}`;

/** A node's range label: its first to its last channel label. */
export function rangeLabel(list: readonly ChainChannel[]): string {
  if (list.length === 0) return '';
  if (list.length === 1) return numberLabel(list[0]);
  return `${numberLabel(list[0])}–${list[list.length - 1].position}`;
}

/** Shown in the level view (and the PARAMETER chips): enabled or carrying A2B. */
export const inLevelView = (c: ChainChannel): boolean => c.enabled || c.a2b;

/** Shown in the delay view: an enabled output, or an enabled analog input. */
export const inDelayView = (c: ChainChannel): boolean =>
  c.enabled && (c.kind === 'out' || (c.subtype !== 'digital' && !c.a2b));

/** The selected channel: the stored key while it is enabled, else the first enabled channel. */
export function selectedChannel(list: readonly ChainChannel[], stored: string | null): ChainChannel | null {
  const kept = stored ? list.find((c) => c.key === stored && c.enabled) : undefined;
  return kept ?? list.find((c) => c.enabled) ?? null;
}

/** A node's level range: the model's when valid, else −60 … +12 dB; step 0.5 dB without one. */
export function levelRange(range: { minDb: number; maxDb: number; stepDb?: number } | null | undefined): {
  minDb: number;
  maxDb: number;
  stepDb: number;
} {
  const valid = !!range && Number.isFinite(range.minDb) && Number.isFinite(range.maxDb) && range.maxDb > range.minDb;
  const step = range?.stepDb && range.stepDb > 0 ? range.stepDb : 0.5;
  return valid ? { minDb: range.minDb, maxDb: range.maxDb, stepDb: step } : { minDb: -60, maxDb: 12, stepDb: step };
}

/** A value rounded to the step and clamped into the range. */
export function stepLevel(value: number, r: { minDb: number; maxDb: number; stepDb: number }): number {
  const stepped = Math.round(value / r.stepDb) * r.stepDb;
  return Math.min(r.maxDb, Math.max(r.minDb, Number(stepped.toFixed(4))));
}

/** The key a channel keeps in a stored EQ link group (the amplifier's lasting key, kind and index). */
export const linkKeyOf = (c: Pick<ChainChannel, 'node' | 'kind' | 'index'>): string =>
  `${c.node.unitKey}/${c.kind}:${c.index}`;

/** Pickable for a link group: on PARAMETER every enabled non-A2B channel, on DELAY the delay view's non-A2B ones. */
export const linkPickable = (c: ChainChannel, tab: 'parameter' | 'delay'): boolean =>
  c.enabled && !c.a2b && (tab === 'parameter' || inDelayView(c));

/** Link mode is offered when channels of at least two nodes can be picked. */
export const linkOffered = (pickable: readonly ChainChannel[]): boolean =>
  new Set(pickable.map((c) => c.nodeIndex)).size >= 2;

/** "Link n" needs at least two picks on at least two nodes. */
export const canLink = (picks: readonly ChainChannel[]): boolean =>
  picks.length >= 2 && new Set(picks.map((c) => c.nodeIndex)).size >= 2;

/**
 * The member whose EQ history a link group shares: the first of the group's
 * keys (its seed) that is on the chain now. Every member of a group carries
 * the seed's EQ, so one history serves them all; undo on any of them writes
 * through the group.
 */
export function groupHistoryOwner<C extends Pick<ChainChannel, 'node' | 'kind' | 'index'>>(
  groupKeys: readonly string[],
  members: readonly C[],
): C | null {
  for (const key of groupKeys) {
    const member = members.find((m) => linkKeyOf(m) === key);
    if (member) return member;
  }
  return null;
}

/** Attaches the meters of the kind on every node that offers it; the returned function releases them all. */
export function attachViewMeters(
  models: readonly (Pick<MeterModel, 'availableKinds' | 'attach'> | null)[],
  kind: MeterKind,
): () => void {
  const releases = models.flatMap((m) => (m && m.availableKinds.includes(kind) ? [m.attach(kind)] : []));
  return () => releases.forEach((release) => release());
}
