/**
 * One measurement capture, taken safely: the routine owns the amplifier for
 * its duration, remembers the output mutes, crossovers and polarities it
 * touches, solos the measured outputs with protective crossovers, mirrors
 * the processing to the virtual simulator, runs the capture while it
 * watches the device every 25 ms, and always puts the amplifier back.
 */
import { internalError, makeError, type KeyedError } from '@/i18n/errors';
import { hostSignalService } from '@/measurement/host/hostSignalService';
import { acquireMeasurementResources, type MeasurementResourceLease } from '@/measurement/host/measurementResources';
import {
  beginOwnedOperation,
  createMeasurementLease,
  muteAllOutputs,
  snapshotOutputMutes,
  strictMuteTransaction,
  type MeasurementLeasePort,
  type MuteSnapshot,
  type OwnedOperation,
} from '@/measurement/spine/safety';
import { bindingMismatch, type DeviceBinding } from '@/measurement/spine/workspace';
import { sharedAudioService } from '@/platform';
import type { SignalService, SignalType, SweepOptions, SweepResult } from '@/platform';
import { bindingText, type CaptureCrossover, type CaptureDsp } from './captureDsp';
import {
  captureSpatialAverage,
  type SpatialCaptureResult,
  type SpatialCaptureServices,
  type SpatialTick,
} from './spatialCapture';
import { syncVirtualProcessing, type VirtualProcessingEnv } from './virtualProcessing';

export type EqProcessing = 'bypass' | 'active' | 'preserve';
export type CrossoverProcessing = 'protection' | 'protection-open-lpf' | 'preserve';

export const BINDING_WATCH_MS = 25;
export const DEFAULT_OUTPUT_DEVICE = '__zuno__';

/** The device lease of the capture routines: one owner of the amplifier at a time. */
const deviceLease: MeasurementLeasePort = createMeasurementLease();

let idCounter = 0;
/** "<prefix>:<uuid>", or "<prefix>:<time base 36>:<counter base 36>" without a UUID source. */
export function captureOperationId(prefix: string, now: () => number = Date.now): string {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (typeof c?.randomUUID === 'function') return `${prefix}:${c.randomUUID()}`;
  idCounter += 1;
  return `${prefix}:${now().toString(36)}:${idCounter.toString(36)}`;
}

// ------------------------------------------------------------- bindings

export function bindingChangedError(expected: DeviceBinding | null, actual: DeviceBinding | null, phase: string) {
  return makeError('rtaSuite.errors.capture.bindingChanged', undefined, {
    code: 'RTA_CAPTURE_DEVICE_MISMATCH',
    expectedBinding: expected,
    actualBinding: actual,
    phase,
  });
}

/** Fails when the amplifier is gone or no longer the expected one ("restore" tolerates a new connection of the same device). */
export function checkCaptureBinding(
  dsp: CaptureDsp,
  expected: DeviceBinding | null | undefined,
  phase: string,
  mode: 'exact' | 'restore' = 'exact',
): void {
  const live = dsp.binding();
  const connected = live !== null && dsp.device.identity()?.connected !== false;
  if (!connected) throw bindingChangedError(expected ?? null, live, phase);
  if (!expected) return;
  const ok = mode === 'exact' ? bindingText(live) === bindingText(expected) : bindingMismatch(expected, live) === null;
  if (!ok) throw bindingChangedError(expected, live, phase);
}

export interface BindingWatch {
  /** Rejects with the binding error, or resolves 'cancelled', when the watch trips. */
  tripped: Promise<'cancelled'>;
  stop(): void;
  /** The binding error seen while watching, if any. */
  error(): unknown;
}

/** Checks the binding and the cancel flag now and every 25 ms until stopped. */
export function watchCaptureBinding(
  check: () => void,
  isCancelled: () => boolean,
  timers: { setInterval: typeof setInterval; clearInterval: typeof clearInterval } = globalThis,
): BindingWatch {
  let handle: ReturnType<typeof setInterval> | null = null;
  let seen: unknown = null;
  let settle: ((v: 'cancelled') => void) | null = null;
  let fail: ((e: unknown) => void) | null = null;
  const tripped = new Promise<'cancelled'>((resolve, reject) => {
    settle = resolve;
    fail = reject;
  });
  tripped.catch(() => undefined);
  const stop = () => {
    if (handle !== null) timers.clearInterval(handle);
    handle = null;
  };
  const probe = () => {
    try {
      check();
    } catch (error) {
      seen = error;
      stop();
      fail?.(error);
      return;
    }
    if (isCancelled()) {
      stop();
      settle?.('cancelled');
    }
  };
  handle = timers.setInterval(probe, BINDING_WATCH_MS);
  probe();
  return { tripped, stop, error: () => seen };
}

