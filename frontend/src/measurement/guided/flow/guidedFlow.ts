/**
 * The controller of one guided measurement run. It holds the run document
 * and changes it only through the run's reducer, one event at a time; it
 * carries out the start check, the spatial captures of the capture phases
 * (with the retry rule and the quality gate), cancellation with restore, a
 * fresh run, and the automatic progression between them. The outputs are
 * flattened for measuring when the check starts and put back exactly when
 * the run is cancelled or fails.
 */
import { describeError, makeError, type KeyedError } from '@/i18n/errors';
import { i18n } from '@/i18n';
import { currentNodeId, currentStageId, polarityCheckIntents } from '@/measurement/spine/pipeline';
import { speakerLabels } from '@/measurement/spine/runRows/common';
import { validateRecipe } from '@/measurement/spine/recipes';
import { reduceMeasurementRun } from '@/measurement/spine/reducer';
import { createMeasurementRun, physicalOutputs } from '@/measurement/spine/run';
import type { MeasurementRun, Obj, RequiredChannel } from '@/measurement/spine/runTypes';
import { isEndPhase } from '@/measurement/spine/runTypes';
import {
  type EqHardwareSnapshot,
  eqSnapshotsMatch,
  readOutputEqSnapshot,
  type MuteSnapshot,
  restoreOutputMutes,
  snapshotOutputMutes,
} from '@/measurement/spine/safety';
import { assessSpatialCapture, isRetryableCaptureError } from '@/measurement/guided/capture/assess';
import {
  latestVerificationCohort,
  recordHasPhase,
  verificationEqStateMismatches,
  verificationFailureError,
} from '@/measurement/guided/rules/verification';
import { speakerRank, speakerTopology } from '@/measurement/guided/rules/crossoverGuidance';
import { speakerSide } from '@/measurement/guided/rules/runDraft';
import type { CaptureDsp, DigitalInputPin } from '@/measurement/guided/capture/captureDsp';
import {
  isVirtualMeasurementRoute,
  type CaptureRunner,
  type RunnerAudioConfig,
} from '@/measurement/guided/capture/captureRunner';
import {
  acceptOperatorOverride as acceptOverride,
  correctVerificationOverride as correctOverride,
  recordLrSolve,
  refineTimingFromVerification,
  refinementRound as refinementRoundOf,
  type EstimateProposal,
  type FallbackProposal,
  type RefinementPorts,
  type RemeasureOffer,
  skipFinalVerification as skipVerification,
  type SolveProgress,
  type TimingSolveState,
  type TraceEntry,
  verificationRejection,
  type VerificationOverride,
} from '@/measurement/guided/steps';
import type { ArchiveContents } from '@/measurement/spine/archive';
import {
  type ArchiveFile,
  openMeasurementArchive,
  saveMeasurementArchive,
  type SaveArchiveOptions,
} from '@/measurement/spine/archiveFile';
import { flattenOutputsForRun, type FlattenedOutputs } from './outputFlattening';
import { planOemSegments } from './oemStage';

export const CAPTURE_ATTEMPTS = 3;
export const RETRY_PAUSE_MS = 250;
export const NEW_RUN_RESTORE_WAIT_MS = 30000;
/** Passes of one verification sequence: 3 · (3 + 1). */
export const VERIFICATION_PASSES = 12;
export const VERIFICATION_ATTEMPTS = 3;

/** The stimulus plan of one channel's spatial capture. */
export interface SpatialPlan {
  ready: boolean;
  reason?: string | null;
  signal: { type: 'pink_noise'; high_pass_freq?: number; low_pass_freq?: number };
  bandHz: { minHz: number; maxHz: number };
  maxLevelDbfs: number;
}

/** The preset stash and finish of a run (the tuning layer provides it). */
export interface GuidedPresetPort {
  /** The stash of these output states (as they were before the run) with the layers the stage keeps and resets. */
  stash(run: MeasurementRun, states: readonly Obj[], config: Obj): Obj;
  /** Restores the stash's layers with read-back, or saves the active slot; the slot saved. */
  finish(run: MeasurementRun, action: 'save' | 'restore', stash: Obj | null): Promise<{ slot: number | null }>;
}

/** One polarity take: its members summed, one of them inverted for the capture or none (the normal take). */
export interface PolarityTake {
  id: string;
  label: string;
  handoffId: string;
  variant: string;
  memberChannelIndexes: number[];
  flipChannelIndex: number | null;
}

export interface PolarityPlan {
  handoffs: Obj[];
  takes: PolarityTake[];
}

/** Length of one polarity take (s). */
export const POLARITY_TAKE_SECONDS = 10;

export interface GuidedFlowDeps {
  runner: CaptureRunner;
  dsp: () => CaptureDsp | null;
  audioConfig: () => RunnerAudioConfig;
  driverSizes?: () => Readonly<Record<number, string | null | undefined>>;
  /** The spatial plan of a channel (from the speaker protection profile); a full-band pink noise by default. */
  spatialPlan?: (run: MeasurementRun, channel: RequiredChannel) => SpatialPlan | null;
  /** Puts back the run's trial writes (the write half of the guided flow). */
  restoreTrials?: (run: MeasurementRun) => Promise<void>;
  /** Reads an output's whole EQ from the bound preset slot (the device's read-back by default). */
  readEq?: (channelIndex: number, presetSlot: number) => Promise<EqHardwareSnapshot>;
  /**
   * Judges a complete verification set against the written timing: a result
   * with `ok`, `passed` and the timing solution's id.
   */
  evaluateVerification?: (run: MeasurementRun, records: readonly Obj[]) => Obj;
  /**
   * Judges a post-EQ capture against the channel's pre-EQ capture and its
   * EQ proposal: `passed`, `withinTolerance` and the metrics (none: the
   * capture carries no judgement). Throws when the pre-EQ record is gone.
   */
  validatePostEq?: (run: MeasurementRun, channel: RequiredChannel, record: Obj) => Obj | null;
  /** Writes the run's timing solution again and confirms it by read-back (the operator override after a restore). */
  rewriteTiming?: (label: string) => Promise<boolean>;
  /** Writes the previewed EQ to every required output again, with read-back (a rerun from a finished run). */
  rewriteEq?: (run: MeasurementRun) => Promise<void>;
  /** The timing refinement from a final-check set: its analysis and solves (none: the set is only repeated). */
  refinement?: Omit<RefinementPorts, 'run' | 'send'>;
  /** The guided timing write with read-back (the manual correction writes through it). */
  applyTiming?: () => Promise<void>;
  /** The stereo system check of the operator override; without one it counts as skipped. */
  stereoSystemCheck?: (run: MeasurementRun) => Promise<Obj | null>;
  /** The preset stash and finish; without it the preset stages are refused. */
  presets?: GuidedPresetPort;
  /** Forgets the run's trial writes once its result is kept (after the preset finish). */
  dropTrials?: (run: MeasurementRun) => void;
  /** The speaker type of an output (a woofer's timing sweeps play with its low-pass open). */
  speakerType?: (channelIndex: number) => string | null;
  /** Asks the operator a yes/no question (moving the microphone to the next listening position); yes without one. */
  confirm?: (message: string) => Promise<boolean>;
  /**
   * The L/R match solve over the captured sides: a solution to review, or
   * an error (code "LR_MATCH_NO_BAND" when there is nothing to correct).
   */
  solveLrMatch?: (
    run: MeasurementRun,
    records: Readonly<Record<string, Obj>>,
    options?: LrSolveOptions,
  ) => Promise<{ solution: Obj; analysis?: Obj | null } | { error: { code?: unknown; message?: string } }>;
  /** Opens the operator's review of a solved L/R correction (the automatic progression waits for it). */
  beginLrMatchReview?: () => void;
  /** Closes the L/R review without a correction to write (nothing left to match). */
  resetLrMatchReview?: () => void;
  /** The workspace the run's captures went into (archived with it). */
  workspace?: () => Obj | null;
  /** Shows an opened archive's workspace under its own session id. */
  loadWorkspace?: (sessionId: string, workspace: unknown) => void;
  /** The device's active preset as bytes for the archive, with progress 0…1. */
  exportPreset?: (onProgress: (fraction: number) => void) => Promise<Uint8Array | null>;
  /** How an archive reaches a file (the desktop host's save dialog by default). */
  saveArchive?: (options: SaveArchiveOptions) => Promise<boolean>;
  /** The polarity check: its plan from the timing solution, and the resolution of the captured takes. */
  polarityCheck?: {
    plan(run: MeasurementRun): PolarityPlan;
    resolve(
      run: MeasurementRun,
      records: Readonly<Record<string, Obj>>,
    ): Promise<{ result: Obj; solution: Obj; refinement: Obj; summary: { key: string; values?: Obj } }>;
  };
  /** The next piece of work the later stages ask for, when the flow itself has none. */
  nextAction?: (run: MeasurementRun) => { key: string; run: () => Promise<unknown> } | null;
  now?: () => number;
  sleep?: (ms: number) => Promise<void>;
  random?: () => number;
}

export interface StepOutcome {
  accepted: boolean;
  cancelled: boolean;
  error: unknown;
}

interface Envelope {
  operationId: string;
  attemptId: string;
  generation: number;
  at: string;
}

const defaultPlan = (): SpatialPlan => ({
  ready: true,
  signal: { type: 'pink_noise', high_pass_freq: 20, low_pass_freq: 20000 },
  bandHz: { minHz: 20, maxHz: 20000 },
  maxLevelDbfs: 0,
});

/** FNV-1a (32 bit) over the UTF-16 code units of a text, as 8 hex digits. */
function fnv1a(text: string): string {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h.toString(16).padStart(8, '0');
}

export interface ListeningPosition {
  id: string;
  label: string;
}

/** The run's listening positions: the draft's, else one; ids "position-<n>" by default, made unique with "-2", "-3" … */
export function listeningPositions(draft: Obj): ListeningPosition[] {
  const given = Array.isArray(draft.phaseListeningPositions) ? draft.phaseListeningPositions : [];
  const list = given.length ? given : [{}];
  const used = new Set<string>();
  return list.map((p, i) => {
    const entry = (p && typeof p === 'object' ? p : {}) as Obj;
    const base = typeof entry.id === 'string' && entry.id.trim() ? entry.id.trim() : `position-${i + 1}`;
    let id = base;
    for (let n = 2; used.has(id); n++) id = `${base}-${n}`;
    used.add(id);
    return { id, label: typeof entry.label === 'string' ? entry.label : '' };
  });
}

const errorObject = (error: unknown, fallback: string): Obj => ({
  code: String((error as KeyedError | null)?.code ?? fallback),
  message: describeError(error),
});

/** What the run's timing solve reports, as the timing analysis and the timing panel show it. */
export interface TimingSolveReport {
  solving: boolean;
  /** The solve's progress while it runs: percent and the text key of what it does. */
  progress: SolveProgress | null;
  /** The solve's steps as they arrived (labels are text keys with the entry's values). */
  trace: readonly TraceEntry[];
  /** The fallback proposal of this run and generation, while the run waits in timing-ready for its approval. */
  fallback: FallbackProposal | null;
  estimate: EstimateProposal | null;
  remeasure: RemeasureOffer | null;
  /** The last solve attempt that gave no applicable solution. */
  failedSolution: Obj | null;
}

export const IDLE_TIMING_SOLVE: TimingSolveReport = Object.freeze({
  solving: false,
  progress: null,
  trace: [],
  fallback: null,
  estimate: null,
  remeasure: null,
  failedSolution: null,
});

export interface GuidedFlowState {
  run: MeasurementRun | null;
  error: string | null;
  automatic: boolean;
  busy: boolean;
  notice: string | null;
  /** Set when the final check failed for good; it offers the operator override. */
  verificationOverride: VerificationOverride | null;
  /** An archived run shown read-only; the flow starts nothing while it is. */
  importedArchive: ArchiveContents | null;
  /** The archive export's progress, while it runs. */
  archiveProgress: { current: number; total: number; text: string } | null;
  /** The timing solve of this run: its progress, trace and offers. */
  timingSolve: TimingSolveReport;
}

