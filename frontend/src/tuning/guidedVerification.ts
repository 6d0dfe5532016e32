/**
 * The final verification of a guided run as the tuning rules judge it: the
 * run's verification captures (workspace records) against the written timing
 * solution and the speakers.
 */
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import { verifyAppliedSolution, type VerifyOptions } from './phaseSolve';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

/** A workspace record in the form the verification reads: its binding and processing flags from its capture block. */
export function verificationRecord(record: Obj): Obj {
  const capture = isObj(record.capture) ? record.capture : {};
  return {
    ...record,
    deviceBinding: record.deviceBinding ?? capture.deviceBinding ?? null,
  };
}

/** A verification set (workspace records) judged against a timing solution. */
export function validateGuidedSolution(
  records: readonly Obj[],
  solution: unknown,
  speakers: readonly Obj[],
  options: VerifyOptions = {},
): Obj {
  return verifyAppliedSolution(records.map(verificationRecord), solution, [...speakers], options);
}

/** The judgement of a complete verification set: `ok`, `passed` and the solution's id. */
export function evaluateGuidedVerification(
  run: MeasurementRun,
  records: readonly Obj[],
  speakers: readonly Obj[],
  options: VerifyOptions = {},
): Obj {
  const crossover = isObj(run.draft.crossover) ? run.draft.crossover : {};
  const minimumScore = typeof crossover.minimumScore === 'number' ? crossover.minimumScore : undefined;
  const result = validateGuidedSolution(records, run.timing.solution, speakers, {
    ...(minimumScore !== undefined ? { minimumScore } : {}),
    ...options,
  });
  return { ...result, solutionId: result.solutionId ?? run.timing.solution?.solutionId ?? null };
}
