/** The signal service contract: output devices, the stand-alone signal generator and sweep measurements. */

export interface OutputDeviceInfo {
  name: string;
  [key: string]: unknown;
}

/** What the generator plays, tagged by `type`. */
export type SignalType =
  | { type: 'log_sweep'; start_freq: number; end_freq: number; length_samples: number }
  | { type: 'pink_noise'; high_pass_freq?: number; low_pass_freq?: number }
  | { type: 'white_noise' }
  | { type: 'sine'; frequency: number };

export interface SweepResult {
  impulse_response: number[];
  frequencies: number[];
  magnitude: number[];
  phase: number[];
  sample_rate: number;
  bin_count: number;
  [key: string]: unknown;
}

export interface SweepProgress {
  stage: string;
  progress: number;
  elapsedS?: number;
  durationS?: number;
  [key: string]: unknown;
}

export interface SweepSegmentEvent {
  index: number;
  total: number;
}

export type SweepOptions = Record<string, unknown>;

export interface SignalService {
  listOutputDevices(): Promise<OutputDeviceInfo[]>;
  start(signalType: SignalType, levelDbfs: number, deviceName?: string | null): Promise<unknown>;
  stop(): Promise<void>;
  setLevel(levelDbfs: number): Promise<void>;
  isActive(): Promise<boolean>;
  /**
   * Whether the stand-alone signal now playing was started through this
   * service (the host's generator is shared by every window). Absent: unknown.
   */
  ownsStandaloneSignal?(): boolean;
  runSweep(options: SweepOptions): Promise<SweepResult>;
  runCaptureOnly(options: SweepOptions): Promise<SweepResult>;
  runSweepSequence(options: SweepOptions): Promise<unknown[]>;
  runOemSweepSequence(options: SweepOptions): Promise<unknown[]>;
  cancelSweep(operationId?: string | null): Promise<void>;
  continueSweepSequence(operationId?: string | null): Promise<void>;
  onSweepProgress(handler: (progress: SweepProgress) => void): void;
  offSweepProgress(handler: (progress: SweepProgress) => void): void;
  onSweepSegment(handler: (segment: SweepSegmentEvent) => void): void;
  offSweepSegment(handler: (segment: SweepSegmentEvent) => void): void;
}

/** Raised by the stand-by service for measurements it cannot make. */
export class SignalServiceUnavailableError extends Error {
  constructor() {
    super('signal service unavailable');
    this.name = 'SignalServiceUnavailableError';
  }
}

/**
 * Stands in where no signal service can be made (a page without a host). It
 * has no outputs and plays nothing; a measurement fails with
 * `SignalServiceUnavailableError` instead of answering an empty result that a
 * flow could take for a real measurement.
 */
export function createStandbySignalService(): SignalService {
  const unavailable = async (): Promise<never> => {
    throw new SignalServiceUnavailableError();
  };
  return {
    listOutputDevices: async () => [],
    start: async () => 48000,
    stop: async () => undefined,
    setLevel: async () => undefined,
    isActive: async () => false,
    runSweep: unavailable,
    runCaptureOnly: unavailable,
    runSweepSequence: unavailable,
    runOemSweepSequence: unavailable,
    cancelSweep: async () => undefined,
    continueSweepSequence: async () => undefined,
    onSweepProgress: () => undefined,
    offSweepProgress: () => undefined,
    onSweepSegment: () => undefined,
    offSweepSegment: () => undefined,
  };
}
