/**
 * The capture runner: at most one capture at a time (a spatial pink-noise
 * "Wedeln" or a sweep), checked against the device the run was planned
 * for, turned into a workspace record and stored. It keeps the live state
 * the capture views show; `useCaptureRunner` binds it to a component.
 */
import { describeError, makeError, type KeyedError } from '@/i18n/errors';
import { activeEqBands, type ChannelState, sweepRecord, wedelnRecord } from '@/measurement/spine/workspaceSeries';
import type { MeasurementRecord, WorkspaceStore } from '@/measurement/spine/workspace';
import type { SignalType, SweepProgress } from '@/platform';
import { captureCancelled } from './assess';
import { bindingText, type CaptureCrossover, type CaptureDsp, type CaptureOutputState } from './captureDsp';
import {
  runOemSequenceCapture,
  runWorkspaceSpatialCapture,
  runWorkspaceSweepCapture,
  type OemSegmentPlan,
  type AudioConfigLike,
  type CaptureServices,
  type CrossoverProcessing,
  type EqProcessing,
} from './captureRoutines';
import {
  acousticSequenceReference,
  OEM_SWEEP_LENGTH_SAMPLES,
  OEM_SWEEP_SECONDS,
  oemProgramParams,
  oemSpareCycles,
  oemStimulus,
} from './oemSequence';
import {
  type DriftPlan,
  type NormalizedSweep,
  normalizeSweepResult,
  planOemDriftCorrection,
  relativeArrivalOf,
  shiftImpulse,
} from './sweepData';
import { i18n } from '@/i18n';
import { hostSignalService } from '@/measurement/host/hostSignalService';
import { OemSweepProgram } from '@/measurement/testSignals/signals';
import { svgNumber } from '@/ui';

type Obj = Record<string, unknown>;

export type RunnerPhase = 'idle' | 'wedeln' | 'sweep' | 'error';

export interface RunnerProgress {
  stage: string;
  progress: number;
  elapsedS?: number;
  durationS?: number;
  blocks?: number;
  convergenceDb?: number | null;
  freqs?: number[];
  meanDb?: number[];
  liveDb?: number[];
  stddevDb?: number[];
  phaseRad?: number[];
}

export interface RunnerState {
  busy: boolean;
  phase: RunnerPhase;
  progress: RunnerProgress;
  error: string | null;
  restoreFailure: string | null;
  elapsed: number;
}

export interface RunnerSpeaker {
  channelIndex: number;
  channelIndexes?: number[];
  label: string;
  speakerType?: string | null;
  driverSizeId?: string | null;
}

export interface RunnerAudioConfig extends AudioConfigLike {
  loopbackChannel?: number | null;
}

export interface RunCaptureOptions {
  channelIndex: number;
  channelIndexes?: number[] | null;
  kind?: 'sweep' | 'wedeln';
  name?: string | null;
  note?: string;
  soloTarget?: boolean;
  eqProcessing?: EqProcessing;
  crossoverProcessing?: CrossoverProcessing;
  signal?: SignalType;
  source?: 'manual' | 'measurement';
  measurementStage?: string | null;
  measurementRun?: Obj | null;
  captureSettings?: Obj | null;
  expectedBinding?: Obj | null;
  throwOnError?: boolean;
  phaseOnly?: boolean;
  storeRecord?: boolean;
  captureMeta?: Obj | null;
  polarityOverrides?: Readonly<Record<number, boolean>> | null;
}

export interface OemSequenceSegment extends OemSegmentPlan {
  /** The channel this segment measures (a reference segment without one only anchors the timing). */
  targetId?: string | null;
}

export interface RunOemSequenceOptions {
  segments?: readonly OemSequenceSegment[];
  measurementRun?: Obj | null;
  measurementStage?: string;
  captureSettings?: Obj | null;
  source?: 'manual' | 'measurement';
  expectedBinding?: Obj | null;
  eqProcessing?: EqProcessing;
  crossoverProcessing?: CrossoverProcessing;
  crossoverProcessingByChannel?: ((channel: number) => CrossoverProcessing | null | undefined) | null;
  namePrefix?: string;
}

export interface OemSequenceResult {
  operationId: string;
  segments: unknown[];
  records: MeasurementRecord[];
  referenceRecords: MeasurementRecord[];
  targetRecords: Record<string, MeasurementRecord>;
  driftPlan: DriftPlan;
}

