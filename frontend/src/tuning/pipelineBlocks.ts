/**
 * The tuning stages of a guided run as pipeline blocks: the timing solves
 * ("impulse", "phase", "sub-phase"), the operator stages that only check
 * their inputs, the writes to the device ("write-timing", "write-crossover",
 * "write-eq", "preset-save", "preset-finish") and the acoustic polarity
 * check. Validation issues stop a block before it runs; writes go through
 * the trial layer, which snapshots, writes, reads back and rolls back.
 */
import { makeError } from '@/i18n/errors';
import { BlockPort, type BlockContext, type BlockIssue, type PipelineBlock } from '@/measurement';
import {
  solveImpulseTiming,
  solveSubPhase,
  planChannelCrossovers,
  type TimingSolution,
  type TimingSpeaker,
  type TimingTransition,
} from './impulseTiming';
import { solveLrMatch } from './lrMatch';
import { solveCompletePhaseCrossoverSystem } from './completeSystem';
import { solveFilterGroup } from './groupSolve';
import { EQ_STAGE_BLOCKS } from './eqStage';
import { decidePolarityCheck, type TakeLevels } from './polarityCheck';
import { planPolarityCheck, speakerSide } from './polarityPlan';
import {
  applyMeasuredSolution,
  buildPresetResetIntents,
  type OutputInfo,
  type PresetLayer,
  restoreSavedPresetLayers,
} from './readback';
import { type ApplyRegistry, createApplyRegistry } from './trials';
import { eqOutputLevel, eqRollbackSet, type EqTarget, saveActivePreset, type PresetSaver } from './writeBlocks';
import type { ChannelSnapshot, TuningWritePort } from './writePort';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const isInt = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v);
const list = (v: unknown): Obj[] => (Array.isArray(v) ? v.filter(isObj) : []);

const issue = (code: string, key: string): BlockIssue => ({ code, message: makeError(key).message });

const settingsOf = (input: Obj): Obj => (isObj(input.settings) ? input.settings : {});
const speakersOf = (input: Obj, context?: BlockContext): TimingSpeaker[] =>
  (list(input.speakers).length ? list(input.speakers) : (context?.speakers ?? [])) as TimingSpeaker[];

/** A record with phase: its phase list has more than one value. */
export const hasPhase = (r: Obj) => Array.isArray(r.phase) && r.phase.length > 1;
const phaseRecords = (input: Obj) => list(input.measurements).filter(hasPhase);

function phaseIssues(input: Obj, context?: BlockContext): BlockIssue[] {
  const out: BlockIssue[] = [];
  if (phaseRecords(input).length < 2)
    out.push(issue('missing-measurements', 'rtaSuite.errors.pipeline.phaseNeedsSweeps'));
  if (speakersOf(input, context).length < 2)
    out.push(issue('missing-speakers', 'rtaSuite.errors.pipeline.phaseNeedsSpeakers'));
  return out;
}

const transitionsOf = (input: Obj): TimingTransition[] => {
  const s = settingsOf(input);
  const plan = isObj(input.xoPlan) ? input.xoPlan : {};
  return (
    list(input.transitions).length
      ? list(input.transitions)
      : list(s.transitions).length
        ? list(s.transitions)
        : list(plan.transitions)
  ) as TimingTransition[];
};
const guidanceOf = (input: Obj) => {
  const plan = isObj(input.xoPlan) ? input.xoPlan : {};
  return input.transitionGuidance ?? plan.transitionGuidance ?? settingsOf(input).transitionGuidance ?? null;
};

/** The two solvers of the "phase" block; the application may put stronger ones in their place. */
export interface PhaseSolvers {
  group(records: Obj[], speakers: TimingSpeaker[], options: Obj): unknown;
  completeSystem(
    records: Obj[],
    speakers: TimingSpeaker[],
    options: Obj,
    onProgress?: BlockContext['onProgress'],
  ): unknown;
}

