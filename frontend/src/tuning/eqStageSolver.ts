/**
 * The EQ stage solver as the guided run's EQ steps call it: the run's
 * captures keyed by channel id, the draft's target and speakers, the level
 * each output has now, and an earlier solution's system anchor kept by a
 * refinement. Operator edits are held to the same solver's limits.
 */
import type { BandLike, Guidance, Transition, EqEditCheck, EqStageSolver } from '@/measurement';
import { physicalOutputs } from '@/measurement';
import type { ProtectionProfile } from './channelEq';
import { applyEqEdit, solveEqStage } from './eqStage';
import { buildProtectionProfile } from './protectionProfile';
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
  /**
   * The protective crossover the family plays an output with during a
   * capture; the channel's plan holds it, so that a capture is checked
   * against the filters it really had.
   */
  protection?(channelIndex: number, driverSizeId: string | null): { hpf: unknown; lpf: unknown } | null;
  nowMs?(): number;
}

/** The channel's plan with the family's protective crossover. */
function familyPlan(deps: EqStageSolverDeps, speaker: Obj | undefined, channelIndex: number): ProtectionProfile | null {
  if (!deps.protection || !speaker || typeof speaker.speakerType !== 'string') return null;
  const driverSizeId = typeof speaker.driverSizeId === 'string' ? speaker.driverSizeId : null;
  const filters = deps.protection(channelIndex, driverSizeId);
  const plan = buildProtectionProfile({ speakerType: speaker.speakerType, stimulusKind: 'pink-noise', driverSizeId });
  const layers = plan.crossoverLayers;
  if (!filters || !plan.ready || !layers?.protection) return null;
  return {
    ...plan,
    crossoverLayers: { ...layers, protection: { ...layers.protection, hpf: filters.hpf, lpf: filters.lpf } },
  } as ProtectionProfile;
}

/** A capture's protection as the solver reads it: the record's own fields, else its capture block's. */
function protectionOf(record: Obj): Obj {
  const capture = isObj(record.capture) ? record.capture : {};
  return {
    measurementProtection: record.measurementProtection ?? capture.measurementProtection,
    protectionMode: record.protectionMode ?? capture.protectionMode,
  };
}

/** The EQ stage solver for the guided EQ steps. */
export function createEqStageSolver(deps: EqStageSolverDeps): EqStageSolver {
  return (input) => {
    const settings = deps.settings();
    const records = input.channels.map((c) => ({
      ...c.record,
      ...protectionOf(c.record),
      id: c.channel.id,
      channelIndex: Number.isInteger(c.record.channelIndex) ? c.record.channelIndex : physicalOutputs(c.channel)[0],
    }));
    const currentLevelByChannel: Record<number, number> = {};
    const previousById: Record<string, Obj> = {};
    const protectionPlans: Record<string, ProtectionProfile> = {};
    const speakers = deps.speakers();
    for (const c of input.channels) {
      const index = physicalOutputs(c.channel)[0];
      if (c.solveLevelDb !== null && index !== undefined) currentLevelByChannel[index] = c.solveLevelDb;
      if (c.previous) previousById[c.channel.id] = c.previous;
      const plan = familyPlan(
        deps,
        speakers.find((sp) => sp.channelIndex === index),
        index,
      );
      if (plan) protectionPlans[c.channel.id] = plan;
    }
    const workshop = isObj(settings.workshop) ? settings.workshop : {};
    const crossover = isObj(settings.crossover) ? settings.crossover : {};
    const result = solveEqStage({
      records,
      speakers,
      protectionPlans,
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