// ----------------------------------------------------- owning the target

interface RememberedOutput {
  speakerType: string | null;
  hpf: CaptureCrossover;
  lpf: CaptureCrossover;
  xoverBypass: boolean;
  eqsBypass: boolean;
}

export interface OwnTargetOptions {
  dsp: CaptureDsp;
  operationId: string;
  expectedBinding: DeviceBinding | null;
  measured: number[];
  protectedOutputs?: number[];
  activeOutputs?: number[];
  soloTarget: boolean;
  eqProcessing: EqProcessing;
  crossoverProcessing: CrossoverProcessing;
  crossoverProcessingByChannel?: ((channel: number) => CrossoverProcessing | null | undefined) | null;
  driverSizes?: Readonly<Record<number, string | null | undefined>>;
  polarityOverrides?: Readonly<Record<number, boolean>> | null;
  keepOutputsMutedAfterCapture?: boolean;
  microphoneOutput?: number | null;
  signal: Pick<SignalService, 'cancelSweep'>;
  lease?: MeasurementLeasePort;
}

export interface OwnedTarget {
  owned: OwnedOperation;
  ready: Promise<void>;
  /** The crossovers found before the protection, by output. */
  tuningCrossovers: Record<number, { hpf: CaptureCrossover; lpf: CaptureCrossover; xoverBypass: boolean } | null>;
  /** Restores and releases; rejects when the restore failed. */
  finish(): Promise<void>;
  /** Cancels the host sweep of the operation, then restores and releases. */
  cancel(): Promise<void>;
  /** Within the owned operation, opens only these outputs (the next segment of a sequence). */
  solo(outputs: readonly number[]): Promise<void>;
}

const openLowPass = (): CaptureCrossover => ({
  freq: 20000,
  slope: 0,
  filterType: 'Butterworth',
  q: 0.707,
  bypass: true,
});

/**
 * The protective crossover of one output for a capture: the output's own
 * filters for "preserve", the family's protective filters otherwise, the
 * low-pass opened for "protection-open-lpf".
 */
export function measurementProtectionOf(
  dsp: CaptureDsp,
  channel: number,
  remembered: RememberedOutput,
  crossover: string,
  eq: string,
  driverSizeId: string | null,
): { hpf: CaptureCrossover; lpf: CaptureCrossover; xoverBypass: boolean; eqsBypass: boolean } {
  if (crossover !== 'protection' && crossover !== 'protection-open-lpf' && crossover !== 'preserve')
    throw internalError(`Unsupported measurement crossover processing mode: ${crossover}`);
  let eqsBypass: boolean;
  if (eq === 'bypass') eqsBypass = true;
  else if (eq === 'active') eqsBypass = false;
  else if (eq === 'preserve') eqsBypass = remembered.eqsBypass;
  else throw internalError(`Unsupported measurement EQ processing mode: ${eq}`);
  if (crossover === 'preserve')
    return { hpf: remembered.hpf, lpf: remembered.lpf, xoverBypass: remembered.xoverBypass, eqsBypass };
  const filters = dsp.measurementProtection?.(channel, driverSizeId) ?? null;
  if (!filters) throw internalError('Measurement protection requires DSP.measurementProtection().');
  const lpf = crossover === 'protection-open-lpf' ? openLowPass() : filters.lpf;
  return { hpf: filters.hpf, lpf, xoverBypass: false, eqsBypass };
}

/**
 * Runs `build` as one confirmed write group guarded by binding checks; the
 * writes must be queued synchronously.
 */
export async function captureTransaction(
  dsp: CaptureDsp,
  expected: DeviceBinding | null,
  label: string,
  mode: 'exact' | 'restore',
  build: () => void,
): Promise<void> {
  checkCaptureBinding(dsp, expected, `before ${label}`, mode);
  if (!dsp.runWriteGroup) throw internalError('Workspace capture requires confirmed hardware write groups');
  if (!dsp.enqueueTargetBindingGuard) throw internalError('Workspace capture requires hardware target binding guards');
  const binding = dsp.binding();
  await dsp.runWriteGroup(`RTA capture · ${label}`, () => {
    if (binding) dsp.enqueueTargetBindingGuard!(binding);
    const out: unknown = build();
    if (out && typeof (out as Promise<unknown>).then === 'function')
      throw internalError(`Workspace DSP transaction ${label} must be built synchronously`);
    if (binding) dsp.enqueueTargetBindingGuard!(binding);
  });
  checkCaptureBinding(dsp, expected, `after ${label}`, mode);
}