/** The operator's choices for solving the L/R match again. */
export interface LrSolveOptions {
  targetToleranceDb?: number;
}

/** The takes of the L/R match: each half, and the whole system together. */
export type LrSide = 'left' | 'right' | 'all';
const LR_SIDES: readonly LrSide[] = ['left', 'right', 'all'];
const LR_SYSTEM_TYPES: Record<LrSide, string> = { left: 'SystemLeft', right: 'SystemRight', all: 'SystemAll' };

/** The steps a run can be taken back to. */
export type RerunStep = 'pre-eq' | 'post-eq' | 'crossover-plan' | 'timing' | 'verification' | 'lr-match';

export class GuidedFlowController {
  private state: GuidedFlowState = {
    run: null,
    error: null,
    automatic: false,
    busy: false,
    notice: null,
    verificationOverride: null,
    importedArchive: null,
    archiveProgress: null,
    timingSolve: IDLE_TIMING_SOLVE,
  };
  /** The timing solve's last report, kept to judge its offers against the run as it moves. */
  private timingReport: TimingSolveState | null = null;
  private readonly listeners = new Set<() => void>();
  private counter = 0;
  private flattened: FlattenedOutputs | null = null;
  /** The amplifier whose digital input the run holds, until it is put back. */
  private pinnedInput: CaptureDsp | null = null;
  /**
   * The output mutes before the run: head-unit captures leave every output
   * muted between takes (the head unit keeps playing), so the outputs open
   * before the run are opened again when it ends.
   */
  private mutesBeforeRun: MuteSnapshot | null = null;
  private restoring: Promise<void> | null = null;
  private startInFlight = false;
  private sequenceBusy = false;
  private pauseRequested = false;
  private readonly started = new Set<string>();
  private readonly now: () => number;
  private readonly sleep: (ms: number) => Promise<void>;

  constructor(private readonly deps: GuidedFlowDeps) {
    this.now = deps.now ?? Date.now;
    this.sleep = deps.sleep ?? ((ms) => new Promise((resolve) => setTimeout(resolve, ms)));
  }

  getState = (): GuidedFlowState => this.state;
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  private set(fields: Partial<GuidedFlowState>): void {
    this.state = { ...this.state, ...fields };
    for (const l of [...this.listeners]) l();
  }

  get run(): MeasurementRun | null {
    return this.state.run;
  }

  // ------------------------------------------------------- timing solve

  /**
   * Takes what the run's timing solve reports now; the solve calls this
   * after each change (its progress, a trace step, its end and its offers).
   */
  reportTimingSolve(report: Readonly<TimingSolveState>): void {
    this.timingReport = { ...report };
    const timingSolve = this.timingSolveOf(this.state.run);
    // a fallback proposal waits for the operator's approval
    this.set(timingSolve.fallback ? { timingSolve, automatic: false } : { timingSolve });
  }

  /** The report as the run stands: offers of another run or generation are dropped, a fallback outside timing-ready too. */
  private timingSolveOf(run: MeasurementRun | null): TimingSolveReport {
    const r = this.timingReport;
    if (!r || !run) return IDLE_TIMING_SOLVE;
    const ours = <T extends { runId: string; generation: number }>(offer: T | null): T | null =>
      offer && offer.runId === run.runId && offer.generation === run.generation ? offer : null;
    return {
      solving: r.busy,
      progress: r.progress,
      trace: r.trace,
      fallback: run.phase === 'timing-ready' ? ours(r.fallback) : null,
      estimate: ours(r.estimate),
      remeasure: ours(r.remeasure),
      failedSolution: r.failedSolution,
    };
  }

  // ------------------------------------------------------------ events

  private at(): string {
    return new Date(this.now()).toISOString();
  }

  envelope(prefix: string): Envelope {
    const run = this.requireRun();
    this.counter += 1;
    const s = `${prefix}-${run.generation}-${this.counter}`;
    return { operationId: `${s}-operation`, attemptId: `${s}-attempt`, generation: run.generation, at: this.at() };
  }

  private requireRun(): MeasurementRun {
    if (!this.state.run) throw makeError('rtaSuite.errors.flow.noActiveRun');
    return this.state.run;
  }

  /** Reduces one event into the run and keeps the result. */
  send(type: string, payload: Obj = {}, envelope?: Partial<Envelope>): MeasurementRun {
    const run = this.requireRun();
    const next = reduceMeasurementRun(run, {
      type,
      runId: run.runId,
      generation: envelope?.generation ?? run.generation,
      at: envelope?.at ?? this.at(),
      operationId: envelope?.operationId,
      attemptId: envelope?.attemptId,
      payload,
    });
    if (next !== run) {
      this.set({ run: next, timingSolve: this.timingSolveOf(next) });
      this.onRunChanged(run, next);
    }
    return next;
  }

  /** Reduces several events in a row; the run is kept (and announced) once, after the last. */
  sendAll(events: readonly { type: string; payload?: Obj; when?: (run: MeasurementRun) => boolean }[]): MeasurementRun {
    const start = this.requireRun();
    let run = start;
    for (const { type, payload, when } of events) {
      if (when && !when(run)) continue;
      run = reduceMeasurementRun(run, {
        type,
        runId: run.runId,
        generation: run.generation,
        at: this.at(),
        payload: payload ?? {},
      });
    }
    if (run !== start) {
      this.set({ run, timingSolve: this.timingSolveOf(run) });
      this.onRunChanged(start, run);
    }
    return run;
  }

  /** Starts a run over `channels` with `draft`. */
  createFreshRun(channels: readonly RequiredChannel[], draft: Obj = {}): MeasurementRun {
    const random = Array.from({ length: 6 }, () =>
      Math.floor((this.deps.random ?? Math.random)() * 36).toString(36),
    ).join('');
    const run = createMeasurementRun(`measurement-${this.now()}-${random}`, channels, draft, this.at());
    this.started.clear();
    this.verificationSet.clear();
    this.flattened = null;
    this.mutesBeforeRun = null;
    this.timingReport = null;
    this.set({
      run,
      error: null,
      automatic: false,
      notice: null,
      verificationOverride: null,
      importedArchive: null,
      archiveProgress: null,
      timingSolve: IDLE_TIMING_SOLVE,
    });
    return run;
  }

  private stillCurrent(run: MeasurementRun, phase?: string): boolean {
    const now = this.state.run;
    return !!now && now.runId === run.runId && now.generation === run.generation && (!phase || now.phase === phase);
  }

  private fail(error: unknown): void {
    this.set({ error: describeError(error), automatic: false });
  }

  // ------------------------------------------------------- start check

  async startMeasurement(): Promise<void> {
    const run = this.state.run;
    if (!run || this.startInFlight || this.state.importedArchive || run.phase !== 'draft') return;
    this.startInFlight = true;
    let envelope: Envelope | null = null;
    try {
      const recipe = run.draft.pipeline;
      if (recipe !== undefined && recipe !== null) {
        const check = validateRecipe(recipe);
        if (!check.ok)
          throw makeError('rtaSuite.guided.error.recipeInvalid', {
            reasons: check.errors.map((e) => describeError(makeError(e.i18nKey, e.i18nParams))).join(' · '),
          });
      }
      const dsp = this.deps.dsp();
      const cfg = this.deps.audioConfig();
      this.deps.runner.resetLivePlot();
      this.set({ automatic: isVirtualMeasurementRoute(cfg), error: null });
      envelope = this.envelope('capability');
      this.send('capability-check-started', {}, envelope);
      if (!dsp || !dsp.binding())
        throw makeError('rtaSuite.errors.capture.bindingChanged', undefined, { code: 'RTA_CAPTURE_DEVICE_MISMATCH' });
      const binding = dsp.binding()!;
      const pc = (cfg.sourceMode ?? 'pc') !== 'headUnit';
      const oem = !pc && this.deps.runner.oemSequenceSupported();
      if (!pc) {
        await this.pinDigitalInput(dsp);
        // a run cancelled meanwhile has already been put back: the hold goes with it
        if (!this.stillCurrent(this.requireRun(), 'capability-check')) return void (await this.releaseDigitalInput());
      }
      // The handoffs between the selected speakers: a set that cannot be tuned stops here, before any sound.
      const topology = this.speakerTopologyOf(run);
      if (topology.error)
        throw makeError(`rtaSuite.guided.preflight.${topology.error}`, undefined, { code: topology.error });
      const plans = Object.fromEntries(
        run.requiredChannels.map((c) => [c.id, this.deps.spatialPlan?.(run, c) ?? defaultPlan()]),
      );
      const protectionRevision = `prot-${fnv1a(JSON.stringify(plans))}`;
      const level = typeof run.draft.levelDbfs === 'number' ? run.draft.levelDbfs : -12;
      const channels: Obj = {};
      for (const c of run.requiredChannels) {
        const plan = plans[c.id] as SpatialPlan;
        channels[c.id] = {
          label: c.label,
          spatialCaptureSupported: plan.ready,
          timingMethods: ['ir-arrival', 'phase-overlap'],
          protection: {
            safe: plan.ready,
            reason: plan.reason ?? null,
            lowHz: plan.bandHz.minHz,
            highHz: plan.bandHz.maxHz,
            maxStimulusDbfs: plan.maxLevelDbfs,
            requestedLevelDbfs: level,
            effectiveLevelDbfs: Math.min(level, plan.maxLevelDbfs),
          },
        };
      }
      const report: Obj = {
        spatialCaptureSupported: typeof dsp.device.runCommand === 'function',
        timingSweepSupported: pc || oem,
        transactionalApplySupported: typeof dsp.runWriteGroup === 'function',
        readbackSupported: typeof dsp.device.runCommand === 'function',
        restoreSupported: typeof dsp.restoreOutputs === 'function',
        deviceBinding: binding,
        protectionRevision,
        topology: { error: null, transitions: topology.transitions.map((t) => t.key) },
        audio: {
          sourceMode: cfg.sourceMode ?? 'pc',
          micChannel: cfg.micChannel ?? null,
          loopbackChannel: Number.isInteger(cfg.loopbackChannel) ? cfg.loopbackChannel : -1,
          outputDevice: cfg.outputDevice ?? null,
          blockers: [],
          oemSequence: { supported: oem, verified: false },
          ...(oem ? { timingReference: { kind: 'acoustic-sequence' } } : {}),
        },
        channels,
      };
      // Muted selected outputs: refuse before any sound is played.
      const mutes = await snapshotOutputMutes(dsp.device);
      const muted = run.requiredChannels.flatMap((c) => physicalOutputs(c).filter((o) => mutes.mutes[o] === true));
      if (muted.length)
        throw makeError(
          'rtaSuite.guided.error.outputsMuted',
          { list: muted.map((o) => i18n.t('rtaSuite.guided.channel.withIndex', { index: o + 1 })).join(', ') },
          { code: 'RTA_SELECTED_OUTPUT_MUTED' },
        );
      report.outputMutes = { verified: true, preset: binding.presetSlot };
      this.mutesBeforeRun = mutes;
      if (!this.stillCurrent(this.requireRun(), 'capability-check')) return;
      this.flattened ??= await flattenOutputsForRun(dsp, this.deps.driverSizes?.() ?? {});
      if (pc) {
        const speaker = run.requiredChannels.find((c) => c.role !== 'subwoofer');
        const outputs = speaker ? physicalOutputs(speaker) : [];
        if (!speaker || !outputs.length) throw makeError('rtaSuite.errors.flow.loopbackNoSafePlan');
        const probe = await this.deps.runner.runCapture({
          channelIndex: outputs[0],
          channelIndexes: outputs,
          kind: 'sweep',
          phaseOnly: true,
          storeRecord: false,
          measurementStage: 'loopback-preflight',
          captureSettings:
            typeof run.draft.sweepLengthSamples === 'number' ? { lengthSamples: run.draft.sweepLengthSamples } : null,
          source: 'measurement',
          eqProcessing: 'bypass',
          crossoverProcessing: 'protection',
          expectedBinding: binding as unknown as Obj,
          throwOnError: true,
        });
        const ref = (probe?.timingReference ?? null) as Obj | null;
        if (!ref || ref.kind !== 'electrical-loopback' || ref.loopbackSignalVerified !== true)
          throw makeError('rtaSuite.guided.loopback.unproven', undefined, { code: 'RTA_LOOPBACK_PREFLIGHT_FAILED' });
        (report.audio as Obj).timingReference = { kind: 'electrical-loopback', signalVerified: true };
        (report.audio as Obj).loopbackProbe = { verified: true, channelId: speaker.id, at: this.at() };
      }
      if (!this.stillCurrent(this.requireRun(), 'capability-check')) return;
      const next = this.send('capability-check-succeeded', { report }, envelope);
      if (next.capability.blockers.length === 0 && next.phase === 'capability-ready') {
        const stage = currentStageId(next.pipeline);
        if (stage === null || stage === 'spatial') this.send('pre-eq-spatial-capture-started');
      }
    } catch (error) {
      this.set({ automatic: false });
      this.fail(error);
      await this.restoreFlattening().catch((restoreError) => this.fail(restoreError));
      await this.releaseDigitalInput().catch((releaseError) => this.fail(releaseError));
      const now = this.state.run;
      if (
        envelope &&
        now &&
        now.phase === 'capability-check' &&
        now.activeOperation?.operationId === envelope.operationId
      )
        this.send('capability-check-failed', { error: errorObject(error, 'loopback-preflight-failed') }, envelope);
    } finally {
      this.startInFlight = false;
    }
  }

