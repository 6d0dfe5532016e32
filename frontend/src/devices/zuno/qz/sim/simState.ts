/** State of a simulated QZ amplifier: the global part and one record per preset slot. */
import { type QzSimConfig, serialNumberOf } from './simModel';
import { ascii } from './simUtil';

export const SIM_OUTPUTS = 12;
export const SIM_INPUTS = 12;
export const SIM_ANALOG_INPUTS = 10;
export const SIM_GROUPS = 32;
export const SIM_SLOTS = 4;
export const SIM_OUTPUT_BANDS = 30;
export const SIM_INPUT_BANDS = 7;
export const SIM_VR_ENTRIES = 120;
export const SIM_VR_CURVES = 16;

export interface SlotState {
  name: number[];
  outputConfig: number[];
  outputAttenuation: number[];
  outputMuting: number[];
  outputPhase: number[];
  outputDelay: number[];
  outputDistance: number[];
  outputBridged: number[];
  outputLinks: number[];
  outputEqBypass: number[];
  /** [output][band] → 6 bytes. */
  outputEq: number[][][];
  /** [output][direction] → 6 bytes (frequency LE, slope, type, Q step, bypass). */
  xover: number[][][];
  /** Two flags per output (direction 0, direction 1). */
  xoverBypass: number[];
  groupLevel: number[];
  groupMute: number[];
  groupConfig: number[];
  /** 32 × RGB. */
  groupColor: number[][];
  inputConfig: number[];
  inputAttenuation: number[];
  inputRouterLevel: number[];
  inputMuting: number[];
  inputEqBypass: number[];
  inputDelay: number[];
  inputPhase: number[];
  /** [input][band] → 6 bytes. */
  inputEq: number[][][];
  /** [output][input] weights 0..100. */
  routing: number[][];
  usbVolume: number;
  presetVolume: number;
  presetVolumeMode: number;
  presetStartVolume: number;
  analogInputType: number;
  digitalForce: number;
  digitalPriority: number;
  /** 120 × 8 bytes. */
  vrEntries: number[][];
  /** 16 × 26 bytes. */
  vrCurves: number[][];
}

export interface GlobalState {
  activeSlot: number;
  usedSlots: boolean[];
  masterVolume: number;
  dspVolumeMode: number;
  dspStartVolume: number;
  dspLastVolume: number;
  masterMute: number;
  inputLinks: number[];
  autoRemote: number[];
  offDelay: number[];
  debugMode: number;
  /** Three source-active flags, then the active digital input. */
  inputSettings: number[];
  rtaRouting: number[];
  /** Per source: 12 bytes threshold[4], hold[4], decay[4]. */
  sourceDetect: number[][];
  hwState: number[];
  blePin: number[];
  bleId: number;
  a2bRole: number;
  remote: number;
  levelMeterSource: number;
  dspModified: boolean;
  deviceId: number;
  hwVersion: number;
  prodYear: number;
  prodMonth: number;
  serialNumber: number;
}

const DEFAULT_BLE_PIN = '691204';

const le = (v: number): number[] => [v & 0xff, (v >> 8) & 0xff];
const fill = (n: number, v: number): number[] => new Array<number>(n).fill(v);

function xoverRecord(freq: number, active: boolean): number[] {
  return [...le(freq), ...(active ? [24, 6, 5] : [0, 3, 7]), active ? 0 : 1];
}

/** Crossover records per output pair: (direction 0, direction 1) as (Hz, active). */
const XOVER_PAIRS: ReadonlyArray<[[number, boolean], [number, boolean]]> = [
  [
    [20000, false],
    [3000, true],
  ],
  [
    [3000, true],
    [300, true],
  ],
  [
    [300, true],
    [80, true],
  ],
  [
    [20000, false],
    [20, false],
  ],
  [
    [80, true],
    [20, false],
  ],
  [
    [20000, false],
    [20, false],
  ],
];

const GROUP_COLORS: ReadonlyArray<[number, number, number]> = [
  [48, 144, 255],
  [255, 48, 48],
  [96, 96, 255],
  [255, 96, 128],
  [64, 224, 96],
  [255, 160, 0],
  [255, 192, 64],
  [255, 96, 0],
  [128, 192, 255],
  [192, 128, 255],
  [255, 208, 128],
];

