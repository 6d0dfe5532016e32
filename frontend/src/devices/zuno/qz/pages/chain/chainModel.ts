/**
 * The A2B chain as one list: the connected QZ master and slave endpoints as
 * nodes with their models, and every node's inputs and outputs numbered and
 * coloured across the chain.
 */
import { useEffect, useMemo, useSyncExternalStore } from 'react';
import { DeviceFamily, getModelSpec } from '@/catalog';
import { i18n } from '@/i18n';
import type { MeterKind, MeterModel, SemanticFactoryName } from '@/models';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import {
  modelFor,
  connectedEndpoints,
  sessionsVersion,
  subscribeSessions,
  type SessionEndpoint,
  storeSubscription,
  useSubscriptions,
  type SharedRecord,
} from '@/sessions';

export interface ChannelInfo {
  index: number;
  label: string;
  kind?: string;
  enabled?: boolean;
  subtype?: string;
  subLabel?: string;
}

interface ChannelModel {
  getChannels(kind: 'out' | 'in'): ChannelInfo[];
  subscribe?: (listener: () => void) => () => void;
}

interface RoutingModel {
  shape: string;
  inputIndices?: number[];
  colLabels?: string[];
  getMatrix?: () => number[][];
  setWeight?: (output: number, input: number, value: number) => void;
  subscribe?: (listener: () => void) => () => void;
}

export interface ChainNode {
  index: number;
  endpoint: SessionEndpoint;
  engine: DSP;
  tag: string;
  name: string;
  role: 'master' | 'slave';
  channels: ChannelModel;
  gain: unknown;
  meters: unknown;
  delay: unknown;
  phase: unknown;
  eq: unknown;
  xover: unknown;
  linking: unknown;
  routing: RoutingModel | null;
  a2bInputs: number[];
  a2bOutputs: number[];
}

export interface ChainEntry {
  key: string;
  node: ChainNode;
  kind: 'in' | 'out';
  index: number;
  position: number;
  color: string;
  label: string;
  subLabel?: string;
  enabled: boolean;
  subtype?: string;
  a2b: boolean;
}

export interface ChainModel {
  nodes: ChainNode[];
  inputs: ChainEntry[];
  outputs: ChainEntry[];
}

/** Golden-angle colour of the entry at a 0-based list position. */
export const chainColor = (p: number): string => `hsl(${Math.round(p * 137.508 + 24) % 360}, 68%, 56%)`;

/** A chained QZ amplifier's endpoint, with the engine that drives it. */
type ChainEndpoint = SessionEndpoint & { engine: DSP };

const isChainEndpoint = (e: SessionEndpoint): e is ChainEndpoint =>
  e.family === DeviceFamily.QZ && e.engine !== null && (e.role === 'master' || e.role === 'slave');

function need<T>(endpoint: SessionEndpoint, factory: SemanticFactoryName): T {
  const model = modelFor(endpoint.family, endpoint.engine, factory);
  // eslint-disable-next-line zuno/no-literal-text -- an invariant of the family registration
  if (model === null || model === undefined) throw new Error(`[chain] ${endpoint.endpointId} has no ${factory}`);
  return model as T;
}

export function buildChainModel(endpoints: readonly SessionEndpoint[]): ChainModel | null {
  const members = endpoints.filter(isChainEndpoint);
  if (members.length === 0) return null;
  const nodes: ChainNode[] = members.map((endpoint, index) => {
    const routing = modelFor(endpoint.family, endpoint.engine, 'createRoutingModel') as RoutingModel | null;
    const spec = getModelSpec(endpoint.engine.getState().model);
    return {
      index,
      endpoint,
      engine: endpoint.engine,
      tag: endpoint.role === 'master' ? 'M' : `S${index}`,
      name: endpoint.displayName,
      role: endpoint.role as 'master' | 'slave',
      channels: need<ChannelModel>(endpoint, 'createChannelModel'),
      gain: need(endpoint, 'createChannelGainModel'),
      meters: need(endpoint, 'createMeterModel'),
      delay: need(endpoint, 'createDelayModel'),
      phase: need(endpoint, 'createPhaseModel'),
      eq: need(endpoint, 'createEqChain'),
      xover: need(endpoint, 'createXoverModel'),
      linking: need(endpoint, 'createChannelLinking'),
      routing: routing && routing.shape === 'full-matrix' ? routing : null,
      a2bInputs: [...(spec.a2b?.inputIndices ?? [])],
      a2bOutputs: [...(spec.a2b?.outputIndices ?? [])],
    };
  });
  const multi = nodes.length > 1;
  const inputs: ChainEntry[] = [];
  const outputs: ChainEntry[] = [];
  for (const node of nodes) {
    const all = node.channels.getChannels('in');
    const order = node.routing?.inputIndices
      ? node.routing.inputIndices.filter((i) => all[i])
      : all.map((c) => c.index);
    order.forEach((i) => {
      const ch = all[i];
      const label = node.routing?.colLabels?.[i] ?? ch.label;
      inputs.push(
        entry(node, 'in', ch, label, inputs.length, multi && node.role === 'slave' && node.a2bInputs.includes(i)),
      );
    });
    for (const ch of node.channels.getChannels('out')) {
      outputs.push(
        entry(
          node,
          'out',
          ch,
          ch.label,
          outputs.length,
          multi && node.role === 'master' && node.a2bOutputs.includes(ch.index),
        ),
      );
    }
  }
  return { nodes, inputs, outputs };
}