const uniqueOutputs = (list: readonly number[]) => [...new Set(list)];

/** Takes the amplifier for a capture: snapshot, silence, microphone, protection and solo; `finish` puts it back. */
export async function ownCaptureTarget(options: OwnTargetOptions): Promise<OwnedTarget> {
  const { dsp, expectedBinding, operationId } = options;
  const measured = uniqueOutputs(options.measured);
  const protectedOutputs = uniqueOutputs(options.protectedOutputs ?? measured);
  const active = uniqueOutputs(options.activeOutputs ?? measured);
  const soloing = options.soloTarget && typeof dsp.device.runCommand === 'function';
  if (soloing && !active.every((c) => Number.isInteger(c) && c >= 0))
    throw internalError('Owned target capture requires valid output channel indexes.');

  checkCaptureBinding(dsp, expectedBinding, 'before capture preparation');
  const muteSnapshot: MuteSnapshot = await snapshotOutputMutes(dsp.device);
  checkCaptureBinding(dsp, expectedBinding, 'after output mute readback');

  const remembered = new Map<number, RememberedOutput>();
  const tuningCrossovers: OwnedTarget['tuningCrossovers'] = {};
  if (soloing) {
    for (const c of protectedOutputs) {
      const o = dsp.getOutputChannel(c);
      if (!o || !o.hpf || !o.lpf) throw makeError('rtaSuite.errors.capture.noCrossoverState', { output: c + 1 });
      remembered.set(c, {
        speakerType: o.speakerType,
        hpf: { ...o.hpf },
        lpf: { ...o.lpf },
        xoverBypass: o.xoverBypass,
        eqsBypass: o.eqsBypass,
      });
      tuningCrossovers[c] = { hpf: { ...o.hpf }, lpf: { ...o.lpf }, xoverBypass: o.xoverBypass };
    }
  }
  const phases = new Map<number, 0 | 180>();
  const overrides = options.polarityOverrides ?? null;
  if (overrides && Object.keys(overrides).length) {
    if (!dsp.setOutputPhase) throw internalError('A polarity-override capture requires DSP.setOutputPhase().');
    for (const key of Object.keys(overrides)) {
      const c = Number(key);
      const o = dsp.getOutputChannel(c);
      if (!o) throw makeError('rtaSuite.errors.capture.noPolarityState', { output: c + 1 });
      phases.set(c, o.phase === 180 ? 180 : 0);
    }
  }
  const slot = expectedBinding?.presetSlot ?? dsp.binding()?.presetSlot ?? null;
  const identity = () => dsp.device.identity() ?? muteSnapshot.identity;

  const writeProtection = () => {
    for (const [c, phase] of phases) dsp.setOutputPhase!(c, overrides![c] ? (phase === 180 ? 0 : 180) : phase);
    if (!soloing) return;
    if (!dsp.setOutputHPF || !dsp.setOutputLPF || !dsp.setOutputProcessingBypassesPreservingMask) {
      const missing = !dsp.setOutputHPF
        ? 'setOutputHPF'
        : !dsp.setOutputLPF
          ? 'setOutputLPF'
          : 'setOutputProcessingBypassesPreservingMask';
      throw internalError(`Measurement protection requires DSP.${missing}().`);
    }
    for (const [c, n] of remembered) {
      const crossover = options.crossoverProcessingByChannel?.(c) ?? options.crossoverProcessing;
      const p = measurementProtectionOf(dsp, c, n, crossover, options.eqProcessing, options.driverSizes?.[c] ?? null);
      dsp.setOutputHPF(c, p.hpf);
      dsp.setOutputLPF(c, p.lpf);
      dsp.setOutputProcessingBypassesPreservingMask(c, { eqsBypass: p.eqsBypass, xoverBypass: p.xoverBypass }, slot);
    }
  };
  const writeRestore = () => {
    for (const [c, phase] of phases) dsp.setOutputPhase!(c, phase);
    for (const [c, n] of remembered) {
      dsp.setOutputHPF!(c, n.hpf);
      dsp.setOutputLPF!(c, n.lpf);
      dsp.setOutputProcessingBypassesPreservingMask!(c, { eqsBypass: n.eqsBypass, xoverBypass: n.xoverBypass }, slot);
    }
  };

  let activated = false;
  const owned = beginOwnedOperation({
    operationId,
    target: dsp.device,
    lease: options.lease ?? deviceLease,
    acquireMicrophone: dsp.acquireMic ? (output) => dsp.acquireMic!(output) : undefined,
    microphoneOutput: options.microphoneOutput ?? null,
    cancelSweep: (id) => options.signal.cancelSweep(id),
    activate: async () => {
      activated = true;
      await captureTransaction(dsp, expectedBinding, 'activate', 'exact', writeProtection);
      const n = muteSnapshot.mutes.length;
      if (soloing) {
        const vector = Array.from({ length: n }, (_, i) => !active.includes(i));
        await strictMuteTransaction(dsp.device, vector, identity(), 'measurement.solo');
      } else {
        await strictMuteTransaction(dsp.device, muteSnapshot.mutes, identity(), 'measurement.restoreMutes');
      }
      checkCaptureBinding(dsp, expectedBinding, 'after capture activation');
    },
  });

  let ended: Promise<void> | null = null;
  const end = (cancel: boolean) =>
    (ended ??= (async () => {
      await owned.ready.catch(() => undefined);
      let restoreError: unknown = null;
      if (activated && (phases.size || remembered.size)) {
        try {
          await captureTransaction(dsp, expectedBinding, 'restore', 'restore', writeRestore);
        } catch (error) {
          restoreError = error;
        }
      }
      try {
        await (cancel ? owned.cancel() : owned.finish());
      } catch (error) {
        restoreError ??= error;
      }
      if (!restoreError && options.keepOutputsMutedAfterCapture) {
        try {
          await muteAllOutputs(dsp.device, identity());
        } catch (error) {
          restoreError = error;
        }
      }
      if (!restoreError) {
        try {
          checkCaptureBinding(dsp, expectedBinding, 'after capture restore', 'restore');
        } catch (error) {
          restoreError = error;
        }
      }
      if (restoreError) throw restoreError;
    })());

  const solo = (outputs: readonly number[]) =>
    owned.switchStep(async () => {
      const vector = Array.from({ length: muteSnapshot.mutes.length }, (_, i) => !outputs.includes(i));
      await strictMuteTransaction(dsp.device, vector, identity(), 'measurement.solo');
      checkCaptureBinding(dsp, expectedBinding, 'after segment switch');
    }, options.microphoneOutput ?? null);
  return { owned, ready: owned.ready, tuningCrossovers, finish: () => end(false), cancel: () => end(true), solo };
}

