/**
 * The polarity check of a guided run: its plan from the written timing
 * solution and the run's transitions, and the resolution of the captured
 * takes — each handoff decided from its normal and inverted take, the
 * flips laid onto the timing solution, and the delays of the handoffs the
 * flips touch refined again from the run's timing captures (subwoofers
 * attached again when one flipped or its reference woofer moved).
 */
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import type { TimingSpeaker, TimingTransition } from './impulseTiming';
import { decidePolarityCheck, type TakeLevels } from './polarityCheck';
import { planPolarityCheck, type PolarityPlan } from './polarityPlan';
import { refineAfterPolarityFlip } from './polarityRefinement';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const numbers = (v: unknown): number[] | null =>
  Array.isArray(v) && v.every((x) => typeof x === 'number') ? (v as number[]) : null;

export interface GuidedPolarityOptions {
  speakers(): readonly TimingSpeaker[];
  /** The run's crossover transitions (the crossover plan's). */
  transitions(run: MeasurementRun): readonly TimingTransition[];
  /** The run's timing captures, one per output (none: the flips keep the delays, "missing-records"). */
  timingRecords?(run: MeasurementRun): readonly Obj[];
  /** The crossover plan's guidance of the transitions. */
  guidance?(run: MeasurementRun): unknown;
}

export interface PolarityResolution {
  result: Obj;
  solution: Obj;
  refinement: Obj;
  summary: { key: string; values?: Obj };
}

/** The take's level curve as the decision reads it; null without a usable spectrum. */
function takeLevels(record: Obj | undefined): TakeLevels | null {
  const freq = numbers(record?.freq);
  const magnitude = numbers(record?.magnitude);
  return freq && magnitude && freq.length === magnitude.length && freq.length > 0
    ? { freq, magnitudeDb: magnitude }
    : null;
}

export function guidedPolarityCheck(o: GuidedPolarityOptions) {
  const planOf = (run: MeasurementRun): PolarityPlan =>
    planPolarityCheck(run.timing.solution, o.transitions(run), o.speakers());
  /** The plan as the flow stores it with the run. */
  const plan = (run: MeasurementRun) => {
    const p = planOf(run);
    return { ...p, handoffs: p.handoffs.map((h) => ({ ...h }) as Obj) };
  };
  const resolve = async (run: MeasurementRun, records: Readonly<Record<string, Obj>>): Promise<PolarityResolution> => {
    const solution = run.timing.solution;
    // eslint-disable-next-line zuno/no-literal-text -- a caller's fault: the polarity check runs after the timing stage solved
    if (!solution) throw new Error('no timing solution to check');
    const p = planOf(run);
    const takes = new Map<string, TakeLevels>();
    for (const take of p.takes) {
      const levels = takeLevels(records[take.id]);
      if (levels) takes.set(`${take.handoffId}:${take.variant}`, levels);
    }
    const channels = (Array.isArray(solution.channels) ? solution.channels : []).filter(isObj);
    const current = new Map<number, boolean>(
      channels
        .filter((c) => Number.isInteger(c.channelIndex))
        .map((c) => [c.channelIndex as number, c.polarityInverted === true]),
    );
    const result = decidePolarityCheck(p.handoffs, takes, current);
    const after = new Map(result.channels.map((c) => [c.channelIndex, c.after]));
    const changed = result.changedChannelIndexes.length;
    const flipped = {
      ...solution,
      channels: channels.map((c) => {
        const ch = c.channelIndex as number;
        return after.has(ch) ? { ...c, polarityInverted: after.get(ch), inverted: after.get(ch) } : c;
      }),
    };
    const refined = refineAfterPolarityFlip({
      solution: flipped,
      changedChannelIndexes: result.changedChannelIndexes,
      records: o.timingRecords?.(run) ?? [],
      speakers: o.speakers(),
      transitions: o.transitions(run),
      guidance: o.guidance?.(run),
      handoffs: p.handoffs.map((h) => ({
        handoffId: h.handoffId,
        side: h.side,
        channelIndexes: h.memberChannelIndexes,
      })),
    });
    return {
      result: result as unknown as Obj,
      solution: refined.solution,
      refinement: { ...refined.refinement, ...(refined.message ? { message: refined.message } : {}) },
      summary: !p.handoffs.length
        ? { key: 'rtaSuite.guided.polarityCheck.summaryNoHandoffs' }
        : changed
          ? { key: 'rtaSuite.guided.polarityCheck.summaryChanged', values: { count: changed } }
          : { key: 'rtaSuite.guided.polarityCheck.summaryUnchanged' },
    };
  };
  return { plan, resolve };
}
