/**
 * The operator's override after a final check that failed for good: the
 * timing solution written again when the run was restored, the stereo system
 * check complete, no selected output muted, then the result accepted.
 */
import { makeError } from '@/i18n/errors';
import { mutedSelectedOutputs } from '@/measurement/guided/rules/runDraft';
import type { MeasurementRun } from '@/measurement/spine/runTypes';

type Obj = Record<string, unknown>;

/** Set when the final verification failed for good; it offers the operator override. */
export interface VerificationOverride {
  runId: string;
  generation: number;
  solutionId: string;
  message: string | null;
  /** Whether the amplifier was restored when the check failed. */
  restored: boolean;
}

export interface OperatorOverrideContext {
  run(): MeasurementRun;
  send(type: string, payload: Obj): MeasurementRun;
  override: VerificationOverride | null;
  /** Writes the timing solution again and confirms it by read-back; false when it could not be confirmed. */
  rewriteTiming(label: string): Promise<boolean>;
  /** Runs the stereo system check; its result carries a `status`. */
  stereoSystemCheck(): Promise<Obj | null>;
  /** The amplifier's outputs now (their `mutes`). */
  deviceState(): { mutes?: Readonly<Record<number, boolean>> | readonly boolean[] } | null;
  /** The selected speaker entries of the run. */
  selectedEntries(): readonly { label?: string; channelIndex?: number; channelIndexes?: readonly number[] }[];
}

/** The operator keeps the result despite a failed final check. */
export async function acceptOperatorOverride(ctx: OperatorOverrideContext): Promise<void> {
  const run = ctx.run();
  const override = ctx.override;
  if (!override || override.runId !== run.runId || override.generation !== run.generation)
    throw makeError('rtaSuite.errors.run.overrideNeedsVerification');
  if (run.phase === 'failed' || override.restored) {
    const confirmed = await ctx.rewriteTiming('Operator override: restore timing solution');
    if (!confirmed) throw makeError('rtaSuite.guided.error.mirrorMismatchAfterApply');
  }
  const stereo = await ctx.stereoSystemCheck();
  const status = stereo?.status;
  if (run.draft.stereoSystemVerification !== false && status !== 'complete' && status !== 'skipped')
    throw makeError('rtaSuite.guided.error.lrFinalIncomplete');
  const muted = mutedSelectedOutputs(ctx.deviceState(), ctx.selectedEntries());
  if (muted.length)
    throw makeError('rtaSuite.guided.error.applyBlockedByMuted', { list: muted.map((m) => m.label).join(', ') });
  if (ctx.run().phase === 'complete') return;
  ctx.send('operator-result-accepted', {
    reason: 'operator-override',
    message: override.message,
    stereoSystemVerification: stereo,
  });
}
