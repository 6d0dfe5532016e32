/** Time-of-flight measurement of one channel through the host. */
import { requireHostBridge } from './host/current';
import type { HostBridge } from './host/types';
import { type HostCommandArgs, invokeHost } from './hostCommands';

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
    // The options leave the sweep's numbers open; the host refuses a call
    // without them, with the missing key in its message.
    const args = {
      ...options,
      inputDevice: options.inputDevice ?? null,
      outputDevice: options.outputDevice ?? null,
      micChannel: options.micChannel ?? null,
      loopbackChannel: options.loopbackChannel ?? null,
      levelDbfs: options.levelDbfs ?? null,
      sourceMode: options.sourceMode ?? 'headUnit',
    } as HostCommandArgs<'measure_channel_time_of_flight'>;
    const result: HostTofResult = await invokeHost(this.bridge, 'measure_channel_time_of_flight', args);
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
    await invokeHost(this.bridge, 'cancel_time_alignment');
  }
}
