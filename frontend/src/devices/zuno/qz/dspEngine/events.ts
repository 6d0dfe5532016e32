/**
 * The QZ engine's events with their payloads, the names of those that mark
 * the preset edited or stay out of the trace, and the listener registry.
 */
import type { BridgeMode, ChannelGroup, SpeakerType } from '@/catalog';
import type { FamilyEngineEvents } from '@/sessions';
import type { Band, Filter, QzDeviceState, RcState, SrcActive } from './state';

type Channel<T> = { channel: number } & T;
type Progress = { loading: boolean; progress: number; label: string; labelParams?: Record<string, unknown> };
type EqCopy = { kind: 'output' | 'input'; from: number; to: number };

/** Every event the engine emits, by name, with its payload. */
export interface QzEngineEvents extends FamilyEngineEvents {
  // Connection, identity and progress
  connected: { connected: boolean };
  deviceIdentified: {
    deviceId: number | null;
    hwRevision: number | null;
    serialNumber: number;
    firmwareVersion: string;
  };
  firmwareVersion: { version: string };
  stateLoaded: QzDeviceState;
  hydrating: Progress;
  slotLoading: Progress;
  hwBusy: { busy: boolean };
  needsSetup: { needsSetup: boolean };
  measurementHold: { held: boolean };
  hostClients: { mask: number };
  peerHostBlocked: { action: string; peers: string[] };
  status: Partial<
    Record<'temp' | 'battery' | 'current' | 'input' | 'output' | 'connection' | 'remote', number | boolean>
  >;
  rcState: RcState;
  remoteTrigger: { active: boolean };
  srcActive: { srcActive: SrcActive };
  // Presets
  selectedPreset: { preset: number };
  presetDirty: { dirty: boolean };
  presetSaved: { preset: number };
  presetReplaced: { reason: string; placeholder?: boolean };
  bridgePairsDropped: { pairs: number[]; source: string; slot?: number | null };
  // Global levels
  masterVolume: { value: number };
  subVolume: { value: number };
  generalMuting: { muted: boolean };
  subMuting: { muted: boolean };
  speakerGroupLevel: { levels: number[] };
  speakerGroupMute: { mutes: boolean[] };
  speakerGroupConfig: { flags: number[] };
  // Outputs
  outputLevel: Channel<{ value: number }>;
  outputMute: Channel<{ muted: boolean }>;
  outputPhase: Channel<{ phase: number }>;
  outputDelay: Channel<{ delay: number }>;
  outputDelayGroup: Channel<{ group: ChannelGroup }>;
  outputDelayBypass: Channel<{ bypass: boolean }>;
  outputEqsBypass: Channel<{ bypass: boolean }>;
  outputXoverBypass: Channel<{ bypass: boolean }>;
  outputBridged: Channel<{ mode: BridgeMode }>;
  outputOutputSpeakerType: Channel<{ speakerType: SpeakerType }>;
  outputLinkType: Channel<{ linkType: number }>;
  outputHPF: Channel<{ filter: Filter }>;
  outputLPF: Channel<{ filter: Filter }>;
  outputEQBand: Channel<{ band: number; eq: Band }>;
  outputClipping: Channel<{ clipping: boolean }>;
  outputOvercurrent: Channel<{ overcurrent: boolean }>;
  // Inputs
  inputAttenuation: Channel<{ value: number }>;
  inputSensitivity: Channel<{ value: number }>;
  inputMute: Channel<{ muted: boolean }>;
  inputPhase: Channel<{ phase: number }>;
  inputDelay: Channel<{ delay: number }>;
  inputEqsBypass: Channel<{ bypass: boolean }>;
  inputLinkType: Channel<{ linkType: number }>;
  inputEQBand: Channel<{ band: number; eq: Band }>;
  inputClipping: Channel<{ clipping: boolean }>;
  // Pairs and routing
  pairEqCopied: EqCopy;
  pairEqCopyReverted: EqCopy & { bands: number[]; whole: boolean };
  routingWeight: { output: number; input: number; weight: number };
  routingReset: Record<string, never>;
  // Meters
  meters: { L: number; R: number };
  inputMeters: { values: number[] };
  outputMeters: { values: number[] };
}

export type QzEngineEventName = keyof QzEngineEvents;
export type QzEngineHandler<K extends QzEngineEventName> = (payload: QzEngineEvents[K]) => void;

export const DIRTY_EVENTS: ReadonlySet<QzEngineEventName> = new Set<QzEngineEventName>([
  'outputLevel',
  'outputMute',
  'outputPhase',
  'outputDelay',
  'outputDelayGroup',
  'outputDelayBypass',
  'outputEqsBypass',
  'outputBridged',
  'outputOutputSpeakerType',
  'outputLinkType',
  'outputHPF',
  'outputLPF',
  'outputEQBand',
  'inputAttenuation',
  'inputSensitivity',
  'inputPhase',
  'inputDelay',
  'inputEqsBypass',
  'inputEQBand',
  'inputMute',
  'inputLinkType',
  'routingWeight',
  'routingReset',
  'masterVolume',
  'subVolume',
  'generalMuting',
  'subMuting',
  'speakerGroupLevel',
  'speakerGroupConfig',
  'speakerGroupMute',
]);

export const SILENT_EVENTS: ReadonlySet<QzEngineEventName> = new Set<QzEngineEventName>([
  'meters',
  'inputMeters',
  'outputMeters',
]);
