/**
 * What the capture routines need of an amplifier: its binding, the state of
 * each output, the strict mute port of the measurement safeguards, and the
 * confirmed writes that put protective crossovers, EQ bypass and polarity on
 * an output for the time of a capture. A device family provides it through
 * its plugin; the capture layer never talks to an engine directly.
 */
import type { MeasurementDevicePort, MicrophoneLease } from '@/measurement/spine/safety';
import type { DeviceBinding } from '@/measurement/spine/workspace';
import { findFamilyPlugin, type FamilyEngine } from '@/sessions';

export interface CaptureCrossover {
  freq: number;
  slope: number;
  filterType: string;
  q: number;
  bypass: boolean;
}

export interface CaptureEqBand {
  freq: number;
  gain: number;
  q: number;
  mode: string;
}

/** One output as the engine holds it now. */
export interface CaptureOutputState {
  channelIndex: number;
  label: string | null;
  speakerType: string | null;
  /** dB */
  outputLevel: number;
  mute: boolean;
  phase: 0 | 180;
  /** samples at 96 kHz */
  delay: number;
  delayBypass: boolean;
  xoverBypass: boolean;
  eqsBypass: boolean;
  hpf: CaptureCrossover | null;
  lpf: CaptureCrossover | null;
  eqBands: CaptureEqBand[];
  /** The output this one is bridged with, when it is. */
  bridgedPartner?: number | null;
  /** Whether this output is the second of an active bridged pair. */
  bridgedSecond?: boolean;
}

export interface CaptureProcessingBypass {
  eqsBypass: boolean;
  xoverBypass: boolean;
}

/** The outcome of pinning the digital input: the input held, or why none was (`input` names a forced one). */
export type DigitalInputPin =
  { pinned: true; input: string; reason: string } | { pinned: false; reason: string; input?: string | null };

export interface CaptureDsp {
  /** The live binding, or null when no device is attached. */
  binding(): DeviceBinding | null;
  outputCount(): number;
  getOutputChannel(channel: number): CaptureOutputState | null;
  /** The strict mute and read-back port. */
  device: MeasurementDevicePort;
  setOutputHPF?(channel: number, filter: CaptureCrossover): void;
  setOutputLPF?(channel: number, filter: CaptureCrossover): void;
  setOutputPhase?(channel: number, phase: 0 | 180): void;
  /** Writes both bypass flags; refused for another preset than `expectedSlot` when given. */
  setOutputProcessingBypassesPreservingMask?(
    channel: number,
    parts: CaptureProcessingBypass,
    expectedSlot: number | null,
  ): void;
  /** Collects the writes `build` queues (synchronously) into one confirmed group. */
  runWriteGroup?<T>(label: string, build: () => T): Promise<T>;
  /** Queues a check that later writes still go to this model, serial and slot. */
  enqueueTargetBindingGuard?(binding: DeviceBinding): void;
  /** The protective crossovers of an output for a capture, from its speaker type and driver size. */
  measurementProtection?(
    channel: number,
    driverSizeId: string | null,
  ): { hpf: CaptureCrossover; lpf: CaptureCrossover };
  /** The amplifier's built-in microphone, routed for an output. */
  acquireMic?(output: number): Promise<MicrophoneLease>;
  /**
   * Flattens every output for a measurement (0 dB, no delay, no polarity,
   * flat EQ, protective crossovers) with read-back; `driverSizes` maps an
   * output to its driver size id.
   */
  prepareOutputsForMeasurement?(
    driverSizes: Readonly<Record<number, string | null | undefined>>,
    binding: DeviceBinding,
  ): Promise<void>;
  /** The amplifier's digital input as the head-unit sequence logs it: the active one, its force and priority. */
  digitalInput?(): { active: string | null; force: string | null; priority: string | null } | null;
  /**
   * Holds the digital input that plays now for a head-unit run, so that the
   * amplifier cannot switch to another source while the head unit plays
   * the program. Rejects when the device refused or did not confirm it.
   */
  pinDigitalInput?(): Promise<DigitalInputPin>;
  /** Puts the digital input back as it was before the pin; true when a pin was undone. */
  releaseDigitalInput?(): Promise<boolean>;
  /** Puts outputs back exactly as captured before a flattening, with read-back. */
  restoreOutputs?(states: readonly CaptureOutputState[], binding: DeviceBinding): Promise<void>;
}

/** The binding as the text the captures compare. */
export const bindingText = (binding: DeviceBinding | null | undefined): string => JSON.stringify(binding ?? null);

/** The capture amplifier a device family makes of its engine, or null when the family has none. */
export function captureDspOf(family: number, engine: FamilyEngine | null | undefined): CaptureDsp | null {
  const make = findFamilyPlugin(family)?.measurement?.captureDsp;
  return make && engine ? (make(engine) as CaptureDsp) : null;
}
