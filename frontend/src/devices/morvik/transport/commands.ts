/** One method per amplifier setting, each building the exact payload of its parameter. */
import type { MorvikPacket } from '../protocol/frame';
import {
  CHANNEL_LEVEL_IDS,
  FIRMWARE_COMMAND,
  MorvikDelayUnit,
  MorvikFirmwareOp,
  MorvikParam,
  PARAM_COMMAND,
} from '../protocol/params';
import {
  decodeBulkDelayDistance,
  decodeEqPayload,
  decodeHiLoFreqPayload,
  decodeRtaValuePayload,
  encodeEqBand,
  slopeByteFor,
  writeU16,
  type EqBandInput,
} from '../protocol/payloads';
import { MorvikPairLinks } from './pairLinks';
import type { MorvikTransport } from './transport';

export const FW_CHUNK_BYTES = 128;
const CONFIRM_RETRY = { intervalMs: 700, maxAttempts: 4 } as const;

export interface SpeakerAssignEntry {
  /** Role. */
  area: number;
  /** Zone. */
  num: number;
}

const bit = (v: boolean): number => (v ? 1 : 0);

export class MorvikCommands {
  static encodeEqBand = encodeEqBand;
  static decodeEqPayload = decodeEqPayload;
  static decodeHiLoFreqPayload = decodeHiLoFreqPayload;
  static decodeBulkDelayDistance = decodeBulkDelayDistance;
  static decodeRtaValuePayload = decodeRtaValuePayload;
  static slopeByteFor = slopeByteFor;

  constructor(
    readonly transport: MorvikTransport,
    readonly pairLinks: MorvikPairLinks = new MorvikPairLinks(),
  ) {}

  private param(id: number, payload: ArrayLike<number>): Promise<void> {
    return this.transport.send(PARAM_COMMAND, id, payload);
  }

