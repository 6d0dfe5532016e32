/**
 * The engine events whose payload generic code reads. A family's engine that
 * emits one of these names emits it with this payload: its own event map
 * extends `Partial<FamilyEngineEvents>`, so the compiler holds the two
 * together. Every other event of a family is a change notice to generic code
 * (the listener takes no payload).
 */
import type { DeviceWriteEvents } from '@/models';

/** The device powers off: the reason's name, the device's reason code, seconds until it is off. */
export interface DeviceShutdownEvent {
  reason: string;
  reasonCode: number;
  etaSecs: number;
}

/** Preset work the device cut short (a wizard, an import, a load or edits), in `slot`. */
export interface PresetAbortNotice {
  kind: string;
  slot: number;
  target?: number;
}

export interface FamilyEngineEvents extends DeviceWriteEvents {
  shutdown: DeviceShutdownEvent;
  /** The digital input the device plays now. */
  activeDigitalInput: { source: number };
  /** The device's preset was replaced as a whole (recall, reset, another host). */
  presetReplaced: { reason: string };
  presetSaveFailed: { preset: number; reason: string };
  presetWorkAborted: PresetAbortNotice;
}

export type FamilyEngineEventName = keyof FamilyEngineEvents;