export interface CaptureRunnerDeps {
  workspace: WorkspaceStore;
  audioConfig: () => RunnerAudioConfig;
  speakers: () => readonly RunnerSpeaker[];
  dspApi: () => CaptureDsp | null;
  services?: CaptureServices & { signal: CaptureServices['signal'] & Partial<ProgressSource> };
  onReport?: (channel: string, error: unknown) => void;
}

interface ProgressSource {
  onSweepProgress(handler: (p: SweepProgress) => void): void;
  offSweepProgress(handler: (p: SweepProgress) => void): void;
}

const IDLE_PROGRESS: RunnerProgress = { stage: '', progress: 0 };
const VIRTUAL_ROUTE = /virtual\s+measurement/i;

const coded = (key: string, code: string, params?: Obj, extra?: Obj) => makeError(key, params, { code, ...extra });

/** Whether the audio route is the virtual measurement simulator. */
export const isVirtualMeasurementRoute = (cfg: AudioConfigLike) =>
  VIRTUAL_ROUTE.test(`${cfg.outputDevice ?? ''} ${cfg.inputDevice ?? ''}`);

const filterState = (f: CaptureCrossover | null) =>
  f ? { freq: f.freq, slope: f.slope, filterType: f.filterType, q: f.q, bypass: f.bypass } : null;

/** An output's state in the form a record keeps it. */
export function capturedChannelState(o: CaptureOutputState | null): ChannelState | null {
  if (!o) return null;
  return {
    delaySamples: o.delay,
    delayBypass: o.delayBypass,
    phaseDeg: o.phase,
    gainDb: o.outputLevel,
    muted: o.mute,
    label: o.label,
    speakerType: o.speakerType,
    eqsBypass: o.eqsBypass,
    xoverBypass: o.xoverBypass,
    eqBands: activeEqBands(o.eqBands),
    hpf: filterState(o.hpf),
    lpf: filterState(o.lpf),
  };
}

export class CaptureRunner {
  private state: RunnerState = {
    busy: false,
    phase: 'idle',
    progress: IDLE_PROGRESS,
    error: null,
    restoreFailure: null,
    elapsed: 0,
  };
  private readonly listeners = new Set<() => void>();
  private cancelFlag = false;
  private generation = 0;
  private running: Promise<unknown> | null = null;
  private mounted = true;

  constructor(private readonly deps: CaptureRunnerDeps) {}

  getState = (): RunnerState => this.state;
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(fields: Partial<RunnerState>): void {
    if (!this.mounted) return;
    this.state = { ...this.state, ...fields };
    for (const l of [...this.listeners]) l();
  }

  /** After unmount: finished captures change nothing, and any running one is cancelled. */
  unmount(): void {
    this.cancelFlag = true;
    this.mounted = false;
  }

  isCancelled = (): boolean => this.cancelFlag;

  cancel = (): void => {
    this.cancelFlag = true;
    if (this.state.busy) this.set({ progress: { ...this.state.progress, stage: 'cancelling' } });
  };

  cancelAndWait = async (): Promise<string | null> => {
    this.cancel();
    await this.running?.catch(() => undefined);
    const failure = this.state.restoreFailure;
    this.set({ restoreFailure: null });
    return failure;
  };

  resetLivePlot = (): void => {
    this.generation += 1;
    this.set({ progress: IDLE_PROGRESS });
  };

  clearError = (): void => this.set({ error: null, phase: this.state.busy ? this.state.phase : 'idle' });
  clearRestoreFailure = (): void => this.set({ restoreFailure: null });

  private checkBinding(expected: Obj | null | undefined, key: string): void {
    if (!expected) return;
    const actual = this.deps.dspApi()?.binding() ?? null;
    if (bindingText(actual) !== JSON.stringify(expected))
      throw coded(key, 'RTA_CAPTURE_DEVICE_MISMATCH', undefined, { expectedBinding: expected, actualBinding: actual });
  }

  /** Whether the host offers the head-unit sequence with its segment events and continue. */
  oemSequenceSupported = (): boolean => {
    // without services of its own the runner's routines use the window's host signal service
    const signal = this.deps.services?.signal ?? hostSignalService();
    return (
      typeof signal.runOemSweepSequence === 'function' &&
      typeof signal.onSweepSegment === 'function' &&
      typeof signal.offSweepSegment === 'function' &&
      typeof signal.continueSweepSequence === 'function'
    );
  };

