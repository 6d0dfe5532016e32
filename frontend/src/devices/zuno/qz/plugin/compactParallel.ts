/**
 * The parallel (bridged) output pairs of a QZ amplifier for the compact
 * CHANNELS tab: which pairs the model runs in parallel, which outputs an A2B
 * master keeps for the bus, which stored pairs the model does not run, and
 * switching a pair as one hardware write group.
 */
import { deviceSpecOf } from '@/catalog';
import { type CompactPairSide, type CompactParallelPair, type CompactParallelPlan } from '@/sessions';
import {
  a2bReservedOutputs,
  BRIDGE_OUTPUTS,
  bridgedPairsNotAllowed,
  turnParallelOff,
  turnParallelOn,
  type ParallelOffEngine,
} from '@/devices/zuno/qz/pairs/bridgeRules';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';

type PairSource = Pick<DSP, 'getState'>;

const sideOf = (engine: PairSource, channel: number): CompactPairSide => {
  const o = engine.getState().outputChannels[channel];
  const bridged = o?.bridged === 'First' || o?.bridged === 'Second' ? o.bridged : 'None';
  return { channel, speakerType: String(o?.speakerType ?? 'NotConnected'), bridged };
};

export function qzParallelPairs(engine: PairSource): CompactParallelPair[] {
  const state = engine.getState();
  const spec = deviceSpecOf(state);
  const reserved = a2bReservedOutputs(spec, state.role);
  const inactive = new Set(bridgedPairsNotAllowed(state.outputChannels, spec));
  const count = Math.min(state.outputChannels.length, BRIDGE_OUTPUTS);
  const pairs: CompactParallelPair[] = [];
  for (let even = 0; even + 1 < count; even += 2) {
    const onModel = spec.outputs.bridgeable && spec.outputs.bridgePairs.includes(even);
    const a2b = reserved.has(even) || reserved.has(even + 1);
    pairs.push({
      sides: [sideOf(engine, even), sideOf(engine, even + 1)],
      bridgeable: onModel && !a2b,
      ...(onModel ? (a2b ? { refusal: 'a2b' as const } : {}) : { refusal: 'model' as const }),
      inactive: inactive.has(even),
    });
  }
  return pairs;
}

export function qzApplyParallel(engine: ParallelOffEngine, plan: CompactParallelPlan): Promise<void> {
  return plan.mode === 'off' ? turnParallelOff(engine, plan.primary & ~1, plan.slave) : turnParallelOn(engine, plan);
}
