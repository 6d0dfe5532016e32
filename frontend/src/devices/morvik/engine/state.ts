/** The mirror of one Morvik amplifier's settings and the facts of its hardware variant. */
import type { MorvikEqBand } from '../protocol/payloads';
import { INPUT_EQ_BANDS, INPUT_EQ_CHANNELS, OUTPUT_COUNT, OUTPUT_EQ_BANDS } from '../protocol/params';

export type Rgb = [number, number, number];

export interface XoverState {
  mode: number;
  /** dB/octave; 0 when off or unknown. */
  hiSlope: number;
  hiFreq: number;
  loSlope: number;
  loFreq: number;
}

export interface MorvikControllerState {
  mainVolume: number;
  mute: boolean;
  subLevel: number;
  inputSource: number;
  mcuVersion: number | null;
  levels: Array<number | null>;
  mutes: boolean[];
  phases: boolean[];
  delays: number[];
  distances: number[];
  activeSlot: number;
  inputLevels: Array<number | null>;
  maxOutputLevel: number;
  maxInputLevel: number;
  eqOut: Array<Array<MorvikEqBand | null>>;
  eqIn: Array<Array<MorvikEqBand | null>>;
  xover: XoverState[];
  bridged: boolean[];
  delayGroups: number[];
  rtaRunning: boolean;
  analogMix: number[][];
  digitalMix: number[][];
  dumpStep: number;
  dumpStartedAt: number;
  recallStartedAt: number;
  lastFrameAt: number;
  dumpLastStepAt: number;
  eqBackfills: number;
  extControl: boolean;
  spdifEnabled: boolean;
  spdifVariant: number;
  dacFilter: number;
  led1: { mainLevel: Rgb | null; subLevel: Rgb | null; memoryA: Rgb | null; memoryB: Rgb | null };
  led2: { powerOn: Rgb | null; wifi: Rgb | null; warning: Rgb | null };
  /** [role, zone] per output. */
  speakerAssign: Array<[number, number]>;
  spdifMix: { analog: number[]; digitalL: number; digitalR: number };
}

const fill = <T>(n: number, make: () => T): T[] => Array.from({ length: n }, make);

export function createControllerState(): MorvikControllerState {
  return {
    mainVolume: 0,
    mute: false,
    subLevel: 0,
    inputSource: 0,
    mcuVersion: null,
    levels: fill(OUTPUT_COUNT, () => null),
    mutes: fill(OUTPUT_COUNT, () => false),
    phases: fill(OUTPUT_COUNT, () => false),
    delays: fill(OUTPUT_COUNT, () => 0),
    distances: fill(OUTPUT_COUNT, () => 0),
    activeSlot: 0,
    inputLevels: fill(4, () => null),
    maxOutputLevel: 0,
    maxInputLevel: 0,
    eqOut: fill(OUTPUT_COUNT, () => fill(OUTPUT_EQ_BANDS, () => null)),
    eqIn: fill(INPUT_EQ_CHANNELS, () => fill(INPUT_EQ_BANDS, () => null)),
    xover: fill(OUTPUT_COUNT, () => ({ mode: 0, hiSlope: 0, hiFreq: 600, loSlope: 0, loFreq: 6000 })),
    bridged: fill(OUTPUT_COUNT, () => false),
    delayGroups: fill(OUTPUT_COUNT, () => 0),
    rtaRunning: false,
    analogMix: fill(OUTPUT_COUNT, () => fill(6, () => 0)),
    digitalMix: fill(OUTPUT_COUNT, () => [0, 0]),
    dumpStep: 0,
    dumpStartedAt: 0,
    recallStartedAt: 0,
    lastFrameAt: 0,
    dumpLastStepAt: 0,
    eqBackfills: 0,
    extControl: false,
    spdifEnabled: false,
    spdifVariant: -1,
    dacFilter: 0,
    led1: { mainLevel: null, subLevel: null, memoryA: null, memoryB: null },
    led2: { powerOn: null, wifi: null, warning: null },
    speakerAssign: fill(OUTPUT_COUNT, () => [0, 0] as [number, number]),
    spdifMix: { analog: fill(6, () => 0), digitalL: 0, digitalR: 0 },
  };
}

export interface VariantInfo {
  spdifOutput: boolean;
  analogInputs: number;
  canBridge: boolean;
  /** First output (0-based) of each bridgeable pair. */
  bridgePairs: readonly number[];
  amplifiedOutputs: number;
  known: boolean;
}

/** Whether an output (0-based) is a line-level RCA output rather than an amplifier channel. */
export const isRcaOutput = (info: VariantInfo, output: number): boolean =>
  info.amplifiedOutputs < 8 && output >= info.amplifiedOutputs;

export function variantInfo(variant: number): VariantInfo {
  switch (variant) {
    case 0:
      return {
        spdifOutput: false,
        analogInputs: 6,
        canBridge: false,
        bridgePairs: [],
        amplifiedOutputs: 8,
        known: true,
      };
    case 1:
      return {
        spdifOutput: true,
        analogInputs: 4,
        canBridge: true,
        bridgePairs: [0, 2, 4, 6],
        amplifiedOutputs: 4,
        known: true,
      };
    case 2:
      return {
        spdifOutput: true,
        analogInputs: 6,
        canBridge: false,
        bridgePairs: [],
        amplifiedOutputs: 8,
        known: true,
      };
    default:
      return {
        spdifOutput: false,
        analogInputs: 6,
        canBridge: false,
        bridgePairs: [],
        amplifiedOutputs: 8,
        known: false,
      };
  }
}

/** The pairs that may be linked or bridged (as first outputs, 0-based). */
export function couplablePairs(variant: number): readonly number[] {
  const info = variantInfo(variant);
  return info.canBridge ? info.bridgePairs : [];
}

export function bridgeMaskOf(bridged: readonly boolean[]): number {
  let mask = 0;
  bridged.forEach((on, c) => {
    if (on) mask |= 1 << c;
  });
  return mask;
}

/** A deep copy that callers may keep. */
export function snapshotState(state: MorvikControllerState): MorvikControllerState {
  return structuredClone(state);
}
