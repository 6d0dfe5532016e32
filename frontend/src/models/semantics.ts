/**
 * Family-neutral editing models. Every device family supplies a table of
 * factories (`FamilySemantics`) that build these models over its engine; the
 * generic pages and editors only ever talk to these interfaces. Every
 * setter that writes to the device returns the write's `PendingWrite`.
 */
import type { ReactNode } from 'react';
import type { ChannelLinking } from './channelLinking';
import type { PendingWrite } from './writeOutcome';

export {
  COALESCED,
  CONFIRMED,
  PendingWrite,
  createWriteTracker,
  isRefusalAwaited,
  type DeviceWriteEvents,
  refused,
  writeOf,
  type RefusalClassifier,
  type WriteOutcome,
  type WriteRefusalReason,
} from './writeOutcome';

/** Factory names of the family models; a family leaves out what it does not have. */
export const SEMANTIC_FACTORIES = [
  'createAnalogInputTypeModel',
  'createChannelGainModel',
  'createChannelLinking',
  'createChannelModel',
  'createDelayModel',
  'createDeviceBackup',
  'createDeviceInfo',
  'createDeviceSettings',
  'createDirtyStateModel',
  'createEqBandExtension',
  'createEqChain',
  'createFirmwareFlashModel',
  'createGainModel',
  'createHydrationStatus',
  'createMeasurementTarget',
  'createMeterModel',
  'createPhaseModel',
  'createPresetStore',
  'createRoutingModel',
  'createRtaModel',
  'createTelemetry',
  'createXoverModel',
] as const;

export type SemanticFactoryName = (typeof SEMANTIC_FACTORIES)[number];

export type Unsubscribe = () => void;
export type Listener = () => void;

// ── Scopes ──────────────────────────────────────────────────────────────────

export type ChannelScopeKind = 'per-input' | 'per-output';
export type EqScopeKind = ChannelScopeKind | 'global-pre' | 'global-post';

export interface ChannelScope {
  kind: ChannelScopeKind;
  channel: number;
}

export interface EqScope {
  kind: EqScopeKind;
  channel: number;
}

export type ChannelDirection = 'in' | 'out';

// ── EQ chain ────────────────────────────────────────────────────────────────

export interface EqFilterType {
  id: string;
  label: string;
  hasGain: boolean;
  hasQ: boolean;
  hasSlope: boolean;
}

export interface EqFilterVariant extends EqFilterType {
  /** A cascaded filter that occupies this many consecutive bands. */
  slotCount?: number;
}

export interface EqFilterCategory {
  id: string;
  label: string;
  variants: EqFilterVariant[];
  group?: string;
}

export interface EqChainBand {
  filterType: string;
  freq: number;
  gainDb: number;
  q: number;
  slope: number;
}

export interface EqBandGroup {
  startIndex: number;
  slotCount: number;
  variantId?: string;
  label: string;
}

export interface EqCurve {
  freqs: number[];
  magnitudeDb: number[];
  /** Phase in degrees (−180..180) at each frequency, where the model computes the complex response. */
  phaseDeg?: number[];
}

export interface GainRange {
  minDb: number;
  maxDb: number;
}

export interface EqChainModel {
  readonly availableScopes: readonly EqScopeKind[];
  filterTypes(scope: EqScope): EqFilterType[];
  filterCategories(scope: EqScope): EqFilterCategory[];
  getBandCount(scope: EqScope): number;
  getBand(scope: EqScope, index: number): EqChainBand | null;
  defaultBand(scope: EqScope, index: number): EqChainBand;
  /** The default frequency of each band position, where the device has them. */
  defaultFrequencies?(scope: EqScope): readonly number[];
  getBandGroup(scope: EqScope, index: number): EqBandGroup | null;
  /** Writes the band; resolves once the device has it, rejects when it refused it. */
  setBand(scope: EqScope, index: number, band: EqChainBand): Promise<void>;
  getCurve(scope: EqScope, frequencies: readonly number[]): EqCurve;
  gainRange(scope: EqScope): GainRange;
  qRange?(scope: EqScope): { min: number; max: number };
  ensureLoaded(scope: EqScope): Promise<void>;
  isEqsBypassed?(scope: EqScope): boolean;
  setEqsBypassed?(scope: EqScope, bypassed: boolean): Promise<void>;
  readonly macros?: null;
  subscribe(scope: EqScope, listener: Listener): Unsubscribe;
}

