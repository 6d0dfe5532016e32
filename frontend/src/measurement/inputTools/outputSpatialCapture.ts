/**
 * The 30-second moving-microphone capture of one output on the output
 * parameter page: the output is soloed under a lease that puts every mute
 * back, pink noise plays at −18 dBFS while the installer moves the
 * microphone, and the averaged band-energy spectrum is stored as the
 * measurement the output Auto EQ starts from. The amplifier, its preset and
 * the output's tuning are checked before and after every step; a capture
 * whose output changed on the way is thrown away.
 */
import { makeError, type KeyedError } from '@/i18n/errors';
import { BAND_LEVEL_DOMAIN, fractionalOctaveBandEnergy } from '@/measurement/analysis';
import {
  captureSpatialAverage,
  type SpatialCaptureResult,
  type SpatialCaptureServices,
  type SpatialTick,
} from '@/measurement/guided/capture/spatialCapture';
import {
  assertMeasurementDevice,
  restoreOutputMutes,
  snapshotOutputMutes,
  soloOutputs,
  type MeasurementDevicePort,
} from '@/measurement/spine/safety';
import {
  SPATIAL_CAPTURE_SECONDS,
  SPATIAL_MIN_BLOCKS,
  SPATIAL_SOURCE_LEVEL_DBFS,
  outputChannelSignature,
  tweeterUnprotected,
  type SignatureChannel,
} from './outputSignature';

export type { SpatialCaptureResult, SpatialTick };

export type SpatialStatus = 'idle' | 'preparing' | 'capturing' | 'cancelling' | 'success' | 'error';

export interface SpatialCaptureState<M = unknown> {
  status: SpatialStatus;
  elapsedSeconds: number;
  remainingSeconds: number;
  progress: number;
  blockCount: number;
  error: string | null;
  measurement: M | null;
  liveSpectrum: { freqs: number[]; levels: number[] } | null;
}

export const IDLE_SPATIAL_STATE: SpatialCaptureState<never> = Object.freeze({
  status: 'idle',
  elapsedSeconds: 0,
  remainingSeconds: SPATIAL_CAPTURE_SECONDS,
  progress: 0,
  blockCount: 0,
  error: null,
  measurement: null,
  liveSpectrum: null,
}) as SpatialCaptureState<never>;

/** The output as the page sees it now: its tuning and how it is named. */
export interface SpatialOutput extends SignatureChannel {
  /** The speaker's name for the tweeter text, e.g. "Tweeter L". */
  speakerLabel?: string | null;
  /** The output's crossover filters as they stand (recorded with the measurement). */
  crossover: { hpf: Record<string, unknown> | null; lpf: Record<string, unknown> | null };
}

/** Holds one output alone; releasing puts every output's mute back as it was. */
export interface SoloLease {
  release(): Promise<void>;
}

export interface SpatialCaptureRun {
  isCancelled(): boolean;
  onTick(tick: SpatialTick): void;
}

/** The stored record of a moving measurement (the store adds id and colour). */
export interface SpatialMeasurementRecord {
  name: string;
  type: 'rta';
  channel: number;
  tags: string[];
  sourceName: string;
  data: { frequencyResponse: { freq: number[]; magnitude: number[]; phase: number[] }; sampleRate: number };
  config: Record<string, unknown>;
}

export interface OutputSpatialCaptureDeps<M> {
  device: MeasurementDevicePort;
  channel: number;
  contextKey: string;
  /** The output as it stands now, or null when the amplifier has no such output. */
  readOutput(channel: number): SpatialOutput | null;
  /** Stops the live monitors (SPL meter, live RTA) that hold the audio capture. */
  releasePassiveMonitors(): Promise<void>;
  /** Solos the output under `operationId`; the default mutes all others strictly and restores on release. */
  solo?(operationId: string, channel: number): Promise<SoloLease>;
  /** Runs the pink-noise capture (the spatial average of the live spectrum) while the solo holds. */
  capture(run: SpatialCaptureRun): Promise<SpatialCaptureResult | { cancelled: true } | null>;
  /** Applies the configured microphone's calibration to band levels. */
  micCalibration?(freqs: readonly number[], levels: readonly number[]): { levels: number[]; applied: boolean };
  /** Adds the record to the measurement store and returns what was stored. */
  store(record: SpatialMeasurementRecord): M;
  now?: () => Date;
  isCancelled(): boolean;
  onState(patch: Partial<SpatialCaptureState<M>>): void;
}

