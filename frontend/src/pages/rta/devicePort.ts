/**
 * What the live analyzer needs of a connected amplifier, registered by the
 * family (through its plugin) so that the generic RTA page never imports one.
 */
import type { DiagnosisEngine } from './diagnosis';

export interface RtaChannelEntry {
  label: string;
  value: number;
}

/** The value of the built-in microphone in the channel lists. */
export const BUILT_IN_MIC = -1;
/** The value of the computer's own input (the AUDIO tab's input device and mic channel). */
export const COMPUTER_INPUT = -2;

export interface RtaDevicePort {
  connected(): boolean;
  generation(): number;
  /** Calls back when the connection, its generation or the channel lists may have changed. */
  subscribe(listener: () => void): () => void;
  /** The channels of a mode; the built-in microphone (when the device has one) is `BUILT_IN_MIC`. */
  channels(mode: 'input' | 'output'): RtaChannelEntry[];
  /** The routing source of a mode for the amplifier's analyser return. */
  routingSource(mode: 'input' | 'output'): number;
  acquireMic?(channel: number): { ready: Promise<void>; release(): Promise<void> | void };
  setRtaRouting?(source: number, left: number, right: number): Promise<void>;
  snapshotOutputMutes?(): Promise<unknown>;
  silenceAllOutputs?(): Promise<void>;
  restoreOutputMutes?(snapshot: unknown): Promise<void>;
  diagnosisEngine?(): DiagnosisEngine;
}
