/**
 * The QZ engine's device state as the editors see it: channel records, the
 * defaults of a fresh engine, resizing to a model and deep copies.
 */
import {
  BridgeMode,
  ChannelGroup,
  CrossoverType,
  DeviceModel,
  DeviceRole,
  EqMode,
  InputSpeakerType,
  InputType,
  LinkType,
  SpeakerType,
  getModelSpec,
} from '@/catalog';
import { relabelOutputs, type CrossoverFilter, type EqBand } from '@/dsp';
import { NUM_SPK_GROUPS } from '@/devices/zuno/qz/protocol/constants';

export const DEFAULT_EQ_Q = 4.3;
export const OUTPUT_EQ_FREQS: readonly number[] = Object.freeze([
  25, 32, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3200, 4000,
  5000, 6300, 8000, 10000, 12500, 16000, 20000,
]);
export const INPUT_EQ_FREQS: readonly number[] = Object.freeze([36, 90, 225, 560, 1400, 4000, 12500]);
export const OUTPUT_BANDS = OUTPUT_EQ_FREQS.length;
export const INPUT_BANDS = INPUT_EQ_FREQS.length;
export const ANALOG_INPUTS = 10;
export const DIGITAL_INPUTS = 2;
export const ROUTING_COLUMNS = ANALOG_INPUTS + DIGITAL_INPUTS;
export const MAX_DELAY_SAMPLES = 1300;
export const SILENT_METER_DB = -100;
export const METER_FLOOR_DB = -60;

export const DEFAULT_OUTPUT_SPEAKERS: readonly SpeakerType[] = Object.freeze([
  SpeakerType.TweeterFL,
  SpeakerType.TweeterFR,
  SpeakerType.MidrangeFL,
  SpeakerType.MidrangeFR,
  SpeakerType.WooferFL,
  SpeakerType.WooferFR,
  SpeakerType.WooferRL,
  SpeakerType.WooferRR,
  SpeakerType.SubRear,
  SpeakerType.SubRear,
  SpeakerType.NotConnected,
  SpeakerType.NotConnected,
]);

export type Filter = CrossoverFilter;
export type Band = EqBand;

export interface OutputChannel {
  index: number;
  label: string;
  speakerType: SpeakerType;
  outputLevel: number;
  mute: boolean;
  phase: 0 | 180;
  delay: number;
  delayBypass: boolean;
  eqsBypass: boolean;
  xoverBypass: boolean;
  bridged: BridgeMode;
  linkType: number;
  delayGroup: ChannelGroup;
  clipping: boolean;
  overcurrent: boolean;
  hpf: Filter;
  lpf: Filter;
  eqBands: Band[];
}

export interface InputChannel {
  index: number;
  inputType: InputType;
  label: string;
  notConnected: boolean;
  signalType: InputSpeakerType;
  attenuation: number;
  sensitivity: number;
  mute: boolean;
  phase: 0 | 180;
  delay: number;
  eqsBypass: boolean;
  clipping: boolean;
  linkType: number;
  delayGroup: ChannelGroup;
  hpf: Filter;
  lpf: Filter;
  eqBands: Band[];
}

export interface RcState {
  connected: boolean;
  fwVersion: string;
  hwRev: number;
  caps: number;
}

export interface SrcActive {
  analog: boolean;
  digital: boolean;
  a2b: boolean;
}

export interface QzDeviceState {
  nodeId: number;
  model: DeviceModel;
  role: DeviceRole;
  serialNumber: number;
  firmware: string;
  firmwareIncompatible: boolean;
  protocolVersion: number | null;
  deviceId: number | null;
  hwRevision: number | null;
  productionYear: number | null;
  productionMonth: number | null;
  firmwareFeatures: number;
  features: { analogInputXover: boolean; digitalInputXover: boolean };

  connected: boolean;
  connectionGeneration: number;
  hostClients: number;
  rc: RcState;
  a2bActive: boolean;

  masterVolume: number;
  subVolume: number;
  speakerGroupLevel: number[];
  speakerGroupMute: boolean[];
  speakerGroupConfig: number[];
  generalMuting: boolean;
  subMuting: boolean;
  selectedPreset: number;
  analogInputType: number;
  digitalForce: number;
  digitalPriority: number;
  srcActive: SrcActive | null;
  activeDigitalInput: number;
  btModulePresent: boolean;
  usbConnected: boolean;
  remoteTrigger: boolean;

  outputChannels: OutputChannel[];
  inputChannels: InputChannel[];
  routingMatrix: number[][];