const spatialError = (key: string, values?: Record<string, unknown>, code?: string): KeyedError =>
  makeError(key, values, code ? { code } : undefined);

const CANCELLED = Symbol('cancelled');

let operationCounter = 0;
const operationId = () => `parameter-output-spatial:${Date.now().toString(36)}-${(operationCounter += 1)}`;

/**
 * The capture of a moving measurement: 30 s of pink noise at −18 dBFS on the
 * default devices, the microphone on channel 0 and the loopback on 1, with
 * the amplifier's built-in microphone routed for the output.
 */
export function pinkSpatialCapture(
  services: SpatialCaptureServices,
  channel: number,
  acquireMic: (output: number) => Promise<{ release(): Promise<void> }>,
): OutputSpatialCaptureDeps<unknown>['capture'] {
  return (run) =>
    captureSpatialAverage({
      inputDevice: null,
      micChannel: 0,
      loopbackChannel: 1,
      nominalDurationS: SPATIAL_CAPTURE_SECONDS,
      minDurationS: SPATIAL_CAPTURE_SECONDS,
      maxDurationS: SPATIAL_CAPTURE_SECONDS,
      levelDbfs: SPATIAL_SOURCE_LEVEL_DBFS,
      signal: { type: 'pink_noise' },
      dspTarget: { acquireMic },
      zunoMicReferenceOutput: channel,
      services,
      isCancelled: run.isCancelled,
      onTick: run.onTick,
    });
}

/** The default solo: snapshot the mutes, open only this output (strict, read back), put the snapshot back on release. */
export async function strictOutputSolo(device: MeasurementDevicePort, channel: number): Promise<SoloLease> {
  const snapshot = await snapshotOutputMutes(device);
  try {
    await soloOutputs(device, [channel], snapshot.identity);
  } catch (error) {
    await restoreOutputMutes(device, snapshot).catch(() => undefined);
    throw error;
  }
  return { release: () => restoreOutputMutes(device, snapshot).then(() => undefined) };
}

const pad2 = (n: number) => String(n).padStart(2, '0');
const clockTime = (d: Date) => `${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}`;

/** Band levels of a captured spectrum: as delivered when already banded, else the band energy of the FFT bins. */
function bandLevels(result: SpatialCaptureResult): { freqs: number[]; levels: number[] } {
  if (result.spectrumDomain === BAND_LEVEL_DOMAIN) return { freqs: result.freqs, levels: result.magnitude };
  if (result.freqs.length < 2) return { freqs: [], levels: [] };
  const energy = fractionalOctaveBandEnergy({
    frequencies: result.freqs,
    magnitudeDb: result.magnitude,
    measurementWindowHz: { minHz: 20, maxHz: Math.min(20000, result.sampleRate / 2) },
  });
  return { freqs: energy.frequencies, levels: energy.magnitude };
}

/**
 * One moving measurement of one output, from the checks to the stored
 * record. Resolves with the stored measurement, or null when cancelled;
 * throws a keyed error with the user's text otherwise. The solo is released
 * on every way out.
 */