/** The failure of a restore, combined with the capture's own failure as the Part of the caller needs it. */
export function restoreFailure(restoreError: unknown, captureError: unknown): KeyedError {
  if ((captureError as KeyedError | null)?.code === 'RTA_CAPTURE_DEVICE_MISMATCH') {
    return Object.assign(captureError as KeyedError, { cleanupError: restoreError, restoreFailed: true });
  }
  const detail = restoreError instanceof Error ? restoreError.message : String(restoreError);
  return makeError(
    'rtaSuite.errors.capture.restoreFailed',
    { detail },
    {
      code: 'RTA_CAPTURE_RESTORE_FAILED',
      cause: restoreError,
      cleanupError: restoreError,
      captureError: captureError ?? null,
      restoreFailed: true,
    },
  );
}

/**
 * Ends a capture's hold on the amplifier: cancelled (the host sweep too)
 * after a failure or a cancel, else finished; the resources released; a
 * failed restore raised as the restore failure.
 */
async function releaseTarget(
  target: OwnedTarget | null,
  resources: MeasurementResourceLease,
  captureError: unknown,
  cancelled: boolean,
): Promise<void> {
  let restoreError: unknown = null;
  if (target) {
    try {
      if (captureError || cancelled) await target.cancel();
      else await target.finish();
    } catch (error) {
      restoreError = error;
    }
  }
  await resources.finish().catch(() => undefined);
  if (restoreError) throw restoreFailure(restoreError, captureError);
}

// --------------------------------------------------------------- routines

export interface CaptureServices {
  signal: Pick<SignalService, 'runSweep' | 'cancelSweep' | 'start' | 'stop'> &
    Partial<
      Pick<SignalService, 'runOemSweepSequence' | 'onSweepSegment' | 'offSweepSegment' | 'continueSweepSequence'>
    >;
  audio: SpatialCaptureServices['audio'];
  virtual?: VirtualProcessingEnv;
  timers?: { setInterval: typeof setInterval; clearInterval: typeof clearInterval };
  lease?: MeasurementLeasePort;
  /** The measurement-resource lease of a capture (default: the page's shared lease). */
  acquireResources?: (ownerId: string) => MeasurementResourceLease;
  clock?: { now(): number; sleep(ms: number): Promise<void> };
}

