/**
 * The later stages of the hub's guided run, put together from the connected
 * amplifier: the EQ and timing solves, the writes with read-back over the
 * amplifier's trial layer, the final check's judgement, and the preset
 * stash and finish. Without an amplifier that can take guided writes there are none,
 * and the hub shows those steps disabled with the reason.
 */
import { describeError, makeError } from '@/i18n/errors';
import type { MeasurementRun, Obj, RequiredChannel } from '@/measurement/spine/runTypes';
import {
  captureRecord,
  type CaptureDsp,
  type CaptureRunner,
  combineWithFrozenEq,
  createGuidedWrites,
  createLaterStages,
  createReviewGate,
  createTimingSolve,
  crossoverPlanOf,
  currentStageId,
  type EqHardwareSnapshot,
  type EqStageSolver,
  frozenEqFromSnapshots,
  type GuidanceSpeaker,
  type GuidedFlowController,
  type GuidedPresetPort,
  type GuidedWritePort,
  type GuidedWrites,
  type LaterStages,
  physicalOutputs,
  postEqAcceptance,
  type RefinementPorts,
  allpassHarmAnalysis,
  solveWithFallbackLadder,
  timingSolveMaxAbsDelayMs,
  type TimingSolvers,
} from '@/measurement';
import {
  type ApplyRegistry,
  createApplyRegistry,
  createEqStageSolver,
  eqStageEditCheck,
  evaluateGuidedVerification,
  guidedTimingSolvers,
  guidedWritePort,
  isActiveBand,
  guidedPresetPort,
  guidedPolarityCheck,
  guidedLrMatchSolver,
  validateAppliedEq,
  validateGuidedSolution,
  type PresetSaver,
  type TuningWritePort,
} from '@/tuning';

/** A speaker of the run as the solves read it. */
export interface HubStageSpeaker {
  channelIndex: number;
  label: string;
  speakerType: string;
}

export interface HubStageOptions {
  flow: GuidedFlowController;
  runner: CaptureRunner;
  dsp: CaptureDsp | null;
  /** The amplifier's tuning port (writes, read-back, preset save). */
  tuning: (TuningWritePort & PresetSaver) | null;
  speakers(): readonly HubStageSpeaker[];
  records(): readonly Obj[];
  /** The amplifier as the guided writes reach it (default: built from the tuning and capture ports). */
  writePort?: GuidedWritePort;
  /** The EQ stage solver (default: the tuning layer's, with the family's protective crossovers). */
  solveEq?: EqStageSolver;
  timingSolvers?: TimingSolvers;
  registry?: ApplyRegistry;
  sleep?(ms: number): Promise<void>;
  /** The clock of the timing solve's progress (ms). */
  now?(): number;
  /** Keeps a locked plan's guidance with the car the run is bound to. */
  storeGuidance?(guidance: Obj, notes: readonly string[]): void;
  /** Stores a solved channel's filter set on the workspace record it was solved from. */
  storeFilterSet?(recordId: string, filterSet: Obj): void;
}

