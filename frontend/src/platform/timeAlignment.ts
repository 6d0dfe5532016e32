/** Time-of-flight measurement of one channel through the host. */
import { requireHostBridge } from './host/current';
import type { HostBridge } from './host/types';

export interface TimeAlignmentOptions {
  inputDevice?: string | null;
  outputDevice?: string | null;
  micChannel?: number | null;
  loopbackChannel?: number | null;
  levelDbfs?: number | null;
  sourceMode?: string;
  startFreq?: number;
  endFreq?: number;
  lengthSeconds?: number;
  timeoutMs?: number;
  correlationThreshold?: number;
  [key: string]: unknown;
}

export interface TimeAlignmentResult {
  tofMs: number;
  distanceCm: number;
  polarity: 'NORM' | 'INV';
  correlationPeak: number;
  irPeak: number;
  debug: unknown;
}

interface HostTofResult {
  tof_ms: number;
  distance_cm: number;
  polarity: string;
  correlation_peak: number;
  ir_peak: number;
  debug?: unknown;
}

export interface TimeAlignmentService {
  measureChannel(options: TimeAlignmentOptions): Promise<TimeAlignmentResult>;
  cancel(): Promise<void>;
}

export class HostTimeAlignmentService implements TimeAlignmentService {
  constructor(private readonly bridge: HostBridge = requireHostBridge()) {}

  async measureChannel(options: TimeAlignmentOptions): Promise<TimeAlignmentResult> {
    const result = await this.bridge.invoke<HostTofResult>('measure_channel_time_of_flight', {
      ...options,
      inputDevice: options.inputDevice ?? null,
      outputDevice: options.outputDevice ?? null,
      micChannel: options.micChannel ?? null,
      loopbackChannel: options.loopbackChannel ?? null,
      levelDbfs: options.levelDbfs ?? null,
      sourceMode: options.sourceMode ?? 'headUnit',
    });
    return {
      tofMs: result.tof_ms,
      distanceCm: result.distance_cm,
      polarity: result.polarity === 'INV' ? 'INV' : 'NORM',
      correlationPeak: result.correlation_peak,
      irPeak: result.ir_peak,
      debug: result.debug,
    };
  }

  async cancel(): Promise<void> {
    await this.bridge.invoke('cancel_time_alignment');
  }
}