// ── Crossover ───────────────────────────────────────────────────────────────

/** One crossover leg as the editors show it. */
export interface XoverFilter {
  freq: number;
  /** dB per octave; 0 = off. */
  slope: number;
  filterType: string;
  q: number;
  bypass: boolean;
}

export interface XoverFilterTypeInfo {
  id: string;
  label: string;
  slopes: readonly number[];
  hasQ: boolean;
  qRange?: { min: number; max: number; step: number };
}

export interface XoverModel {
  supports(scope: ChannelScope): boolean;
  getHpf(scope: ChannelScope): XoverFilter | null;
  getLpf(scope: ChannelScope): XoverFilter | null;
  setHpf(scope: ChannelScope, partial: Partial<XoverFilter>): PendingWrite;
  setLpf(scope: ChannelScope, partial: Partial<XoverFilter>): PendingWrite;
  availableFilterTypes(scope: ChannelScope): XoverFilterTypeInfo[];
  subscribe(scope: ChannelScope, listener: Listener): Unsubscribe;
}

// ── Level, mute, delay, phase ───────────────────────────────────────────────

export interface LevelRange {
  minDb: number;
  maxDb: number;
  stepDb: number;
}

export interface SetDbOptions {
  /** false writes only this channel even when its pair is level-linked. */
  mirrorLevelLink?: boolean;
}

export interface ChannelGainModel {
  supports(scope: ChannelScope): boolean;
  getRange(scope: ChannelScope): LevelRange;
  getDb(scope: ChannelScope): number;
  setDb(scope: ChannelScope, db: number, options?: boolean | SetDbOptions): PendingWrite;
  getMute(scope: ChannelScope): boolean;
  setMute(scope: ChannelScope, muted: boolean): PendingWrite;
  /** Without a scope the listener hears every change. */
  subscribe(scope: ChannelScope | undefined, listener: Listener): Unsubscribe;
  subscribeAny(listener: Listener): Unsubscribe;
}

/** A channel group id as the device names it ("None", "Group0" … "Group4"). */
export type ChannelGroupId = string;

export interface DelayModel {
  readonly availableScopes: readonly ChannelScopeKind[];
  readonly sampleRate: number;
  getSamples(scope: ChannelScope): number;
  setSamples(scope: ChannelScope, samples: number): PendingWrite;
  /** 0 = no delay on that channel. */
  getMaxSamples(scope: ChannelScope): number;
  supportsGroups(scope: ChannelScope): boolean;
  getGroup(scope: ChannelScope): ChannelGroupId;
  setGroup(scope: ChannelScope, group: ChannelGroupId): PendingWrite;
  subscribe(scope: ChannelScope, listener: Listener): Unsubscribe;
}

export interface PhaseModel {
  supports(scope: ChannelScope): boolean;
  isInverted(scope: ChannelScope): boolean;
  setInverted(scope: ChannelScope, inverted: boolean): PendingWrite;
  subscribe(scope: ChannelScope, listener: Listener): Unsubscribe;
}

// ── Channels and pair linking ───────────────────────────────────────────────

export interface ChannelDescriptor {
  index: number;
  enabled: boolean;
  label: string;
  subLabel?: string;
  subtype?: 'analog' | 'digital';
  a2b?: boolean;
  speakerType?: string;
  bridged?: boolean;
  bridgedSecond?: boolean;
}

export interface ChannelModel {
  getChannels(direction: ChannelDirection): ChannelDescriptor[];
  subscribe(listener: Listener): Unsubscribe;
}

export type { PairRef } from './channelLinking';

export interface PairInfo {
  pair: number;
  even: number;
  odd: number;
  linked: boolean;
  canLink: boolean;
  canUnlink: boolean;
  levelLinked: boolean;
  canLevelLink: boolean;
}

/** The shared channel-linking controller is the linking model of every family. */
export type ChannelLinkingModel = ChannelLinking;

// ── Routing ─────────────────────────────────────────────────────────────────

export type RoutingShape = 'full-matrix' | 'stereo-pair' | 'mux-select' | 'none';
export type RoutingColumnType = 'analog' | 'digital' | 'a2b' | 'sym';

export interface FixedRoutingOutput {
  id: string;
  label: string;
  sourceInput: number;
}