/** The group solve and the complete system solve (which reports its progress). */
export const DEFAULT_PHASE_SOLVERS: Readonly<PhaseSolvers> = Object.freeze({
  group: (records: Obj[], speakers: TimingSpeaker[], options: Obj) => solveFilterGroup(records, speakers, options),
  completeSystem: (records: Obj[], speakers: TimingSpeaker[], options: Obj, onProgress?: BlockContext['onProgress']) =>
    solveCompletePhaseCrossoverSystem(records, speakers, {
      ...options,
      ...(onProgress ? { onProgress: (p: { fraction: number; label: string }) => onProgress(p as never) } : {}),
    }),
});

let phaseSolvers: PhaseSolvers = { ...DEFAULT_PHASE_SOLVERS };

export function setPhaseSolvers(next: Partial<PhaseSolvers>): void {
  phaseSolvers = { ...phaseSolvers, ...next };
}

/**
 * Runs the group solve for a single group, or for at most three phase records
 * that form one group (their transitions, when given, all leave one low
 * channel: a woofer, midrange and tweeter in a chain are two groups), else
 * the complete system solve.
 */
export function runPhaseSolve(input: Obj, context?: BlockContext): Obj {
  const s = settingsOf(input);
  const records = phaseRecords(input);
  const transitions = transitionsOf(input);
  // No transitions given means "derive them from the speakers", not "a system without transitions".
  const options: Obj = {
    ...s,
    transitions: transitions.length ? transitions : undefined,
    transitionGuidance: guidanceOf(input),
    minimumScore: typeof s.minimumScore === 'number' ? s.minimumScore : 1,
  };
  const single = isInt(s.lowChannelIndex) && Array.isArray(s.highChannelIndexes);
  const lows = new Set(transitions.map((t) => (isObj(t) ? t.lowChannelIndex : null)));
  const speakers = speakersOf(input, context);
  const result =
    single || (records.length <= 3 && lows.size <= 1)
      ? phaseSolvers.group(records, speakers, options)
      : phaseSolvers.completeSystem(records, speakers, options, context?.onProgress);
  return isObj(result) ? result : { ok: false, reason: 'invalid-result' };
}

function timingFrom(input: Obj): TimingSolution | null {
  return isObj(input.timing) ? (input.timing as unknown as TimingSolution) : null;
}

// ── Writes ────────────────────────────────────────────────────────────────────

/** What a write block needs besides the port: the trial registry, the outputs and the run's stash. */
export interface WriteContext extends BlockContext {
  applyRegistry?: ApplyRegistry;
  outputs?: readonly OutputInfo[];
}

let sharedRegistry: ApplyRegistry | null = null;
const registryOf = (context: WriteContext) => context.applyRegistry ?? (sharedRegistry ??= createApplyRegistry());

function portOf(context: BlockContext): TuningWritePort & PresetSaver {
  const port = context.dspApi as (TuningWritePort & PresetSaver) | null;
  if (!port || typeof port.getOutputChannel !== 'function') throw makeError('rtaSuite.errors.dspNotConnected');
  return port;
}

async function writeChannels(context: WriteContext, channels: Obj[], label: string, extra: Obj = {}) {
  const registry = registryOf(context);
  return applyMeasuredSolution(
    {
      channels: channels as never,
      speakers: context.speakers.filter((s) => isInt(s.channelIndex)) as never,
      port: portOf(context),
      outputs: context.outputs,
      label,
      expectedBinding: context.expectedBinding as never,
      ownerId: context.ownerId,
      ...extra,
    },
    (solution, o) => registry.applyCrossoverSolution(solution, o),
  );
}

export async function writeTiming(input: Obj, context: WriteContext) {
  const channels = list(timingFrom(input)?.channels).filter((c) => isInt(c.channelIndex));
  return writeChannels(context, channels, 'Write measured delay, polarity and level', {
    preserveDeviceMagnitudeEq: true,
    flattenBridgedSecondEq: true,
    skipPreviousRestore: true,
  });
}

