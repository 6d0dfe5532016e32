/**
 * The desktop signal service: the host's generator and sweep commands, run one
 * at a time through a control queue. Every sweep is tied to an operation id
 * and a measurement lease; a sweep that does not complete always gets a host
 * cancel, and the lease is given back on every path.
 */
import { makeError } from '@/i18n/errors';
import { requireHostBridge } from '@/platform/host/current';
import type { HostBridge } from '@/platform/host/types';
import {
  createStandbySignalService,
  type OutputDeviceInfo,
  type SignalService,
  type SignalType,
  type SweepOptions,
  type SweepProgress,
  type SweepResult,
  type SweepSegmentEvent,
  type HostCommandArgs,
  invokeHost,
  listenHost,
  mappedHostCall,
} from '@/platform';
import { acquireMeasurementResources, type MeasurementResourceLease } from './measurementResources';

type Kind = 'sweep' | 'capture' | 'sequence';

interface Operation {
  generation: number;
  kind: Kind;
  operationId: string;
  resources: MeasurementResourceLease;
  ownsResources: boolean;
  nativeStarted: boolean;
  nativeCancel: Promise<void> | null;
}

interface Pending {
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

interface SweepEnvelope {
  operationId?: string;
  payload?: unknown;
  error?: unknown;
}

const MAX_CANCELLED_IDS = 32;
const cancelled = () => makeError('app.rtaSuite.errors.signal.cancelled', undefined, { code: 'SWEEP_CANCELLED' });

const OPTIONAL_KEYS = ['inputDevice', 'outputDevice', 'micChannels', 'loopbackChannel'] as const;

type SweepCommand =
  | 'run_sweep_measurement'
  | 'run_capture_only_measurement'
  | 'run_sweep_sequence_measurement'
  | 'run_oem_sweep_sequence_measurement';

/**
 * The host arguments of a run: absent devices, channels and optional numbers
 * as null. The options are open-ended; the host checks them against the
 * command's shapes and refuses a missing or ill-typed one.
 */
function hostArgs(options: SweepOptions, operationId: string): HostCommandArgs<SweepCommand> {
  const args: Record<string, unknown> = { ...options, operationId };
  delete args.resourceLease;
  for (const key of OPTIONAL_KEYS) args[key] ??= null;
  for (const [key, value] of Object.entries(args)) if (value === undefined) args[key] = null;
  return args as HostCommandArgs<SweepCommand>;
}

export class HostSignalService implements SignalService {
  private readonly progressSubscribers = new Set<(p: SweepProgress) => void>();
  private readonly segmentSubscribers = new Set<(s: SweepSegmentEvent) => void>();
  private pendingSweep: Pending | null = null;
  private pendingSequence: Pending | null = null;
  private sweepControlTail: Promise<unknown> = Promise.resolve();
  private sweepControlUncertain = false;
  private sweepOperationGeneration = 0;
  private sweepOperationSequence = 0;
  private activeSweepOperation: Operation | null = null;
  private readonly cancelledPendingSweepIds: string[] = [];
  /** Settles once the host's sweep events are listened to. */
  readonly listenersReady: Promise<void>;

