/**
 * Readings of the QZ amplifier for compact pages: the speaker groups its
 * outputs make active, and the A2B sends of a chained master (each output
 * that feeds the bus, what it sends, and the slave input receiving it).
 */
import { type CompactA2bSend, type CompactChainNode, connectedEndpoints } from '@/sessions';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { buildChainModel } from '@/devices/zuno/qz/pages/chain/chainModel';
import { unitKey, unitOutputKey } from '@/devices/zuno/qz/pages/chain/outputKeys';
import { sendVerdict } from '@/devices/zuno/qz/pages/chain/chainRules';
import { presentGroups, SPEAKER_GROUPS } from '@/devices/zuno/qz/semantics/summary';

/** The speaker groups the engine's outputs make active, as group numbers. */
export function qzActiveSpeakerGroups(engine: DSP): number[] {
  const present = presentGroups(engine.getState());
  return SPEAKER_GROUPS.filter((g) => present.has(g.id))
    .map((g) => g.group as number)
    .sort((a, b) => a - b);
}

/** The connected QZ chain, master first (a single amplifier is no chain). */
export function qzChainNodes(): CompactChainNode[] | null {
  const chain = buildChainModel(connectedEndpoints());
  if (!chain || chain.nodes.length < 2) return null;
  return chain.nodes.map((n) => ({
    endpointId: n.endpoint.endpointId,
    tag: n.tag,
    name: n.name,
    role: n.role,
    unitKey: unitKey(n.engine) ?? unitOutputKey(n.engine),
    a2bOutputs: n.role === 'master' ? [...n.a2bOutputs] : [],
    a2bInputs: n.role === 'slave' ? [...n.a2bInputs] : [],
  }));
}

/** What the master's bus outputs send, and to which slave input. */
export function qzA2bSends(endpointId: string): CompactA2bSend[] {
  const chain = buildChainModel(connectedEndpoints());
  if (!chain || chain.nodes.length < 2) return [];
  const node = chain.nodes.find((n) => n.endpoint.endpointId === endpointId);
  if (!node || node.role !== 'master') return [];
  const target = chain.nodes[node.index + 1];
  const outs = node.channels.getChannels('out');
  const ins = target.channels.getChannels('in');
  const matrix = node.routing?.getMatrix?.() ?? [];
  return node.a2bOutputs.map((output, k) => {
    const input = target.a2bInputs[k];
    const label =
      input === undefined ? '' : (target.routing?.colLabels?.[input] ?? ins[input]?.label ?? `IN ${input + 1}`);
    return {
      output,
      verdict: sendVerdict(outs[output]?.enabled ?? false, matrix[output]),
      to: [target.tag, label].filter(Boolean).join(' '),
      endpointId,
    };
  });
}
