/**
 * One host sweep measurement at a time, its result normalised for display:
 * the response's maximum above 40 Hz becomes 0 dB and the level removed is
 * kept as `peakLevelDb`.
 */
import { makeError } from '@/i18n/errors';
import type { SignalService, SweepProgress, SweepResult } from '@/platform';
import { runSolverTask } from './solverWorkerClient';
import { roundHalfAway } from './writePort';

let operationCounter = 0;

/**
 * "<prefix>:<uuid>", or without a UUID source "<prefix>:<time base 36>:<counter base 36>".
 * A blank prefix counts as "sweep"; the counter counts every call.
 */
export function makeOperationId(
  prefix = 'sweep',
  uuid: (() => string) | null = defaultUuid(),
  now: () => number = Date.now,
): string {
  operationCounter += 1;
  const p = prefix.trim() === '' ? 'sweep' : prefix;
  if (uuid) return `${p}:${uuid()}`;
  return `${p}:${now().toString(36)}:${operationCounter.toString(36)}`;
}

function defaultUuid(): (() => string) | null {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  return c && typeof c.randomUUID === 'function' ? () => c.randomUUID!() : null;
}

export interface SweepMeasurementData {
  frequencyResponse: { freq: number[]; magnitude: number[]; phase: number[] };
  impulseResponse: number[];
  sampleRate: number;
  peakLevelDb?: number;
  loopbackImpulse?: number[];
}

export interface SweepRunOptions {
  operationId?: string;
  startFreq?: number;
  endFreq?: number;
  lengthSamples?: number;
  levelDbfs?: number;
  averages?: number;
  inputDevice?: string | null;
  outputDevice?: string | null;
  micChannels?: number[] | null;
  loopbackChannel?: number | null;
}

export interface SweepRun {
  data: SweepMeasurementData;
  raw: SweepResult;
}

/** Normalises a host result: the maximum from bin round(40·bins/rate) on becomes 0 dB. */
export function normaliseSweepResult(raw: SweepResult): SweepMeasurementData {
  const magnitude = Array.isArray(raw.magnitude) ? [...raw.magnitude] : [];
  const data: SweepMeasurementData = {
    frequencyResponse: { freq: [...(raw.frequencies ?? [])], magnitude, phase: [...(raw.phase ?? [])] },
    impulseResponse: [...(raw.impulse_response ?? [])],
    sampleRate: raw.sample_rate,
  };
  const loopback = raw.loopback_impulse;
  if (Array.isArray(loopback)) data.loopbackImpulse = loopback as number[];
  if (magnitude.length > 0) {
    const start = Math.max(1, roundHalfAway((40 * raw.bin_count) / raw.sample_rate));
    let peak = -Infinity;
    for (let i = start; i < magnitude.length; i++) if (magnitude[i] > peak) peak = magnitude[i];
    if (Number.isFinite(peak)) {
      data.peakLevelDb = peak;
      for (let i = 0; i < magnitude.length; i++) magnitude[i] -= peak;
    }
  }
  return data;
}

export class SweepRunner {
  private active: string | null = null;
  private readonly listeners = new Set<(p: SweepProgress) => void>();
  private readonly forward = (p: SweepProgress): void => {
    for (const l of [...this.listeners]) l(p);
  };

  constructor(private readonly signal: SignalService) {}

  get running(): boolean {
    return this.active !== null;
  }

  async runSweep(options: SweepRunOptions = {}): Promise<SweepRun> {
    if (this.active !== null)
      throw makeError('app.rtaSuite.errors.sweep.alreadyRunning', undefined, { code: 'SWEEP_ALREADY_RUNNING' });
    const operationId = options.operationId ?? makeOperationId('runner');
    this.active = operationId;
    this.signal.onSweepProgress(this.forward);
    try {
      const raw = await this.signal.runSweep({
        operationId,
        startFreq: options.startFreq ?? 20,
        endFreq: options.endFreq ?? 20000,
        lengthSamples: options.lengthSamples ?? 524288,
        levelDbfs: options.levelDbfs ?? -12,
        averages: options.averages ?? 1,
        inputDevice: options.inputDevice ?? null,
        outputDevice: options.outputDevice ?? null,
        micChannels: options.micChannels ?? null,
        loopbackChannel: options.loopbackChannel ?? null,
      });
      return { data: normaliseSweepResult(raw), raw };
    } finally {
      this.signal.offSweepProgress(this.forward);
      this.active = null;
    }
  }

  async runSweepSmoothed(options: SweepRunOptions & { smoothing?: string } = {}): Promise<SweepRun> {
    const run = await this.runSweep(options);
    const fr = run.data.frequencyResponse;
    // A sweep's spectrum holds tens of thousands of bins: smoothed in the solver worker.
    fr.magnitude = (await runSolverTask('fractionalOctaveSmooth', [
      fr.freq,
      fr.magnitude,
      options.smoothing ?? '1/6',
    ])) as number[];
    return run;
  }

  async cancel(): Promise<void> {
    if (this.active !== null) await this.signal.cancelSweep(this.active);
  }

  onProgress(callback: (p: SweepProgress) => void): void {
    this.listeners.add(callback);
  }

  offProgress(callback: (p: SweepProgress) => void): void {
    this.listeners.delete(callback);
  }
}