function entry(
  node: ChainNode,
  kind: 'in' | 'out',
  ch: ChannelInfo,
  label: string,
  p: number,
  a2b: boolean,
): ChainEntry {
  return {
    key: `${node.index}:${kind}:${ch.index}`,
    node,
    kind,
    index: ch.index,
    position: p + 1,
    color: chainColor(p),
    label,
    subLabel: ch.subLabel,
    enabled: ch.enabled ?? true,
    subtype: ch.subtype,
    a2b,
  };
}

export const isChainModel = (model: ChainModel | null): boolean => !!model && model.nodes.length >= 2;

export const hasChain = (endpoints: readonly SessionEndpoint[] = connectedEndpoints()): boolean =>
  endpoints.filter(isChainEndpoint).length >= 2;

export const hasSlaveEndpoint = (endpoints: readonly SessionEndpoint[] = connectedEndpoints()): boolean =>
  endpoints.some((e) => e.role === 'slave');

export const chainEntryLabel = (e: ChainEntry): string => (e.kind === 'out' ? `CH ${e.position}` : `IN ${e.position}`);

export function chainRangeLabel(entries: readonly ChainEntry[]): string {
  if (entries.length === 0) return '';
  if (entries.length === 1) return chainEntryLabel(entries[0]);
  return `${chainEntryLabel(entries[0])}–${entries[entries.length - 1].position}`;
}

export function chainEntryKind(e: ChainEntry): 'a2b' | 'analog' | 'digital' {
  if (e.a2b) return 'a2b';
  return e.subtype === 'digital' ? 'digital' : 'analog';
}

export function chainInputLabel(e: ChainEntry): string {
  const side = e.index % 2 === 0 ? 'L' : 'R';
  const kind = chainEntryKind(e);
  if (kind === 'a2b') return `A2B IN ${side}`;
  if (kind === 'digital') return `DIG ${side}`;
  return `IN ${e.index + 1}`;
}

const sameRoutedNode = (a: ChainEntry, b: ChainEntry): RoutingModel | null =>
  a.node === b.node && a.node.routing ? a.node.routing : null;

/** The routing weight from input entry b to output entry a, when both belong to one node with a routing model. */
export function chainWeight(a: ChainEntry, b: ChainEntry): number | null {
  const routing = sameRoutedNode(a, b);
  if (!routing) return null;
  return routing.getMatrix?.()[a.index]?.[b.index] ?? 0;
}

export function setChainWeight(a: ChainEntry, b: ChainEntry, value: number): boolean {
  const routing = sameRoutedNode(a, b);
  if (!routing?.setWeight) return false;
  routing.setWeight(a.index, b.index, value);
  return true;
}

// ── Hooks ───────────────────────────────────────────────────────────────────

/** Connected, hydrated endpoints; a new list only when the registry changed. */
export function useEndpoints(): SessionEndpoint[] {
  const version = useSyncExternalStore(subscribeSessions, sessionsVersion, sessionsVersion);
  return useMemo(() => connectedEndpoints(), [version]); // eslint-disable-line react-hooks/exhaustive-deps
}

export function useChainModel(): ChainModel | null {
  const endpoints = useEndpoints();
  const language = i18n.language;
  const lists = endpoints
    .filter(isChainEndpoint)
    .map((e) => {
      const m = modelFor(e.family, e.engine, 'createChannelModel') as ChannelModel | null;
      return m ? `${m.getChannels('in').length}/${m.getChannels('out').length}` : '-';
    })
    .join(',');
  // The channel counts and the language change what the model shows without changing the endpoints.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  return useMemo(() => buildChainModel(endpoints), [endpoints, lists, language]);
}

function nodeRecords(model: ChainModel | null): SharedRecord[] {
  if (!model) return [];
  const out: SharedRecord[] = [];
  for (const node of model.nodes) {
    for (const m of [node.channels, node.gain, node.routing] as Array<{
      subscribe?: (l: () => void) => () => void;
    } | null>) {
      if (m && typeof m.subscribe === 'function') out.push(storeSubscription(m.subscribe.bind(m)));
    }
  }
  return out;
}

/** Re-renders on changes of any node's channels, gain or routing. */
export function useChainSubscription(model: ChainModel | null): void {
  const records = useMemo(() => nodeRecords(model), [model]);
  useSubscriptions(records);
}

/** Starts every node's meters of one kind; the returned function stops them again. */
export function attachChainMeters(model: ChainModel, kind: MeterKind): () => void {
  const release = model.nodes.map((n) => {
    const meters = n.meters as MeterModel | null;
    return meters?.availableKinds.includes(kind) ? meters.attach(kind) : undefined;
  });
  return () => release.forEach((r) => r?.());
}

/**
 * Keeps every node's meters of one kind streaming while mounted (the level
 * row shows them); nothing streams for `null`.
 */
export function useChainMeterConsumers(model: ChainModel | null, kind: MeterKind | null): void {
  useEffect(() => (model && kind ? attachChainMeters(model, kind) : undefined), [model, kind]);
}
