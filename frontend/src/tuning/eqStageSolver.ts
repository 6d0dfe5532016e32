/**
 * The EQ stage solver as the guided run's EQ steps call it: the run's
 * captures keyed by channel id, the draft's target and speakers, the level
 * each output has now, and an earlier solution's system anchor kept by a
 * refinement. Operator edits are held to the same solver's limits.
 */
import type { BandLike, Guidance, Transition } from '@/measurement/guided/rules';
import type { EqEditCheck, EqStageSolver } from '@/measurement/guided/steps';
import { physicalOutputs } from '@/measurement/spine/run';
import type { ProtectionProfile } from './channelEq';
import { applyEqEdit, solveEqStage } from './eqStage';
import type { MicCalibration } from './micCalibration';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

export interface EqStageSolverDeps {
  /** The run's speakers: channel index, speaker type, label, driver size. */
  speakers(): readonly Obj[];
  /** The draft's EQ settings: target curve, strategies, band budgets. */
  settings(): Obj;
  micCalibration?(): MicCalibration | null;
  transitions?(): readonly Transition[];
  guidance?(): Guidance;
  nowMs?(): number;
}

/** The EQ stage solver for the guided EQ steps. */
export function createEqStageSolver(deps: EqStageSolverDeps): EqStageSolver {
  return (input) => {
    const settings = deps.settings();
    const records = input.channels.map((c) => ({
      ...c.record,
      id: c.channel.id,
      channelIndex: Number.isInteger(c.record.channelIndex) ? c.record.channelIndex : physicalOutputs(c.channel)[0],
    }));
    const currentLevelByChannel: Record<number, number> = {};
    const previousById: Record<string, Obj> = {};
    for (const c of input.channels) {
      const index = physicalOutputs(c.channel)[0];
      if (c.solveLevelDb !== null && index !== undefined) currentLevelByChannel[index] = c.solveLevelDb;
      if (c.previous) previousById[c.channel.id] = c.previous;
    }
    const workshop = isObj(settings.workshop) ? settings.workshop : {};
    const crossover = isObj(settings.crossover) ? settings.crossover : {};
    const result = solveEqStage({
      records,
      speakers: deps.speakers(),
      transitions: deps.transitions?.() ?? [],
      guidance: deps.guidance?.() ?? {},
      settings: { ...crossover, ...settings },
      eqStrategy: typeof workshop.eqStrategy === 'string' ? workshop.eqStrategy : undefined,
      targetToleranceDb: input.targetToleranceDb,
      micCalibration: deps.micCalibration?.() ?? null,
      previousById,
      currentLevelByChannel,
      pinnedTargetAnchor: input.targetAnchor,
      nowMs: deps.nowMs?.(),
    });
    const diagnostics = isObj(result.diagnostics) ? result.diagnostics : {};
    return {
      channels: result.channels as Record<string, Obj>,
      targetAnchor: isObj(diagnostics.targetAnchor) ? diagnostics.targetAnchor : null,
      pairLevelPlacement: { placements: diagnostics.pairLevelPlacement ?? [] },
      boostStrategy: typeof diagnostics.boostStrategy === 'string' ? diagnostics.boostStrategy : undefined,
    };
  };
}

const hardware = (b: BandLike) => ({
  mode: String(b.mode ?? 'Parametric'),
  freq: Number(b.freq),
  gain: Number(b.gain),
  q: Number(b.q),
  enabled: b.enabled !== false,
});

/** The solver's check of an operator's bands for one channel's proposal, under the proposal's own profile. */
export const eqStageEditCheck: EqEditCheck = (proposal, channelId, bands) => {
  const profile = (
    isObj(proposal.protectionProfile) ? proposal.protectionProfile : { ready: false }
  ) as ProtectionProfile;
  const baseline = isObj(proposal.baselineHardwareFilterSet) ? proposal.baselineHardwareFilterSet.filters : [];
  return applyEqEdit(proposal, channelId, { filters: bands.map(hardware) }, profile, {
    preserveBaselineSafety: Array.isArray(baseline) && baseline.length > 0,
  });
};