  runCapture = async (options: RunCaptureOptions): Promise<MeasurementRecord | null> => {
    if (this.state.busy) {
      const busy = coded('rtaWorkspace.capture.alreadyRunning', 'RTA_CAPTURE_BUSY');
      if (options.throwOnError) throw busy;
      return null;
    }
    const run = this.capture(options);
    this.running = run;
    return run;
  };

  /** Shows the host's sweep progress of this generation while busy; returns the unsubscribe. */
  private followSweepProgress(generation: number): (() => void) | null {
    const source = this.deps.services?.signal;
    if (!source?.onSweepProgress || !source.offSweepProgress) return null;
    const onProgress = (p: SweepProgress) => {
      if (generation !== this.generation || !this.state.busy) return;
      this.set({
        progress: {
          ...this.state.progress,
          stage: p.stage || 'sweep',
          progress: Math.min(1, Math.max(0, Number(p.progress) || 0)),
          elapsedS: p.elapsedS,
          durationS: p.durationS,
        },
      });
    };
    source.onSweepProgress(onProgress);
    return () => source.offSweepProgress!(onProgress);
  }

  /** The EQ generation a record of this run is timed in. */
  private static generationOf(run: Obj | null | undefined): number {
    const g = run?.eqGeneration ?? run?.generation;
    return typeof g === 'number' && Number.isFinite(g) ? g : 0;
  }

  /** One sweep from the PC with its loopback reference. */
  private async pcSweep(
    options: RunCaptureOptions,
    channels: number[],
    settings: Obj,
    onPrepared: () => void,
  ): Promise<{ data: NormalizedSweep; capture: Obj; durationS: number }> {
    const { deps } = this;
    const dsp = deps.dspApi()!;
    const cfg = deps.audioConfig();
    const num = (key: string, fallback: number) =>
      typeof settings[key] === 'number' && Number.isFinite(settings[key]) ? (settings[key] as number) : fallback;
    const speaker = deps.speakers().find((sp) => sp.channelIndex === options.channelIndex);
    const startFreq = num('startFreq', 20);
    const endFreq = num('endFreq', 20000);
    const lengthSamples = num('lengthSamples', 524288);
    const loopback =
      Number.isInteger(cfg.loopbackChannel) && (cfg.loopbackChannel as number) >= 0
        ? (cfg.loopbackChannel as number)
        : null;
    const mic = Number.isInteger(cfg.micChannel) && (cfg.micChannel as number) >= 0 ? (cfg.micChannel as number) : 0;
    const result = await runWorkspaceSweepCapture({
      channelIndex: options.channelIndex,
      channelIndexes: channels,
      soloTarget: options.soloTarget ?? true,
      params: {
        startFreq,
        endFreq,
        lengthSamples,
        levelDbfs: num('levelDbfs', -12),
        averages: num('averages', 1),
        inputDevice: cfg.inputDevice ?? null,
        outputDevice: cfg.outputDevice || null,
        micChannels: [mic],
        loopbackChannel: loopback,
      },
      dspApi: dsp,
      expectedBinding: (options.expectedBinding ?? null) as never,
      isCancelled: this.isCancelled,
      onPrepared,
      driverSizeId: speaker?.driverSizeId ?? null,
      eqProcessing: options.eqProcessing ?? 'bypass',
      crossoverProcessing: options.crossoverProcessing ?? 'protection',
      virtualMeasurementStrict: isVirtualMeasurementRoute(cfg),
      polarityOverrides: options.polarityOverrides,
      services: deps.services,
    });
    if (this.cancelFlag)
      throw makeError('rtaSuite.errors.capture.timingCancelled', undefined, { code: 'RTA_CAPTURE_CANCELLED' });
    if (!result) throw coded('rtaSuite.errors.capture.noSweepSignal', 'RTA_CAPTURE_NO_SIGNAL');
    this.checkBinding(options.expectedBinding, 'rtaSuite.errors.capture.bindingChanged');
    const data = normalizeSweepResult(result as Obj, { range: [startFreq, endFreq], loopbackChannel: loopback });
    if (options.phaseOnly) {
      data.impulseResponse = null;
      data.loopbackImpulse = null;
      if (data.timingReference) delete data.timingReference.relativeArrivalSamples;
    }
    return {
      data,
      capture: {
        startFreq,
        endFreq,
        lengthSamples,
        averages: num('averages', 1),
        loopbackChannel: loopback,
        stimulus: { kind: 'log-sweep', playback: 'native-generator' },
      },
      durationS: lengthSamples / 48000,
    };
  }