  /** The transitions between the run's speakers (every output of its channels), or why there can be none. */
  private speakerTopologyOf(run: MeasurementRun) {
    const speakers = run.requiredChannels.flatMap((c) =>
      physicalOutputs(c).map((channelIndex) => ({
        channelIndex,
        label: c.label,
        speakerType: this.deps.speakerType?.(channelIndex) ?? '',
      })),
    );
    return speakerTopology(speakers);
  }

  /**
   * Head-unit runs hold the amplifier on the digital input the head unit
   * plays through, so that it cannot switch to another source during the
   * program; the family decides which input that is, or why none is held.
   */
  private async pinDigitalInput(dsp: CaptureDsp): Promise<void> {
    let pin: DigitalInputPin = { pinned: false, reason: 'unsupported' };
    if (dsp.pinDigitalInput) {
      try {
        pin = await dsp.pinDigitalInput();
      } catch (error) {
        throw makeError('app.guided.error.digitalInputPinFailed', { detail: describeError(error) });
      }
    }
    if (pin.pinned) this.pinnedInput = dsp;
    console.info(
      `[OEMSeq] digital input for the run: ${pin.pinned ? `pinned to ${pin.input}` : 'not pinned'} (${pin.reason})`,
    );
  }

  /** Puts the digital input back as it was before the run's pin (nothing when there is none). */
  private async releaseDigitalInput(): Promise<void> {
    const dsp = this.pinnedInput;
    if (!dsp) return;
    try {
      await dsp.releaseDigitalInput?.();
    } catch (error) {
      throw makeError('app.guided.error.digitalInputReleaseFailed', { detail: describeError(error) });
    }
    this.pinnedInput = null;
  }

  /**
   * A run that ended with outputs its captures hold muted: with the head
   * unit as the source the operator is told to turn it down first, then
   * those outputs open again as they were before the run. A refused reopen
   * is the flow's error.
   */
  private async releaseHeldOutputs(quiet = false): Promise<void> {
    const before = this.mutesBeforeRun;
    const dsp = this.deps.dsp();
    this.mutesBeforeRun = null;
    if (!before || !dsp) return;
    // an amplifier gone meanwhile holds nothing to open (its loss is the run's own message)
    const now = await snapshotOutputMutes(dsp.device).catch(() => null);
    if (!now || !before.mutes.some((muted, i) => !muted && now.mutes[i] === true)) return;
    if (!quiet && this.deps.audioConfig().sourceMode === 'headUnit')
      this.set({ notice: i18n.t('rtaSuite.guided.oem.releaseOutputs') });
    await restoreOutputMutes(dsp.device, before);
  }

  /** The page goes away: a held digital input is let go and held outputs opened (failures can no longer be shown). */
  async dispose(): Promise<void> {
    await this.releaseDigitalInput().catch(() => undefined);
    await this.releaseHeldOutputs(true).catch(() => undefined);
  }

  // ---------------------------------------------------- spatial capture

  /** One channel's spatial capture with the retry rule; a fatal failure fails the run through its restore. */
  async runSpatialCapture(channelId: string, stage: 'pre-eq' | 'post-eq'): Promise<StepOutcome> {
    const start = this.requireRun();
    const channel = start.requiredChannels.find((c) => c.id === channelId);
    // eslint-disable-next-line zuno/no-literal-text -- a caller's fault: the sequences pass the run's own channels only
    if (!channel) throw new Error(`Unknown channel ${channelId}`);
    const phase = stage === 'pre-eq' ? 'pre-eq-spatial-capture' : 'post-eq-spatial-capture';
    const plan = this.deps.spatialPlan?.(start, channel) ?? defaultPlan();
    const outputs = physicalOutputs(channel);
    const level = Math.min(typeof start.draft.levelDbfs === 'number' ? start.draft.levelDbfs : -12, plan.maxLevelDbfs);
    return this.captureWithRetries({
      phase,
      envelopePrefix: `spatial-${channelId}`,
      started: ['spatial-capture-started', { stage, channelId }],
      accepted: 'spatial-capture-accepted',
      rejected: 'spatial-capture-rejected',
      fallbackCode: 'capture-failed',
      attempt: async (run, attempt) => {
        const record = await this.deps.runner.runCapture({
          channelIndex: outputs[0],
          channelIndexes: outputs,
          kind: 'wedeln',
          name: i18n.t(`rtaSuite.guided.captureName.${stage === 'pre-eq' ? 'preEq' : 'postEq'}`, {
            label: channel.label,
          }),
          eqProcessing: stage === 'pre-eq' ? 'bypass' : 'active',
          crossoverProcessing: 'protection',
          signal: plan.signal,
          source: 'measurement',
          measurementStage: stage,
          captureSettings: {
            wedelnDurationS: typeof run.draft.wedelnDurationS === 'number' ? run.draft.wedelnDurationS : 25,
            levelDbfs: level,
            measurementWindowHz: plan.bandHz,
          },
          measurementRun: {
            runId: run.runId,
            stage,
            generation: run.generation,
            attempt,
            protectionRevision: run.capability.protectionRevision,
          },
          expectedBinding: (run.capability.report?.deviceBinding ?? null) as Obj | null,
          throwOnError: true,
        });
        if (!record)
          throw makeError('rtaSuite.guided.error.captureNoResult', undefined, { code: 'RTA_CAPTURE_NO_RESULT' });
        const quality = assessSpatialCapture({
          freqs: record.freq,
          magnitude: record.magnitude,
          blockCount: record.blockCount,
        });
        // the re-measure is judged against the survey (a survey record gone fails the capture for good)
        const validation =
          stage === 'post-eq' ? (this.deps.validatePostEq?.(run, channel, record as unknown as Obj) ?? null) : null;
        return {
          measurementId: record.id,
          protectionRevision: run.capability.protectionRevision,
          validation,
          record: { id: record.id, name: record.name, channelIndex: record.channelIndex, quality },
        };
      },
    });
  }

  /** Captures every required channel of a bucket still without an accepted capture. */
  async runStageSequence(bucket: 'preEq' | 'postEq' | 'timing' | 'verification'): Promise<boolean> {
    if (bucket === 'timing' || bucket === 'verification') return this.runSweepSequence(bucket);
    const run = this.state.run;
    const phase = bucket === 'preEq' ? 'pre-eq-spatial-capture' : 'post-eq-spatial-capture';
    if (!run || this.sequenceBusy || run.phase !== phase) return false;
    this.sequenceBusy = true;
    this.pauseRequested = false;
    this.set({ busy: true });
    this.deps.runner.resetLivePlot();
    try {
      for (const channel of run.requiredChannels) {
        const now = this.state.run;
        if (!now || now.phase !== phase) return false;
        if ((now.captures[bucket] as Obj)[channel.id]) continue;
        if (this.pauseRequested) return false;
        const outcome = await this.runSpatialCapture(channel.id, bucket === 'preEq' ? 'pre-eq' : 'post-eq');
        if (!outcome.accepted) return false;
      }
      return true;
    } finally {
      this.sequenceBusy = false;
      this.set({ busy: false });
      // The next piece of work may have waited for this sequence to end.
      queueMicrotask(() => void this.progress());
    }
  }

  // ------------------------------------------ timing and verification

  private async readChannelEq(run: MeasurementRun, channelIndex: number): Promise<EqHardwareSnapshot> {
    const binding = (run.capability.report?.deviceBinding ?? null) as Obj | null;
    const slot = typeof binding?.presetSlot === 'number' ? binding.presetSlot : 0;
    if (this.deps.readEq) return this.deps.readEq(channelIndex, slot);
    const dsp = this.deps.dsp();
    if (!dsp)
      throw makeError('rtaSuite.errors.capture.bindingChanged', undefined, { code: 'RTA_CAPTURE_DEVICE_MISMATCH' });
    return readOutputEqSnapshot(dsp.device, channelIndex, slot);
  }

  /** The EQ a channel must still hold: the frozen EQ for timing, what the timing write left for verification. */
  private expectedEq(run: MeasurementRun, channelId: string, bucket: 'timing' | 'verification'): Obj | null {
    const source =
      bucket === 'timing'
        ? run.eq.frozenSnapshot?.hardwareSnapshots
        : (run.timing.transaction?.receipt as Obj | undefined)?.eqHardwareTargets;
    const entry = source && typeof source === 'object' ? (source as Obj)[channelId] : null;
    return entry && typeof entry === 'object' ? (entry as Obj) : null;
  }

  /**
   * One sweep of a channel for the timing or the verification bucket: the
   * timing capture needs a proven loopback reference, the verification a
   * phase; the channel's EQ must be the one the run left on it.
   */
  private async sweepChannel(
    run: MeasurementRun,
    channel: RequiredChannel,
    bucket: 'timing' | 'verification',
    attempt: number,
    position: { index: number; spot: ListeningPosition } = { index: 0, spot: listeningPositions(run.draft)[0] },
  ): Promise<{ record: Obj; eq: EqHardwareSnapshot }> {
    const outputs = physicalOutputs(channel);
    const sub = channel.role === 'subwoofer';
    const workshop = (run.draft.workshop ?? {}) as Obj;
    const woofer =
      !sub &&
      workshop.lpOffWooferTimingSweeps !== false &&
      speakerRank(this.deps.speakerType?.(outputs[0]) ?? '') === 1;
    const plan = this.deps.spatialPlan?.(run, channel) ?? defaultPlan();
    const level = Math.min(typeof run.draft.levelDbfs === 'number' ? run.draft.levelDbfs : -12, plan.maxLevelDbfs);
    const solutionId = typeof run.timing.solution?.solutionId === 'string' ? run.timing.solution.solutionId : null;
    const record = (await this.deps.runner.runCapture({
      channelIndex: outputs[0],
      channelIndexes: outputs,
      kind: 'sweep',
      name: i18n.t(`rtaSuite.guided.captureName.${bucket === 'timing' ? 'timing' : 'final'}`, {
        label: channel.label,
        position: position.spot.label || position.index + 1,
      }),
      eqProcessing: 'active',
      crossoverProcessing: bucket === 'timing' ? (woofer ? 'protection-open-lpf' : 'protection') : 'preserve',
      phaseOnly: sub,
      source: 'measurement',
      measurementStage: bucket,
      captureSettings: {
        ...(typeof run.draft.sweepLengthSamples === 'number' ? { lengthSamples: run.draft.sweepLengthSamples } : {}),
        levelDbfs: level,
      },
      measurementRun: {
        runId: run.runId,
        stage: bucket,
        generation: run.generation,
        attempt,
        eqFrozen: true,
        eqGeneration: run.generation,
        protectionRevision: run.capability.protectionRevision,
        ...(bucket === 'verification'
          ? { solutionId }
          : { listeningPositionId: position.spot.id, listeningPositionLabel: position.spot.label }),
      },
      expectedBinding: (run.capability.report?.deviceBinding ?? null) as Obj | null,
      throwOnError: true,
    })) as Obj | null;
    if (!record) throw makeError('rtaSuite.guided.error.captureNoResult', undefined, { code: 'RTA_CAPTURE_NO_RESULT' });
    if (bucket === 'timing') {
      const ref = (record.timingReference ?? null) as Obj | null;
      if (!ref || ref.kind !== 'electrical-loopback' || ref.loopbackSignalVerified !== true)
        throw makeError(
          sub ? 'rtaSuite.guided.error.subNeedsLoopback' : 'rtaSuite.guided.error.phaseNeedsTimingReference',
          undefined,
          { code: 'RTA_SWEEP_NO_REFERENCE' },
        );
    } else if (!recordHasPhase(record)) {
      throw makeError('rtaSuite.guided.error.finalPhaseIncomplete', undefined, { code: 'RTA_SWEEP_INVALID' });
    }
    return { record, eq: await this.checkedEq(run, channel, bucket) };
  }