const hasFilter = (f: unknown) => isObj(f) && f.bypass !== true && Number(f.slope) > 0;

export async function writeCrossover(input: Obj, context: WriteContext) {
  const solved = list(timingFrom(input)?.channels).filter((c) => isInt(c.channelIndex));
  let channels: Obj[];
  if (solved.some((c) => hasFilter(c.hpf) || hasFilter(c.lpf))) {
    channels = solved.map((c) => ({ channelIndex: c.channelIndex, hpf: c.hpf, lpf: c.lpf }));
  } else {
    const plan = planChannelCrossovers(transitionsOf(input), guidanceOf(input), null, speakersOf(input, context));
    channels = [...plan].map(([channelIndex, f]) => ({ channelIndex, hpf: f.hpf, lpf: f.lpf }));
  }
  return writeChannels(context, channels, 'Write measured crossover');
}

/** Writes an EQ proposal: bands replace each channel's EQ, with the absolute output level when one is asked. */
export async function writeEq(input: Obj, context: WriteContext) {
  const port = portOf(context);
  const proposal = isObj(input.eqProposal) ? input.eqProposal : {};
  const raw = Array.isArray(proposal.channels)
    ? proposal.channels
    : isObj(proposal.channels)
      ? Object.values(proposal.channels)
      : [];
  const targets = (raw as unknown[]).filter(isObj).filter((c) => isInt(c.channelIndex));
  const eqTargets = targets as unknown as EqTarget[];
  // Levels are checked before anything is written.
  const levels = eqTargets.map(eqOutputLevel);
  const channels = targets
    .map((t, i) => {
      const bands =
        isObj(t.filterSet) && Array.isArray(t.filterSet.filters)
          ? t.filterSet.filters
          : Array.isArray(t.bands)
            ? t.bands
            : [];
      return {
        channelIndex: t.channelIndex,
        label: typeof t.label === 'string' && t.label ? t.label : `OUT ${(t.channelIndex as number) + 1} EQ`,
        replaceEq: true,
        eqBands: (bands as Obj[])
          .filter((b) => b.enabled !== false)
          .map((b) => ({ freq: b.freq, gain: b.gain, q: b.q, mode: b.mode ?? 'Parametric' })),
        eqsBypass: false,
        ...(levels[i] !== null ? { gainDb: levels[i] } : {}),
      };
    })
    .filter((c) => port.getOutputChannel(c.channelIndex as number) !== null);
  if (!channels.length) throw makeError('app.rtaSuite.errors.eq.applyNeedsChannel');
  const rollback = eqRollbackSet(
    port,
    eqTargets.filter((t) => channels.some((c) => c.channelIndex === t.channelIndex)),
  );
  const result = await writeChannels(context, channels, 'Write measured EQ');
  return { ...result, rollback };
}

export interface PresetStash {
  channels: readonly ChannelSnapshot[];
  savedLayers: readonly PresetLayer[];
  resetLayers?: readonly PresetLayer[];
}

// ── Blocks ────────────────────────────────────────────────────────────────────

const P = BlockPort;

const operator = (id: string, validate: PipelineBlock['validate'], ports: PipelineBlock['ports']): PipelineBlock => ({
  id,
  kind: 'operator',
  ports,
  validate,
});

