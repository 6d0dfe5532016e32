/** The rows of the CHANNELS tab's parallel mode: pairs with a plan, and configured pairs that cannot run in parallel with the reason. */
import type { CompactParallelPair } from '@/sessions';
import { parallelPlan, type ParallelPlan } from './outputs';

export type ParallelRow = { pair: number; a: number; b: number } & (
  | { kind: 'plan'; plan: ParallelPlan; parallel: boolean; inactive: boolean }
  | { kind: 'refused'; reason: 'model' | 'a2b' | 'types' }
);

const hasSpeaker = (type: string) => !!type && type !== 'NotConnected';

export function parallelRows(pairs: readonly CompactParallelPair[]): ParallelRow[] {
  return pairs.flatMap((p, pair): ParallelRow[] => {
    const [left, right] = p.sides;
    const at = { pair, a: left.channel, b: right.channel };
    const plan = parallelPlan(left, right, p.bridgeable);
    if (plan) return [{ ...at, kind: 'plan', plan, parallel: plan.mode === 'off', inactive: p.inactive }];
    if (!hasSpeaker(left.speakerType) && !hasSpeaker(right.speakerType)) return [];
    return [{ ...at, kind: 'refused', reason: p.bridgeable ? 'types' : (p.refusal ?? 'model') }];
  });
}

/** The pairs that may run in parallel, as "CH 1 + 2". */
export const bridgeablePairs = (pairs: readonly CompactParallelPair[]): string[] =>
  pairs.filter((p) => p.bridgeable).map((p) => `CH ${p.sides[0].channel + 1} + ${p.sides[1].channel + 1}`);