  /** A channel's EQ read back; it must still be the one the run left on it. */
  private async checkedEq(
    run: MeasurementRun,
    channel: RequiredChannel,
    bucket: 'timing' | 'verification',
  ): Promise<EqHardwareSnapshot> {
    const eq = await this.readChannelEq(run, physicalOutputs(channel)[0]);
    const expected = this.expectedEq(run, channel.id, bucket);
    if (expected && !eqSnapshotsMatch(expected as unknown as EqHardwareSnapshot, eq))
      throw makeError(
        bucket === 'timing'
          ? 'rtaSuite.guided.error.eqHardwareChangedDuringTiming'
          : 'rtaSuite.guided.error.verifyEqHardwareChanged',
        { label: channel.label },
        { code: 'RTA_EQ_HARDWARE_CHANGED' },
      );
    return eq;
  }

  /** A complete final-check set must have been captured with the EQ the timing solution holds. */
  private checkEqState(run: MeasurementRun, records: readonly Obj[]): void {
    const wrong = verificationEqStateMismatches(records, run.timing.solution);
    if (!wrong.length) return;
    const labels = wrong.map(
      (index) =>
        run.requiredChannels.find((c) => physicalOutputs(c)[0] === index)?.label ??
        i18n.t('rtaSuite.guided.channel.withIndex', { index: index + 1 }),
    );
    throw makeError(
      'rtaSuite.guided.error.verifyEqStateMismatch',
      { channels: labels.join(', ') },
      { code: 'RTA_EQ_HARDWARE_CHANGED' },
    );
  }

  /** No selected output may be muted when a final-check set is judged (read back from the amplifier). */
  private async checkOutputsOpen(run: MeasurementRun): Promise<void> {
    const dsp = this.deps.dsp();
    if (!dsp)
      throw makeError('rtaSuite.errors.capture.bindingChanged', undefined, { code: 'RTA_CAPTURE_DEVICE_MISMATCH' });
    if (typeof dsp.device.runCommand !== 'function') return;
    const { mutes } = await snapshotOutputMutes(dsp.device);
    const muted = run.requiredChannels.flatMap((c) => physicalOutputs(c).filter((o) => mutes[o] === true));
    if (muted.length)
      throw makeError(
        'rtaSuite.guided.error.verifyOutputsMuted',
        { list: muted.map((o) => i18n.t('rtaSuite.guided.channel.withIndex', { index: o + 1 })).join(', ') },
        { code: 'RTA_SELECTED_OUTPUT_MUTED' },
      );
  }

  /** Records of the verification set being taken, by channel id. */
  private verificationSet = new Map<string, Obj>();
  /** The newest complete verification set, with the run and timing solution it was taken for. */
  private lastVerificationSet: { runId: string; solutionId: string; records: Obj[] } | null = null;

  private refinementPorts(): RefinementPorts | null {
    const refinement = this.deps.refinement;
    if (!refinement) return null;
    return { ...refinement, run: () => this.requireRun(), send: (type, payload) => void this.send(type, payload) };
  }

  /**
   * A set out of tolerance with retries left: the timing refined from it
   * (up to three automatic rounds) is proposed before the set is repeated.
   * True when a refined timing now waits to be written.
   */
  private async refineFromLastSet(): Promise<boolean> {
    const ports = this.refinementPorts();
    const run = this.requireRun();
    const set = this.lastVerificationSet;
    if (!ports || !set || set.runId !== run.runId || set.solutionId !== run.timing.solution?.solutionId) return false;
    try {
      const outcome = await refineTimingFromVerification(ports, set.records);
      if (outcome.kind === 'refused') return false;
      this.set({ notice: i18n.t(outcome.notice.key, outcome.notice.values) });
      if (outcome.kind !== 'refined') return false;
      this.lastVerificationSet = null;
      this.verificationSet.clear();
      this.set({ verificationOverride: null });
      return true;
    } catch (error) {
      this.set({ notice: describeError(error) });
      return false;
    }
  }

  /** "Correct & remeasure": the timing corrected from the newest complete set of this run and written. */
  async correctVerificationOverride(): Promise<void> {
    if (this.sequenceBusy || this.state.busy) return;
    const ports = this.refinementPorts();
    return this.busyStep(async () => {
      if (!ports || !this.deps.applyTiming) throw makeError('rtaSuite.guided.verify.correctionUnavailable');
      const key = await correctOverride(
        {
          ...ports,
          newestVerificationSet: (runId, solutionId) => this.storedVerificationSet(runId, solutionId),
          applyTiming: () => this.deps.applyTiming!(),
        },
        this.state.verificationOverride,
      );
      this.lastVerificationSet = null;
      this.set({ verificationOverride: null, error: null, notice: i18n.t(key) });
    }, undefined);
  }

  /**
   * The newest complete verification set of a run and solution among the
   * workspace's records (one per required channel, in channel order), or
   * null. A set whose records were deleted from the workspace is gone.
   */
  private storedVerificationSet(runId: string, solutionId: string): Obj[] | null {
    const run = this.state.run;
    const records = this.deps.workspace?.()?.records;
    if (!run || run.runId !== runId || !Array.isArray(records)) return null;
    const set = latestVerificationCohort(records as Obj[], {
      runId,
      solutionId,
      channelIndices: run.requiredChannels.map((c) => physicalOutputs(c)[0]),
    });
    return set.length ? set : null;
  }

  /** Whether "Correct & remeasure" can be offered: an override with a complete stored set of its run and solution. */
  get manualCorrectionAvailable(): boolean {
    const o = this.state.verificationOverride;
    return (
      !!o &&
      !!this.deps.refinement &&
      refinementRoundOf(this.state.run?.timing.solution) < 4 &&
      this.storedVerificationSet(o.runId, o.solutionId) !== null
    );
  }

  /**
   * One channel's timing or verification capture with the retry rule. The
   * last channel of a verification set carries the set's judgement; a set
   * out of tolerance is discarded and its channels are taken again.
   */
  async runSweepCapture(channelId: string, bucket: 'timing' | 'verification'): Promise<StepOutcome> {
    // the head unit plays one program for every channel: the whole set is taken in one sequence
    if (this.headUnitSequence()) return this.runOemStep(bucket);
    const start = this.requireRun();
    const channel = start.requiredChannels.find((c) => c.id === channelId);
    // eslint-disable-next-line zuno/no-literal-text -- a caller's fault: the sequences pass the run's own channels only
    if (!channel) throw new Error(`Unknown channel ${channelId}`);
    const phase = bucket === 'timing' ? 'timing-capture' : 'verifying';
    const prefix = bucket === 'timing' ? 'timing' : 'verification';
    return this.captureWithRetries({
      phase,
      envelopePrefix: `${bucket === 'timing' ? 'timing' : 'verify'}-${channelId}`,
      started: [`${prefix}-channel-started`, { channelId }],
      accepted: `${prefix}-channel-accepted`,
      rejected: `${prefix}-channel-rejected`,
      fallbackCode: bucket === 'timing' ? 'RTA_SWEEP_INVALID' : 'verification-failed',
      // A verification set out of tolerance is taken again whole by the sequence.
      handOver: (code) => code === 'RTA_VERIFICATION_OUT_OF_TOLERANCE',
      attempt: async (run, attempt) => {
        const summaryOf = (r: Obj) => ({ id: r.id, name: r.name, channelIndex: r.channelIndex });
        if (bucket === 'timing') {
          const taken = await this.timingPositions(run, channel, attempt);
          if (!taken || !this.stillCurrent(this.requireRun(), phase)) return null;
          const [{ record, eq }] = taken;
          const reference = run.requiredChannels.find((c) => c.role !== 'subwoofer');
          return {
            measurementId: record.id,
            method: channel.timingMethod,
            ...(channel.role === 'subwoofer' ? { referenceChannelId: reference?.id } : { record: summaryOf(record) }),
            eqHardwareSnapshot: eq,
            protectionRevision: run.capability.protectionRevision,
            ...(taken.length > 1
              ? {
                  positionRecords: taken.map((t) => ({
                    ...summaryOf(t.record),
                    listeningPositionId: t.spot.id,
                    listeningPositionLabel: t.spot.label,
                  })),
                }
              : {}),
          };
        }
        const { record, eq } = await this.sweepChannel(run, channel, bucket, attempt);
        if (!this.stillCurrent(this.requireRun(), phase)) return null;
        const summary = summaryOf(record);
        this.verificationSet.set(channelId, record);
        const result: Obj = {
          measurementId: record.id,
          record: summary,
          evidence: { phaseRecordId: record.id, magnitudeRecordId: record.id, magnitudeSource: 'same-sweep' },
          eqHardwareSnapshot: eq,
        };
        if (run.requiredChannels.every((c) => this.verificationSet.has(c.id))) {
          const records = run.requiredChannels.map((c) => this.verificationSet.get(c.id)!);
          try {
            await this.checkOutputsOpen(run);
            this.checkEqState(run, records);
          } catch (error) {
            this.verificationSet.clear();
            throw error;
          }
          if (!this.stillCurrent(this.requireRun(), phase)) return null;
          const solutionId = run.timing.solution?.solutionId;
          if (typeof solutionId === 'string') this.lastVerificationSet = { runId: run.runId, solutionId, records };
          const validation = this.deps.evaluateVerification?.(run, records) ?? null;
          if (!validation || validation.ok !== true || validation.passed !== true) {
            this.verificationSet.clear();
            throw verificationFailureError(
              validation,
              null,
              run.requiredChannels.map((c) => ({ channelIndex: physicalOutputs(c)[0], label: c.label })),
            );
          }
          result.validation = validation;
        }
        return result;
      },
    });
  }

  /**
   * The timing sweeps of one channel at every listening position in turn.
   * With more than one position, and not on the virtual route, the operator
   * confirms each position first; declining cancels the step without
   * failing the run. Null when the run moved on meanwhile.
   */
  private async timingPositions(
    run: MeasurementRun,
    channel: RequiredChannel,
    attempt: number,
  ): Promise<{ record: Obj; eq: EqHardwareSnapshot; spot: ListeningPosition }[] | null> {
    const spots = listeningPositions(run.draft);
    const ask = spots.length > 1 && !isVirtualMeasurementRoute(this.deps.audioConfig());
    const taken: { record: Obj; eq: EqHardwareSnapshot; spot: ListeningPosition }[] = [];
    for (const [index, spot] of spots.entries()) {
      if (ask) {
        const position = spot.label || index + 1;
        const yes = await (this.deps.confirm?.(
          i18n.t('rtaSuite.guided.phasePoint.confirmSingle', { position, label: channel.label }),
        ) ?? true);
        if (!yes)
          throw makeError('rtaSuite.errors.flow.phasePointCancelled', undefined, { code: 'RTA_CAPTURE_CANCELLED' });
      }
      if (!this.stillCurrent(this.requireRun(), 'timing-capture')) return null;
      const { record, eq } = await this.sweepChannel(run, channel, 'timing', attempt, { index, spot });
      taken.push({ record, eq, spot });
    }
    return taken;
  }