const defaultServices = (): CaptureServices => ({
  signal: hostSignalService(),
  audio: sharedAudioService(),
});

export interface WorkspaceSweepCaptureOptions {
  channelIndex: number;
  channelIndexes?: number[] | null;
  soloTarget?: boolean;
  params: SweepOptions;
  dspApi: CaptureDsp;
  expectedBinding: DeviceBinding | null;
  isCancelled?: () => boolean;
  onPrepared?: (dsp: CaptureDsp, info: { tuningCrossovers: OwnedTarget['tuningCrossovers'] }) => void;
  zunoMicReferenceOutput?: number | null;
  driverSizeId?: string | null;
  labelPrefix?: string;
  eqProcessing?: EqProcessing;
  crossoverProcessing?: CrossoverProcessing;
  crossoverProcessingByChannel?: OwnTargetOptions['crossoverProcessingByChannel'];
  virtualMeasurementStrict?: boolean;
  polarityOverrides?: Readonly<Record<number, boolean>> | null;
  services?: CaptureServices;
}

const measuredOf = (channelIndex: number, channelIndexes?: readonly number[] | null) =>
  channelIndexes && channelIndexes.length ? [...channelIndexes] : [channelIndex];

/** A PC sweep of one output (or a bridged pair), with the amplifier owned and put back afterwards. */
export async function runWorkspaceSweepCapture(options: WorkspaceSweepCaptureOptions): Promise<SweepResult | null> {
  const services = options.services ?? defaultServices();
  const isCancelled = options.isCancelled ?? (() => false);
  const dsp = options.dspApi;
  const operationId = captureOperationId(options.labelPrefix ?? 'workspace');
  const measured = measuredOf(options.channelIndex, options.channelIndexes);
  const resources = (services.acquireResources ?? acquireMeasurementResources)(operationId);
  let target: OwnedTarget | null = null;
  let captureError: unknown = null;
  let result: SweepResult | null = null;
  let watch: BindingWatch | null = null;
  try {
    target = await ownCaptureTarget({
      dsp,
      operationId,
      expectedBinding: options.expectedBinding,
      measured,
      soloTarget: options.soloTarget ?? true,
      eqProcessing: options.eqProcessing ?? 'bypass',
      crossoverProcessing: options.crossoverProcessing ?? 'protection',
      crossoverProcessingByChannel: options.crossoverProcessingByChannel,
      driverSizes: Object.fromEntries(measured.map((c) => [c, options.driverSizeId ?? null])),
      polarityOverrides: options.polarityOverrides,
      microphoneOutput: Number.isInteger(options.zunoMicReferenceOutput) ? options.zunoMicReferenceOutput : null,
      signal: services.signal,
      lease: services.lease,
    });
    await target.ready;
    if (isCancelled()) return null;
    options.onPrepared?.(dsp, { tuningCrossovers: target.tuningCrossovers });
    await syncVirtualProcessing(
      {
        channelIndex: options.channelIndex,
        channelIndexes: options.channelIndexes,
        eqProcessing: options.eqProcessing ?? 'bypass',
        dspApi: dsp,
        movementEnabled: false,
        strict: options.virtualMeasurementStrict === true,
      },
      services.virtual,
    );
    if (isCancelled()) return null;
    watch = watchCaptureBinding(
      () => checkCaptureBinding(dsp, options.expectedBinding, 'during capture'),
      isCancelled,
      services.timers,
    );
    const sweep = services.signal.runSweep({
      ...options.params,
      outputDevice: (options.params.outputDevice as string | null | undefined) ?? DEFAULT_OUTPUT_DEVICE,
      operationId,
      resourceLease: resources,
    });
    sweep.catch(() => undefined);
    const outcome = await Promise.race([sweep, watch.tripped]);
    if (outcome === 'cancelled' || isCancelled()) return null;
    result = outcome as SweepResult;
    return result;
  } catch (error) {
    captureError = error;
    throw error;
  } finally {
    watch?.stop();
    await releaseTarget(target, resources, captureError, isCancelled());
  }
}

export interface AudioConfigLike {
  inputDevice?: string | null;
  outputDevice?: string | null;
  micChannel?: number | null;
  sourceMode?: string | null;
  useZunoMic?: boolean;
}

