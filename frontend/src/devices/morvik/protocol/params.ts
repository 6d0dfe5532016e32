/**
 * Parameter ids, firmware operations and value sets of the Morvik amplifier
 * protocol, with the names used in logs.
 */

export enum MorvikParam {
  MainVolume = 0,
  MuteState = 1,
  SubLevel = 2,
  InputSource = 3,
  LinkComplete = 4,
  InputLevel = 5,
  ManagerPreset = 6,
  SavePreset = 7,
  DeletePreset = 8,
  UploadPreset = 9,
  ExtControlSwitch = 10,
  MaxInputLevel = 11,
  MaxOutputLevel = 12,
  SpeakerAssign = 13,
  AInputSetupPercent = 14,
  DInputSetupPercent = 15,
  ChEqState = 16,
  InEqState = 17,
  CopyParameter = 18,
  HighLowPassMode = 19,
  HiSlope = 20,
  HiFreq = 21,
  LoSlope = 22,
  LoFreq = 23,
  ChMuteState = 24,
  Phase180 = 25,
  Delay = 26,
  Distance = 27,
  CH1Level = 28,
  CH2Level = 29,
  CH3Level = 30,
  CH4Level = 31,
  CH5Level = 32,
  CH6Level = 33,
  CH7Level = 34,
  CH8Level = 35,
  ApRequestParameter = 36,
  CurEqParameter = 37,
  CurChFilter = 38,
  McuVersion = 39,
  CurRtaId = 44,
  MicData = 45,
  RTAType = 46,
  RTAValue = 47,
  SpdifChannelMix = 51,
  MainLevelLED = 52,
  SubLevelLED = 53,
  MemoryALED = 54,
  MemoryBLED = 55,
  SpdifControl = 56,
  PresetChunk = 57,
  Led2PowerOn = 64,
  Led2Wifi = 65,
  Led2Warning = 66,
  RtaRun = 67,
  RtaSpeed = 68,
  DacFilter = 69,
  FactoryReset = 70,
  DelayGroup = 72,
  BridgeConfig = 73,
  BulkDelayDistance = 89,
}

export enum MorvikFirmwareOp {
  Handshake = 26,
  Chunk = 27,
  End = 28,
  Ready = 136,
  ChunkRequest = 138,
}

export enum MorvikFilterMode {
  Off = 0,
  HP = 1,
  LP = 2,
  BP = 3,
}

export enum MorvikInputSource {
  Analog = 0,
  Streaming = 1,
  Spdif = 2,
}

export enum MorvikEqType {
  Peaking = 1,
  HighShelf = 2,
  LowShelf = 3,
}

export enum MorvikDelayUnit {
  Delay = 0,
  Distance = 1,
}

export enum MorvikRtaSpeed {
  Fast = 1,
  Slow = 2,
}

/** Crossover slopes in dB/octave; the wire carries the 1-based index into this list. */
export const MORVIK_SLOPES = [6, 12, 18, 24, 30, 36, 42, 48] as const;

/** Per-output level ids, outputs 1..8. */
export const CHANNEL_LEVEL_IDS: readonly MorvikParam[] = [
  MorvikParam.CH1Level,
  MorvikParam.CH2Level,
  MorvikParam.CH3Level,
  MorvikParam.CH4Level,
  MorvikParam.CH5Level,
  MorvikParam.CH6Level,
  MorvikParam.CH7Level,
  MorvikParam.CH8Level,
];

export const OUTPUT_COUNT = 8;
export const OUTPUT_EQ_BANDS = 10;
export const INPUT_EQ_BANDS = 21;
/** Input EQ channels: six analog and two digital. */
export const INPUT_EQ_CHANNELS = 8;

const hex2 = (n: number): string => (n & 0xff).toString(16).toUpperCase().padStart(2, '0');

/** Log name of a parameter id. */
export function paramName(id: number): string {
  const name = MorvikParam[id as MorvikParam];
  return typeof name === 'string' ? name : `0x${hex2(id)}`;
}

export const PARAM_COMMAND = 0;
export const FIRMWARE_COMMAND = 4;

/** Log name of a frame: firmware frames carry the "Fw." prefix. */
export function frameName(cmd: number, id: number): string {
  if (cmd === FIRMWARE_COMMAND) {
    const op = MorvikFirmwareOp[id as MorvikFirmwareOp];
    return typeof op === 'string' ? `Fw.${op}` : `Fw.0x${hex2(id)}`;
  }
  return paramName(id);
}

/** Channel mask of 1-based channels; numbers outside 1..8 are ignored. */
export function channelsToMask(channels: Iterable<number>): number {
  let mask = 0;
  for (const c of channels) if (Number.isInteger(c) && c >= 1 && c <= 8) mask |= 1 << (c - 1);
  return mask;
}

/** 1-based channels of a mask, ascending. */
export function maskToChannels(mask: number): number[] {
  const out: number[] = [];
  for (let bit = 0; bit < 8; bit++) if (mask & (1 << bit)) out.push(bit + 1);
  return out;
}