  /**
   * One capture step with the retry rule: at most three attempts, 250 ms
   * apart, each under its own operation envelope. `attempt` returns the
   * accepted result, or null when the run moved on meanwhile (a cancel). A
   * failure the caller handles itself (`handOver`) ends the step at once; a
   * failure past the retry rule fails the run through its restore.
   */
  private async captureWithRetries(step: {
    phase: string;
    envelopePrefix: string;
    started: [string, Obj];
    accepted: string;
    rejected: string;
    fallbackCode: string;
    handOver?: (code: string) => boolean;
    attempt: (run: MeasurementRun, attempt: number) => Promise<Obj | null>;
  }): Promise<StepOutcome> {
    let lastError: unknown = null;
    for (let attempt = 1; attempt <= CAPTURE_ATTEMPTS; attempt++) {
      const run = this.requireRun();
      if (!this.stillCurrent(run, step.phase)) return { accepted: false, cancelled: true, error: null };
      const envelope = this.envelope(step.envelopePrefix);
      this.send(step.started[0], step.started[1], envelope);
      try {
        const result = await step.attempt(run, attempt);
        if (!result || !this.stillCurrent(this.requireRun(), step.phase))
          return { accepted: false, cancelled: true, error: null };
        this.send(step.accepted, { result }, envelope);
        return { accepted: true, cancelled: false, error: null };
      } catch (error) {
        lastError = error;
        const next = await this.afterFailedAttempt(
          error,
          attempt,
          envelope,
          step.rejected,
          step.fallbackCode,
          step.handOver,
        );
        if (next === 'fail') break;
        if (next !== 'retry') return next;
      }
    }
    return this.failAfterRetries(lastError);
  }

  /**
   * After a failed attempt: the rejection sent (while the attempt is the
   * run's operation), then the step's end (a cancel, or a failure the caller
   * handles), "retry" after the pause, or "fail" when the rule is spent.
   */
  private async afterFailedAttempt(
    error: unknown,
    attempt: number,
    envelope: Envelope | null,
    rejected: string,
    fallbackCode: string,
    handOver?: (code: string) => boolean,
  ): Promise<StepOutcome | 'retry' | 'fail'> {
    const code = String((error as KeyedError | null)?.code ?? '');
    if (envelope && this.state.run?.activeOperation?.operationId === envelope.operationId)
      this.send(
        rejected,
        { error: { ...errorObject(error, fallbackCode), attempt, maxAttempts: CAPTURE_ATTEMPTS } },
        envelope,
      );
    if (code === 'RTA_CAPTURE_CANCELLED' || this.pauseRequested || this.deps.runner.isCancelled()) {
      // the operator declined a prompt: the step waits for them, the run goes on
      if ((error as KeyedError | null)?.i18nKey === 'rtaSuite.errors.flow.phasePointCancelled')
        this.set({ notice: describeError(error) });
      return { accepted: false, cancelled: true, error };
    }
    if (handOver?.(code)) return { accepted: false, cancelled: false, error };
    if (!(isRetryableCaptureError(error) || code === 'RTA_CAPTURE_BUSY') || attempt === CAPTURE_ATTEMPTS) return 'fail';
    this.set({
      notice: i18n.t('rtaSuite.guided.capture.retry', {
        attempt,
        limit: CAPTURE_ATTEMPTS,
        detail: describeError(error) || i18n.t('rtaSuite.guided.capture.implausible'),
      }),
    });
    await this.sleep(RETRY_PAUSE_MS);
    return 'retry';
  }

  /** The retry rule spent: the run fails through its restore. */
  private async failAfterRetries(error: unknown): Promise<StepOutcome> {
    this.fail(error);
    await this.failRun(error);
    return { accepted: false, cancelled: false, error };
  }

  /**
   * The timing captures of every channel still without one, or the final
   * verification: passes over the channels until a set is judged, at most
   * 12 passes and 3 sets out of tolerance.
   */
  private async runSweepSequence(bucket: 'timing' | 'verification'): Promise<boolean> {
    const run = this.state.run;
    const phase = bucket === 'timing' ? 'timing-capture' : 'verifying';
    if (!run || this.sequenceBusy || run.phase !== phase) return false;
    if (bucket === 'timing' && listeningPositions(run.draft).length > 1) return this.runTimingPositionSequence();
    this.sequenceBusy = true;
    this.pauseRequested = false;
    this.set({ busy: true });
    this.deps.runner.resetLivePlot();
    if (bucket === 'verification') this.verificationSet.clear();
    let outOfTolerance = 0;
    try {
      const passes = bucket === 'timing' ? 1 : VERIFICATION_PASSES;
      for (let pass = 0; pass < passes; pass++) {
        let retryWhole = false;
        for (const channel of run.requiredChannels) {
          const now = this.state.run;
          if (!now || now.phase !== phase) return now?.phase === 'complete' || now?.phase === 'timing-ready';
          if ((now.captures[bucket] as Obj)[channel.id]) continue;
          if (this.pauseRequested) return false;
          const outcome = await this.runSweepCapture(channel.id, bucket);
          if (outcome.accepted) continue;
          const code = String((outcome.error as KeyedError | null)?.code ?? '');
          if (code !== 'RTA_VERIFICATION_OUT_OF_TOLERANCE') return false;
          outOfTolerance += 1;
          const next = verificationRejection({
            code,
            strictFailures: outOfTolerance,
            retryable: false,
            hasTimingSolution: !!this.state.run?.timing.solution,
            evaluated: true,
          });
          if (next.action !== 'repeat-set') {
            this.offerOverride(outcome.error);
            return false;
          }
          if (await this.refineFromLastSet()) return false;
          this.set({ notice: i18n.t(next.key, next.values) });
          retryWhole = true;
          break;
        }
        const now = this.state.run;
        if (!retryWhole) return !!now && (now.phase === 'complete' || now.phase !== phase);
      }
      return false;
    } finally {
      this.sequenceBusy = false;
      this.set({ busy: false });
      // The next piece of work may have waited for this sequence to end.
      queueMicrotask(() => void this.progress());
    }
  }

  /** Timing sweeps already taken at the earlier positions of a multi-position sequence, by run and channel. */
  private positionTakes = new Map<string, { record: Obj; eq: EqHardwareSnapshot; spot: ListeningPosition }[]>();

  /**
   * The timing captures at several listening positions, the positions
   * outermost: the operator places the microphone once per position, and
   * every channel still without timing is swept there (up to three
   * attempts each). A channel is accepted with its records of every
   * position; declining a position pauses the sequence without failing.
   */
  private async runTimingPositionSequence(): Promise<boolean> {
    const run = this.requireRun();
    const cfg = this.deps.audioConfig();
    if ((cfg.sourceMode ?? 'pc') === 'headUnit') {
      this.fail(makeError('rtaSuite.guided.error.oemMultiPoint'));
      return false;
    }
    const spots = listeningPositions(run.draft);
    const ask = !isVirtualMeasurementRoute(cfg);
    const key = (c: RequiredChannel) => `${run.runId}:${run.generation}:${c.id}`;
    this.sequenceBusy = true;
    this.pauseRequested = false;
    this.set({ busy: true, error: null });
    this.deps.runner.resetLivePlot();
    try {
      for (const [index, spot] of spots.entries()) {
        const now = this.state.run;
        if (!now || !this.stillCurrent(now, 'timing-capture')) return now?.phase === 'timing-ready';
        const pending = now.requiredChannels.filter(
          (c) => !(now.captures.timing as Obj)[c.id] && (this.positionTakes.get(key(c))?.length ?? 0) === index,
        );
        if (!pending.length) continue;
        if (this.pauseRequested) return false;
        const position = spot.label || index + 1;
        if (ask) {
          const ways = pending.map((c) => c.label).join(', ');
          const yes = await (this.deps.confirm?.(i18n.t('rtaSuite.guided.phasePoint.confirmAll', { position, ways })) ??
            true);
          if (!yes) {
            this.set({ notice: i18n.t('rtaSuite.errors.flow.phasePointCancelled') });
            return false;
          }
        }
        for (const channel of pending) {
          if (!(await this.timingAtPosition(channel, { index, spot }, index === spots.length - 1, key(channel))))
            return false;
        }
      }
      return this.state.run?.phase === 'timing-ready';
    } finally {
      this.sequenceBusy = false;
      this.set({ busy: false });
      queueMicrotask(() => void this.progress());
    }
  }

  /**
   * One channel's timing sweep at one position of the sequence, up to three
   * attempts under the envelope "timing-multipoint-<channel>". At the last
   * position the channel is accepted with every position's record; attempts
   * exhausted fail the run through its restore.
   */
  private async timingAtPosition(
    channel: RequiredChannel,
    position: { index: number; spot: ListeningPosition },
    last: boolean,
    key: string,
  ): Promise<boolean> {
    let lastError: unknown = null;
    for (let attempt = 1; attempt <= CAPTURE_ATTEMPTS; attempt++) {
      const run = this.requireRun();
      if (!this.stillCurrent(run, 'timing-capture')) return false;
      const envelope = last ? this.envelope(`timing-multipoint-${channel.id}`) : null;
      if (envelope) this.send('timing-channel-started', { channelId: channel.id }, envelope);
      try {
        const take = await this.sweepChannel(run, channel, 'timing', attempt, position);
        if (!this.stillCurrent(this.requireRun(), 'timing-capture')) return false;
        const taken = [...(this.positionTakes.get(key) ?? []), { ...take, spot: position.spot }];
        this.positionTakes.set(key, taken);
        if (!envelope) return true;
        const summaryOf = (r: Obj) => ({ id: r.id, name: r.name, channelIndex: r.channelIndex });
        const reference = run.requiredChannels.find((c) => c.role !== 'subwoofer');
        const first = taken[0].record;
        this.send(
          'timing-channel-accepted',
          {
            result: {
              measurementId: first.id,
              method: channel.timingMethod,
              ...(channel.role === 'subwoofer' ? { referenceChannelId: reference?.id } : { record: summaryOf(first) }),
              eqHardwareSnapshot: taken[0].eq,
              protectionRevision: run.capability.protectionRevision,
              positionRecords: taken.map((t) => ({
                ...summaryOf(t.record),
                listeningPositionId: t.spot.id,
                listeningPositionLabel: t.spot.label,
              })),
            },
          },
          envelope,
        );
        this.positionTakes.delete(key);
        return true;
      } catch (error) {
        lastError = error;
        const next = await this.afterFailedAttempt(
          error,
          attempt,
          envelope,
          'timing-channel-rejected',
          'RTA_SWEEP_INVALID',
        );
        if (next === 'fail') break;
        if (next !== 'retry') return false;
      }
    }
    const failure = makeError(
      'rtaSuite.errors.flow.phaseCaptureFailed',
      { label: channel.label, position: position.spot.label || position.index + 1, detail: describeError(lastError) },
      { code: String((lastError as KeyedError | null)?.code ?? 'RTA_SWEEP_INVALID') },
    );
    await this.failAfterRetries(failure);
    return false;
  }

  /** Whether sweeps are taken from the head unit's program (the host offering the sequence). */
  private headUnitSequence(): boolean {
    return this.deps.audioConfig().sourceMode === 'headUnit' && this.deps.runner.oemSequenceSupported();
  }