export interface WorkspaceSpatialCaptureOptions {
  channelIndex: number;
  channelIndexes?: number[] | null;
  soloTarget?: boolean;
  audioConfig: AudioConfigLike;
  durationS?: number;
  levelDbfs?: number;
  dspApi: CaptureDsp;
  expectedBinding: DeviceBinding | null;
  isCancelled?: () => boolean;
  onTick?: (tick: SpatialTick) => void;
  onPrepared?: WorkspaceSweepCaptureOptions['onPrepared'];
  zunoMicReferenceOutput?: number | null;
  driverSizeId?: string | null;
  labelPrefix?: string;
  eqProcessing?: EqProcessing;
  crossoverProcessing?: CrossoverProcessing;
  signal?: SignalType | null;
  convergenceWindowHz?: { minHz: number; maxHz: number } | null;
  virtualMeasurementStrict?: boolean;
  keepOutputsMutedAfterCapture?: boolean;
  polarityOverrides?: Readonly<Record<number, boolean>> | null;
  services?: CaptureServices;
}

/** A spatial pink-noise capture of one output (or a group), with the amplifier owned and put back afterwards. */
export async function runWorkspaceSpatialCapture(
  options: WorkspaceSpatialCaptureOptions,
): Promise<SpatialCaptureResult | null> {
  const services = options.services ?? defaultServices();
  const dsp = options.dspApi;
  const cfg = options.audioConfig ?? {};
  let cancelledByWatch = false;
  const userCancelled = options.isCancelled ?? (() => false);
  const isCancelled = () => cancelledByWatch || userCancelled();
  const operationId = captureOperationId(options.labelPrefix ?? 'workspace-rta');
  const reference = Number.isInteger(options.zunoMicReferenceOutput)
    ? (options.zunoMicReferenceOutput as number)
    : cfg.useZunoMic === true
      ? 0
      : null;
  const measured = measuredOf(options.channelIndex, options.channelIndexes);
  const resources = (services.acquireResources ?? acquireMeasurementResources)(operationId);
  let target: OwnedTarget | null = null;
  let captureError: unknown = null;
  let watch: BindingWatch | null = null;
  try {
    target = await ownCaptureTarget({
      dsp,
      operationId,
      expectedBinding: options.expectedBinding,
      measured,
      soloTarget: options.soloTarget ?? true,
      eqProcessing: options.eqProcessing ?? 'bypass',
      crossoverProcessing: options.crossoverProcessing ?? 'protection',
      driverSizes: Object.fromEntries(measured.map((c) => [c, options.driverSizeId ?? null])),
      polarityOverrides: options.polarityOverrides,
      keepOutputsMutedAfterCapture: options.keepOutputsMutedAfterCapture,
      microphoneOutput: reference,
      signal: services.signal,
      lease: services.lease,
    });
    await target.ready;
    if (isCancelled()) return null;
    options.onPrepared?.(dsp, { tuningCrossovers: target.tuningCrossovers });
    await syncVirtualProcessing(
      {
        channelIndex: options.channelIndex,
        channelIndexes: options.channelIndexes,
        eqProcessing: options.eqProcessing ?? 'bypass',
        dspApi: dsp,
        movementEnabled: true,
        strict: options.virtualMeasurementStrict === true,
      },
      services.virtual,
    );
    watch = watchCaptureBinding(
      () => checkCaptureBinding(dsp, options.expectedBinding, 'during capture'),
      () => false,
      services.timers,
    );
    watch.tripped.catch(() => {
      cancelledByWatch = true;
    });
    const durationS = options.durationS ?? 25;
    const window = options.convergenceWindowHz;
    const result = await captureSpatialAverage({
      inputDevice: cfg.inputDevice ?? null,
      outputDevice: cfg.outputDevice || DEFAULT_OUTPUT_DEVICE,
      micChannel: Number.isInteger(cfg.micChannel) ? (cfg.micChannel as number) : -1,
      loopbackChannel: -1,
      nominalDurationS: durationS,
      minDurationS: durationS,
      maxDurationS: durationS,
      levelDbfs: options.levelDbfs ?? -12,
      bandLo: window?.minHz ?? 20,
      bandHi: window?.maxHz ?? 20000,
      dspTarget: dsp,
      zunoMicReferenceOutput: reference,
      resourceLease: resources,
      retainResourceLease: true,
      signal: cfg.sourceMode === 'headUnit' ? null : (options.signal ?? { type: 'pink_noise' }),
      isCancelled,
      onTick: options.onTick,
      services: { audio: services.audio, signal: services.signal },
      clock: services.clock,
    });
    if (watch.error()) throw watch.error();
    if (!result || ('cancelled' in result && result.cancelled) || isCancelled()) return null;
    return result as SpatialCaptureResult;
  } catch (error) {
    captureError = error;
    throw error;
  } finally {
    watch?.stop();
    let restoreError: unknown = null;
    if (target) {
      try {
        await target.finish();
      } catch (error) {
        restoreError = error;
      }
    }
    await resources.finish().catch(() => undefined);
    // eslint-disable-next-line no-unsafe-finally
    if (restoreError) throw restoreFailure(restoreError, captureError);
  }
}