  /**
   * One sweep played by the head unit: a one-segment sequence of the
   * program, referenced to the program's own emit time (a subwoofer's only
   * for its phase).
   */
  private async headUnitSweep(
    options: RunCaptureOptions,
    channels: number[],
    speaker: RunnerSpeaker,
    onPrepared: () => void,
  ): Promise<{ data: NormalizedSweep; capture: Obj; durationS: number }> {
    const { deps } = this;
    const dsp = deps.dspApi()!;
    const cfg = deps.audioConfig();
    const phaseOnly = options.phaseOnly === true;
    const result = await runOemSequenceCapture({
      segments: [
        {
          channelIndex: options.channelIndex,
          channelIndexes: channels,
          driverSizeId: speaker.driverSizeId ?? null,
          reference: !phaseOnly,
          role: phaseOnly ? 'subwoofer' : null,
        },
      ],
      params: oemProgramParams(cfg, 27),
      soloTarget: options.soloTarget ?? true,
      dspApi: dsp,
      expectedBinding: (options.expectedBinding ?? null) as never,
      isCancelled: this.isCancelled,
      onPrepared,
      eqProcessing: options.eqProcessing ?? 'bypass',
      crossoverProcessing: options.crossoverProcessing ?? 'protection',
      virtualMeasurementStrict: isVirtualMeasurementRoute(cfg),
      polarityOverrides: options.polarityOverrides,
      services: deps.services,
    });
    if (this.cancelFlag || !result)
      throw makeError('rtaSuite.errors.capture.timingCancelled', undefined, { code: 'RTA_CAPTURE_CANCELLED' });
    if (result.segments.length !== 1)
      throw coded('rtaSuite.errors.capture.oemSegmentCount', 'RTA_SWEEP_INVALID', {
        received: result.segments.length,
        expected: 1,
      });
    this.checkBinding(options.expectedBinding, 'rtaSuite.errors.capture.bindingChanged');
    const segment = result.segments[0] as Obj;
    const data = normalizeSweepResult(segment, { range: [20, 20000] });
    const rate = data.sampleRate ?? 48000;
    data.timingReference = acousticSequenceReference({
      runId: result.operationId,
      binding: dsp.binding(),
      generation: CaptureRunner.generationOf(options.measurementRun),
      channelIndex: options.channelIndex,
      loopback: data.loopbackImpulse,
      arrival: phaseOnly ? null : relativeArrivalOf(segment, rate),
    });
    if (phaseOnly) {
      data.impulseResponse = null;
      data.loopbackImpulse = null;
    }
    return {
      data,
      capture: {
        startFreq: 20,
        endFreq: 20000,
        lengthSamples: OEM_SWEEP_LENGTH_SAMPLES,
        averages: 1,
        loopbackChannel: null,
        stimulus: oemStimulus(true),
      },
      durationS: OEM_SWEEP_SECONDS,
    };
  }

  /**
   * A head-unit sequence of several segments: one program cycle each,
   * the outputs switched between the cycles, every segment turned into a
   * record on one common time reference corrected for clock drift.
   */
  runOemSequence = async (options: RunOemSequenceOptions): Promise<OemSequenceResult> => {
    if (this.state.busy) throw coded('rtaWorkspace.capture.alreadyRunning', 'RTA_CAPTURE_BUSY');
    const run = this.oemSequence(options);
    this.running = run;
    return run;
  };