export function initialSlot(n: number, volume: number): SlotState {
  const name = fill(8, 0);
  ascii(`Preset ${n + 1}`).forEach((b, i) => (name[i] = b));
  const xover = Array.from({ length: SIM_OUTPUTS }, (_, o) => {
    const [d0, d1] = XOVER_PAIRS[o >> 1];
    return [xoverRecord(...d0), xoverRecord(...d1)];
  });
  const groupConfig = fill(SIM_GROUPS, 0);
  groupConfig[8] = 1;
  groupConfig[10] = 3;
  const inputConfig = fill(SIM_INPUTS, 0);
  [inputConfig[0], inputConfig[1], inputConfig[10], inputConfig[11]] = [40, 41, 70, 71];
  const routing = Array.from({ length: SIM_OUTPUTS }, () => fill(SIM_INPUTS, 0));
  for (const o of [0, 2, 4]) routing[o][0] = routing[o][10] = 100;
  for (const o of [1, 3, 5]) routing[o][1] = routing[o][11] = 100;
  for (const o of [8, 9]) for (const i of [0, 1, 10, 11]) routing[o][i] = 50;
  return {
    name,
    outputConfig: [1, 2, 10, 11, 20, 21, 0, 0, 31, 30, 0, 0],
    outputAttenuation: fill(SIM_OUTPUTS, 120),
    outputMuting: fill(SIM_OUTPUTS, 0),
    outputPhase: fill(SIM_OUTPUTS, 0),
    outputDelay: fill(SIM_OUTPUTS, 0),
    outputDistance: fill(SIM_OUTPUTS, 0),
    outputBridged: fill(10, 0),
    outputLinks: fill(SIM_OUTPUTS, 0),
    outputEqBypass: fill(SIM_OUTPUTS, 0),
    outputEq: Array.from({ length: SIM_OUTPUTS }, () =>
      Array.from({ length: SIM_OUTPUT_BANDS }, (_, k) => [...le(Math.round(20 * 1000 ** (k / 29))), 0, 0, 10, 0]),
    ),
    xover,
    xoverBypass: xover.flatMap((dirs) => dirs.map((r) => r[5])),
    groupLevel: fill(SIM_GROUPS, 0),
    groupMute: fill(SIM_GROUPS, 0),
    groupConfig,
    groupColor: Array.from({ length: SIM_GROUPS }, (_, g) => [...(GROUP_COLORS[g] ?? [0, 0, 0])]),
    inputConfig,
    inputAttenuation: [...fill(SIM_ANALOG_INPUTS, 32), 120, 120],
    inputRouterLevel: fill(SIM_INPUTS, 120),
    inputMuting: fill(SIM_INPUTS, 0),
    inputEqBypass: fill(SIM_INPUTS, 0),
    inputDelay: fill(SIM_ANALOG_INPUTS, 0),
    inputPhase: fill(SIM_ANALOG_INPUTS, 0),
    inputEq: Array.from({ length: SIM_INPUTS }, () =>
      Array.from({ length: SIM_INPUT_BANDS }, (_, k) => [...le(Math.round(63 * (16000 / 63) ** (k / 6))), 0, 0, 10, 0]),
    ),
    routing,
    usbVolume: 0,
    presetVolume: volume,
    presetVolumeMode: 0,
    presetStartVolume: volume,
    analogInputType: 1,
    digitalForce: 0,
    digitalPriority: 0,
    vrEntries: Array.from({ length: SIM_VR_ENTRIES }, () => [255, 0, 0, 0, 0, 0, 0, 0]),
    vrCurves: Array.from({ length: SIM_VR_CURVES }, () => fill(26, 0)),
  };
}

export function initialGlobal(cfg: QzSimConfig): GlobalState {
  const slave = cfg.a2bRole === 2;
  const settings = slave ? [0, 0, 1, 8] : [1, 1, 0, 6];
  if (cfg.srcActive) settings.splice(0, 3, ...cfg.srcActive);
  return {
    activeSlot: cfg.activeSlot,
    usedSlots: [...cfg.usedSlots],
    masterVolume: cfg.volume,
    dspVolumeMode: 0,
    dspStartVolume: cfg.volume,
    dspLastVolume: cfg.volume,
    masterMute: 0,
    inputLinks: fill(36, 0),
    autoRemote: [0, 80, 80, 5, 5],
    offDelay: [5, 0],
    debugMode: cfg.debugMode,
    inputSettings: settings,
    rtaRouting: [0, 0, 1],
    sourceDetect: [0, 1, 2, 3].map((k) => [0, 16, 0, k, 0, 0, 32, k, 0, 0, 0, 16 + k]),
    hwState: fill(8, 1),
    blePin: [0, ...ascii(DEFAULT_BLE_PIN)],
    bleId: 1,
    a2bRole: cfg.a2bRole,
    remote: 1,
    levelMeterSource: 0,
    dspModified: false,
    deviceId: cfg.deviceId,
    hwVersion: cfg.hwVersion,
    prodYear: cfg.prodYear,
    prodMonth: cfg.prodMonth,
    serialNumber: serialNumberOf(cfg.serial),
  };
}