  constructor(
    private readonly bridge: HostBridge = requireHostBridge(),
    private readonly now: () => number = Date.now,
  ) {
    const active = (env: SweepEnvelope) =>
      this.activeSweepOperation && env.operationId === this.activeSweepOperation.operationId
        ? this.activeSweepOperation
        : null;
    this.listenersReady = Promise.all([
      listenHost<SweepEnvelope>(bridge, 'sweep-progress', ({ payload }) => {
        if (!active(payload)) return;
        for (const fn of [...this.progressSubscribers]) fn(payload.payload as SweepProgress);
      }),
      listenHost<SweepEnvelope>(bridge, 'sweep-segment', ({ payload }) => {
        if (active(payload)?.kind !== 'sequence') return;
        for (const fn of [...this.segmentSubscribers]) fn(payload.payload as SweepSegmentEvent);
      }),
      listenHost<SweepEnvelope>(bridge, 'sweep-result', ({ payload }) => {
        const op = active(payload);
        if (!op || op.kind === 'sequence' || !this.pendingSweep) return;
        const result = payload.payload as Partial<SweepResult> | undefined;
        console.info(
          `[SignalService] sweep result ${op.operationId}: ${result?.bin_count} bins, ${result?.sample_rate} Hz, ${result?.magnitude?.length} magnitudes`,
        );
        const pending = this.pendingSweep;
        this.pendingSweep = null;
        pending.resolve(payload.payload);
      }),
      listenHost<SweepEnvelope>(bridge, 'sweep-sequence-result', ({ payload }) => {
        const op = active(payload);
        if (op?.kind !== 'sequence' || !this.pendingSequence) return;
        const pending = this.pendingSequence;
        this.pendingSequence = null;
        pending.resolve(payload.payload);
      }),
      listenHost<SweepEnvelope>(bridge, 'sweep-error', ({ payload }) => {
        if (!active(payload)) return;
        const pending = [this.pendingSweep, this.pendingSequence];
        this.pendingSweep = null;
        this.pendingSequence = null;
        for (const p of pending) p?.reject(payload.error);
      }),
    ]).then(() => undefined);
    this.listenersReady.catch((error) => console.error('[SignalService] failed to listen to sweep events:', error));
  }

  // ── control queue ─────────────────────────────────────────────────────────

  private queueSweepControl<T>(routine: () => Promise<T>): Promise<T> {
    const run = this.sweepControlTail.then(routine, routine);
    this.sweepControlTail = run.then(
      () => {
        this.sweepControlUncertain = false;
      },
      () => {
        this.sweepControlUncertain = true;
      },
    );
    return run;
  }

  private isCurrent(op: Operation): boolean {
    const active = this.activeSweepOperation;
    return active === op && op.generation === this.sweepOperationGeneration && active.operationId === op.operationId;
  }

  private hostCancel(op: Operation): Promise<void> {
    op.nativeCancel ??= this.queueSweepControl(async () => {
      await invokeHost(this.bridge, 'cancel_sweep', { operationId: op.operationId });
    });
    op.nativeCancel.catch(() => undefined);
    return op.nativeCancel;
  }

  private begin(kind: Kind, operationId: unknown, lease?: MeasurementResourceLease): Operation {
    const active = this.activeSweepOperation;
    if (active) throw makeError('app.rtaSuite.errors.signal.alreadyRunning', { kind: active.kind });
    if (typeof operationId === 'string') {
      const at = this.cancelledPendingSweepIds.indexOf(operationId);
      if (at >= 0) {
        this.cancelledPendingSweepIds.splice(at, 1);
        throw cancelled();
      }
    }
    this.sweepOperationGeneration += 1;
    const id =
      typeof operationId === 'string' && operationId !== ''
        ? operationId
        : `host-${kind}-${this.now().toString(36)}-${this.sweepOperationSequence++}`;
    const op: Operation = {
      generation: this.sweepOperationGeneration,
      kind,
      operationId: id,
      resources: lease ?? acquireMeasurementResources(id),
      ownsResources: !lease,
      nativeStarted: false,
      nativeCancel: null,
    };
    this.activeSweepOperation = op;
    return op;
  }

  private async prepareStart(op: Operation): Promise<void> {
    try {
      await op.resources.ready;
    } catch (error) {
      throw this.isCurrent(op) ? error : cancelled();
    }
    await this.sweepControlTail;
    if (!this.isCurrent(op)) throw cancelled();
    if (this.sweepControlUncertain) {
      await this.queueSweepControl(() => invokeHost(this.bridge, 'cancel_sweep', { operationId: null })).catch(
        () => undefined,
      );
      if (!this.isCurrent(op)) throw cancelled();
    }
  }