  /**
   * The timing or final-check sweeps of every required channel in one
   * head-unit sequence, with the retry rule: each channel accepted in turn
   * (the first target first, each under its own envelope), the final check
   * judged over the whole set before any channel is accepted.
   */
  private async runOemStep(bucket: 'timing' | 'verification'): Promise<StepOutcome> {
    const phase = bucket === 'timing' ? 'timing-capture' : 'verifying';
    const prefix = bucket === 'timing' ? 'timing' : 'verification';
    let lastError: unknown = null;
    for (let attempt = 1; attempt <= CAPTURE_ATTEMPTS; attempt++) {
      const run = this.requireRun();
      if (!this.stillCurrent(run, phase)) return { accepted: false, cancelled: true, error: null };
      let envelope: Envelope | null = null;
      try {
        const segments = planOemSegments({
          channels: run.requiredChannels,
          speakerType: (o) => this.deps.speakerType?.(o) ?? '',
          driverSizes: this.deps.driverSizes?.(),
        });
        const ordered = [
          ...run.requiredChannels.filter((c) => c.id === segments[0].targetId),
          ...run.requiredChannels.filter((c) => c.id !== segments[0].targetId),
        ];
        envelope = this.envelope(`oem-${bucket}`);
        this.send(`${prefix}-channel-started`, { channelId: ordered[0].id }, envelope);
        const workshop = (run.draft.workshop ?? {}) as Obj;
        const solutionId = typeof run.timing.solution?.solutionId === 'string' ? run.timing.solution.solutionId : null;
        const result = await this.deps.runner.runOemSequence({
          segments,
          measurementStage: bucket,
          source: 'measurement',
          expectedBinding: (run.capability.report?.deviceBinding ?? null) as Obj | null,
          eqProcessing: 'active',
          crossoverProcessing: bucket === 'timing' ? 'protection' : 'preserve',
          crossoverProcessingByChannel:
            bucket === 'timing'
              ? (c) =>
                  workshop.lpOffWooferTimingSweeps !== false && speakerRank(this.deps.speakerType?.(c) ?? '') === 1
                    ? 'protection-open-lpf'
                    : 'protection'
              : null,
          namePrefix: i18n.t(`rtaSuite.guided.captureName.${bucket === 'timing' ? 'oemTiming' : 'oemFinal'}`),
          measurementRun: {
            runId: run.runId,
            stage: bucket,
            eqFrozen: true,
            eqGeneration: run.generation,
            attempt,
            protectionRevision: run.capability.protectionRevision,
            ...(bucket === 'verification' ? { solutionId } : {}),
          },
        });
        if (!this.stillCurrent(this.requireRun(), phase)) return { accepted: false, cancelled: true, error: null };
        if (!Object.keys(result.targetRecords).length)
          throw makeError('rtaSuite.guided.error.oemSequenceNoTargets', undefined, { code: 'RTA_SWEEP_INVALID' });
        const records = ordered.map((c) => {
          const record = result.targetRecords[c.id];
          if (!record)
            throw makeError(
              'rtaSuite.guided.error.oemMeasurementMissing',
              { label: c.label },
              { code: 'RTA_SWEEP_INVALID' },
            );
          return record as unknown as Obj;
        });
        if (bucket === 'verification' && !records.every(recordHasPhase))
          throw makeError('rtaSuite.guided.error.finalPhaseIncomplete', undefined, { code: 'RTA_SWEEP_INVALID' });
        const eqs: EqHardwareSnapshot[] = [];
        for (const c of ordered) eqs.push(await this.checkedEq(run, c, bucket));
        if (!this.stillCurrent(this.requireRun(), phase)) return { accepted: false, cancelled: true, error: null };
        if (bucket === 'verification') this.checkEqState(run, records);
        let validation: Obj | null = null;
        if (bucket === 'verification') {
          const set = run.requiredChannels.map((c) => records[ordered.indexOf(c)]);
          if (solutionId) this.lastVerificationSet = { runId: run.runId, solutionId, records: set };
          validation = this.deps.evaluateVerification?.(run, set) ?? null;
          if (!validation || validation.ok !== true || validation.passed !== true)
            throw verificationFailureError(
              validation,
              null,
              run.requiredChannels.map((c) => ({ channelIndex: physicalOutputs(c)[0], label: c.label })),
            );
        }
        const summaryOf = (r: Obj) => ({ id: r.id, name: r.name, channelIndex: r.channelIndex });
        const reference = run.requiredChannels.find((c) => c.role !== 'subwoofer');
        ordered.forEach((c, k) => {
          if (k > 0) {
            envelope = this.envelope(`oem-${bucket}`);
            this.send(`${prefix}-channel-started`, { channelId: c.id }, envelope);
          }
          const record = records[k];
          const common = { measurementId: record.id, eqHardwareSnapshot: eqs[k] };
          this.send(
            `${prefix}-channel-accepted`,
            {
              result:
                bucket === 'timing'
                  ? {
                      ...common,
                      method: c.timingMethod,
                      ...(c.role === 'subwoofer'
                        ? { referenceChannelId: reference?.id }
                        : { record: summaryOf(record) }),
                      protectionRevision: run.capability.protectionRevision,
                    }
                  : {
                      ...common,
                      record: summaryOf(record),
                      evidence: {
                        phaseRecordId: record.id,
                        magnitudeRecordId: record.id,
                        magnitudeSource: 'same-sweep',
                      },
                      ...(k === ordered.length - 1 && validation ? { validation } : {}),
                    },
            },
            envelope!,
          );
        });
        return { accepted: true, cancelled: false, error: null };
      } catch (error) {
        lastError = error;
        const next = await this.afterFailedAttempt(
          error,
          attempt,
          envelope,
          `${prefix}-channel-rejected`,
          'RTA_SWEEP_INVALID',
          (code) => code === 'RTA_VERIFICATION_OUT_OF_TOLERANCE',
        );
        if (next === 'fail') break;
        if (next !== 'retry') return next;
      }
    }
    return this.failAfterRetries(lastError);
  }

  /** The operator closed the error panel. */
  clearError(): void {
    if (this.state.error !== null) this.set({ error: null });
  }

  requestStageSequencePause(): void {
    this.pauseRequested = true;
  }

  /** The final check missed for good: the run stays verifying with the written timing, and the operator decides. */
  private offerOverride(error: unknown): void {
    const run = this.requireRun();
    const solutionId = run.timing.solution?.solutionId;
    this.set({
      automatic: false,
      error: describeError(error),
      notice: i18n.t('app.rtaSuite.guided.verify.overrideOffered'),
      verificationOverride:
        typeof solutionId === 'string'
          ? { runId: run.runId, generation: run.generation, solutionId, message: describeError(error), restored: false }
          : null,
    });
  }

  /** The operator keeps the written result despite a final check that failed for good. */
  async acceptOperatorOverride(): Promise<void> {
    const run = this.requireRun();
    if (this.sequenceBusy || this.state.busy) return;
    return this.busyStep(async () => {
      await acceptOverride({
        run: () => this.requireRun(),
        send: (type, payload) => this.send(type, payload),
        override: this.state.verificationOverride,
        rewriteTiming: (label) => this.deps.rewriteTiming?.(label) ?? Promise.resolve(false),
        stereoSystemCheck: async () => (await this.deps.stereoSystemCheck?.(run)) ?? { status: 'skipped' },
        deviceState: () => {
          const dsp = this.deps.dsp();
          if (!dsp) return null;
          const mutes: Record<number, boolean> = {};
          for (let i = 0; i < dsp.outputCount(); i++) mutes[i] = dsp.getOutputChannel(i)?.mute === true;
          return { mutes };
        },
        selectedEntries: () =>
          run.requiredChannels.map((c) => ({ label: c.label, channelIndexes: physicalOutputs(c) })),
      });
      if (this.state.run?.phase === 'complete') this.set({ verificationOverride: null, notice: null });
    }, undefined);
  }

  /** The operator skips the final check: refused after a kept low-quality timing, queued while captures run. */
  skipFinalVerification(): void {
    const run = this.requireRun();
    const decision = skipVerification(run, { sequenceRunning: this.sequenceBusy });
    if (decision.action === 'refuse') return this.fail(makeError(decision.key));
    if (decision.action === 'queue-pause') {
      this.requestStageSequencePause();
      this.set({ notice: i18n.t(decision.key) });
      return;
    }
    try {
      this.send('operator-result-accepted', decision.payload);
      this.set({ verificationOverride: null, notice: null, error: null });
    } catch (error) {
      this.fail(error);
    }
  }

  /**
   * Takes the run back to a step. From a finished run, a rerun of the
   * post-EQ captures or the timing first writes the previewed EQ again;
   * false when the run did not move (the step is not open now).
   */
  async rerunStep(step: RerunStep): Promise<boolean> {
    const run = this.state.run;
    if (!run || this.sequenceBusy || this.state.busy || this.deps.runner.getState().busy) return false;
    return this.busyStep(async () => {
      this.set({ notice: null });
      if (run.phase === 'complete' && (step === 'post-eq' || step === 'timing')) {
        this.set({ notice: i18n.t('rtaSuite.guided.rerunPreparing') });
        await this.deps.rewriteEq?.(run);
        if (!this.stillCurrent(run, 'complete')) return false;
        // the head unit plays the program again: the input is held as for the run's start
        const dsp = this.deps.dsp();
        if (dsp && this.deps.audioConfig().sourceMode === 'headUnit' && !this.pinnedInput)
          await this.pinDigitalInput(dsp);
        if (!this.stillCurrent(run, 'complete')) return false;
      }
      const next = this.send('step-rerun-requested', { step });
      if (next.phase === run.phase && next.generation === run.generation) {
        if (next.phase === 'complete') await this.releaseDigitalInput();
        return false;
      }
      if (step !== 'crossover-plan') this.verificationSet.clear();
      this.set({ verificationOverride: null, notice: null });
      return true;
    }, false);
  }

  /**
   * One operator operation: busy while it runs, its failure shown as the
   * flow's error (the fallback is returned then), busy cleared afterwards
   * with `after` applied.
   */
  private async busyStep<T>(work: () => Promise<T>, fallback: T, after: Partial<GuidedFlowState> = {}): Promise<T> {
    this.set({ busy: true, error: null });
    try {
      return await work();
    } catch (error) {
      this.fail(error);
      return fallback;
    } finally {
      this.set({ busy: false, ...after });
    }
  }

  // ---------------------------------------------------------- L/R match

  /**
   * The takes of the L/R match: the left and the right half (shared
   * subwoofers left out) and the whole system together (every speaker but
   * the rear ones).
   */
  lrGroups(run: MeasurementRun = this.requireRun()): { side: LrSide; channels: RequiredChannel[] }[] {
    const sideOf = (c: RequiredChannel) =>
      c.role === 'subwoofer' ? 'shared' : speakerSide(this.deps.speakerType?.(physicalOutputs(c)[0]) ?? '');
    return LR_SIDES.map((side) => ({
      side,
      channels: run.requiredChannels.filter((c) => (side === 'all' ? sideOf(c) !== 'rear' : sideOf(c) === side)),
    }));
  }

  /** Captures one take of the L/R match as a pink-noise sum with the written processing, then solves when all are in. */
  async runMatchLrCapture(side: LrSide, options: { solveIfComplete?: boolean } = {}): Promise<boolean> {
    const run = this.requireRun();
    if (run.phase !== 'verifying' || currentStageId(run.pipeline) !== 'match-lr' || this.deps.runner.getState().busy)
      return false;
    const group = this.lrGroups(run).find((g) => g.side === side)!;
    const label = i18n.t(`app.rtaSuite.guided.lr.${side}`);
    return this.busyStep(async () => {
      const solutionId = run.timing.solution?.solutionId ?? run.eq.preview?.solutionId ?? `live-dsp:${run.runId}`;
      const record = await this.captureSum(run, group.channels, {
        label,
        notReadyKey: 'rtaSuite.guided.error.lrGroupNotReady',
        emptyKey: 'rtaSuite.guided.error.lrMatchIncomplete',
        name: i18n.t('rtaSuite.guided.captureName.lr', { label }),
        stage: 'lr-match',
        durationS: typeof run.draft.wedelnDurationS === 'number' ? run.draft.wedelnDurationS : 25,
        measurementRun: { eqFrozen: true, eqGeneration: run.generation, solutionId, side },
        captureMeta: {
          memberLabels: group.channels.map((c) => c.label),
          excludedSharedSub: side !== 'all' && run.requiredChannels.some((c) => c.role === 'subwoofer'),
          side,
        },
      });
      if (!record) return false;
      this.send('lr-match-record-captured', { side, record: { ...record, speakerType: LR_SYSTEM_TYPES[side] } });
      if (options.solveIfComplete !== false && this.missingLrTakes().length === 0) await this.solveLrMatch();
      return true;
    }, false);
  }