  setMainVolume(v: number): Promise<void> {
    return this.param(MorvikParam.MainVolume, [0, v]);
  }
  setMute(on: boolean): Promise<void> {
    return this.param(MorvikParam.MuteState, [0, bit(on)]);
  }
  setSubLevel(v: number): Promise<void> {
    return this.param(MorvikParam.SubLevel, [0, v]);
  }
  setInputSource(s: number): Promise<void> {
    return this.param(MorvikParam.InputSource, [0, s]);
  }
  linkComplete(): Promise<MorvikPacket> {
    return this.transport.sendWithRetry(PARAM_COMMAND, MorvikParam.LinkComplete, [0, 1], {
      intervalMs: 2000,
      maxAttempts: 10,
    });
  }
  setInputLevel(input: number, v: number): Promise<void> {
    return this.param(MorvikParam.InputLevel, [input, v]);
  }
  managerPreset(bank: number): Promise<void> {
    this.pairLinks.clear();
    return this.param(MorvikParam.ManagerPreset, [0, bank]);
  }
  savePreset(bank: number): Promise<void> {
    return this.param(MorvikParam.SavePreset, [0, bank]);
  }
  savePresetConfirmed(bank: number): Promise<MorvikPacket> {
    return this.transport.sendWithRetry(PARAM_COMMAND, MorvikParam.SavePreset, [0, bank], CONFIRM_RETRY);
  }
  deletePreset(bank: number): Promise<void> {
    this.pairLinks.clear();
    return this.param(MorvikParam.DeletePreset, [0, bank]);
  }
  setExtControl(on: boolean): Promise<void> {
    return this.param(MorvikParam.ExtControlSwitch, [0, bit(on)]);
  }
  setMaxInputLevel(v: number): Promise<void> {
    return this.param(MorvikParam.MaxInputLevel, [0, v]);
  }
  setMaxOutputLevel(v: number): Promise<void> {
    return this.param(MorvikParam.MaxOutputLevel, [0, v]);
  }
  setSpeakerAssign(entries: readonly SpeakerAssignEntry[]): Promise<void> {
    // eslint-disable-next-line zuno/no-literal-text -- a caller's fault: the speaker page always sends all eight entries
    if (entries.length !== 8) throw new Error(`SpeakerAssign requires exactly 8 entries, got ${entries.length}`);
    return this.param(
      MorvikParam.SpeakerAssign,
      entries.flatMap((e) => [e.num, e.area]),
    );
  }
  setAnalogInputMix(mask: number, percents: readonly number[]): Promise<void> {
    // eslint-disable-next-line zuno/no-literal-text -- a caller's fault: the input mix always sends all six percents
    if (percents.length !== 6) throw new Error(`Analog input mix needs 6 percents, got ${percents.length}`);
    return this.param(MorvikParam.AInputSetupPercent, [mask, ...percents]);
  }
  setDigitalInputMix(mask: number, left: number, right: number): Promise<void> {
    return this.param(MorvikParam.DInputSetupPercent, [mask, left, right]);
  }
  setOutputEq(mask: number, band: EqBandInput): Promise<void> {
    return this.param(MorvikParam.ChEqState, encodeEqBand(this.pairLinks.widen('per-output', mask), band));
  }
  setInputEq(mask: number, band: EqBandInput): Promise<void> {
    return this.param(MorvikParam.InEqState, encodeEqBand(this.pairLinks.widen('per-input', mask), band));
  }
  copyParameter(a: number, b: number, c: number, d: number): Promise<void> {
    return this.param(MorvikParam.CopyParameter, [a, b, c, d]);
  }
  copyInputChannelToPair(channel: number): Promise<void> {
    return this.param(MorvikParam.CopyParameter, [1 << (channel - 1), 2]);
  }
  copyOutputChannelToPair(channel: number, target: number): Promise<void> {
    return this.param(MorvikParam.CopyParameter, [1 << (channel - 1), target, 1]);
  }
  private widened(mask: number): number {
    return this.pairLinks.widen('per-output', mask);
  }
  setHighLowPassMode(mask: number, mode: number): Promise<void> {
    return this.param(MorvikParam.HighLowPassMode, [this.widened(mask), 0, mode]);
  }
  setHiSlope(mask: number, db: number): Promise<void> {
    return this.param(MorvikParam.HiSlope, [this.widened(mask), 0, slopeByteFor(db)]);
  }
  setLoSlope(mask: number, db: number): Promise<void> {
    return this.param(MorvikParam.LoSlope, [this.widened(mask), 0, slopeByteFor(db)]);
  }
  setHiFreq(mask: number, hz: number): Promise<void> {
    return this.param(MorvikParam.HiFreq, [this.widened(mask), ...writeU16(hz)]);
  }
  setLoFreq(mask: number, hz: number): Promise<void> {
    return this.param(MorvikParam.LoFreq, [this.widened(mask), ...writeU16(hz)]);
  }
  setChannelMute(mask: number, on: boolean): Promise<void> {
    return this.param(MorvikParam.ChMuteState, [mask, 0, bit(on)]);
  }
  setChannelPhase180(mask: number, on: boolean): Promise<void> {
    return this.param(MorvikParam.Phase180, [mask, 0, bit(on)]);
  }
  private bulk(unit: MorvikDelayUnit, values: readonly number[], mask: number): Promise<void> {
    const payload = [unit, mask];
    for (let i = 0; i < 8; i++) payload.push(...writeU16(values[i] ?? 0));
    return this.param(MorvikParam.BulkDelayDistance, payload);
  }
  setAllDelays(values: readonly number[], mask = 255): Promise<void> {
    return this.bulk(MorvikDelayUnit.Delay, values, mask);
  }
  setAllDistances(values: readonly number[], mask = 255): Promise<void> {
    return this.bulk(MorvikDelayUnit.Distance, values, mask);
  }
  setChannelLevel(channel: number, v: number): Promise<void> {
    // eslint-disable-next-line zuno/no-literal-text -- a caller's fault: the pages address the eight channels only
    if (!Number.isInteger(channel) || channel < 1 || channel > 8) throw new Error(`Channel ${channel} out of 1..8`);
    return this.param(CHANNEL_LEVEL_IDS[channel - 1], [0, v]);
  }
  requestParameters(page: number): Promise<void> {
    return this.param(MorvikParam.ApRequestParameter, [0, page]);
  }
  setCurrentEqParameter(a: number, b: number): Promise<void> {
    return this.param(MorvikParam.CurEqParameter, [a, b]);
  }
  resetChannelCrossover(channel: number): Promise<void> {
    return this.param(MorvikParam.CurChFilter, [0, channel]);
  }
  setBridged(mask: number, on: boolean): Promise<void> {
    return this.param(MorvikParam.BridgeConfig, [mask, bit(on)]);
  }
  setRtaRun(on: boolean): Promise<void> {
    return this.param(MorvikParam.RtaRun, [0, bit(on)]);
  }
  setCurrentRtaId(id: number): Promise<void> {
    return this.param(MorvikParam.CurRtaId, [0, id]);
  }
  async stopRtaConfirmed(): Promise<void> {
    await this.transport.sendWithRetry(PARAM_COMMAND, MorvikParam.RtaRun, [0, 0], CONFIRM_RETRY);
    await this.transport
      .sendWithRetry(PARAM_COMMAND, MorvikParam.CurRtaId, [0, 0], CONFIRM_RETRY)
      .catch(() => undefined);
  }
  setMicData(v: number): Promise<void> {
    return this.param(MorvikParam.MicData, [0, v]);
  }
  setRtaType(a: number, b: number): Promise<void> {
    return this.param(MorvikParam.RTAType, [0, a, b]);
  }
  setRtaSpeed(fast: boolean): Promise<void> {
    return this.param(MorvikParam.RtaSpeed, [0, fast ? 1 : 2]);
  }
  setSpdifChannelMix(analog: readonly number[], left = 0, right = 0): Promise<void> {
    const six = Array.from({ length: 6 }, (_, i) => analog[i] ?? 0);
    return this.param(MorvikParam.SpdifChannelMix, [...six, left, right]);
  }
  setSpdifEnable(on: boolean): Promise<void> {
    return this.param(MorvikParam.SpdifControl, [1, bit(on)]);
  }
  private rgb(id: number, r: number, g: number, b: number): Promise<void> {
    return this.param(id, [r, g, b]);
  }
  setMainLevelLed(r: number, g: number, b: number): Promise<void> {
    return this.rgb(MorvikParam.MainLevelLED, r, g, b);
  }
  setSubLevelLed(r: number, g: number, b: number): Promise<void> {
    return this.rgb(MorvikParam.SubLevelLED, r, g, b);
  }
  setMemoryALed(r: number, g: number, b: number): Promise<void> {
    return this.rgb(MorvikParam.MemoryALED, r, g, b);
  }
  setMemoryBLed(r: number, g: number, b: number): Promise<void> {
    return this.rgb(MorvikParam.MemoryBLED, r, g, b);
  }
  setLed2PowerOn(r: number, g: number, b: number): Promise<void> {
    return this.rgb(MorvikParam.Led2PowerOn, r, g, b);
  }
  setLed2Wifi(r: number, g: number, b: number): Promise<void> {
    return this.rgb(MorvikParam.Led2Wifi, r, g, b);
  }
  setLed2Warning(r: number, g: number, b: number): Promise<void> {
    return this.rgb(MorvikParam.Led2Warning, r, g, b);
  }
  setDacFilter(v: number): Promise<void> {
    return this.param(MorvikParam.DacFilter, [0, v]);
  }
  factoryReset(): Promise<void> {
    this.pairLinks.clear();
    return this.param(MorvikParam.FactoryReset, [0, 0]);
  }
  presetChunkStart(): Promise<void> {
    return this.param(MorvikParam.PresetChunk, [0, 0]);
  }
  presetChunkEnd(): Promise<void> {
    return this.param(MorvikParam.PresetChunk, [0, 1]);
  }
  fwRequestHandshake(): Promise<void> {
    return this.transport.send(FIRMWARE_COMMAND, MorvikFirmwareOp.Handshake, [0x88]);
  }
  fwAckHandshake(): Promise<void> {
    return this.transport.send(FIRMWARE_COMMAND, MorvikFirmwareOp.Handshake, [0x99]);
  }
  fwSendChunk(index: number, bytes: ArrayLike<number>): Promise<void> {
    // eslint-disable-next-line zuno/no-literal-text -- a caller's fault: the flasher cuts checked images into whole chunks
    if (bytes.length > FW_CHUNK_BYTES) throw new Error(`Firmware chunk ${bytes.length} B > max ${FW_CHUNK_BYTES} B`);
    return this.transport.send(FIRMWARE_COMMAND, MorvikFirmwareOp.Chunk, [...writeU16(index), ...Array.from(bytes)]);
  }
  fwEnd(): Promise<void> {
    return this.transport.send(FIRMWARE_COMMAND, MorvikFirmwareOp.End, [1]);
  }
}