  private async run(kind: Kind, command: SweepCommand, options: SweepOptions): Promise<unknown> {
    // a capture routine that already holds the measurement resources hands its lease on (sweeps and sequences)
    const lease = kind !== 'capture' ? (options.resourceLease as MeasurementResourceLease | undefined) : undefined;
    const op = this.begin(kind, options.operationId, lease);
    let completed = false;
    let pending: Pending | null = null;
    try {
      await this.listenersReady;
      await this.prepareStart(op);
      const result = new Promise<unknown>((resolve, reject) => {
        pending = { resolve, reject };
      });
      result.catch(() => undefined);
      if (kind === 'sequence') this.pendingSequence = pending;
      else this.pendingSweep = pending;
      try {
        await op.resources.track(() =>
          this.queueSweepControl(async () => {
            if (!this.isCurrent(op)) throw cancelled();
            op.nativeStarted = true;
            // The sweep takes over the host's generator; a stand-alone signal of ours is gone.
            this.standaloneStarted = false;
            await invokeHost(this.bridge, command, hostArgs(options, op.operationId));
          }),
        );
      } catch (error) {
        throw this.isCurrent(op) ? error : cancelled();
      }
      if (!this.isCurrent(op)) throw cancelled();
      const value = await result;
      completed = true;
      return value;
    } finally {
      if (pending && this.pendingSweep === pending) this.pendingSweep = null;
      if (pending && this.pendingSequence === pending) this.pendingSequence = null;
      let release: Promise<void>;
      if (completed) {
        release = op.ownsResources ? op.resources.finish() : Promise.resolve();
      } else {
        const cancel = this.hostCancel(op);
        release = op.ownsResources
          ? op.resources.cleanup(() => cancel.catch(() => undefined))
          : cancel.catch(() => undefined);
      }
      if (this.activeSweepOperation === op) this.activeSweepOperation = null;
      await release.catch(() => undefined);
    }
  }

  private static segments(result: unknown, message: string): unknown[] {
    const r = result as { segments?: unknown[]; segment_starts?: unknown[] } | null;
    const segments = Array.isArray(r?.segments) ? r.segments : [];
    const starts = r?.segment_starts;
    if (!Array.isArray(starts) || starts.length !== segments.length) throw makeError(message);
    return segments.map((segment, i) => ({ ...(segment as object), timing_emit_sample: starts[i] }));
  }

  // ── measurements ──────────────────────────────────────────────────────────

  runSweep(options: SweepOptions): Promise<SweepResult> {
    return this.run('sweep', 'run_sweep_measurement', options) as Promise<SweepResult>;
  }

  runCaptureOnly(options: SweepOptions): Promise<SweepResult> {
    return this.run('capture', 'run_capture_only_measurement', options) as Promise<SweepResult>;
  }

  async runSweepSequence(options: SweepOptions): Promise<unknown[]> {
    const result = await this.run('sequence', 'run_sweep_sequence_measurement', options);
    return HostSignalService.segments(result, 'app.rtaSuite.errors.signal.sequenceTimestamps');
  }

  async runOemSweepSequence(options: SweepOptions): Promise<unknown[]> {
    const refs = Array.isArray(options.referenceSegments) ? options.referenceSegments : [];
    const subs = Array.isArray(options.subwooferSegments) ? options.subwooferSegments : refs.map(() => false);
    const result = await this.run('sequence', 'run_oem_sweep_sequence_measurement', {
      ...options,
      subwooferSegments: subs,
    });
    return HostSignalService.segments(result, 'app.rtaSuite.errors.signal.oemSequenceTimestamps');
  }