// ------------------------------------------------- head-unit sequence

export interface OemSegmentPlan {
  channelIndex: number;
  channelIndexes?: readonly number[] | null;
  driverSizeId?: string | null;
  reference?: boolean;
  role?: string | null;
}

export interface OemSequenceCaptureOptions {
  segments: readonly OemSegmentPlan[];
  /** The head-unit program and capture settings of the host sequence. */
  params: SweepOptions;
  soloTarget?: boolean;
  dspApi: CaptureDsp;
  expectedBinding: DeviceBinding | null;
  isCancelled?: () => boolean;
  onPrepared?: WorkspaceSweepCaptureOptions['onPrepared'];
  zunoMicReferenceOutput?: number | null;
  labelPrefix?: string;
  eqProcessing?: EqProcessing;
  crossoverProcessing?: CrossoverProcessing;
  crossoverProcessingByChannel?: OwnTargetOptions['crossoverProcessingByChannel'];
  virtualMeasurementStrict?: boolean;
  keepOutputsMutedAfterCapture?: boolean;
  polarityOverrides?: Readonly<Record<number, boolean>> | null;
  services?: CaptureServices;
  log?: { info(message: string): void; warn(message: string): void };
}

const oemInvalid = (key: string, params?: Record<string, unknown>) =>
  makeError(key, params, { code: 'RTA_OEM_SEQUENCE_INVALID' });

/** The outputs of each segment: its unique non-negative channels (default its own), its channel among them. */
export function oemSegmentOutputs(segments: readonly OemSegmentPlan[]): number[][] {
  if (!segments.length) throw oemInvalid('rtaSuite.errors.capture.oemNoSegments');
  return segments.map((segment, k) => {
    const listed = segment.channelIndexes?.length ? segment.channelIndexes : [segment.channelIndex];
    const outputs = [...new Set(listed.filter((c) => Number.isInteger(c) && c >= 0))];
    if (!Number.isInteger(segment.channelIndex) || !outputs.includes(segment.channelIndex))
      throw oemInvalid('rtaSuite.errors.capture.oemSegmentNoOutput', { segment: k + 1 });
    return outputs;
  });
}

const words = (text: string) => text.toLowerCase().replace(/\s+/g, ' ');

/** A failed head-unit sequence with the code that says what went wrong. */
export function classifyOemFailure(error: unknown, segments: readonly OemSegmentPlan[]): unknown {
  const e = error as KeyedError | null;
  if (e && typeof e === 'object' && e.code) return error;
  const message = error instanceof Error ? error.message : String(error ?? '');
  const text = words(message);
  let code: string | null = null;
  if (/no (trustworthy )?oem sync marker|oem sync marker disappeared/.test(text)) code = 'RTA_SWEEP_NO_REFERENCE';
  else if (text.includes('snr too low')) {
    const cycle = /cycle (\d+)/.exec(text);
    const segment = cycle ? segments[Number(cycle[1]) - 1] : undefined;
    code =
      segment && segment.role === 'subwoofer' && segment.reference !== true
        ? 'RTA_SWEEP_SUB_SIGNAL_MISSING'
        : 'RTA_SWEEP_LOW_SNR';
  }
  if (!code) return error;
  return Object.assign(error instanceof Error ? error : new Error(message), { code });
}

/**
 * A head-unit sweep sequence: the amplifier owned for all segments, the
 * first segment's outputs open, and after each recorded cycle the next
 * segment's outputs opened before the host is told to go on. Null when
 * cancelled.
 */