  metersL: number;
  metersR: number;
  inputMeters: number[];
  outputMeters: number[];
  statusTemp: number;
  statusBattery: number;
  statusCurrent: boolean;
  statusInput: boolean;
  statusOutput: boolean;
  statusConnection: boolean;

  needsSetup: boolean;
  presetDirty: boolean;
  slotLoading: boolean;
  slotLoadingProgress: number;
  slotLoadingLabel: string;
  slotLoadingLabelParams: Record<string, unknown> | undefined;
  hydrating: boolean;
  hydrateProgress: number;
  hydrateLabel: string;
  hydrateLabelParams: Record<string, unknown> | undefined;
  hwBusy: boolean;
}

export const defaultFilter = (): Filter => ({
  freq: 1000,
  slope: 0,
  filterType: CrossoverType.Butterworth,
  q: 0.7,
  bypass: true,
});

export const defaultBand = (freq: number): Band => ({ gain: 0, freq, q: DEFAULT_EQ_Q, mode: EqMode.Parametric });

export const defaultOutputBands = (): Band[] => OUTPUT_EQ_FREQS.map(defaultBand);
export const defaultInputBands = (): Band[] => INPUT_EQ_FREQS.map(defaultBand);

export function defaultOutputChannel(index: number): OutputChannel {
  return {
    index,
    label: '',
    speakerType: DEFAULT_OUTPUT_SPEAKERS[index] ?? SpeakerType.NotConnected,
    outputLevel: 0,
    mute: false,
    phase: 0,
    delay: 0,
    delayBypass: false,
    eqsBypass: false,
    xoverBypass: true,
    bridged: BridgeMode.None,
    linkType: LinkType.None,
    delayGroup: ChannelGroup.None,
    clipping: false,
    overcurrent: false,
    hpf: defaultFilter(),
    lpf: defaultFilter(),
    eqBands: defaultOutputBands(),
  };
}

export function defaultInputChannel(index: number): InputChannel {
  const digital = index >= ANALOG_INPUTS;
  return {
    index,
    inputType: digital ? InputType.Digital : InputType.Analog,
    label: digital ? (index === ANALOG_INPUTS ? 'Digital L' : 'Digital R') : `CH ${index + 1}`,
    notConnected: true,
    signalType: InputSpeakerType.NotConnected,
    attenuation: 0,
    sensitivity: 0,
    mute: false,
    phase: 0,
    delay: 0,
    eqsBypass: false,
    clipping: false,
    linkType: LinkType.None,
    delayGroup: ChannelGroup.None,
    hpf: defaultFilter(),
    lpf: defaultFilter(),
    eqBands: defaultInputBands(),
  };
}

export const defaultOutputs = (count = DEFAULT_OUTPUT_SPEAKERS.length): OutputChannel[] =>
  relabelOutputs(Array.from({ length: count }, (_, i) => defaultOutputChannel(i)));
export const defaultInputs = (): InputChannel[] =>
  Array.from({ length: ROUTING_COLUMNS }, (_, i) => defaultInputChannel(i));
export const emptyRouting = (rows: number, columns = ROUTING_COLUMNS): number[][] =>
  Array.from({ length: rows }, () => new Array<number>(columns).fill(0));

export function createInitialState(nodeId = 1): QzDeviceState {
  const outputs = defaultOutputs();
  return {
    nodeId,
    model: DeviceModel.QZ_GRAND,
    role: DeviceRole.StandAlone,
    serialNumber: 0,
    firmware: '',
    firmwareIncompatible: false,
    protocolVersion: null,
    deviceId: null,
    hwRevision: null,
    productionYear: null,
    productionMonth: null,
    firmwareFeatures: 0,
    features: { analogInputXover: false, digitalInputXover: false },
    connected: false,
    connectionGeneration: 0,
    hostClients: 0,
    rc: { connected: false, fwVersion: '', hwRev: 0, caps: 0 },
    a2bActive: false,
    masterVolume: -40,
    subVolume: 0,
    speakerGroupLevel: new Array<number>(NUM_SPK_GROUPS).fill(0),
    speakerGroupMute: new Array<boolean>(NUM_SPK_GROUPS).fill(false),
    speakerGroupConfig: new Array<number>(NUM_SPK_GROUPS).fill(0),
    generalMuting: false,
    subMuting: false,
    selectedPreset: 0,
    analogInputType: 1,
    digitalForce: 0,
    digitalPriority: 0,
    srcActive: null,
    activeDigitalInput: 6,
    btModulePresent: false,
    usbConnected: false,
    remoteTrigger: false,
    outputChannels: outputs,
    inputChannels: defaultInputs(),
    routingMatrix: emptyRouting(outputs.length),
    metersL: 0,
    metersR: 0,
    inputMeters: new Array<number>(ROUTING_COLUMNS).fill(METER_FLOOR_DB),
    outputMeters: new Array<number>(outputs.length).fill(METER_FLOOR_DB),
    statusTemp: 0,
    statusBattery: 0,
    statusCurrent: false,
    statusInput: false,
    statusOutput: false,
    statusConnection: false,
    needsSetup: false,
    presetDirty: false,
    slotLoading: false,
    slotLoadingProgress: 0,
    slotLoadingLabel: '',
    slotLoadingLabelParams: undefined,
    hydrating: false,
    hydrateProgress: 0,
    hydrateLabel: '',
    hydrateLabelParams: undefined,
    hwBusy: false,
  };
}