  /**
   * A pink-noise sum of several speakers through their written processing
   * (the L/R halves, the polarity takes): every member needs a ready plan,
   * the level is the lowest the members allow, and an empty spectrum is
   * refused. Null when the run moved on meanwhile.
   */
  private async captureSum(
    run: MeasurementRun,
    channels: readonly RequiredChannel[],
    o: {
      label: string;
      notReadyKey: string;
      emptyKey: string;
      name: string;
      stage: string;
      durationS: number;
      measurementRun: Obj;
      captureMeta?: Obj;
      polarityOverrides?: Record<number, boolean>;
    },
  ): Promise<Obj | null> {
    const plans = channels.map((c) => this.deps.spatialPlan?.(run, c) ?? defaultPlan());
    if (!channels.length || plans.some((p) => !p.ready)) throw makeError(o.notReadyKey, { label: o.label });
    const outputs = channels.flatMap((c) => physicalOutputs(c));
    const requested = typeof run.draft.levelDbfs === 'number' ? run.draft.levelDbfs : -12;
    const record = await this.deps.runner.runCapture({
      channelIndex: outputs[0],
      channelIndexes: outputs,
      kind: 'wedeln',
      name: o.name,
      eqProcessing: 'active',
      crossoverProcessing: 'preserve',
      signal: { type: 'pink_noise', high_pass_freq: 20, low_pass_freq: 20000 },
      source: 'measurement',
      measurementStage: o.stage,
      captureSettings: {
        wedelnDurationS: o.durationS,
        levelDbfs: Math.min(requested, ...plans.map((p) => p.maxLevelDbfs)),
      },
      measurementRun: { runId: run.runId, stage: o.stage, ...o.measurementRun },
      captureMeta: o.captureMeta ?? null,
      polarityOverrides: o.polarityOverrides ?? null,
      expectedBinding: (run.capability.report?.deviceBinding ?? null) as Obj | null,
      throwOnError: true,
    });
    if (!record || !Array.isArray(record.magnitude) || !record.magnitude.length)
      throw makeError(o.emptyKey, { label: o.label });
    return this.stillCurrent(run, 'verifying') ? (record as unknown as Obj) : null;
  }

  // ----------------------------------------------------- polarity check

  /** The polarity check's plan: the run's, else the planner's from the timing solution. */
  private polarityPlan(run: MeasurementRun): PolarityPlan {
    const stored = run.polarityCheck.plan as PolarityPlan | null;
    if (stored && Array.isArray(stored.takes)) return stored;
    if (!this.deps.polarityCheck) throw makeError('app.rtaSuite.guided.error.polarityCheckUnsupported');
    return this.deps.polarityCheck.plan(run);
  }

  /** Captures one take: its members as a sum, the take's flip channel inverted for the capture only. */
  async runPolarityCheckTake(takeId: string, options: { resolveIfComplete?: boolean } = {}): Promise<boolean> {
    const run = this.requireRun();
    if (
      run.phase !== 'verifying' ||
      currentStageId(run.pipeline) !== 'polarity-check' ||
      this.deps.runner.getState().busy
    )
      return false;
    return this.busyStep(async () => {
      const plan = this.polarityPlan(run);
      const take = plan.takes.find((t) => t.id === takeId);
      // a take of a plan shown before the check was planned again
      if (!take)
        throw makeError(
          'app.rtaSuite.guided.error.polarityTakeUnknown',
          { take: takeId },
          { message: `Unknown polarity take ${takeId}` },
        );
      const members = run.requiredChannels.filter((c) =>
        physicalOutputs(c).some((o) => take.memberChannelIndexes.includes(o)),
      );
      const flip = run.requiredChannels.find(
        (c) => take.flipChannelIndex !== null && physicalOutputs(c).includes(take.flipChannelIndex),
      );
      const record = await this.captureSum(run, members, {
        label: take.label,
        notReadyKey: 'rtaSuite.guided.error.lrGroupNotReady',
        emptyKey: 'rtaSuite.guided.error.polarityCheckIncomplete',
        name: `${take.label} ${i18n.t('rtaSuite.guided.polarityCheck.takeSuffix')}`,
        stage: 'polarity-check',
        durationS: POLARITY_TAKE_SECONDS,
        measurementRun: { takeId: take.id, handoffId: take.handoffId, variant: take.variant },
        polarityOverrides: flip ? Object.fromEntries(physicalOutputs(flip).map((o) => [o, true])) : undefined,
      });
      if (!record) return false;
      this.send('polarity-check-record-captured', {
        takeId: take.id,
        record: { ...record, speakerType: 'PolarityCheck', note: take.label },
        plan,
      });
      const records = (this.requireRun().polarityCheck.records ?? {}) as Obj;
      if (options.resolveIfComplete !== false && plan.takes.every((t) => records[t.id])) await this.resolvePolarity();
      return true;
    }, false);
  }

  /** Captures the takes still missing, then resolves the check. */
  async runPolarityCheck(): Promise<boolean> {
    const run = this.requireRun();
    const plan = this.polarityPlan(run);
    const have = (run.polarityCheck.records ?? {}) as Obj;
    const missing = plan.takes.filter((t) => !have[t.id]);
    for (const take of missing)
      if (!(await this.runPolarityCheckTake(take.id, { resolveIfComplete: take === missing.at(-1) }))) return false;
    if (!missing.length) await this.busyStep(() => this.resolvePolarity(), undefined);
    return !this.state.error;
  }

  /**
   * The takes decided and the timing solution refined for the flips, then,
   * in one batch, the result, the refined solution to write and the stage
   * completed. A failure keeps the takes.
   */
  private async resolvePolarity(): Promise<void> {
    const run = this.requireRun();
    if (!this.deps.polarityCheck) throw makeError('app.rtaSuite.guided.error.polarityCheckUnsupported');
    const plan = this.polarityPlan(run);
    let resolved: Awaited<ReturnType<NonNullable<GuidedFlowDeps['polarityCheck']>['resolve']>>;
    try {
      resolved = await this.deps.polarityCheck.resolve(run, (run.polarityCheck.records ?? {}) as Record<string, Obj>);
    } catch (error) {
      throw makeError('rtaSuite.guided.polarityCheck.resolveFailed', { message: describeError(error) });
    }
    if (!this.stillCurrent(run, 'verifying')) return;
    const writeIntents = polarityCheckIntents(resolved.solution, this.at(), speakerLabels(run));
    this.sendAll([
      { type: 'polarity-check-resolved', payload: { result: resolved.result, plan } },
      {
        type: 'timing-solution-previewed',
        payload: { solution: resolved.solution, verificationRefinement: true, writeIntents },
      },
      {
        type: 'pipeline-stage-completed',
        payload: { id: 'polarity-check', summary: i18n.t(resolved.summary.key, resolved.summary.values) },
        when: (now) => currentStageId(now.pipeline) === 'polarity-check',
      },
    ]);
    const message = (resolved.refinement.message ?? null) as { key: string; values?: Obj } | null;
    this.set({
      notice: message ? i18n.t(message.key, message.values) : i18n.t(resolved.summary.key, resolved.summary.values),
    });
  }

  /** The takes of the L/R match not captured yet; the whole-system take only when it has speakers. */
  private missingLrTakes(run: MeasurementRun = this.requireRun()): LrSide[] {
    const records = (run.lrMatch.records ?? {}) as Obj;
    return this.lrGroups(run)
      .filter((g) => !records[g.side] && (g.side !== 'all' || g.channels.length > 0))
      .map((g) => g.side);
  }

  /** Captures the takes still missing, then solves the match. */
  async runMatchLr(): Promise<boolean> {
    const missing = this.missingLrTakes();
    for (const side of missing)
      if (!(await this.runMatchLrCapture(side, { solveIfComplete: side === missing.at(-1) }))) return false;
    if (!missing.length) await this.solveLrMatch();
    return !this.state.error;
  }

  /**
   * Solves the L/R match again from the captured takes with the operator's
   * tolerance, while its correction is not written yet; the review stays
   * open with the new proposal. A failure is thrown for the review to show.
   */
  async solveLrMatchAgain(options: LrSolveOptions = {}): Promise<void> {
    const run = this.requireRun();
    const stage = currentStageId(run.pipeline);
    if (
      run.phase !== 'verifying' ||
      run.lrMatch.applied ||
      run.activeOperation ||
      (stage !== 'match-lr' && !(stage === 'write-eq' && run.lrMatch.preview)) ||
      this.state.busy ||
      this.deps.runner.getState().busy
    )
      throw makeError('rtaSuite.errors.run.operationActive');
    const missing = this.missingLrTakes(run);
    if (missing.length)
      throw makeError('app.rtaSuite.guided.error.lrTakeMissing', {
        label: i18n.t(`app.rtaSuite.guided.lr.${missing[0]}`),
      });
    this.set({ busy: true });
    try {
      await this.solveLrMatch(options);
    } finally {
      this.set({ busy: false });
    }
  }

  /** Solves the L/R match; a preview opens its review and pauses the automatic flow. */
  private async solveLrMatch(options: LrSolveOptions = {}): Promise<void> {
    const run = this.requireRun();
    if (!this.deps.solveLrMatch) throw makeError('app.rtaSuite.guided.error.lrMatchUnsupported');
    const records = (run.lrMatch.records ?? {}) as Record<string, Obj>;
    const outcome = await this.deps.solveLrMatch(run, records, options);
    if (!this.stillCurrent(run, 'verifying')) return;
    const ctx = { run: () => this.requireRun(), send: (type: string, payload: Obj) => this.send(type, payload) };
    const result = recordLrSolve(
      ctx,
      'solution' in outcome ? { solution: outcome.solution, records, analysis: outcome.analysis ?? null } : outcome,
    );
    if (result === 'review') {
      this.deps.beginLrMatchReview?.();
      this.set({ automatic: false, notice: i18n.t('app.rtaSuite.guided.lr.review') });
    } else if (result === 'skipped') {
      this.deps.resetLrMatchReview?.();
      this.set({ notice: i18n.t('app.rtaSuite.guided.lr.nothingToMatch') });
    } else if ('error' in outcome)
      throw makeError('app.rtaSuite.guided.error.lrMatchFailed', { message: outcome.error.message ?? '' });
  }

  // ----------------------------------------------------------- archive

  /**
   * Writes the run to an archive the user picks: the run, its workspace,
   * the audio route, the device's state and its active preset. An opened
   * archive is written again with its own device data. False when the user
   * cancelled the file choice.
   */
  async exportArchive(): Promise<boolean> {
    const run = this.state.run;
    if (!run || this.state.busy || this.sequenceBusy || this.deps.runner.getState().busy) return false;
    const progress = (current: number, total: number, text: string) =>
      this.set({ archiveProgress: { current, total, text } });
    return this.busyStep(
      async () => {
        progress(0, 0, i18n.t('rtaSuite.guided.archivePreparing'));
        const imported = this.state.importedArchive;
        let presetBytes: Uint8Array | null = null;
        let deviceSnapshot: Obj | null = null;
        if (imported) {
          presetBytes = imported.files.get('device/preset.zuno1') ?? null;
          const device = imported.files.get('configuration/device.json');
          deviceSnapshot = device ? (JSON.parse(new TextDecoder().decode(device)) as Obj) : null;
        } else {
          const dsp = this.deps.dsp();
          let presetError: string | null = null;
          try {
            presetBytes =
              (await this.deps.exportPreset?.((f) =>
                progress(Math.round(f * 100), 100, i18n.t('rtaSuite.guided.archiveActivePreset')),
              )) ?? null;
          } catch (error) {
            presetError = describeError(error);
          }
          deviceSnapshot = dsp
            ? {
                binding: dsp.binding(),
                outputs: Array.from({ length: dsp.outputCount() }, (_, c) => dsp.getOutputChannel(c)),
                ...(presetError ? { presetError } : {}),
              }
            : null;
        }
        const save = this.deps.saveArchive ?? saveMeasurementArchive;
        return await save({
          run,
          workspace: imported ? imported.workspace : (this.deps.workspace?.() ?? null),
          audioConfig: imported ? imported.audioConfig : this.deps.audioConfig(),
          deviceSnapshot,
          devicePresetBytes: presetBytes,
          includeStimuli: false,
          onProgress: (p) => progress(p.current, p.total, p.path),
        });
      },
      false,
      { archiveProgress: null },
    );
  }

