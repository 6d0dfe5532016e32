/**
 * What the timing panel and the StageFocus card of a run show: the solved
 * delay and polarity of each output, the subwoofers' delays, the quality
 * of the solution against the baseline, the notes its quality gate left,
 * and the recorded all-pass decision.
 */
import type { MeasurementRun, RequiredChannel } from '@/measurement/spine/runTypes';
import { solutionQualitySummary } from '@/measurement/guided/rules/verification';
import { physicalOutputs } from '@/measurement/spine/run';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => !!v && typeof v === 'object' && !Array.isArray(v);
const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/** The quality every solution is measured against, in percent. */
export const TIMING_BASELINE_PERCENT = 45;

export interface TimingChannelRow {
  channelIndex: number;
  delayMs: number;
  inverted: boolean;
  subwoofer: boolean;
}

export interface TimingView {
  channels: TimingChannelRow[];
  /** Weakest transition's score, rounded, else null without scored transitions. */
  qualityPercent: number | null;
  averagePercent: number | null;
  weakestTransitionId: string | null;
  /** Below the baseline quality. */
  baselineMissed: boolean;
  /** Found at a lower quality gate than asked for. */
  lowerGate: boolean;
  guidedSymmetric: boolean;
  /** A kept solution below the gate must pass the final check. */
  verifyMandatory: boolean;
}

/** The required channel that plays an output, else null. */
const channelOfOutput = (channels: readonly RequiredChannel[], output: number) =>
  channels.find((c) => physicalOutputs(c).includes(output)) ?? null;

/** The timing panel's content for the run's timing solution, else null without one. */
export function timingView(run: MeasurementRun): TimingView | null {
  const solution = run.timing.solution;
  if (!solution) return null;
  const channels = (Array.isArray(solution.channels) ? solution.channels : []).filter(isObj).flatMap((c) => {
    const index = num(c.channelIndex);
    const delay = num(c.delayMs);
    if (index === null || delay === null) return [];
    const required = channelOfOutput(run.requiredChannels, index);
    return [
      {
        channelIndex: index,
        delayMs: delay,
        inverted: c.polarityInverted === true,
        subwoofer: required?.role === 'subwoofer',
      },
    ];
  });
  const scored = (Array.isArray(solution.transitions) ? solution.transitions : []).some(
    (t) => isObj(t) && isObj(t.score) && num(t.score.value) !== null,
  );
  const summary = solutionQualitySummary(solution);
  const diagnostics = isObj(solution.diagnostics) ? solution.diagnostics : {};
  const gate = isObj(diagnostics.qualityGate) ? diagnostics.qualityGate : null;
  const requested = num(gate?.requestedMinimumScore);
  const accepted = num(gate?.acceptedMinimumScore);
  const override = isObj(diagnostics.timingQualityOverride) ? diagnostics.timingQualityOverride : null;
  const quality = scored ? summary.qualityPercent : null;
  return {
    channels,
    qualityPercent: quality,
    averagePercent: scored ? summary.averagePercent : null,
    weakestTransitionId: scored ? summary.weakestTransitionId : null,
    baselineMissed: quality !== null && quality < TIMING_BASELINE_PERCENT,
    lowerGate: requested !== null && accepted !== null && accepted < requested,
    guidedSymmetric: gate?.guidedSymmetricSearch === true,
    verifyMandatory: override?.verificationRequired === true,
  };
}

export interface StageFocusView {
  /** Estimated from the front timing impulses ("ir") or from the L/R match's phase ("lr"). */
  source: 'ir' | 'lr';
  valid: boolean;
  /** The chosen all-pass, else null (nothing to change, or the analysis is not valid). */
  allpass: { side: 'L' | 'R'; freq: number; q: number } | null;
  phaseRmsBeforeDeg: number | null;
  phaseRmsAfterDeg: number | null;
  written: boolean;
}

/** The recorded StageFocus decision of a run, else null. */
export function stageFocusView(run: Pick<MeasurementRun, 'stageFocus'>): StageFocusView | null {
  const focus = run.stageFocus;
  if (!isObj(focus) || !isObj(focus.result)) return null;
  const r = focus.result;
  const allpass = isObj(r.allpass) ? r.allpass : null;
  const freq = num(allpass?.freq);
  const q = num(allpass?.q);
  const side = r.side === 'L' || r.side === 'R' ? r.side : null;
  return {
    source: r.basis === 'predicted-timing-ir-sum' ? 'ir' : 'lr',
    valid: r.valid === true,
    allpass: r.valid === true && side && freq !== null && q !== null ? { side, freq, q } : null,
    phaseRmsBeforeDeg: num(r.phaseRmsBeforeDeg),
    phaseRmsAfterDeg: num(r.phaseRmsAfterDeg),
    written: focus.applied === true,
  };
}