/** Resizes outputs, routing rows and output meters to the model's output count (existing channels kept). */
export function applyDeviceSpec(state: QzDeviceState, model: DeviceModel): void {
  const count = getModelSpec(model).outputs.count;
  const outputs = state.outputChannels.slice(0, count);
  for (let i = outputs.length; i < count; i++) outputs.push(defaultOutputChannel(i));
  state.outputChannels = relabelOutputs(outputs);
  const columns = state.routingMatrix[0]?.length ?? ROUTING_COLUMNS;
  const rows = state.routingMatrix.slice(0, count);
  for (let i = rows.length; i < count; i++) rows.push(new Array<number>(columns).fill(0));
  state.routingMatrix = rows;
  const meters = state.outputMeters.slice(0, count);
  while (meters.length < count) meters.push(METER_FLOOR_DB);
  state.outputMeters = meters;
}

export const cloneFilter = (f: Filter): Filter => ({ ...f });
export const cloneBand = (b: Band): Band => ({ ...b });

export function cloneOutput(ch: OutputChannel): OutputChannel {
  return { ...ch, hpf: cloneFilter(ch.hpf), lpf: cloneFilter(ch.lpf), eqBands: ch.eqBands.map(cloneBand) };
}

export function cloneInput(ch: InputChannel): InputChannel {
  return { ...ch, hpf: cloneFilter(ch.hpf), lpf: cloneFilter(ch.lpf), eqBands: ch.eqBands.map(cloneBand) };
}

export const cloneRouting = (m: number[][]): number[][] => m.map((row) => [...row]);

export function cloneState(state: QzDeviceState): QzDeviceState {
  return {
    ...state,
    features: { ...state.features },
    rc: { ...state.rc },
    srcActive: state.srcActive ? { ...state.srcActive } : null,
    speakerGroupLevel: [...state.speakerGroupLevel],
    speakerGroupMute: [...state.speakerGroupMute],
    speakerGroupConfig: [...state.speakerGroupConfig],
    outputChannels: state.outputChannels.map(cloneOutput),
    inputChannels: state.inputChannels.map(cloneInput),
    routingMatrix: cloneRouting(state.routingMatrix),
    inputMeters: [...state.inputMeters],
    outputMeters: [...state.outputMeters],
    slotLoadingLabelParams: state.slotLoadingLabelParams ? { ...state.slotLoadingLabelParams } : undefined,
    hydrateLabelParams: state.hydrateLabelParams ? { ...state.hydrateLabelParams } : undefined,
  };
}

export const bandsEqual = (a: Band, b: Band): boolean =>
  a.gain === b.gain && a.freq === b.freq && a.q === b.q && a.mode === b.mode;

/** Rounds to the nearest half step and clamps. */
export function halfStep(value: number, min: number, max: number): number {
  const v = Number.isFinite(value) ? Math.round(value * 2) / 2 : 0;
  return Math.min(max, Math.max(min, v));
}

export const clamp = (v: number, min: number, max: number): number => Math.min(max, Math.max(min, v));

/** Partner of a channel in its pair: the odd channel after an even one and the reverse. */
export const pairPartner = (ch: number): number => (ch % 2 === 0 ? ch + 1 : ch - 1);

/** Even output indexes of pairs the device runs in parallel, whose second half is therefore not a channel of its own. */
export function inactiveParallelPairs(outputs: readonly OutputChannel[]): number[] {
  const out: number[] = [];
  for (let even = 0; even + 1 < outputs.length; even += 2) {
    const a = outputs[even].bridged;
    const b = outputs[even + 1].bridged;
    if ((a === BridgeMode.First && b === BridgeMode.Second) || (a === BridgeMode.Second && b === BridgeMode.First))
      out.push(even);
  }
  return out;
}