export interface HubStages {
  later: LaterStages;
  writes: GuidedWrites;
  presets: GuidedPresetPort;
  /** Forgets the run's trial writes once its preset is finished. */
  dropTrials(run: MeasurementRun): void;
  evaluateVerification(run: MeasurementRun, records: readonly Obj[]): Obj;
  /** The polarity check's plan and its resolution of the takes. */
  polarityCheck: ReturnType<typeof guidedPolarityCheck>;
  /** The L/R match solve of the captured stereo halves. */
  solveLrMatch: ReturnType<typeof guidedLrMatchSolver>;
  /** The timing refinement from a final-check set. */
  refinement: Omit<RefinementPorts, 'run' | 'send'>;
  /** Judges a channel's re-measure after the EQ write against its survey and the EQ's prediction. */
  validatePostEq(run: MeasurementRun, channel: RequiredChannel, record: Obj): Obj | null;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** The run's speakers with the driver sizes of its draft, as the crossover guidance reads them. */
function guidanceSpeakers(run: MeasurementRun, speakers: readonly HubStageSpeaker[]): GuidanceSpeaker[] {
  const outputs = new Set(run.requiredChannels.flatMap((c) => physicalOutputs(c)));
  const sizes = (run.draft.driverSizesByChannel as Record<number, string> | undefined) ?? {};
  return speakers
    .filter((s) => outputs.has(s.channelIndex))
    .map((s) => ({ ...s, driverSizeId: sizes[s.channelIndex] ?? null }));
}

/** The hub's later stages for a flow, or null when the amplifier cannot take guided writes. */
export function createHubStages(o: HubStageOptions): HubStages | null {
  const { flow, dsp, tuning } = o;
  if (!dsp || !tuning) return null;
  const registry = o.registry ?? createApplyRegistry();
  const run = () => flow.run!;
  const speakers = () => guidanceSpeakers(run(), o.speakers());
  const plan = () => crossoverPlanOf(run(), speakers());
  const port = o.writePort ?? guidedWritePort({ tuning, device: dsp.device, registry, ownerId: () => run().runId });
  let tx = 0;
  const writes = createGuidedWrites({
    run,
    send: (type, payload, envelope) => flow.send(type, payload, envelope),
    next: () => ++tx,
    port,
    cancelCapture: async () => void (await o.runner.cancelAndWait()),
    sleep: o.sleep ?? wait,
    now: () => new Date().toISOString(),
    labelOf: (i) => o.speakers().find((s) => s.channelIndex === i)?.label ?? `OUT ${i + 1}`,
  });
  const withFrozenEq = (solution: Obj) => {
    const frozen = run().eq.frozenSnapshot!;
    return combineWithFrozenEq(
      solution,
      frozenEqFromSnapshots(String(frozen.snapshotId), frozen.hardwareSnapshots as Record<string, EqHardwareSnapshot>),
    );
  };
  const solvers = o.timingSolvers ?? guidedTimingSolvers();
  /** A record of the set as the solves read it: the stored capture under what the refinement made of it. */
  const stored = (x: Obj): Obj => {
    const record = o.records().find((y) => y.id === x.id);
    return record ? { ...record, ...x } : x;
  };
  const refinement: Omit<RefinementPorts, 'run' | 'send'> = {
    // the phase-EQ channels whose all-pass bands harm the written solution, judged as the final check judges
    ...allpassHarmAnalysis(
      (records, solution, _transitions, options) =>
        validateGuidedSolution(
          records.map(stored),
          solution,
          speakers().map((s) => ({ ...s })),
          options,
        ),
      () => {
        const score = (run().draft.crossover as Obj | undefined)?.minimumScore;
        return typeof score === 'number' ? { minimumScore: score } : {};
      },
    ),
    solve: async (records, { filtersLocked, solution }) => {
      const r = run();
      const crossover = (r.draft.crossover ?? {}) as Obj;
      const locks: Obj = {};
      for (const tr of (Array.isArray(solution.transitions) ? solution.transitions : []) as Obj[])
        locks[String(tr.transitionId ?? `${String(tr.lowChannelIndex)}:${String(tr.highChannelIndex)}`)] = {
          lpf: tr.lpf ?? null,
          hpf: tr.hpf ?? null,
        };
      const transitions = plan().transitions as unknown as Obj[];
      const outcome = await solveWithFallbackLadder({
        requestedScore: crossover.minimumScore,
        preferredLocks: filtersLocked ? locks : null,
        solveAt: (a) =>
          solvers.solveComplete(
            {
              records: records.map(stored),
              speakers: speakers().map((s) => ({ ...s })),
              crossover,
              transitions: transitions.map((tr) => ({ ...tr, minimumScore: a.minimumScore })),
              guidance: a.forceSymmetric ? null : plan().transitionGuidance,
              verificationCompatible: true,
              availablePhaseEqSlotsByChannel: {},
              maxAbsDelayMs: timingSolveMaxAbsDelayMs(crossover.maxAbsDelayMs),
              frontWaitsForSub: false,
              requireGlobalArrivalTiming: true,
              minimumScore: a.minimumScore,
              strict: a.mode === 'strict',
              forceStereoSymmetric: a.forceSymmetric,
              lockedFiltersByTransition: a.locks ?? {},
              runId: r.runId,
              eqGeneration: r.generation,
            },
            () => {},
          ),
      });
      return outcome.kind === 'failed' ? null : outcome.solution;
    },
    combineWithFrozenEq: withFrozenEq,
  };
  /** The record of a channel's accepted timing capture. */
  const timingRecordOf = (r: MeasurementRun, channelId: string) => {
    const id = (r.captures.timing[channelId] as Obj | undefined)?.measurementId;
    return o.records().find((x) => x.id === id) ?? null;
  };
  const timing = createTimingSolve({
    run,
    stage: () => currentStageId(run().pipeline),
    send: (type, payload) => void flow.send(type, payload),
    timingRecord: (channel) => timingRecordOf(run(), channel.id),
    speakers: () => speakers().map((s) => ({ ...s })),
    transitions: () => plan().transitions as unknown as Obj[],
    guidance: () => plan().transitionGuidance as Obj,
    // the EQ slots an output leaves free for the all-pass filters of the phase solve
    availablePhaseEqSlots: () =>
      Object.fromEntries(
        speakers().map((s) => {
          const bands = tuning.getOutputChannel(s.channelIndex)?.eqBands ?? [];
          return [s.channelIndex, bands.filter((b) => !isActiveBand(b)).length];
        }),
      ),
    combineWithFrozenEq: withFrozenEq,
    remeasuredChannelIds: () => run().timing.remeasuredChannelIds ?? [],
    // the offered channels are measured again by the run's own timing sequence
    runTimingCaptures: async () => void (await flow.runStageSequence('timing')),
    solvers,
    now: () => (o.now ? o.now() : Date.now()),
  });
  // the flow shows what the solve reports: its progress, its steps and what it proposes
  timing.subscribe(() => flow.reportTimingSolve(timing.state()));
  const reviews = createReviewGate({
    isAutomatic: () => flow.getState().automatic,
    setAutomatic: (on) => flow.setAutomatic(on),
  });
  const later = createLaterStages({
    flow,
    writes,
    timing,
    reviews,
    solveEq:
      o.solveEq ??
      createEqStageSolver({
        speakers: () => speakers().map((s) => ({ ...s })),
        settings: () => run().draft,
        protection: (c, size) => dsp.measurementProtection?.(c, size) ?? null,
      }),
    workspace: () => ({ records: o.records() }),
    currentLevelDb: (c) => dsp.getOutputChannel(physicalOutputs(c)[0])?.outputLevel ?? null,
    speakers,
    checkEdit: eqStageEditCheck,
    storeGuidance: o.storeGuidance,
    storeFilterSet: o.storeFilterSet,
    // the EQ is frozen once every re-measure confirms it (or the refinements are used up)
    acceptPostEq: postEqAcceptance,
  });
  const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
  const validatePostEq = (r: MeasurementRun, channel: RequiredChannel, record: Obj): Obj | null => {
    const pre = captureRecord(r, 'preEq', channel.id, { records: o.records() });
    if (!pre)
      throw makeError(
        'rtaSuite.guided.error.eqReferenceMissing',
        { label: channel.label },
        { code: 'RTA_EQ_REFERENCE_MISSING' },
      );
    const channels = r.eq.preview && isObj(r.eq.preview.channels) ? r.eq.preview.channels : {};
    const proposal = channels[channel.id];
    if (!isObj(proposal)) return null;
    const post = o.records().find((x) => x.id === record.id) ?? record;
    try {
      return validateAppliedEq(pre, post, proposal);
    } catch (error) {
      // a re-measure that cannot be compared with its prediction does not confirm the EQ
      return { passed: false, withinTolerance: false, error: describeError(error) };
    }
  };
  return {
    later,
    writes,
    refinement,
    validatePostEq,
    presets: guidedPresetPort({
      port: tuning,
      registry,
      speakers: () => speakers(),
      expectedBinding: () => flow.run?.capability.report?.deviceBinding ?? null,
    }),
    dropTrials: (r) => void registry.dropOwnerTrials(r.runId),
    polarityCheck: guidedPolarityCheck({
      speakers: () => speakers().map((s) => ({ ...s })),
      transitions: () => plan().transitions as unknown as Obj[],
      timingRecords: (r) =>
        r.requiredChannels.flatMap((c): Obj[] => [timingRecordOf(r, c.id)].filter((x) => x !== null)),
      guidance: () => plan().transitionGuidance,
    }),
    solveLrMatch: guidedLrMatchSolver({
      speakers: () => speakers().map((s) => ({ ...s })),
      currentLevelDb: (c) => dsp.getOutputChannel(c)?.outputLevel ?? null,
    }),
    evaluateVerification: (r, set) =>
      evaluateGuidedVerification(
        r,
        set.map((x) => o.records().find((y) => y.id === x.id) ?? x),
        speakers().map((s) => ({ ...s })),
      ),
  };
}
