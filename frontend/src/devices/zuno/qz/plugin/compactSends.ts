/**
 * The A2B sends of a chained QZ master for the compact routing page: each
 * output that feeds the bus, what it sends, and the slave input receiving it.
 */
import type { CompactA2bSend } from '@/sessions/familyPlugins';
import { connectedEndpoints } from '@/sessions';
import { buildChainModel } from '@/devices/zuno/qz/pages/chain/chainModel';
import { sendVerdict } from '@/devices/zuno/qz/pages/chain/chainRules';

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