  /**
   * Opens an archived run read-only: only a ZIP, and only over a run that
   * has ended safely. The current run's trial writes are put back first.
   */
  async importRun(file: ArchiveFile): Promise<boolean> {
    const current = this.state.run;
    if (this.state.busy) return false;
    return this.busyStep(async () => {
      const contents = await openMeasurementArchive({
        file,
        current,
        loadWorkspace: this.deps.loadWorkspace,
        now: this.now,
      });
      if (current) await this.deps.restoreTrials?.(current);
      this.pauseRequested = true;
      this.started.clear();
      this.verificationSet.clear();
      this.flattened = null;
      this.timingReport = null;
      this.set({
        run: contents.session,
        timingSolve: IDLE_TIMING_SOLVE,
        importedArchive: contents,
        automatic: false,
        notice: null,
        verificationOverride: null,
      });
      return true;
    }, false);
  }

  // ----------------------------------------------------------- restore

  private async restoreFlattening(): Promise<void> {
    const flat = this.flattened;
    if (!flat) return;
    await flat.restore();
    this.flattened = null;
  }

  /**
   * Trial writes first (back to the flat outputs), then the outputs as they
   * were before the run, and the digital input let go whatever came before.
   */
  private restoreAll(run: MeasurementRun): Promise<void> {
    this.restoring ??= (async () => {
      try {
        try {
          await this.deps.restoreTrials?.(run);
          await this.restoreFlattening();
        } catch (error) {
          await this.releaseDigitalInput().catch(() => undefined);
          throw error;
        }
        await this.releaseDigitalInput();
      } finally {
        this.restoring = null;
      }
    })();
    return this.restoring;
  }

  private restoreIds(kind: string) {
    const run = this.requireRun();
    this.counter += 1;
    const restoreOperationId = `${run.runId}-${kind}-${this.counter}`;
    return { restoreOperationId, restoreAttemptId: `${restoreOperationId}-attempt` };
  }

  private async finishRestore(ids: { restoreOperationId: string; restoreAttemptId: string }): Promise<void> {
    const run = this.requireRun();
    const envelope = {
      operationId: ids.restoreOperationId,
      attemptId: ids.restoreAttemptId,
      generation: run.generation,
    };
    try {
      await this.restoreAll(run);
      const now = this.state.run;
      if (now?.phase === 'restoring' && now.activeOperation?.operationId === ids.restoreOperationId)
        this.send('restore-succeeded', { restored: true }, envelope);
    } catch (error) {
      this.fail(error);
      const now = this.state.run;
      if (now?.phase === 'restoring' && now.activeOperation?.operationId === ids.restoreOperationId)
        this.send('restore-failed', { error: { code: 'restore-failed', message: describeError(error) } }, envelope);
    }
  }

  /** A capture failure past the retry rule: the run fails and the amplifier is restored. */
  async failRun(error: unknown): Promise<void> {
    const run = this.state.run;
    if (!run || isEndPhase(run.phase) || run.phase === 'restoring') return;
    this.set({ automatic: false });
    const ids = this.restoreIds('failure-restore');
    this.send('capture-failure-requested', { error: errorObject(error, 'capture-retries-exhausted'), ...ids });
    await this.finishRestore(ids);
  }

  async cancelRun(): Promise<void> {
    const run = this.state.run;
    if (!run || run.phase === 'cancelled' || run.phase === 'complete') return;
    this.set({ automatic: false });
    this.pauseRequested = true;
    const ids = this.restoreIds('cancel-restore');
    this.deps.runner.cancel();
    if (run.phase === 'failed') return;
    this.send('cancel-requested', ids);
    await this.deps.runner.cancelAndWait();
    await this.finishRestore(ids);
  }

  async retryRestore(): Promise<void> {
    const run = this.state.run;
    if (!run || run.phase !== 'failed' || !run.restore || run.restore.receipt || run.activeOperation) return;
    const ids = this.restoreIds('retry-restore');
    this.send('restore-retry-requested', ids);
    await this.finishRestore(ids);
  }

  /** A fresh run once the previous one's restore is done (at most 30 s). */
  async startNew(channels: readonly RequiredChannel[], draft: Obj = {}): Promise<MeasurementRun> {
    this.set({ automatic: false });
    this.pauseRequested = true;
    this.deps.runner.cancel();
    const old = this.state.run;
    const pending = this.restoring ?? (old && !isEndPhase(old.phase) ? this.restoreAll(old) : null);
    if (pending) {
      let timer: ReturnType<typeof setTimeout> | undefined;
      const timeout = new Promise<'timeout'>((resolve) => {
        timer = setTimeout(() => resolve('timeout'), NEW_RUN_RESTORE_WAIT_MS);
      });
      try {
        const outcome = await Promise.race([pending.then(() => 'done' as const), timeout]);
        if (outcome === 'timeout') throw makeError('rtaSuite.guided.error.newRunRestorePending');
      } catch (error) {
        if ((error as KeyedError).i18nKey === 'rtaSuite.guided.error.newRunRestorePending') throw error;
        const dsp = this.deps.dsp();
        const sameDevice =
          !!old?.capability.report &&
          JSON.stringify(dsp?.binding() ?? null) === JSON.stringify(old.capability.report.deviceBinding);
        if (sameDevice) throw makeError('rtaSuite.guided.error.newRunRestoreFailed', { message: describeError(error) });
        console.warn(
          "[MeasurementFlow] previous run's writes belong to a connection that is gone; dropping them:",
          error,
        );
      } finally {
        clearTimeout(timer);
      }
    }
    return this.createFreshRun(channels, draft);
  }

  // --------------------------------------------- automatic progression

  private onRunChanged(previous: MeasurementRun, next: MeasurementRun): void {
    if (isEndPhase(next.phase) && !isEndPhase(previous.phase)) {
      this.set({ automatic: false });
      // a finished run keeps its tuning, not the hold on the digital input
      if (this.pinnedInput && !this.restoring) void this.releaseDigitalInput().catch((error) => this.fail(error));
      void this.releaseHeldOutputs().catch((error) => this.fail(error));
    }
    queueMicrotask(() => {
      void this.presetEffects();
      void this.progress();
    });
  }

  /** The current pipeline node's stage settings. */
  private stageConfig(run: MeasurementRun): Obj {
    const pipeline = run.pipeline;
    if (!pipeline?.graph) return {};
    const id = currentNodeId(pipeline);
    const node = pipeline.graph.nodes.find((n) => n.id === id);
    return (node?.config ?? {}) as Obj;
  }

  /**
   * Work of the preset stages that runs whether the flow is automatic or
   * not, once per run, generation and stage: the stash at "preset-save",
   * the captures started when "spatial" follows, and the configured finish
   * at "preset-finish" of a complete run (unless it asks the operator).
   */
  private async presetEffects(): Promise<void> {
    const run = this.state.run;
    if (!run || this.startInFlight || this.state.busy) return;
    const stage = currentStageId(run.pipeline);
    const once = (name: string) => {
      const key = `${run.runId}:${run.generation}:${name}`;
      if (this.started.has(key)) return false;
      this.started.add(key);
      return true;
    };
    if (run.phase === 'capability-ready' && stage === 'preset-save' && once('presetStash'))
      await this.capturePresetStash();
    else if (run.phase === 'capability-ready' && stage === 'spatial' && run.capability.blockers.length === 0)
      this.send('pre-eq-spatial-capture-started');
    else if (run.phase === 'complete' && stage === 'preset-finish' && !run.presetFinish) {
      const action = this.stageConfig(run).presetFinishAction;
      if ((action === 'save' || action === 'restore') && once(`presetFinish-${action}`))
        await this.applyPresetFinish(action);
    }
  }

  /**
   * Stashes the outputs as they were before the run, with the layers the
   * stage keeps and resets. The flattening of the start check has already
   * reset them to a protected measuring state.
   */
  async capturePresetStash(): Promise<void> {
    const run = this.requireRun();
    if (run.phase !== 'capability-ready' || currentStageId(run.pipeline) !== 'preset-save') return;
    try {
      if (!this.deps.presets) throw makeError('app.rtaSuite.guided.error.presetUnsupported');
      const outputs = new Set(run.requiredChannels.flatMap((c) => physicalOutputs(c)));
      const before = (this.flattened?.states ?? []).filter((s) => outputs.has(s.channelIndex));
      const stash = this.deps.presets.stash(run, before as unknown as Obj[], this.stageConfig(run));
      const next = this.send('preset-stash-captured', { stash });
      if (currentStageId(next.pipeline) === 'preset-save')
        this.send('pipeline-stage-completed', {
          id: 'preset-save',
          summary: i18n.t('app.rtaSuite.guided.preset.stashed', { count: before.length }),
        });
    } catch (error) {
      this.set({ automatic: false });
      this.fail(error);
    }
  }

  /** Restores the stash or saves the result to the active slot, at the "preset-finish" stage of a complete run. */
  async applyPresetFinish(action: 'save' | 'restore'): Promise<void> {
    const run = this.requireRun();
    if (run.phase !== 'complete' || this.state.busy) return;
    return this.busyStep(async () => {
      if (!this.deps.presets) throw makeError('app.rtaSuite.guided.error.presetUnsupported');
      if (action === 'restore' && !run.presetStash) throw makeError('rtaSuite.errors.preset.restoreNeedsSnapshot');
      const { slot } = await this.deps.presets.finish(run, action, run.presetStash);
      if (!this.stillCurrent(run, 'complete')) return;
      // the outputs now hold what the operator chose to keep: nothing is left to put back
      this.flattened = null;
      this.deps.dropTrials?.(run);
      this.send('preset-finish-applied', { action, slot });
      this.set({
        notice: i18n.t(action === 'save' ? 'rtaSuite.guided.done.savedN' : 'rtaSuite.guided.done.restoredHint', {
          slot: (slot ?? 0) + 1,
        }),
      });
    }, undefined);
  }

  /** Starts the next piece of work once per run, generation and action. */
  async progress(): Promise<void> {
    const run = this.state.run;
    if (!run || !this.state.automatic || this.sequenceBusy || this.startInFlight || this.state.busy) return;
    if (this.state.importedArchive) return this.set({ automatic: false });
    if (this.deps.runner.getState().busy) return;
    let action: { key: string; run: () => Promise<unknown> } | null = null;
    // an end, or a fork of the workflow that waits for the operator's choice
    if (isEndPhase(run.phase) || run.pipeline?.pendingChoice) {
      this.set({ automatic: false });
      return;
    }
    // a fallback proposal waits for the operator's approval
    if (run.phase === 'timing-ready' && this.state.timingSolve.fallback) {
      this.set({ automatic: false });
      return;
    }
    const stage = currentStageId(run.pipeline);
    const verifying = run.phase === 'verifying';
    if (run.phase === 'pre-eq-spatial-capture') action = { key: 'preEq', run: () => this.runStageSequence('preEq') };
    else if (run.phase === 'post-eq-spatial-capture')
      action = { key: 'postEq', run: () => this.runStageSequence('postEq') };
    else if (run.phase === 'timing-capture') action = { key: 'timing', run: () => this.runStageSequence('timing') };
    else if (verifying && stage === 'polarity-check' && !run.polarityCheck.result && this.deps.polarityCheck)
      action = { key: 'polarityCheck', run: () => this.runPolarityCheck() };
    else if (verifying && stage === 'match-lr' && !run.lrMatch.preview && this.deps.solveLrMatch)
      action = { key: 'matchLr', run: () => this.runMatchLr() };
    else if (verifying && (stage === null || stage === 'verify-sweep'))
      action = this.deps.nextAction?.(run) ?? {
        key: 'verification',
        run: () => this.runStageSequence('verification'),
      };
    else action = this.deps.nextAction?.(run) ?? null;
    if (!action) return;
    // once per stage: a recipe may solve and write the timing at more than one of its stages
    const key = `${run.runId}:${run.generation}:${run.pipeline?.cursor ?? ''}:${action.key}`;
    if (this.started.has(key)) return;
    this.started.add(key);
    try {
      await action.run();
    } catch (error) {
      this.fail(error);
    }
  }

  setAutomatic(on: boolean): void {
    this.set({ automatic: on });
    if (on) void this.progress();
  }
}