  async cancelSweep(operationId?: string | null): Promise<void> {
    const op = this.activeSweepOperation;
    const target = operationId ?? op?.operationId ?? null;
    let release: Promise<void> | null = null;
    if (op && (operationId == null || operationId === op.operationId)) {
      const cancel = this.hostCancel(op);
      release = op.ownsResources
        ? op.resources.cleanup(() => cancel.catch(() => undefined))
        : cancel.catch(() => undefined);
      this.sweepOperationGeneration += 1;
      this.activeSweepOperation = null;
      const pending = op.kind === 'sequence' ? this.pendingSequence : this.pendingSweep;
      if (op.kind === 'sequence') this.pendingSequence = null;
      else this.pendingSweep = null;
      pending?.reject(cancelled());
    } else if (operationId != null) {
      this.cancelledPendingSweepIds.push(operationId);
      if (this.cancelledPendingSweepIds.length > MAX_CANCELLED_IDS) this.cancelledPendingSweepIds.shift();
    }
    if (release) {
      await release;
      return;
    }
    await this.queueSweepControl(() => invokeHost(this.bridge, 'cancel_sweep', { operationId: target }));
  }

  async continueSweepSequence(operationId?: string | null): Promise<void> {
    const active = this.activeSweepOperation?.kind === 'sequence' ? this.activeSweepOperation.operationId : null;
    await invokeHost(this.bridge, 'sweep_sequence_continue', { operationId: operationId ?? active ?? null });
  }

  // ── stand-alone signal ────────────────────────────────────────────────────

  /** A stand-alone signal started here and not stopped since. */
  private standaloneStarted = false;

  ownsStandaloneSignal(): boolean {
    return this.standaloneStarted;
  }

  private refuseDuringSweep(key: string): void {
    if (this.activeSweepOperation?.nativeStarted) throw makeError(key);
  }

  private standalone<T>(key: string, routine: () => Promise<T>): Promise<T> {
    this.refuseDuringSweep(key);
    return this.queueSweepControl(async () => {
      this.refuseDuringSweep(key);
      return routine();
    });
  }

  start(signalType: SignalType, levelDbfs: number, deviceName?: string | null): Promise<unknown> {
    return this.standalone('app.rtaSuite.errors.signal.startDuringSweep', async () => {
      const rate = await mappedHostCall(() =>
        invokeHost(this.bridge, 'start_signal_generator', {
          deviceName: deviceName ?? null,
          signalType,
          levelDbfs,
        }),
      );
      this.standaloneStarted = true;
      return rate;
    });
  }

  async stop(): Promise<void> {
    await this.standalone('app.rtaSuite.errors.signal.stopDuringSweep', async () => {
      await invokeHost(this.bridge, 'stop_signal_generator');
      this.standaloneStarted = false;
    });
  }

  async setLevel(levelDbfs: number): Promise<void> {
    await this.standalone('app.rtaSuite.errors.signal.levelDuringSweep', () =>
      invokeHost(this.bridge, 'set_signal_level', { levelDbfs }),
    );
  }

  isActive(): Promise<boolean> {
    return invokeHost(this.bridge, 'is_signal_active');
  }

  listOutputDevices(): Promise<OutputDeviceInfo[]> {
    return mappedHostCall(() =>
      invokeHost<'list_audio_output_devices', OutputDeviceInfo[]>(this.bridge, 'list_audio_output_devices'),
    );
  }

  onSweepProgress(handler: (p: SweepProgress) => void): void {
    this.progressSubscribers.add(handler);
  }
  offSweepProgress(handler: (p: SweepProgress) => void): void {
    this.progressSubscribers.delete(handler);
  }
  onSweepSegment(handler: (s: SweepSegmentEvent) => void): void {
    this.segmentSubscribers.add(handler);
  }
  offSweepSegment(handler: (s: SweepSegmentEvent) => void): void {
    this.segmentSubscribers.delete(handler);
  }
}

let shared: SignalService | null = null;

/** The window's desktop signal service (a stand-by without a host). */
export function hostSignalService(): SignalService {
  if (!shared) {
    try {
      shared = new HostSignalService();
    } catch {
      shared = createStandbySignalService();
    }
  }
  return shared;
}