export async function runOutputSpatialCapture<M>(deps: OutputSpatialCaptureDeps<M>): Promise<M | null> {
  const { device, channel } = deps;
  const check = (phase: string) => assertMeasurementDevice(device, expected, phase);
  const cancelled = () => deps.isCancelled();
  const expectedLive = device.identity();
  const expected = {
    model: expectedLive?.model,
    serial: expectedLive?.serial ?? null,
    slot: expectedLive?.slot ?? null,
  };
  assertMeasurementDevice(device, expected, 'before output spatial capture');

  const first = deps.readOutput(channel);
  if (!first) throw spatialError('parameterRta.outputSpatialUnavailable', { channel: channel + 1 });
  const signature = outputChannelSignature(first);
  const tweeterCheck = (output: SpatialOutput) => {
    if (!tweeterUnprotected(output)) return;
    const label = output.speakerLabel?.trim();
    throw makeError(
      label ? 'rtaSuite.errors.transfer.unprotectedTweeter' : 'rtaSuite.errors.transfer.unprotectedTweeterOutput',
      label ? { speaker: label } : { channel: channel + 1 },
      { code: 'RTA_UNPROTECTED_TWEETER' },
    );
  };
  tweeterCheck(first);
  const signatureNow = () => {
    const output = deps.readOutput(channel);
    return output ? outputChannelSignature(output) : null;
  };

  await deps.releasePassiveMonitors();
  check('after stopping passive audio monitors');
  if (cancelled()) return null;

  const solo = await (deps.solo ?? ((_, ch) => strictOutputSolo(device, ch)))(operationId(), channel);
  let releaseError: unknown = null;
  const release = async () => {
    try {
      await solo.release();
    } catch (error) {
      releaseError ??= error;
    }
  };
  let released = false;
  try {
    check('after output solo');
    const soloed = deps.readOutput(channel);
    if (!soloed || signatureNow() !== signature) throw spatialError('app.parameterRta.spatial.changedWhilePreparing');
    tweeterCheck(soloed);
    const isolated = () => {
      const mutes = device.localOutputMutes();
      return !!mutes && mutes.every((muted, i) => (i === channel ? !muted : muted));
    };
    if (!isolated()) throw spatialError('app.parameterRta.spatial.notIsolated');
    if (cancelled()) return null;

    let changed = false;
    const result = await deps.capture({
      isCancelled: cancelled,
      onTick(tick) {
        if (!isolated() || signatureNow() !== signature) changed = true;
        const elapsed = Math.min(SPATIAL_CAPTURE_SECONDS, Math.max(0, tick.elapsedS));
        deps.onState({
          status: 'capturing',
          elapsedSeconds: elapsed,
          remainingSeconds: SPATIAL_CAPTURE_SECONDS - elapsed,
          progress: elapsed / SPATIAL_CAPTURE_SECONDS,
          blockCount: tick.blocks,
          liveSpectrum: tick.freqs && tick.liveDb ? { freqs: tick.freqs, levels: tick.liveDb } : null,
        });
      },
    });
    check('after output spatial capture');
    if (cancelled() || (result && 'cancelled' in result && result.cancelled)) throw CANCELLED;
    const captured = result as SpatialCaptureResult | null;
    if (!captured) throw makeError('parameterRta.noSignalError');
    if (changed) throw spatialError('app.parameterRta.spatial.changedDuring');
    if (captured.blockCount < SPATIAL_MIN_BLOCKS)
      throw spatialError(
        'app.parameterRta.spatial.tooFewBlocks',
        { blocks: captured.blockCount, minimum: SPATIAL_MIN_BLOCKS },
        'RTA_SPATIAL_TOO_FEW_BLOCKS',
      );

    const banded = bandLevels(captured);
    if (banded.freqs.length < 8) throw makeError('parameterRta.noSignalError');
    const calibrated = deps.micCalibration?.(banded.freqs, banded.levels) ?? {
      levels: banded.levels,
      applied: false,
    };
    if (signatureNow() !== signature) throw spatialError('app.parameterRta.spatial.channelChanged');

    const output = deps.readOutput(channel)!;
    const crossoverBypassed = output.xoverBypass === true;
    const recorded = (f: Record<string, unknown> | null) =>
      f ? { ...f, bypass: crossoverBypassed ? true : (f.bypass ?? false) } : null;
    const identity = device.identity();
    const record: SpatialMeasurementRecord = {
      name: '',
      type: 'rta',
      channel,
      tags: ['parameter-rta', 'parameter-rta:out', 'parameter-rta:spatial'],
      sourceName: 'ZUNO MIC',
      data: {
        frequencyResponse: { freq: banded.freqs.slice(), magnitude: calibrated.levels.slice(), phase: [] },
        sampleRate: captured.sampleRate,
      },
      config: {
        parameterRta: true,
        parameterRtaDirection: 'out',
        parameterRtaContext: deps.contextKey,
        analyzerMode: 'output',
        analyzerChannel: channel,
        channel,
        measurementTap: { kind: 'zuno-mic', referenceOutput: channel },
        capturePath: 'host-fft',
        captureKind: 'spatial',
        domain: 'acoustic',
        sourceSignal: { kind: 'pink-noise', levelDbfs: SPATIAL_SOURCE_LEVEL_DBFS },
        sourceCompensationApplied: false,
        spectrumDomain: BAND_LEVEL_DOMAIN,
        basisKind: 'fractional-octave-band-energy-acoustic-transfer',
        micCalibrationApplied: calibrated.applied,
        smoothing: 'none',
        averagingFrames: captured.blockCount,
        blockCount: captured.blockCount,
        displayOffsetDb: 0,
        captureDurationSeconds: SPATIAL_CAPTURE_SECONDS,
        measurementTransfer: {
          crossover: { hpf: recorded(output.crossover.hpf), lpf: recorded(output.crossover.lpf) },
        },
        outputChannelSignature: signature,
        measurementDevice: identity
          ? { model: identity.model, serial: identity.serial, generation: identity.generation }
          : null,
        presetSlot: identity?.slot ?? null,
      },
    };
    const time = clockTime((deps.now ?? (() => new Date()))());
    record.name = `${SPATIAL_CAPTURE_SECONDS}s MOVE · CH ${channel + 1} · ${time}`;
    released = true;
    await release();
    check('before saving output spatial capture');
    if (releaseError) throw releaseError;
    check('after output spatial cleanup');
    if (signatureNow() !== signature) throw spatialError('app.parameterRta.spatial.changedBeforeSave');
    check('before publishing output spatial capture');
    if (cancelled()) return null;
    return deps.store(record);
  } catch (error) {
    if (error === CANCELLED) return null;
    throw error;
  } finally {
    if (!released) await release();
  }
}