export interface RoutingModel {
  readonly shape: RoutingShape;
  readonly outputCount: number;
  readonly inputCount: number;
  readonly inputIndices?: readonly number[];
  readonly rowLabels?: readonly string[];
  readonly colLabels?: readonly string[];
  readonly colTypes?: readonly RoutingColumnType[];
  readonly fixedOutputs?: readonly FixedRoutingOutput[];
  readonly sceneCount?: number;
  readonly activeScene?: number;
  /** Weights 0 … 100 by output, then input. */
  getMatrix(): number[][];
  isCellLocked?(output: number, input: number): boolean;
  setWeight(output: number, input: number, weight: number): PendingWrite;
  reset(): Promise<void> | void;
  setActiveScene?(index: number): PendingWrite;
  subscribe(listener: Listener): Unsubscribe;
}

// ── Meters, gain list ───────────────────────────────────────────────────────

export type MeterKind = 'input' | 'output';

export interface MeterScope {
  kind: MeterKind;
  channel: number;
}

export interface MeterModel {
  readonly availableKinds: readonly MeterKind[];
  getDb(scope: MeterScope): number;
  /** Counts a consumer of the kind; the returned function releases it. */
  attach(kind: MeterKind): Unsubscribe;
  subscribe(scope: MeterScope, listener: Listener): Unsubscribe;
}

export interface GainEntry {
  id: string;
  label: string;
  valueDb: number;
  range: LevelRange;
  supportsMute: boolean;
  muted: boolean;
}

export interface GainModel {
  readonly shape: 'single-master' | string;
  list(): GainEntry[];
  setGain(id: string, db: number): PendingWrite;
  setMute(id: string, muted: boolean): PendingWrite;
  subscribe(listener: Listener): Unsubscribe;
}

// ── Presets, dirty state, settings ──────────────────────────────────────────

export interface PresetSlot {
  index: number;
  filled: boolean;
  active: boolean;
  label?: string;
}

export interface ExportedFile {
  data: Uint8Array;
  suggestedName: string;
  mimeType: string;
  /** The file extension without the dot, where the codec has one. */
  extension?: string;
}

export interface ProgressStep {
  step?: string;
  current?: number;
  total?: number;
  loaded?: number;
  label?: string;
  labelKey?: string;
  labelParams?: Record<string, unknown>;
}

export type ProgressCallback = (progress: ProgressStep) => void;

export interface ValidatedPreset {
  codec: unknown;
  parsed: unknown;
}

export interface PresetStoreCapabilities {
  erase: boolean;
  export: boolean;
  import: boolean;
  emptySlots: boolean;
}

export interface PresetStoreModel {
  readonly capabilities: PresetStoreCapabilities;
  list(): PresetSlot[];
  activeSlot(): number | null;
  select(slot: number): Promise<void>;
  save(slot: number): Promise<void>;
  saveBlockedReason(): string | null;
  erase(slot: number): Promise<void>;
  export(slot: number, onProgress?: ProgressCallback): Promise<ExportedFile>;
  validate(input: Uint8Array | string): Promise<ValidatedPreset>;
  import(handle: ValidatedPreset, onProgress?: ProgressCallback): Promise<void>;
  subscribe(listener: Listener): Unsubscribe;
}

export interface DirtyStateModel {
  supportsDirtyCheck(): boolean;
  supportsAutosave(): boolean;
  isDirty(): boolean;
  subscribe(listener: Listener): Unsubscribe;
}

export interface HydrationStatus {
  loading: boolean;
  progress: number;
  labelKey: string;
  labelParams?: Record<string, unknown>;
}

export interface HydrationStatusModel {
  get(): HydrationStatus;
  subscribe(listener: Listener): Unsubscribe;
}

export interface AnalogInputTypeInfo {
  id: string;
  label: string;
  analogChannelCount: number;
}

export interface AnalogInputTypeModel {
  availableTypes(): AnalogInputTypeInfo[];
  getActiveId(): string;
  setActiveId(id: string): PendingWrite;
  subscribe(listener: Listener): Unsubscribe;
}

export interface DeviceInfoValue {
  connected: boolean;
  name: string;
  brand: string;
  firmware: string;
  serial: string;
  analogInputs: number;
  digitalInputs: number;
  outputs: number;
  highlights: string[];
  slaves: unknown[];
}

export interface DeviceInfoModel {
  get(): DeviceInfoValue;
  subscribe(listener: Listener): Unsubscribe;
}