export const TUNING_BLOCKS: readonly PipelineBlock[] = Object.freeze([
  {
    id: 'impulse',
    kind: 'solve',
    ports: { in: [P.MEASUREMENTS, P.SPEAKERS, P.XO_PLAN, P.SETTINGS], out: [P.TIMING] },
    validate: (input) =>
      list(input.measurements).some((r) => Array.isArray(r.impulse) && r.impulse.length > 1)
        ? []
        : [issue('missing-measurements', 'rtaSuite.errors.pipeline.impulseNeedsSweep')],
    solve: (input, context) => {
      const s = settingsOf(input);
      return solveImpulseTiming({
        records: list(input.measurements),
        speakers: speakersOf(input, context),
        requiredChannels: list(s.requiredChannels),
        transitions: transitionsOf(input),
        guidance: guidanceOf(input),
        crossover: isObj(s.crossover) ? s.crossover : null,
        runId: typeof s.runId === 'string' ? s.runId : undefined,
        eqGeneration: typeof s.eqGeneration === 'number' ? s.eqGeneration : undefined,
        unreliableChannels: typeof s.unreliableChannels === 'string' ? s.unreliableChannels : undefined,
      });
    },
  },
  {
    id: 'phase',
    kind: 'solve',
    ports: { in: [P.MEASUREMENTS, P.SPEAKERS, P.XO_PLAN, P.SETTINGS], out: [P.TIMING] },
    validate: phaseIssues,
    solve: runPhaseSolve,
  },
  {
    id: 'sub-phase',
    kind: 'solve',
    ports: { in: [P.MEASUREMENTS, P.SPEAKERS, P.XO_PLAN, P.SETTINGS, P.TIMING], out: [P.TIMING] },
    validate: (input, context) => [
      ...phaseIssues(input, context),
      ...(list(timingFrom(input)?.channels).length
        ? []
        : [issue('missing-impulse-solution', 'rtaSuite.errors.pipeline.subPhaseNeedsImpulse')]),
    ],
    solve: (input, context) => {
      const s = settingsOf(input);
      return solveSubPhase({
        baseSolution: timingFrom(input),
        records: list(input.measurements),
        speakers: speakersOf(input, context),
        runId: typeof s.runId === 'string' ? s.runId : undefined,
        eqGeneration: typeof s.eqGeneration === 'number' ? s.eqGeneration : undefined,
        fixedPolarityBySub: isObj(s.fixedPolarityBySub) ? (s.fixedPolarityBySub as Record<number, boolean>) : undefined,
        previousAttachments: list(s.previousAttachments),
        processingLocked: s.processingLocked === true,
      });
    },
  },
  operator('find-crossover', phaseIssues, { in: [P.MEASUREMENTS, P.SPEAKERS, P.SETTINGS], out: [P.TIMING] }),
  operator('manual-phase', phaseIssues, { in: [P.MEASUREMENTS, P.SPEAKERS, P.SETTINGS], out: [P.TIMING] }),
  operator(
    'speakers',
    (input, context) =>
      speakersOf(input, context).length ? [] : [issue('missing-speakers', 'rtaSuite.errors.pipeline.selectSpeaker')],
    { in: [], out: [P.SPEAKERS] },
  ),
  {
    id: 'write-timing',
    kind: 'apply',
    ports: { in: [P.TIMING, P.SPEAKERS], out: [P.TIMING] },
    validate: (input) =>
      list(timingFrom(input)?.channels).length
        ? []
        : [issue('missing-timing', 'app.rtaSuite.errors.pipeline.writeTimingNeedsSolution')],
    apply: (input, context) => writeTiming(input, context as WriteContext),
  },
  {
    id: 'write-crossover',
    kind: 'apply',
    ports: { in: [P.XO_PLAN, P.TIMING, P.SPEAKERS], out: [P.XO_PLAN] },
    validate: (input) =>
      list(timingFrom(input)?.channels).length || transitionsOf(input).length
        ? []
        : [issue('missing-crossover', 'rtaSuite.errors.pipeline.writeCrossoverNeedsFilters')],
    apply: (input, context) => writeCrossover(input, context as WriteContext),
  },
  {
    id: 'write-eq',
    kind: 'apply',
    ports: { in: [P.EQ_PROPOSAL, P.SPEAKERS], out: [P.EQ_PROPOSAL] },
    validate: (input) => {
      const p = isObj(input.eqProposal) ? input.eqProposal : null;
      const n = p
        ? Array.isArray(p.channels)
          ? p.channels.length
          : isObj(p.channels)
            ? Object.keys(p.channels).length
            : 0
        : 0;
      return n ? [] : [issue('missing-eq', 'rtaSuite.errors.pipeline.writeEqNeedsProposal')];
    },
    apply: (input, context) => writeEq(input, context as WriteContext),
  },
  {
    id: 'preset-save',
    kind: 'apply',
    ports: { in: [P.SPEAKERS, P.SETTINGS], out: [P.SETTINGS] },
    validate: (input, context) =>
      speakersOf(input, context).length ? [] : [issue('missing-speakers', 'rtaSuite.errors.preset.saveNeedsSpeaker')],
    apply: async (input, context) => {
      const stash = isObj(settingsOf(input).presetStash)
        ? (settingsOf(input).presetStash as unknown as PresetStash)
        : null;
      const layers = stash?.resetLayers ?? stash?.savedLayers ?? [];
      const channels = (stash?.channels ?? []).filter((c) =>
        speakersOf(input, context).some((s) => s.channelIndex === c.channelIndex),
      );
      if (!channels.length || !layers.length) return { written: 0, skipped: 0, readbackMatches: true };
      return writeChannels(
        context as WriteContext,
        buildPresetResetIntents(channels, layers) as Obj[],
        'Reset saved preset layers',
      );
    },
  },
  {
    id: 'preset-finish',
    kind: 'operator',
    ports: { in: [P.SETTINGS], out: [P.SETTINGS] },
    validate: () => [],
    apply: async (input, context) => {
      const s = settingsOf(input);
      const port = portOf(context);
      if (s.presetFinishAction === 'restore') {
        const stash = isObj(s.presetStash) ? (s.presetStash as unknown as PresetStash) : null;
        if (!stash?.channels?.length) throw makeError('rtaSuite.errors.preset.restoreNeedsSnapshot');
        return restoreSavedPresetLayers(stash, port, registryOf(context as WriteContext), {
          expectedBinding: context.expectedBinding as never,
          ownerId: context.ownerId,
          outputs: (context as WriteContext).outputs,
        });
      }
      if (s.presetFinishAction === 'save') return saveActivePreset(port);
      return {};
    },
  },
  operator('report', () => [], { in: [P.SETTINGS], out: [P.SETTINGS] }),
  {
    id: 'match-lr',
    kind: 'capture',
    ports: { in: [P.SPEAKERS, P.SETTINGS], out: [P.MEASUREMENTS, P.EQ_PROPOSAL] },
    validate: (input, context) => {
      const out: BlockIssue[] = [];
      if (!stereoRecord(input, 'left') || !stereoRecord(input, 'right'))
        out.push(issue('missing-stereo-system', 'rtaSuite.errors.pipeline.lrNeedsStereoWedeln'));
      const sides = speakersOf(input, context).map((sp) => speakerSide(sp.speakerType ?? ''));
      if (!sides.includes('left') || !sides.includes('right'))
        out.push(issue('missing-lr-speakers', 'rtaSuite.errors.pipeline.lrNeedsSides'));
      return out;
    },
    solve: (input, context) => {
      const s = settingsOf(input);
      const pick = (key: string) => input[key] ?? s[key];
      return {
        eqProposal: solveLrMatch({
          leftRecord: stereoRecord(input, 'left'),
          rightRecord: stereoRecord(input, 'right'),
          totalRecord: isObj(input.totalRecord) ? input.totalRecord : null,
          speakers: speakersOf(input, context),
          targetCurveId: typeof pick('targetCurveId') === 'string' ? (pick('targetCurveId') as string) : undefined,
          targetCurvePoints: Array.isArray(pick('targetCurvePoints'))
            ? (pick('targetCurvePoints') as Array<{ freq: number; db: number }>)
            : undefined,
          targetToleranceDb: typeof s.targetToleranceDb === 'number' ? s.targetToleranceDb : undefined,
          lrMatchReserveBands: typeof s.lrMatchReserveBands === 'number' ? s.lrMatchReserveBands : undefined,
          transitions: transitionsOf(input),
          currentLevelByChannel: isObj(s.currentLevelByChannel)
            ? (s.currentLevelByChannel as Record<number, number>)
            : undefined,
        }),
      };
    },
  },
  {
    id: 'polarity-check',
    kind: 'capture',
    ports: { in: [P.SPEAKERS, P.SETTINGS], out: [P.MEASUREMENTS, P.TIMING] },
    validate: (input) => {
      const out: BlockIssue[] = [];
      if (!transitionsOf(input).length)
        out.push(issue('polarity-check-no-transitions', 'rtaSuite.errors.pipeline.polarityNeedsHandoffs'));
      if (!list(timingFrom(input)?.channels).length)
        out.push(issue('polarity-check-no-timing', 'rtaSuite.errors.pipeline.polarityNeedsTiming'));
      return out;
    },
    solve: (input, context) => decidePolarityBlock(input, speakersOf(input, context)),
  },
]);