  private async oemSequence(options: RunOemSequenceOptions): Promise<OemSequenceResult> {
    const { deps } = this;
    const generation = this.generation;
    let unsubscribe: (() => void) | null = null;
    let stored = false;
    let finalProgress: RunnerProgress = IDLE_PROGRESS;
    try {
      this.checkBinding(options.expectedBinding, 'rtaSuite.errors.capture.bindingMismatch');
      const dsp = deps.dspApi();
      if (!dsp) throw coded('rtaSuite.errors.capture.bindingMismatch', 'RTA_CAPTURE_DEVICE_MISMATCH');
      const cfg = deps.audioConfig();
      if (cfg.sourceMode !== 'headUnit')
        throw coded('rtaSuite.errors.capture.oemSourceRequired', 'RTA_OEM_SOURCE_REQUIRED');
      const segments = options.segments ?? [];
      if (!segments.length) throw makeError('rtaSuite.errors.capture.oemNoSegmentsPlanned');
      const speakers = segments.map((segment, k) => {
        const found = deps.speakers().find((sp) => sp.channelIndex === segment.channelIndex);
        if (!found) throw makeError('rtaSuite.errors.capture.oemSegmentSpeakerMissing', { segment: k + 1 });
        return found;
      });
      this.cancelFlag = false;
      this.set({ busy: true, phase: 'sweep', progress: { stage: 'oem-preparing', progress: 0 }, error: null });
      unsubscribe = this.followSweepProgress(generation);
      const n = segments.length;
      const result = await runOemSequenceCapture({
        segments,
        params: oemProgramParams(cfg, oemSpareCycles(n)),
        dspApi: dsp,
        expectedBinding: (options.expectedBinding ?? null) as never,
        isCancelled: this.isCancelled,
        onPrepared: () => this.checkBinding(options.expectedBinding, 'rtaSuite.errors.capture.bindingChanged'),
        eqProcessing: options.eqProcessing ?? 'active',
        crossoverProcessing: options.crossoverProcessing ?? 'protection',
        crossoverProcessingByChannel: options.crossoverProcessingByChannel,
        virtualMeasurementStrict: isVirtualMeasurementRoute(cfg),
        services: deps.services,
      });
      if (this.cancelFlag || !result || !result.segments.length)
        throw makeError('rtaSuite.errors.capture.timingCancelled', undefined, { code: 'RTA_CAPTURE_CANCELLED' });
      if (result.segments.length !== n)
        throw coded('rtaSuite.errors.capture.oemSegmentCount', 'RTA_SWEEP_INVALID', {
          received: result.segments.length,
          expected: n,
        });
      this.checkBinding(options.expectedBinding, 'rtaSuite.errors.capture.bindingChanged');
      const referenceAt = Math.max(
        0,
        segments.findIndex((s) => s.reference === true),
      );
      const referenceChannel = segments[referenceAt].channelIndex;
      const raw = result.segments as Obj[];
      const rate = typeof raw[0]?.sample_rate === 'number' && raw[0].sample_rate > 0 ? raw[0].sample_rate : 48000;
      const taken = raw.map((segment, k) => {
        const phaseOnly = /^sub/i.test(speakers[k].speakerType ?? '');
        const data = normalizeSweepResult(segment, { range: [20, 20000] });
        const position = typeof segment.timing_emit_sample === 'number' ? segment.timing_emit_sample : null;
        const arrival = phaseOnly ? null : relativeArrivalOf(segment, data.sampleRate ?? rate);
        if (!phaseOnly && arrival === null)
          throw coded('rtaSuite.errors.capture.oemNoTimeAnchor', 'RTA_SWEEP_INVALID', { segment: k + 1 });
        return { data, phaseOnly, position, arrival };
      });
      const driftPlan = planOemDriftCorrection(
        segments.map((s, k) => ({
          reference: s.reference === true,
          position: taken[k].position,
          arrival: taken[k].arrival,
        })),
        rate,
      );
      // A log line for the developer, always with a decimal point.
      const ms = svgNumber((driftPlan.totalDriftSamples / rate) * 1000, 2);
      if (driftPlan.applied)
        console.info(
          `[OEMSeq] clock drift over ${driftPlan.referenceCount} reference cycles: ${ms} ms` +
            (driftPlan.driftPpm !== null ? ` (${svgNumber(driftPlan.driftPpm)} ppm)` : '') +
            (driftPlan.suspectReferences.length
              ? ` — suspect reference cycles: ${driftPlan.suspectReferences.join(', ')}`
              : ''),
        );
      else console.info(`[OEMSeq] no clock-drift correction applied (${driftPlan.reason})`);
      const binding = dsp.binding();
      const eqGeneration = CaptureRunner.generationOf(options.measurementRun);
      const stage = options.measurementStage ?? 'timing';
      const prefix = options.namePrefix ?? 'OEM';
      const records = taken.map(({ data, phaseOnly, arrival }, k): Omit<MeasurementRecord, 'id'> => {
        const segment = segments[k];
        const correction = driftPlan.corrections[k];
        const sweep: NormalizedSweep = { ...data };
        if (phaseOnly) {
          sweep.impulseResponse = null;
          sweep.loopbackImpulse = null;
        } else if (driftPlan.applied && correction.correctionSamples !== 0 && sweep.loopbackImpulse) {
          sweep.loopbackImpulse = shiftImpulse(sweep.loopbackImpulse, Math.round(correction.correctionSamples));
        }
        sweep.timingReference = acousticSequenceReference({
          runId: result.operationId,
          binding,
          generation: eqGeneration,
          channelIndex: referenceChannel,
          loopback: phaseOnly ? data.loopbackImpulse : sweep.loopbackImpulse,
          arrival,
          correction: driftPlan.applied ? correction : null,
        });
        const label = speakers[k].label;
        const isReference = segment.reference === true;
        const record = sweepRecord(sweep as unknown as Obj, {
          channelIndex: segment.channelIndex,
          speakerLabel: label,
          speakerType: speakers[k].speakerType ?? null,
          name: isReference ? i18n.t('rtaWorkspace.capture.oemReferenceName', { prefix, label }) : `${prefix} ${label}`,
          capturedAt: new Date().toISOString(),
          source: options.source ?? 'measurement',
          measurementStage: isReference && !segment.targetId ? `${stage}-reference` : stage,
          channelState: capturedChannelState(dsp.getOutputChannel(segment.channelIndex)),
          capture: {
            levelDbfs: OemSweepProgram.targetRmsDbfs,
            soloTarget: true,
            channelIndexes: segment.channelIndexes?.length ? [...segment.channelIndexes] : [segment.channelIndex],
            sourceMode: 'headUnit',
            inputDevice: cfg.inputDevice ?? null,
            micChannel: cfg.micChannel ?? null,
            deviceBinding: binding,
            measurementRun: options.measurementRun ?? null,
            driverSizeId: segment.driverSizeId ?? null,
            startFreq: 20,
            endFreq: 20000,
            lengthSamples: OEM_SWEEP_LENGTH_SAMPLES,
            averages: 1,
            segmentIndex: k,
            reference: isReference,
            ...(segment.targetId ? { targetId: segment.targetId } : {}),
            stimulus: oemStimulus(false),
          },
        });
        record.note = i18n.t('rtaWorkspace.capture.oemSequenceNote');
        if (options.measurementRun) (record as Obj).measurementRun = options.measurementRun;
        return record;
      });
      const saved = records.map((r) => deps.workspace.addRecord(r));
      stored = true;
      const last = saved[saved.length - 1];
      finalProgress = {
        stage: 'done',
        progress: 1,
        durationS: OEM_SWEEP_SECONDS,
        freqs: last.freq as number[],
        meanDb: last.magnitude as number[],
        phaseRad: (last.phase as number[] | null) ?? undefined,
      };
      const targetRecords: Record<string, MeasurementRecord> = {};
      segments.forEach((segment, k) => {
        if (segment.targetId) targetRecords[segment.targetId] = saved[k];
      });
      return {
        operationId: result.operationId,
        segments: result.segments,
        records: saved,
        referenceRecords: saved.filter((_, k) => segments[k].reference === true),
        targetRecords,
        driftPlan,
      };
    } catch (error) {
      const e = error as KeyedError;
      if (e?.restoreFailed) {
        const failure = e.cleanupError ?? e;
        this.set({ restoreFailure: describeError(failure) });
        deps.onReport?.('rta-capture', failure);
      }
      this.set({ error: describeError(error), phase: 'error' });
      throw error;
    } finally {
      unsubscribe?.();
      this.running = null;
      const keep = stored && generation === this.generation;
      this.set({
        busy: false,
        phase: this.state.phase === 'error' ? 'error' : 'idle',
        progress: keep ? finalProgress : IDLE_PROGRESS,
      });
    }
  }