export interface TelemetrySnapshot {
  temperatureCelsius: number | null;
  temperatureSensorFault: boolean;
  supplyVoltage: number | null;
  currentSense: boolean;
  remoteTrigger: boolean;
  inputPresent: boolean;
  outputActive: boolean;
}

export interface TelemetryModel {
  readonly supported: boolean;
  readonly fields: readonly string[];
  get(): TelemetrySnapshot;
  subscribe(listener: Listener): Unsubscribe;
}

export interface FirmwareFlashModel {
  supports(): boolean;
  flowName(): string;
}

/** Where the analyser listens: source 0 input buses, 1 output buses; the buses on its left and right. */
export interface RtaRouteSetting {
  source: number;
  left: number;
  right: number;
}

/** The unit and the link an RTA model speaks to now. */
export interface RtaLink {
  /** The amplifier's serial number. */
  serial: string;
  /** Changes every time the link is established again. */
  generation: number;
  /** The link is up. */
  up: boolean;
}

export interface RtaModel {
  available(): boolean;
  setRouting(source: number, left: number, right: number): Promise<void>;
  /** Reads the route the analyser is on now. */
  readRouting?(): Promise<RtaRouteSetting>;
  link?(): RtaLink;
  /** Calls back once the device state of an established link is loaded: at once when it already is, else at the next load. */
  whenLoaded?(listener: () => void): Unsubscribe;
}

// ── Backups and measurement ─────────────────────────────────────────────────

export interface DeviceBackupCapabilities {
  scope: 'slots' | string;
  export: boolean;
  import: boolean;
  verifies: boolean;
}

export type UnsavedEditsChoice = 'discard' | 'keep' | string;

export type RestoreVerificationStatus = 'pending' | 'running' | 'verified' | 'mismatch' | 'failed';

export interface RestoreVerification {
  status: RestoreVerificationStatus;
  restoredAt: number;
  sourceLabel: string;
  report: unknown;
  error: string | null;
  progress: { step: string; current: number; total: number; label?: string } | null;
}

export interface DeviceBackupModel {
  readonly capabilities: DeviceBackupCapabilities;
  exportBackup(
    onProgress?: ProgressCallback,
    options?: { unsavedEdits?: UnsavedEditsChoice },
  ): Promise<ExportedFile | null>;
  canImport(bytes: Uint8Array): boolean;
  foreignModel(bytes: Uint8Array): { file: string; device: string } | null;
  importBackup(
    bytes: Uint8Array,
    onProgress?: ProgressCallback,
    sourceLabel?: string,
    options?: { unsavedEdits?: UnsavedEditsChoice },
  ): Promise<{ verificationPending: boolean }>;
  getRestoreVerification(): RestoreVerification | null;
  verifyLastRestore(): Promise<void>;
  dismissRestoreVerification(): void;
  subscribe(listener: Listener): Unsubscribe;
}

export interface MeasurementSurface {
  level: 'guided' | string;
  outputEqSlots: number;
  eqGainRange: GainRange;
  maxDelaySamples: number;
  sampleRate: number;
  providesSpeakerTypes: boolean;
  supportsPolarity: boolean;
  supportsOutputLevel: boolean;
  supportsMute: boolean;
  supportsProcessingBypass: boolean;
  supportsStrictMute: boolean;
  supportsBuiltInMic: boolean;
  supportsDigitalSourcePin: boolean;
  supportsBackup: boolean;
  outputLabelsAreCodes: boolean;
}

// ── Band extension (volume-reactive EQ and the like) ────────────────────────

export interface BandMarker {
  label: string;
  title: string;
  active: boolean;
  subtle?: boolean;
}

export interface BandExtensionToolbarAction {
  id: string;
  label: string;
  title?: string;
  active?: boolean;
  /** A count shown beside the label. */
  badge?: number;
}

export interface EqBandExtension {
  readonly id?: string;
  readonly enabled: boolean;
  getBandMarker(index: number): BandMarker | null;
  renderBandEditor?(index: number, close: () => void): ReactNode;
  getToolbarAction?(): BandExtensionToolbarAction | null;
  renderToolbarPane?(close: () => void): ReactNode;
  onScopeChange?(scopeKey: string | null): void;
  subscribe?(listener: Listener): Unsubscribe;
}

// ── Device settings ─────────────────────────────────────────────────────────