export async function runOemSequenceCapture(
  options: OemSequenceCaptureOptions,
): Promise<{ operationId: string; segments: unknown[] } | null> {
  const services = options.services ?? defaultServices();
  const signal = services.signal;
  if (!signal.runOemSweepSequence || !signal.onSweepSegment || !signal.offSweepSegment || !signal.continueSweepSequence)
    throw makeError('rtaSuite.errors.capture.oemUnsupported', undefined, { code: 'RTA_OEM_SEQUENCE_UNSUPPORTED' });
  const outputs = oemSegmentOutputs(options.segments);
  const isCancelled = options.isCancelled ?? (() => false);
  const dsp = options.dspApi;
  const log = options.log ?? console;
  const operationId = captureOperationId(options.labelPrefix ?? 'oem-sequence');
  const driverSizes: Record<number, string | null> = {};
  options.segments.forEach((segment, k) => {
    for (const c of outputs[k]) driverSizes[c] ??= segment.driverSizeId ?? null;
  });
  const eqProcessing = options.eqProcessing ?? 'active';
  const mirror = (k: number) =>
    syncVirtualProcessing(
      {
        channelIndex: options.segments[k].channelIndex,
        channelIndexes: outputs[k],
        eqProcessing,
        dspApi: dsp,
        movementEnabled: false,
        strict: options.virtualMeasurementStrict === true,
      },
      services.virtual,
    );
  const resources = (services.acquireResources ?? acquireMeasurementResources)(operationId);
  let target: OwnedTarget | null = null;
  let captureError: unknown = null;
  let watch: BindingWatch | null = null;
  let switching: Promise<void> = Promise.resolve();
  let switchError: unknown = null;
  const onSegment = (event: { index: number; total: number }) => {
    const next = event.index + 1;
    switching = switching.then(async () => {
      try {
        if (next < outputs.length && target && !isCancelled()) {
          await target.solo(outputs[next]);
          await mirror(next);
        }
      } catch (error) {
        switchError ??= error;
      }
      await signal.continueSweepSequence!(operationId).catch(() => undefined);
    });
  };
  try {
    target = await ownCaptureTarget({
      dsp,
      operationId,
      expectedBinding: options.expectedBinding,
      measured: outputs[0],
      activeOutputs: outputs[0],
      protectedOutputs: outputs.flat(),
      soloTarget: options.soloTarget ?? true,
      eqProcessing,
      crossoverProcessing: options.crossoverProcessing ?? 'protection',
      crossoverProcessingByChannel: options.crossoverProcessingByChannel,
      driverSizes,
      polarityOverrides: options.polarityOverrides,
      keepOutputsMutedAfterCapture: options.keepOutputsMutedAfterCapture,
      microphoneOutput: Number.isInteger(options.zunoMicReferenceOutput) ? options.zunoMicReferenceOutput : null,
      signal,
      lease: services.lease,
    });
    await target.ready;
    if (isCancelled()) return null;
    options.onPrepared?.(dsp, { tuningCrossovers: target.tuningCrossovers });
    const open = dsp.device.localOutputMutes();
    const openList = open
      ? open.flatMap((muted, i) => (muted ? [] : [String(i + 1)])).join(', ') || 'none'
      : outputs[0].map((c) => String(c + 1)).join(', ');
    const input = dsp.digitalInput?.() ?? null;
    log.info(
      `[OEMSeq] capture ready for output ${options.segments[0].channelIndex + 1}: outputs open [${openList}]; ` +
        `digital input ${input?.active ?? 'unknown'} (force ${input?.force ?? 'unknown'}, priority ${input?.priority ?? 'unknown'})`,
    );
    for (let k = 0; k < outputs.length; k++) await mirror(k);
    await mirror(0);
    if (isCancelled()) return null;
    signal.onSweepSegment(onSegment);
    let lastInput = input?.active ?? null;
    watch = watchCaptureBinding(
      () => {
        checkCaptureBinding(dsp, options.expectedBinding, 'during capture');
        const now = dsp.digitalInput?.()?.active ?? null;
        if (now !== lastInput) {
          log.warn(`[OEMSeq] active digital input changed to ${now ?? 'unknown'} during the capture`);
          lastInput = now;
        }
      },
      isCancelled,
      services.timers,
    );
    const sequence = signal.runOemSweepSequence({
      ...options.params,
      operationId,
      count: outputs.length,
      referenceSegments: options.segments.map((s) => s.reference === true),
      subwooferSegments: options.segments.map((s) => s.role === 'subwoofer' && s.reference !== true),
      resourceLease: resources,
    });
    sequence.catch(() => undefined);
    let outcome: unknown;
    try {
      outcome = await Promise.race([sequence, watch.tripped]);
    } catch (error) {
      throw classifyOemFailure(error, options.segments);
    }
    await switching;
    if (outcome === 'cancelled' || isCancelled()) return null;
    if (switchError) throw switchError;
    return { operationId, segments: outcome as unknown[] };
  } catch (error) {
    captureError = error;
    throw error;
  } finally {
    watch?.stop();
    signal.offSweepSegment(onSegment);
    await switching.catch(() => undefined);
    await releaseTarget(target, resources, captureError, isCancelled());
  }
}