/** The whole-system take of one side: speaker type "SystemLeft"/"SystemRight" or capture side "left"/"right". */
function stereoRecord(input: Obj, side: 'left' | 'right'): Obj | null {
  const type = side === 'left' ? 'SystemLeft' : 'SystemRight';
  return (
    list(input.measurements).find((r) => r.speakerType === type || (isObj(r.capture) && r.capture.side === side)) ??
    null
  );
}

/**
 * Plans the check from the written timing, decides it from the takes in
 * `measurements` (each record's `takeId` names its take) and writes the
 * outcome into the timing solution.
 */
export function decidePolarityBlock(input: Obj, speakers: TimingSpeaker[]): Obj {
  const timing = timingFrom(input)!;
  const plan = planPolarityCheck(timing, transitionsOf(input), speakers);
  const takes = new Map<string, TakeLevels>();
  for (const r of list(input.measurements)) {
    if (typeof r.takeId === 'string' && Array.isArray(r.freq) && Array.isArray(r.magnitude))
      takes.set(r.takeId, { freq: r.freq as number[], magnitudeDb: r.magnitude as number[] });
  }
  const current = new Map<number, boolean>();
  for (const c of list(timing.channels))
    if (isInt(c.channelIndex)) current.set(c.channelIndex, Boolean(c.polarityInverted ?? c.inverted));
  const s = settingsOf(input);
  const check = decidePolarityCheck(
    plan.handoffs,
    takes,
    current,
    typeof s.polarityMarginDb === 'number' ? s.polarityMarginDb : undefined,
  );
  const after = new Map(check.channels.map((c) => [c.channelIndex, c.after]));
  const stages = Array.isArray(timing.diagnostics?.pipelineStages)
    ? (timing.diagnostics.pipelineStages as string[])
    : [];
  return {
    timing: {
      ...timing,
      channels: list(timing.channels).map((c) =>
        after.has(c.channelIndex as number)
          ? {
              ...c,
              polarityInverted: after.get(c.channelIndex as number),
              inverted: after.get(c.channelIndex as number),
            }
          : c,
      ),
      diagnostics: {
        ...(timing.diagnostics ?? {}),
        polarityCheck: check,
        pipelineStages: stages.includes('polarity-check') ? stages : [...stages, 'polarity-check'],
      },
    },
    settings: { ...s, polarityCheck: check, polarityPlan: plan },
  };
}

/** Registers the tuning blocks with the pipeline. */
export function installTuningBlocks(register: (block: PipelineBlock) => void): void {
  for (const block of [...TUNING_BLOCKS, ...EQ_STAGE_BLOCKS]) register(block);
}