export interface DigitalInputState {
  force: number;
  priority: number;
  activeSource: number;
  btModulePresent: boolean;
  groupActive: boolean;
}

export interface VolumeMode {
  mode: number;
  startVolume: number;
  lastVolume?: number;
}

export interface DeviceSettingsModel {
  getState(): unknown;
  isHydrated(): boolean;
  getAutoRemote(): string | null;
  setAutoRemote(value: string): Promise<void>;
  getOffDelay(): number | null;
  offDelayOptions(): number[];
  setOffDelay(seconds: number): Promise<void>;
  getPinLock(): { enabled: boolean } | null;
  setPinLock(enabled: boolean, pin?: string): Promise<void>;
  getDigitalInput(): DigitalInputState | null;
  setDigitalInputForce(code: number): PendingWrite;
  setDigitalInputPriority(code: number): PendingWrite;
  getDspVolumeMode(): VolumeMode | null;
  setDspVolumeMode(mode: number, volume: number): Promise<void>;
  getPresetVolumeMode(): VolumeMode | null;
  setPresetVolumeMode(mode: number, volume: number): Promise<void>;
  getUsbHostVolumeControl(): boolean | null;
  setUsbHostVolumeControl(on: boolean): Promise<void>;
  getActivePresetName(): { slot: number; name: string } | null;
  setActivePresetName(name: string): Promise<void>;
  getSlotNames(): Array<string | null>;
  loadSlotNames(): Promise<void>;
  getSpeakerGroupColors(): Array<[number, number, number]> | null;
  setSpeakerGroupColor(group: number, r: number, g: number, b: number): Promise<void>;
  getSpeakerGroupConfig(): number[] | null;
  setSpeakerGroupConfig(group: number, flags: number): PendingWrite;
  supportsBackup(): boolean;
  exportBackup(onProgress?: ProgressCallback, unsavedEdits?: UnsavedEditsChoice): Promise<ExportedFile | null>;
  importBackup(
    bytes: Uint8Array,
    onProgress?: ProgressCallback,
    sourceLabel?: string,
    unsavedEdits?: UnsavedEditsChoice,
  ): Promise<{ verificationPending: boolean }>;
  getRestoreVerification(): RestoreVerification | null;
  verifyLastRestore(): Promise<void>;
  dismissRestoreVerification(): void;
  hydrate(): Promise<void>;
  subscribe(listener: Listener): Unsubscribe;
}

// ── The table ───────────────────────────────────────────────────────────────

export interface SemanticModels {
  createAnalogInputTypeModel: AnalogInputTypeModel;
  createChannelGainModel: ChannelGainModel;
  createChannelLinking: ChannelLinkingModel;
  createChannelModel: ChannelModel;
  createDelayModel: DelayModel;
  createDeviceBackup: DeviceBackupModel;
  createDeviceInfo: DeviceInfoModel;
  createDeviceSettings: DeviceSettingsModel;
  createDirtyStateModel: DirtyStateModel;
  createEqBandExtension: EqBandExtension;
  createEqChain: EqChainModel;
  createFirmwareFlashModel: FirmwareFlashModel;
  createGainModel: GainModel;
  createHydrationStatus: HydrationStatusModel;
  /** Returns the engine with its read-only `measurement` surface attached. */
  createMeasurementTarget: { readonly measurement: MeasurementSurface };
  createMeterModel: MeterModel;
  createPhaseModel: PhaseModel;
  createPresetStore: PresetStoreModel;
  createRoutingModel: RoutingModel;
  createRtaModel: RtaModel;
  createTelemetry: TelemetryModel;
  createXoverModel: XoverModel;
}

/** Every factory name has a model type here and nothing else does. */
type SameKeys<A, B> = [Exclude<keyof A, B>, Exclude<B, keyof A>] extends [never, never] ? true : never;
export const SEMANTIC_MODELS_COVER_FACTORIES: SameKeys<SemanticModels, SemanticFactoryName> = true;

/** A family's factories over its engine type; a family leaves out what it does not have. */
export type TypedFamilySemantics<E extends object = object> = {
  [K in SemanticFactoryName]?: (engine: E) => SemanticModels[K];
};

/** Text of a scope as a stable subscription and cache key. */
export function scopeKey(scope: { kind: string; channel: number }): string {
  return JSON.stringify([scope.kind, scope.channel]);
}
