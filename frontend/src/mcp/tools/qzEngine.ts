/**
 * What the device and backup tools use of the QZ engine and its controller.
 * The tool layer does not import the family: the engine arrives through the
 * dispatcher's context and is read through this shape.
 */
import type { BridgeMode, CrossoverType, DeviceRole, EqMode, InputType, ModelSpec, SpeakerType } from '@/catalog';
import type { FamilyEngine } from '@/sessions';
import type { McpQzEngine } from '@/mcp/types';

export interface ToolFilter {
  freq: number;
  slope: number;
  filterType: CrossoverType | string;
  q: number;
  bypass: boolean;
}

export interface ToolBand {
  freq: number;
  gain: number;
  q: number;
  mode: EqMode | string;
}

export interface ToolOutputChannel {
  label: string;
  speakerType: SpeakerType | string;
  outputLevel: number;
  mute: boolean;
  phase: number;
  delay: number;
  delayBypass: boolean;
  eqsBypass: boolean;
  xoverBypass: boolean;
  bridged: BridgeMode | string;
  linkType: number;
  clipping: boolean;
  overcurrent: boolean;
  hpf: ToolFilter;
  lpf: ToolFilter;
  eqBands: ToolBand[];
}

export interface ToolInputChannel {
  label: string;
  inputType: InputType | string;
  attenuation: number;
  mute: boolean;
  delay: number;
  eqsBypass: boolean;
  linkType: number;
  hpf: ToolFilter;
  lpf: ToolFilter;
  eqBands: ToolBand[];
}

export interface ToolDeviceState {
  connected: boolean;
  model: number;
  role: DeviceRole | string;
  firmware: string;
  serialNumber: number;
  deviceId: number | null;
  masterVolume: number;
  subVolume: number;
  speakerGroupLevel: number[];
  speakerGroupMute: boolean[];
  generalMuting: boolean;
  selectedPreset: number;
  outputChannels: ToolOutputChannel[];
  inputChannels: ToolInputChannel[];
  routingMatrix: number[][];
  metersL: number;
  metersR: number;
  statusCurrent: boolean;
  connectionGeneration: number;
}

interface RawCrossover {
  freqLo: number;
  freqHi: number;
  slope: number;
  type: number;
  qStep: number;
  bypass: number | boolean;
}

/** The device reads the tools use to check what the amplifier holds after a write. */
export interface ToolController {
  getMasterVolume(): Promise<number>;
  getMuteAll(): Promise<{ mute: boolean; speakerGroupMute: boolean[] }>;
  getOutputSpeakerGroupLevel(slot: number): Promise<number[]>;
  getOutputAttenuation(slot: number): Promise<number[]>;
  getOutputMuting(slot: number): Promise<boolean[]>;
  getOutputPhase(slot: number): Promise<number[]>;
  getOutputDelay(slot: number): Promise<number[]>;
  getFullOutputEQ(slot: number, channel: number): Promise<ToolBand[]>;
  getOutputXover(slot: number): Promise<Array<{ lowPass: RawCrossover; highPass: RawCrossover }>>;
  getOutputEQBypass(slot: number): Promise<boolean[]>;
  getOutputXoverBypassDirections(slot: number): Promise<Array<{ lpf: boolean; hpf: boolean }>>;
  getOutputBridged(slot: number): Promise<number[]>;
  getInputRouterLevel(slot: number): Promise<number[]>;
  getInputMuting(slot: number): Promise<boolean[]>;
  getInputDelay(slot: number): Promise<number[]>;
  getInputEQ(slot: number, channel: number): Promise<ToolBand[]>;
  getRouting(slot: number, output: number): Promise<number[]>;
  getRTARouting(): Promise<{ source: number; leftCh: number; rightCh: number }>;
  getBattVoltage(): Promise<number>;
  getBoardTemp(): Promise<number>;
  getDebugState(): Promise<Record<string, unknown>>;
  getActiveSlot(): Promise<number>;
  reboot(): Promise<void>;
}

export interface ToolBackupOptions {
  unsavedEdits?: string;
  signal?: AbortSignal;
  reboot?: boolean;
}

/** The QZ engine as the tools drive it. */
export interface ToolDsp extends McpQzEngine, FamilyEngine {
  getState(): ToolDeviceState;
  getController(): (ToolController & ReturnType<McpQzEngine['getController']>) | null;
  readonly deviceSpec: ModelSpec;
  readonly role: DeviceRole | string;
  readonly micEnabled: boolean;
  readonly outputChannelCount: number;
  readonly inputChannelCount: number;
  isPresetDirty(): boolean;

  captureFailureCheckpoint(): number;
  flushStrict(checkpoint: number, timeoutMs?: number): Promise<void>;
  runHardwareWriteGroup<T>(label: string, build: () => T): Promise<T>;
  runCommandAsync<T>(label: string, fn: (c: ToolController) => Promise<T>, readonly?: boolean): Promise<T>;
  storeStatus(partial: { temp?: number; battery?: number }): void;

  setMasterVolume(db: number): Promise<void>;
  setGeneralMuting(muted: boolean): Promise<void>;
  setSubVolume(db: number): Promise<void>;
  setGroupLevel(group: number, db: number): Promise<void>;
  setSpeakerGroupMute(group: number, muted: boolean): Promise<void>;
  setOutputLevel(ch: number, db: number, mirror?: boolean): Promise<void>;
  setOutputMute(ch: number, muted: boolean): Promise<void>;
  setOutputPhase(ch: number, phase: number): Promise<void>;
  setOutputDelay(ch: number, samples: number, mirror?: boolean): Promise<void>;
  setOutputEQBand(ch: number, band: number, partial: Partial<ToolBand>, mirror?: boolean): Promise<void>;
  setOutputHPF(ch: number, partial: Partial<ToolFilter>): Promise<void>;
  setOutputLPF(ch: number, partial: Partial<ToolFilter>): Promise<void>;
  setEqsBypassMirrored(kind: 'output' | 'input', ch: number, bypass: boolean): Promise<void>;
  eqLinkPartner(kind: 'output' | 'input', ch: number): number | null;
  setOutputXoverBypass(ch: number, bypass: boolean): Promise<void>;
  setOutputOutputSpeakerType(ch: number, type: SpeakerType | string): Promise<void>;
  setOutputBridged(ch: number, mode: BridgeMode | string): Promise<void>;
  enableMic(): Promise<void>;
  disableMic(): Promise<void>;
  setRTARoutingAsync(source: number, left: number, right: number): Promise<void>;
  setInputEQBand(ch: number, band: number, partial: Partial<ToolBand>, mirror?: boolean): Promise<void>;
  setInputAttenuation(ch: number, db: number, mirror?: boolean): Promise<void>;
  setInputDelay(ch: number, samples: number): Promise<void>;
  setInputMute(ch: number, muted: boolean): Promise<void>;
  setRoutingWeight(output: number, input: number, weight: number): Promise<void>;
  recallPreset(slot: number): Promise<void>;
  savePreset(slot: number): Promise<void>;
  resetPreset(): Promise<void>;

  createBackup(options?: ToolBackupOptions): Promise<string>;
}

/** The context's engine as the tools drive it. */
export const toolDsp = (engine: McpQzEngine): ToolDsp => engine as ToolDsp;