  private async capture(options: RunCaptureOptions): Promise<MeasurementRecord | null> {
    const { deps } = this;
    const kind = options.kind ?? 'sweep';
    let unsubscribe: (() => void) | null = null;
    let stored = false;
    const generation = this.generation;
    let finalProgress: RunnerProgress = IDLE_PROGRESS;
    try {
      const dsp = deps.dspApi();
      this.checkBinding(options.expectedBinding, 'rtaSuite.errors.capture.bindingMismatch');
      if (!dsp) throw coded('rtaSuite.errors.capture.bindingMismatch', 'RTA_CAPTURE_DEVICE_MISMATCH');
      const speaker = deps.speakers().find((s) => s.channelIndex === options.channelIndex);
      if (!speaker)
        throw coded('rtaSuite.errors.capture.speakerMissing', 'RTA_CAPTURE_SPEAKER_MISSING', {
          channel: options.channelIndex + 1,
        });
      const listed = options.channelIndexes ?? speaker.channelIndexes ?? [options.channelIndex];
      const channels = [...new Set(listed.filter((c) => Number.isInteger(c) && c >= 0))];
      if (!channels.includes(options.channelIndex)) channels.unshift(options.channelIndex);
      const cfg = deps.audioConfig();
      const settings: Obj = { ...deps.workspace.getState().workspace.capture, ...(options.captureSettings ?? {}) };
      this.cancelFlag = false;
      this.set({
        busy: true,
        phase: kind === 'wedeln' ? 'wedeln' : 'sweep',
        progress: { stage: 'starting', progress: 0 },
        error: null,
        elapsed: 0,
      });
      const expected = (options.expectedBinding ?? null) as never;
      // The output as it played during the capture (protection, EQ, delay, polarity), kept on the record.
      let channelState: ChannelState | null = null;
      const onPrepared = () => {
        this.checkBinding(options.expectedBinding, 'rtaSuite.errors.capture.bindingChanged');
        channelState = capturedChannelState(dsp.getOutputChannel(options.channelIndex));
      };
      const num = (key: string, fallback: number) =>
        typeof settings[key] === 'number' && Number.isFinite(settings[key]) ? (settings[key] as number) : fallback;
      const level = num('levelDbfs', -12);
      const window = settings.measurementWindowHz as { minHz: number; maxHz: number } | undefined;
      const driverSizeId = speaker.driverSizeId ?? null;
      const solo = options.soloTarget ?? true;
      const crossover = options.crossoverProcessing ?? 'protection';
      const captureBlock: Obj = {
        levelDbfs: level,
        soloTarget: solo,
        channelIndexes: channels,
        measurementProtection:
          solo && channels.length > 0 && (crossover === 'protection' || crossover === 'protection-open-lpf'),
        protectionMode:
          crossover === 'protection-open-lpf'
            ? 'dsp-crossover-open-lpf'
            : crossover === 'protection'
              ? 'dsp-crossover'
              : crossover === 'preserve'
                ? 'preserved-final-processing'
                : 'none',
        driverSizeId,
        // the output played its own written crossover and EQ (a final check), not a protection
        finalProcessingPreserved: crossover === 'preserve' && options.eqProcessing !== 'bypass',
        sourceMode: cfg.sourceMode ?? 'pc',
        inputDevice: cfg.inputDevice ?? null,
        micChannel: cfg.micChannel ?? null,
        deviceBinding: dsp.binding(),
        measurementRun: options.measurementRun ?? null,
        ...(options.captureMeta ?? {}),
      };
      const count = (k: string) =>
        deps.workspace
          .getState()
          .workspace.records.filter((r) => r.channelIndex === options.channelIndex && r.kind === k).length;
      let record: Omit<MeasurementRecord, 'id'>;

      if (kind === 'wedeln') {
        const headUnit = cfg.sourceMode === 'headUnit';
        const stimulus = headUnit ? null : (options.signal ?? ({ type: 'pink_noise' } as SignalType));
        if (stimulus && stimulus.type !== 'pink_noise')
          throw coded('rtaSuite.errors.internal', 'RTA_SPATIAL_STIMULUS_INVALID', {
            detail: `Spatial RTA capture refused non-pink-noise stimulus: ${stimulus.type}`,
          });
        const durationS = num('wedelnDurationS', 25);
        const result = await runWorkspaceSpatialCapture({
          channelIndex: options.channelIndex,
          channelIndexes: channels,
          soloTarget: solo,
          audioConfig: cfg,
          durationS,
          levelDbfs: level,
          dspApi: dsp,
          expectedBinding: expected,
          isCancelled: this.isCancelled,
          onPrepared,
          driverSizeId,
          eqProcessing: options.eqProcessing ?? 'bypass',
          crossoverProcessing: crossover,
          signal: stimulus,
          convergenceWindowHz: window ?? null,
          virtualMeasurementStrict: isVirtualMeasurementRoute(cfg),
          keepOutputsMutedAfterCapture: headUnit && !!options.measurementRun,
          // a polarity take plays one member inverted for this capture only
          polarityOverrides: options.polarityOverrides,
          onTick: (tick) => {
            if (generation !== this.generation) return;
            this.set({
              elapsed: tick.elapsedS,
              progress: {
                stage: 'wedeln',
                progress: Math.min(1, tick.elapsedS / durationS),
                elapsedS: tick.elapsedS,
                durationS,
                blocks: tick.blocks,
                convergenceDb: tick.semDb,
                freqs: tick.freqs,
                meanDb: tick.meanDb,
                liveDb: tick.liveDb,
                stddevDb: tick.stddevDb,
              },
            });
          },
          services: deps.services,
        });
        if (this.cancelFlag) throw captureCancelled();
        if (!result || result.magnitude.length === 0)
          throw coded('rtaSuite.errors.capture.noWedelnSignal', 'RTA_CAPTURE_NO_SIGNAL');
        this.checkBinding(options.expectedBinding, 'rtaSuite.errors.capture.bindingChanged');
        record = wedelnRecord(
          {
            freq: result.freqs,
            magnitude: result.magnitude,
            sampleRate: result.sampleRate,
            binCount: result.binCount,
            blockCount: result.blockCount,
            positions: 1,
            convergenceDb: result.semDb,
          },
          {
            channelIndex: options.channelIndex,
            speakerLabel: speaker.label,
            speakerType: speaker.speakerType ?? null,
            name: options.name || `${speaker.label} Wedeln ${count('wedeln') + 1}`,
            capturedAt: new Date().toISOString(),
            source: options.source ?? 'manual',
            measurementStage: options.measurementStage ?? null,
            channelState,
            capture: {
              ...captureBlock,
              durationS,
              stimulus: headUnit
                ? {
                    kind: 'pink-noise',
                    playback: 'external-head-unit',
                    externalFile: 'zuno-pink-noise-12dbfs-10min.mp3',
                    externalFileAlternatives: ['zuno-pink-noise-12dbfs-10min.wav'],
                    externalTargetRmsDbfs: -12,
                  }
                : { kind: 'pink-noise', playback: 'native-generator', generatedSignal: stimulus },
              spectralCompensationApplied: false,
              signalQuality: {
                blockCount: result.blockCount,
                usableFrameCount: result.usableFrameCount,
                signalPeakDb: result.signalPeakDb,
                signalDynamicRangeDb: result.signalDynamicRangeDb,
                semDb: result.semDb,
              },
            },
          },
        );
        finalProgress = { stage: 'wedeln', progress: 1, durationS, freqs: result.freqs, meanDb: result.magnitude };
      } else {
        const mode = cfg.sourceMode ?? 'pc';
        if (mode !== 'pc' && mode !== 'headUnit')
          throw coded('rtaSuite.errors.capture.sweepSourceUnsupported', 'RTA_CAPTURE_SOURCE_UNSUPPORTED');
        unsubscribe = this.followSweepProgress(generation);
        const taken =
          mode === 'headUnit'
            ? await this.headUnitSweep(options, channels, speaker, onPrepared)
            : await this.pcSweep(options, channels, settings, onPrepared);
        const { data } = taken;
        record = sweepRecord(data as unknown as Obj, {
          channelIndex: options.channelIndex,
          speakerLabel: speaker.label,
          speakerType: speaker.speakerType ?? null,
          name: options.name || `${speaker.label} Sweep ${count('sweep') + 1}`,
          capturedAt: new Date().toISOString(),
          source: options.source ?? 'manual',
          measurementStage: options.measurementStage ?? null,
          channelState,
          capture: { ...captureBlock, ...taken.capture },
        });
        finalProgress = {
          stage: 'done',
          progress: 1,
          durationS: taken.durationS,
          freqs: data.frequencyResponse.freq,
          meanDb: data.frequencyResponse.magnitude,
          phaseRad: data.frequencyResponse.phase,
        };
      }
      if (options.note) record.note = options.note;
      if (options.measurementRun) (record as Obj).measurementRun = options.measurementRun;
      if (options.storeRecord === false) return { ...record, id: '' } as MeasurementRecord;
      const saved = deps.workspace.addRecord(record);
      stored = true;
      return saved;
    } catch (error) {
      const e = error as KeyedError;
      if (e?.restoreFailed) {
        const failure = e.cleanupError ?? e;
        this.set({ restoreFailure: describeError(failure) });
        deps.onReport?.('rta-capture', failure);
      }
      this.set({ error: describeError(error), phase: 'error' });
      if (options.throwOnError) throw error;
      return null;
    } finally {
      unsubscribe?.();
      this.running = null;
      const keep = stored && generation === this.generation;
      this.set({
        busy: false,
        phase: this.state.phase === 'error' ? 'error' : 'idle',
        progress: keep ? finalProgress : IDLE_PROGRESS,
      });
    }
  }
}