/** What the toolbar shows of a capture. */
export interface SpatialCaptureSummary {
  running: boolean;
  waitingForSignal: boolean;
  progress: number;
  remainingSeconds: number;
  frames: number;
}

export function spatialSummary(state: SpatialCaptureState<unknown>): SpatialCaptureSummary {
  return {
    running: state.status === 'preparing' || state.status === 'capturing' || state.status === 'cancelling',
    waitingForSignal: state.status === 'preparing',
    progress: state.progress,
    remainingSeconds: state.remainingSeconds,
    frames: state.blockCount,
  };
}

/** Minutes, a colon and two-digit seconds, seconds rounded up. */
export function countdownText(remainingSeconds: number): string {
  const total = Math.max(0, Math.ceil(remainingSeconds - 1e-9));
  return `${Math.floor(total / 60)}:${pad2(total % 60)}`;
}

/**
 * One spatial run at a time for a page: start, cancel, reset, and a state
 * that ignores every update from a run that is no longer the current one.
 */
export class OutputSpatialCaptureController<M> {
  private state: SpatialCaptureState<M> = { ...IDLE_SPATIAL_STATE };
  private listeners = new Set<(state: SpatialCaptureState<M>) => void>();
  private run: { id: number; routeKey: string; cancelled: boolean; done: Promise<void> | null } | null = null;
  private runIds = 0;

  get current(): SpatialCaptureState<M> {
    return this.state;
  }

  get routeKey(): string | null {
    return this.run?.routeKey ?? null;
  }

  subscribe(listener: (state: SpatialCaptureState<M>) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(patch: Partial<SpatialCaptureState<M>>) {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener(this.state);
  }

  /** Starts a run under `routeKey` (channel, connection and context joined by ":"); refused while one runs. */
  start(
    routeKey: string,
    deps: Omit<OutputSpatialCaptureDeps<M>, 'isCancelled' | 'onState'>,
    onError?: (error: unknown) => void,
  ): boolean {
    if (this.run) return false;
    const id = (this.runIds += 1);
    const run = { id, routeKey, cancelled: false, done: null as Promise<void> | null };
    this.run = run;
    const live = () => this.run === run;
    this.set({ ...IDLE_SPATIAL_STATE, status: 'preparing' });
    run.done = runOutputSpatialCapture<M>({
      ...deps,
      isCancelled: () => run.cancelled || !live(),
      onState: (patch) => {
        if (live() && !run.cancelled) this.set(patch);
      },
    }).then(
      (measurement) => {
        if (!live()) return;
        this.run = null;
        if (measurement === null || run.cancelled) this.set({ ...IDLE_SPATIAL_STATE });
        else this.set({ status: 'success', measurement, progress: 1, remainingSeconds: 0, error: null });
      },
      (error: unknown) => {
        if (!live()) return;
        this.run = null;
        if (run.cancelled) {
          this.set({ ...IDLE_SPATIAL_STATE });
          return;
        }
        this.set({ status: 'error', error: error instanceof Error ? error.message : String(error) });
        onError?.(error);
      },
    );
    return true;
  }

  /** Cancels the current run and waits until its solo is released. */
  async cancel(): Promise<void> {
    const run = this.run;
    if (!run) return;
    run.cancelled = true;
    this.set({ status: 'cancelling' });
    await run.done;
  }

  /** A changed route key (other output, connection or preset) or lost capability cancels the run. */
  async follow(routeKey: string, capable: boolean): Promise<void> {
    if (this.run && (this.run.routeKey !== routeKey || !capable)) await this.cancel();
  }

  reset(): void {
    if (!this.run) this.set({ ...IDLE_SPATIAL_STATE });
  }
}
