/**
 * Typed QZ operations: every request and reply payload, padding and
 * validation of arrays, number decoding, and typed errors for refused
 * writes. One instance per node view; it addresses its node in every frame.
 */
import { be16, be32, bytesAt, fit, textUntilNul, u16be, u16le, u32be, u32le, versionFromAsciiPairs } from './bytes';
import { decodeEqBands, decodeXover, type EqBandRecord, type XoverRecord } from './codecs';
import {
  A2B_STATE_MIN,
  type A2BStateRecord,
  decodeA2BState,
  decodeBtTrackNotification,
  decodeRcState,
  type BtTrackNotification,
  type RcStateRecord,
} from './notifications';
import {
  BTControlOp,
  CMD_ACK_LO,
  CMD_COPY_SLOT,
  CMD_FACTORY_RESET,
  CMD_GET,
  CMD_LOAD_SLOT,
  CMD_PRESET_RESET,
  CMD_READ_SLOT,
  CMD_REBOOT,
  CMD_RESET_SLOT,
  CMD_SAVE_SLOT,
  CMD_SET,
  type CmdPair,
  cmdName,
  DebugModeBit,
  GetCmd,
  LevelMeterSource,
  NtfCmd,
  NUM_ANALOG_INPUTS,
  NUM_BRIDGE_POSITIONS,
  NUM_OUTPUTS,
  NUM_SPK_GROUPS,
  ResponseStatus,
  SetCmd,
  TOTAL_INPUTS,
  VR_CURVE_BYTES,
  VR_ENTRY_BYTES,
  VR_MAX_CURVES,
  VR_MAX_ENTRIES,
  a2bSlaveNodeId,
} from './constants';
import { ConnectionLostError, DeviceStatusError, keyed, qzError, qzMessage } from './errors';
import type { Packet } from './frame';
import { type A2BRoleName, a2bRoleFromByte, a2bRoleToByte } from './sessionRecords';
import {
  decodeVrCurve,
  decodeVrEntry,
  decodeVrState,
  encodeVrCurve,
  encodeVrEntry,
  isValidVrCurve,
  isValidVrEntry,
  type VrCurve,
  type VrEntry,
  type VrStateTriple,
} from './volEq';

/** What the typed commands need of the protocol client. */
export interface QzRequester {
  sendCommand(
    hi: number,
    lo: number,
    payload?: ArrayLike<number>,
    node?: number,
    timeoutMs?: number,
    retries?: number,
  ): Promise<Packet>;
  sendCommandNoResponse(
    hi: number,
    lo: number,
    payload?: ArrayLike<number>,
    node?: number,
    timeoutMs?: number,
  ): Promise<void>;
  sendGet(code: number, payload?: ArrayLike<number>, node?: number, retries?: number): Promise<Uint8Array>;
  sendSet(
    code: number,
    payload?: ArrayLike<number>,
    node?: number,
    timeoutMs?: number,
    retries?: number,
  ): Promise<number>;
  onNotification(code: number, handler: (payload: Uint8Array, nodeId: number) => void): () => void;
}

export const SLOT_TIMEOUT_MS = 15000;
export const FACTORY_RESET_TIMEOUT_MS = 6000;
export const EQ_BYPASS_TIMEOUT_MS = 5000;
export const MFG_DATA_TIMEOUT_MS = 15000;
/** Confirmation word the Bluetooth module checks before it restores its defaults. */
export const BT_RESTORE_CONFIRM_WORD = 'DFLT';
export const READ_ALL_STEPS = 22;

const SERIAL_RANGE_TEXT = 'Serial must be a whole number from 0 to 65535 (the CMPA serial field is 16-bit)';

const flag = (b: number | undefined): boolean => b === 1;
const bit = (on: boolean): number => (on ? 1 : 0);
const maskLo = (mask: number): number => mask & 0xff;
const maskHi = (mask: number): number => (mask >> 8) & 0xff;
const slotLabel = (slot: number): number => slot + 1;

function need(p: Uint8Array, min: number, name: string): Uint8Array {
  if (p.length < min) throw qzError('app.qz.errors.cmd.shortPayload', { name, got: p.length, min });
  return p;
}

function exactly<T>(values: ArrayLike<T>, k: number, name: string): T[] {
  if (values.length !== k) throw qzError('app.qz.errors.cmd.valueCount', { name, count: k, got: values.length });
  return Array.from(values);
}

const be16s = (values: ArrayLike<number>, n: number): number[] => fit(values, n, 0).flatMap((v) => be16(v));
const be16List = (p: Uint8Array, at: number, n: number): number[] =>
  Array.from({ length: n }, (_, i) => u16be(p, at + 2 * i));
const flags = (p: Uint8Array, at: number, n: number): boolean[] => bytesAt(p, at, n).map(flag);

/** Checks a serial number; returns the range error for anything but a whole number 0..65535. */
function checkSerial(value: number): void {
  if (!Number.isInteger(value) || value < 0 || value > 65535) {
    throw keyed(
      new RangeError(qzMessage('app.qz.errors.cmd.serialRange', { value })),
      'app.qz.errors.cmd.serialRange',
      {
        value,
      },
    );
  }
}

/** Validation of a typed serial text: null when it is a whole number 0..65535, else the message. */
export function serialTextError(text: string): string | null {
  const t = text.trim();
  return /^\d+$/.test(t) && Number(t) <= 65535 ? null : SERIAL_RANGE_TEXT;
}

/** Up to eight bytes of UTF-8, never cutting a character in two. */
function slotNameBytes(name: string): number[] {
  const encoder = new TextEncoder();
  const out: number[] = [];
  for (const ch of Array.from(name).slice(0, 8)) {
    const bytes = encoder.encode(ch);
    if (out.length + bytes.length > 8) break;
    out.push(...bytes);
  }
  return fit(out, 8, 0);
}

export interface OutputXover {
  lowPass: XoverRecord;
  highPass: XoverRecord;
}

export interface XoverBypassDirections {
  lpf: boolean;
  hpf: boolean;
}

export interface InputSettingsRecord {
  slot: number;
  srcActive: boolean[];
  analogInputType: number;
  digitalForce: number;
  digitalPriority: number;
  currentSignal: number;
  btModulePresent: boolean;
  usbConnected: boolean;
}

export interface SourceDetectConfig {
  threshold: number[];
  hold: number[];
  decay: number[];
}

export interface BtStatusRecord {
  modulePresent: boolean;
  a2dpState: number;
  playState: number;
  gattState: number;
  infoSeq: number;
  state: number;
  position: number;
  length: number;
  devState: number;
  sppState: number;
  hfpState: number;
  avrcpState: number;
  radioEnabled: boolean;
  brEdrDiscoverable: boolean;
  bleAdvertising: boolean;
  pairingMode: boolean;
}

export interface BtTrackInfo {
  state: number;
  position: number;
  length: number;
  title: string;
  artist: string;
  album: string;
  infoSeq: number;
}

export interface DebugStateRecord {
  psStatus?: number;
  psTest?: number;
  psThreshold?: number;
  psPrevThreshold?: number;
  volTemp?: number;
  psHoldVoltage?: number;
  devicePoweredDown?: number;
  gpFlashPending?: number;
  codecInitFailed?: number;
  audioRxCallbackCount?: number;
  audioRxSuccessCount?: number;
  audioRxNonzeroBlockCount?: number;
  microphoneReadOk?: number;
  microphoneActive?: number;
  microphoneOwnerMask?: number;
  microphoneDeviceId?: number;
  microphoneBiasCommanded?: number;
  microphoneInputMux?: number[];
  microphonePgaGain?: number[];
  microphoneDspControl?: number;
  microphonePowerControl?: number;
  microphonePowerStatus?: number;
  recorderSourceReadOk?: number;
  recorderSoutSource?: number;
  recorderSerialConfigReadOk?: number;
  recorderSerialConfig?: number;
  a2bAsrcLock?: number;
  raw: Uint8Array;
}

export interface MfgDataRecord {
  deviceId: number;
  hwRev: number;
  prodYear: number;
  prodMonth: number;
  serialNumber: number;
}

export interface A2BNodeInfo {
  node: number;
  vendor: number;
  product: number;
  version: number;
  capability: number;
}

export interface ReadAllResult {
  outputConfig: number[];
  outputAttenuation: number[];
  channelMuting: boolean[];
  phaseConfig: number[];
  outputDelay: number[];
  bridgedConfig: number[];
  outputLinks: number[];
  analogInputType: number;
  digitalForce: number;
  digitalPriority: number;
  srcActive: boolean[];
  inputAttenuation: number[];
  inputMuting: boolean[];
  inputSensitivity: number[];
  inputDelay: number[];
  inputPhase: number[];
  inputEQBypass: boolean[];
  eqBypass: boolean[];
  xoverBypass: boolean[];
  speakerGroupLevel: number[];
  speakerGroupConfig: number[];
  inputConfig: number[];
  inputLinks: number[];
  routingMatrix: number[][];
}

export interface QzCommandsOptions {
  log?: { info(...a: unknown[]): void; warn(...a: unknown[]): void };
  /** Milliseconds for round-trip measurements. */
  now?: () => number;
}

export class QzCommands {
  private readonly log: NonNullable<QzCommandsOptions['log']>;
  private readonly now: () => number;

  constructor(
    readonly proto: QzRequester,
    /** The node this view addresses; undefined uses the client's own node. */
    readonly nodeId?: number,
    options: QzCommandsOptions = {},
  ) {
    this.log = options.log ?? console;
    this.now = options.now ?? (() => performance.now());
  }

  /** The same operations addressed to another node. */
  withNodeId(nodeId: number): QzCommands {
    return new QzCommands(this.proto, nodeId, { log: this.log, now: this.now });
  }

  // ── Basic operations ──────────────────────────────────────────────────────

  get(code: number, payload: ArrayLike<number> = [], retries?: number): Promise<Uint8Array> {
    return this.proto.sendGet(code, payload, this.nodeId, retries);
  }

  async set(code: number, payload: ArrayLike<number> = [], timeoutMs?: number, retries?: number): Promise<void> {
    const status = await this.setStatus(code, payload, timeoutMs, retries);
    if (status !== ResponseStatus.OK) throw DeviceStatusError.forCommand(CMD_SET, code, status);
  }

  setStatus(code: number, payload: ArrayLike<number> = [], timeoutMs?: number, retries?: number): Promise<number> {
    return this.proto.sendSet(code, payload, this.nodeId, timeoutMs, retries);
  }

  cmd(hi: number, lo: number, payload: ArrayLike<number> = [], timeoutMs?: number): Promise<Packet> {
    return this.proto.sendCommand(hi, lo, payload, this.nodeId, timeoutMs);
  }

  cmdNoResponse(hi: number, lo: number, payload: ArrayLike<number> = []): Promise<void> {
    return this.proto.sendCommandNoResponse(hi, lo, payload, this.nodeId);
  }

  /** Requires an acknowledge frame with status OK. */
  assertAckOk(reply: Packet, name: string): void {
    if (reply.cmdHi !== CMD_GET || reply.cmdLo !== CMD_ACK_LO) {
      throw qzError('app.qz.errors.cmd.unexpectedReply', { name, got: cmdName(reply.cmdHi, reply.cmdLo) });
    }
    const status = reply.payload.length > 0 ? reply.payload[0] : ResponseStatus.UnknownCommand;
    if (status !== ResponseStatus.OK) throw new DeviceStatusError(name, status);
  }

  private async slotBytes(
    code: number,
    slot: number,
    min: number,
    name: string,
    at: number,
    n: number,
  ): Promise<number[]> {
    return bytesAt(need(await this.get(code, [slot]), min, name), at, n);
  }

  // ── Outputs ───────────────────────────────────────────────────────────────

  getOutputConfig(slot: number): Promise<number[]> {
    return this.slotBytes(GetCmd.OutputConfig, slot, 13, 'OutputConfig', 1, NUM_OUTPUTS);
  }

  setOutputConfig(slot: number, codes: ArrayLike<number>): Promise<void> {
    return this.set(SetCmd.OutputConfig, [slot, ...fit(codes, NUM_OUTPUTS, 0)]);
  }

  getOutputAttenuation(slot: number): Promise<number[]> {
    return this.slotBytes(GetCmd.OutputAttenuation, slot, 13, 'OutputAttenuation', 1, NUM_OUTPUTS);
  }

  setOutputAttenuation(slot: number, steps: ArrayLike<number>): Promise<void> {
    return this.set(SetCmd.OutputAttenuation, [slot, ...fit(steps, NUM_OUTPUTS, 120)]);
  }

  async getOutputMuting(slot: number): Promise<boolean[]> {
    return (await this.slotBytes(GetCmd.OutputMuting, slot, 13, 'OutputMuting', 1, NUM_OUTPUTS)).map(flag);
  }

  /** Mutes or unmutes every output of the mask. */
  setOutputMuting(mask: number, mute: boolean): Promise<void> {
    return this.set(SetCmd.OutputMuting, [0, maskLo(mask), maskHi(mask), bit(mute)]);
  }

  getOutputPhase(slot: number): Promise<number[]> {
    return this.slotBytes(GetCmd.OutputPhase, slot, 13, 'OutputPhase', 1, NUM_OUTPUTS);
  }

  setOutputPhase(slot: number, values: ArrayLike<number>): Promise<void> {
    return this.set(SetCmd.OutputPhase, [slot, ...fit(values, NUM_OUTPUTS, 0)]);
  }

  async getOutputDelay(slot: number): Promise<number[]> {
    return be16List(need(await this.get(GetCmd.OutputDelay, [slot]), 25, 'OutputDelay'), 1, NUM_OUTPUTS);
  }

  setOutputDelay(slot: number, samples: ArrayLike<number>): Promise<void> {
    return this.set(SetCmd.OutputDelay, [slot, ...be16s(samples, NUM_OUTPUTS)]);
  }

  async getOutputDistance(slot: number): Promise<number[]> {
    return be16List(need(await this.get(GetCmd.OutputDistance, [slot]), 25, 'OutputDistance'), 1, NUM_OUTPUTS);
  }

  setOutputDistance(slot: number, mm: ArrayLike<number>): Promise<void> {
    return this.set(SetCmd.OutputDistance, [slot, ...be16s(mm, NUM_OUTPUTS)]);
  }

  async getOutputSpeakerGroupLevel(slot: number): Promise<number[]> {
    return bytesAt(await this.get(GetCmd.OutputSpeakerGroupLevel, [slot]), 1, NUM_SPK_GROUPS);
  }

  setOutputSpeakerGroupLevel(slot: number, levels: ArrayLike<number>): Promise<void> {
    return this.set(SetCmd.OutputSpeakerGroupLevel, [slot, ...fit(levels, NUM_SPK_GROUPS, 0)]);
  }

  async getOutputSpeakerGroupConfig(slot: number): Promise<number[]> {
    return bytesAt(await this.get(GetCmd.OutputSpeakerGroupConfig, [slot]), 1, NUM_SPK_GROUPS);
  }

  setOutputSpeakerGroupConfig(slot: number, values: ArrayLike<number>): Promise<void> {
    return this.set(SetCmd.OutputSpeakerGroupConfig, [slot, ...fit(values, NUM_SPK_GROUPS, 0)]);
  }

  async getOutputSpeakerGroupColor(slot: number): Promise<Array<{ r: number; g: number; b: number }>> {
    const p = await this.get(GetCmd.OutputSpeakerGroupColor, [slot]);
    return Array.from({ length: NUM_SPK_GROUPS }, (_, i) => {
      const [r, g, b] = bytesAt(p, 1 + 3 * i, 3);
      return { r, g, b };
    });
  }

  setOutputSpeakerGroupColor(group: number, r: number, g: number, b: number): Promise<void> {
    return this.set(SetCmd.OutputSpeakerGroupColor, [group, r, g, b]);
  }

  getOutputBridged(slot: number): Promise<number[]> {
    return this.slotBytes(GetCmd.OutputBridged, slot, 11, 'OutputBridged', 1, NUM_BRIDGE_POSITIONS);
  }

  /** Always sends ten bridge codes after the slot, whatever the model. */
  setOutputBridged(slot: number, codes: ArrayLike<number>): Promise<void> {
    return this.set(SetCmd.OutputBridged, [slot, ...fit(codes, NUM_BRIDGE_POSITIONS, 0)]);
  }

  getOutputLinks(slot: number): Promise<number[]> {
    return this.slotBytes(GetCmd.OutputLinkBulk, slot, 13, 'OutputLinkBulk', 1, NUM_OUTPUTS);
  }

  setOutputLink(slot: number, mask: number, linkType: number): Promise<void> {
    return this.set(SetCmd.OutputLinkBulk, [slot, maskLo(mask), maskHi(mask), linkType]);
  }

  /** Half 0 = bands 1–15, half 1 = bands 16–30. */
  async getOutputEQ(slot: number, channel: number, half: number): Promise<EqBandRecord[]> {
    return decodeEqBands(need(await this.get(GetCmd.OutputEQ, [slot, channel, half]), 93, 'OutputEQ'), 3, 15);
  }

  async getFullOutputEQ(slot: number, channel: number): Promise<EqBandRecord[]> {
    const first = await this.getOutputEQ(slot, channel, 0);
    const second = await this.getOutputEQ(slot, channel, 1);
    return [...first, ...second];
  }

  async setOutputEQ(slot: number, mask: number, band: number, params: ArrayLike<number>): Promise<void> {
    const six = exactly(params, 6, 'OutputEQ params');
    return this.set(SetCmd.OutputEQ, [slot, maskLo(mask), maskHi(mask), band, ...six]);
  }

  /** Per output a 32-bit mask of the bands in use (bits 0–14 first half, 15–29 second half). */
  async getOutputEQMask(slot: number): Promise<number[]> {
    const p = need(await this.get(GetCmd.OutputEQMask, [slot]), 49, 'OutputEQMask');
    return Array.from({ length: NUM_OUTPUTS }, (_, i) => u32le(p, 1 + 4 * i));
  }

  async getOutputEQBypass(slot: number): Promise<boolean[]> {
    return flags(need(await this.get(GetCmd.OutputEQBypass, [slot]), 13, 'OutputEQBypass'), 1, NUM_OUTPUTS);
  }

  setOutputEQBypass(_slot: number, values: ArrayLike<boolean>): Promise<void> {
    return this.set(SetCmd.OutputEQBypass, [0, ...fit(values, NUM_OUTPUTS, false).map(bit)], EQ_BYPASS_TIMEOUT_MS, 0);
  }

  async getOutputXover(slot: number): Promise<OutputXover[]> {
    const out: OutputXover[] = [];
    for (let ch = 0; ch < NUM_OUTPUTS; ch++) {
      const p = need(await this.get(GetCmd.OutputXover, [slot, ch]), 14, 'OutputXover');
      out.push({ lowPass: decodeXover(p, 2), highPass: decodeXover(p, 8) });
    }
    return out;
  }

  /** Direction 0 is the low-pass, 1 the high-pass. */
  async setOutputXover(slot: number, mask: number, direction: number, params: ArrayLike<number>): Promise<void> {
    const six = exactly(params, 6, 'OutputXover params');
    return this.set(SetCmd.OutputXover, [slot, maskLo(mask), maskHi(mask), direction, ...six]);
  }

  async getOutputXoverMask(slot: number): Promise<number[]> {
    return be16List(need(await this.get(GetCmd.OutputXoverMask, [slot]), 25, 'OutputXoverMask'), 1, NUM_OUTPUTS);
  }

  async getOutputXoverBypassDirections(slot: number): Promise<XoverBypassDirections[]> {
    const p = need(await this.get(GetCmd.OutputXoverBypass, [slot]), 25, 'OutputXoverBypass');
    return Array.from({ length: NUM_OUTPUTS }, (_, i) => ({ lpf: flag(p[1 + 2 * i]), hpf: flag(p[2 + 2 * i]) }));
  }

  async getOutputXoverBypass(slot: number): Promise<boolean[]> {
    return (await this.getOutputXoverBypassDirections(slot)).map((d) => d.lpf && d.hpf);
  }

  async setOutputXoverBypassDirections(_slot: number, dirs: ArrayLike<XoverBypassDirections>): Promise<void> {
    const twelve = exactly(dirs, NUM_OUTPUTS, 'OutputXoverBypass directions');
    return this.set(SetCmd.OutputXoverBypass, [0, ...twelve.flatMap((d) => [bit(d.lpf), bit(d.hpf)])]);
  }

  setOutputXoverBypass(slot: number, values: ArrayLike<boolean>): Promise<void> {
    return this.setOutputXoverBypassDirections(
      slot,
      fit(values, NUM_OUTPUTS, false).map((b) => ({ lpf: b, hpf: b })),
    );
  }

  // ── Inputs ────────────────────────────────────────────────────────────────

  getInputAttenuation(slot: number): Promise<number[]> {
    return this.slotBytes(GetCmd.InputAttenuation, slot, 13, 'InputAttenuation', 1, TOTAL_INPUTS);
  }

  setInputAttenuation(slot: number, raw: ArrayLike<number>): Promise<void> {
    return this.set(SetCmd.InputAttenuation, [slot, ...fit(raw, TOTAL_INPUTS, 0)]);
  }

  getInputRouterLevel(slot: number): Promise<number[]> {
    return this.slotBytes(GetCmd.InputRouterLevel, slot, 13, 'InputRouterLevel', 1, TOTAL_INPUTS);
  }

  async setInputRouterLevel(slot: number, steps: ArrayLike<number>): Promise<void> {
    return this.set(SetCmd.InputRouterLevel, [slot, ...exactly(steps, TOTAL_INPUTS, 'InputRouterLevel')]);
  }

  async getInputMuting(slot: number): Promise<boolean[]> {
    return (await this.slotBytes(GetCmd.InputMuting, slot, 13, 'InputMuting', 1, TOTAL_INPUTS)).map(flag);
  }

  async setInputMuting(slot: number, mutes: ArrayLike<boolean>): Promise<void> {
    return this.set(SetCmd.InputMuting, [slot, ...exactly(mutes, TOTAL_INPUTS, 'InputMuting').map(bit)]);
  }

  getInputConfig(slot: number): Promise<number[]> {
    return this.slotBytes(GetCmd.AnalogInputConfig, slot, 13, 'AnalogInputConfig', 1, TOTAL_INPUTS);
  }

  setInputConfig(slot: number, codes: ArrayLike<number>): Promise<void> {
    return this.set(SetCmd.AnalogInputConfig, [slot, ...fit(codes, TOTAL_INPUTS, 0)]);
  }

  /** The first link byte of each input. */
  async getInputLinks(): Promise<number[]> {
    const p = await this.get(GetCmd.InputLinkBulk);
    return Array.from({ length: TOTAL_INPUTS }, (_, i) => p[3 * i] ?? 0);
  }

  async getInputLinkGroups(): Promise<number[][]> {
    const p = need(await this.get(GetCmd.InputLinkBulk), 36, 'InputLinkBulk');
    return Array.from({ length: TOTAL_INPUTS }, (_, i) => bytesAt(p, 3 * i, 3));
  }

  async setInputLink(mask: number, triple: ArrayLike<number>): Promise<void> {
    const three = exactly(triple, 3, 'InputLink');
    return this.set(SetCmd.InputLinkBulk, [maskLo(mask), maskHi(mask) & 0x0f, ...three]);
  }

  async getInputEQ(slot: number, channel: number): Promise<EqBandRecord[]> {
    return decodeEqBands(need(await this.get(GetCmd.InputEQ, [slot, channel, 0]), 45, 'InputEQ'), 3, 7);
  }

  async setInputEQ(slot: number, mask: number, band: number, params: ArrayLike<number>): Promise<void> {
    const six = exactly(params, 6, 'InputEQ params');
    return this.set(SetCmd.InputEQ, [slot, maskLo(mask), maskHi(mask) & 0x0f, band, ...six]);
  }

  async getInputEQMask(slot: number): Promise<number[]> {
    const p = need(await this.get(GetCmd.InputEQMask, [slot]), 49, 'InputEQMask');
    return Array.from({ length: TOTAL_INPUTS }, (_, i) => u32le(p, 1 + 4 * i));
  }

  async getInputEQBypass(slot: number): Promise<boolean[]> {
    return flags(need(await this.get(GetCmd.InputEQBypass, [slot]), 13, 'InputEQBypass'), 1, TOTAL_INPUTS);
  }

  setInputEQBypass(_slot: number, values: ArrayLike<boolean>): Promise<void> {
    return this.set(SetCmd.InputEQBypass, [0, ...fit(values, TOTAL_INPUTS, false).map(bit)]);
  }

  async getInputDelay(slot: number): Promise<number[]> {
    return be16List(need(await this.get(GetCmd.InputDelay, [slot]), 21, 'InputDelay'), 1, NUM_ANALOG_INPUTS);
  }

  setInputDelay(slot: number, samples: ArrayLike<number>): Promise<void> {
    return this.set(SetCmd.InputDelay, [slot, ...be16s(samples, NUM_ANALOG_INPUTS)]);
  }

  getInputPhase(slot: number): Promise<number[]> {
    return this.slotBytes(GetCmd.InputPhase, slot, 11, 'InputPhase', 1, NUM_ANALOG_INPUTS);
  }

  setInputPhase(slot: number, values: ArrayLike<number>): Promise<void> {
    return this.set(SetCmd.InputPhase, [slot, ...fit(values, NUM_ANALOG_INPUTS, 0).map((v) => (v ? 1 : 0))]);
  }

  async getInputSettings(slot: number): Promise<InputSettingsRecord> {
    const p = need(await this.get(GetCmd.InputSettings, [slot], 0), 10, 'InputSettings');
    return {
      slot: p[0],
      srcActive: [flag(p[1]), flag(p[2]), flag(p[3])],
      analogInputType: p[4],
      digitalForce: p[5],
      digitalPriority: p[6],
      currentSignal: p[7],
      btModulePresent: flag(p[8]),
      usbConnected: flag(p[9]),
    };
  }

  async setInputSettings(
    slot: number,
    srcActive: ArrayLike<boolean>,
    analogInputType: number,
    digitalForce: number,
    digitalPriority: number,
  ): Promise<void> {
    const three = exactly(srcActive, 3, 'InputSettings srcActive').map(bit);
    return this.set(SetCmd.InputSettings, [slot, ...three, analogInputType, digitalForce, digitalPriority]);
  }

  async getActiveDigitalInput(): Promise<number> {
    return need(await this.get(GetCmd.ActiveDigitalInput, [], 0), 1, 'ActiveDigitalInput')[0];
  }

  async getSourceDetect(slot: number): Promise<SourceDetectConfig[]> {
    const p = need(await this.get(GetCmd.SourceDetect, [slot]), 49, 'SourceDetect');
    return Array.from({ length: 4 }, (_, s) => {
      const at = 1 + 12 * s;
      return { threshold: bytesAt(p, at, 4), hold: bytesAt(p, at + 4, 4), decay: bytesAt(p, at + 8, 4) };
    });
  }

  async setSourceDetect(source: number, cfg: SourceDetectConfig): Promise<void> {
    if (!Number.isInteger(source) || source < 0 || source > 3)
      throw qzError('app.qz.errors.cmd.sourceRange', { source });
    if (cfg.threshold.length !== 4 || cfg.hold.length !== 4 || cfg.decay.length !== 4) {
      throw qzError('app.qz.errors.cmd.sourceConfig');
    }
    const status = await this.setStatus(SetCmd.SourceDetect, [source, ...cfg.threshold, ...cfg.hold, ...cfg.decay]);
    // eslint-disable-next-line zuno/no-literal-text -- the command's name as the log writes it; the refusal is shown with its key
    if (status !== ResponseStatus.OK) throw new DeviceStatusError(`SourceDetect(${source})`, status);
  }

  // ── Routing, RTA and microphone ──────────────────────────────────────────

  async getRouting(slot: number, output: number): Promise<number[]> {
    return bytesAt(need(await this.get(GetCmd.Routing, [slot, output]), 14, 'Routing'), 2, TOTAL_INPUTS);
  }

  async getFullRoutingMatrix(slot: number): Promise<number[][]> {
    const rows: number[][] = [];
    for (let out = 0; out < NUM_OUTPUTS; out++) rows.push(await this.getRouting(slot, out));
    return rows;
  }

  async getRoutingAll(slot: number): Promise<number[][]> {
    const p = await this.get(GetCmd.RoutingAll, [slot]);
    const needed = 1 + NUM_OUTPUTS * TOTAL_INPUTS;
    if (p.length < needed) {
      throw qzError('app.qz.errors.cmd.routingShort', { got: p.length, min: needed });
    }
    return Array.from({ length: NUM_OUTPUTS }, (_, o) => bytesAt(p, 1 + o * TOTAL_INPUTS, TOTAL_INPUTS));
  }

  setRouting(output: number, input: number, weight: number): Promise<void> {
    return this.set(SetCmd.Routing, [0, output, input, weight]);
  }

  async getRoutingMask(slot: number): Promise<number> {
    return u16be(need(await this.get(GetCmd.RoutingMask, [slot]), 3, 'RoutingMask'), 1);
  }

  async getRTARouting(): Promise<{ source: number; leftCh: number; rightCh: number }> {
    const p = need(await this.get(GetCmd.RTARouting), 3, 'RTARouting');
    return { source: p[0], leftCh: p[1], rightCh: p[2] };
  }

  setRTARouting(source: number, left: number, right: number): Promise<void> {
    return this.set(SetCmd.RTARouting, [source, left, right]);
  }

  setRTABandsEnable(on: boolean): Promise<void> {
    return this.set(SetCmd.RTABandsEnable, [bit(on)]);
  }

  async getRTABands(): Promise<{ leftDb: number[]; rightDb: number[] }> {
    const p = need(await this.get(GetCmd.RTABands), 62, 'RTABands');
    const signed = bytesAt(p, 0, 62).map((b) => (b >= 0x80 ? b - 0x100 : b));
    return { leftDb: signed.slice(0, 31), rightDb: signed.slice(31, 62) };
  }

  setMicrophone(channel: number, on: boolean): Promise<void> {
    return this.set(SetCmd.Microphone, [channel, bit(on)]);
  }

  setMicMute(on: boolean): Promise<void> {
    return this.set(SetCmd.MicMute, [bit(on)]);
  }

  setMuteSPK(on: boolean): Promise<void> {
    return this.set(SetCmd.MuteSPK, [0, bit(on)]);
  }

  // ── Globals and preset settings ──────────────────────────────────────────

  async getMasterVolume(): Promise<number> {
    return need(await this.get(GetCmd.MasterVolume), 1, 'MasterVolume')[0];
  }

  setMasterVolume(step: number): Promise<void> {
    return this.set(SetCmd.MasterVolume, [step]);
  }

  async getMuteAll(): Promise<{ mute: boolean; speakerGroupMute: boolean[] }> {
    const p = need(await this.get(GetCmd.MuteAll), 33, 'MuteAll');
    return { mute: flag(p[0]), speakerGroupMute: flags(p, 1, NUM_SPK_GROUPS) };
  }

  setMuteAll(mute: boolean, groupMutes: ArrayLike<boolean>): Promise<void> {
    return this.set(SetCmd.MuteAll, [bit(mute), ...fit(groupMutes, NUM_SPK_GROUPS, false).map(bit)]);
  }

  async getSlotName(slot: number): Promise<string> {
    const p = need(await this.get(GetCmd.SlotName, [slot]), 9, 'SlotName');
    return textUntilNul(p, 1, 8);
  }

  /** At most eight bytes of UTF-8, cut on a character boundary, padded with NUL. */
  setSlotName(slot: number, name: string): Promise<void> {
    return this.set(SetCmd.SlotName, [slot, ...slotNameBytes(name)]);
  }

  async getAutoRemote(): Promise<boolean> {
    return (need(await this.get(GetCmd.AutoRemote), 1, 'AutoRemote')[0] ?? 0) !== 0;
  }

  async setAutoRemote(on: boolean): Promise<void> {
    const current = await this.get(GetCmd.AutoRemote);
    const defaults = [80, 80, 5, 5];
    const rest = defaults.map((d, i) => (current.length > i + 1 ? current[i + 1] : d));
    return this.set(SetCmd.AutoRemote, [on ? 2 : 0, ...rest]);
  }

  async getOffDelay(): Promise<number> {
    return need(await this.get(GetCmd.OffDelay), 1, 'OffDelay')[0];
  }

  async getPowerDelays(): Promise<{ offDelay: number; onDelay: number }> {
    const p = need(await this.get(GetCmd.OffDelay), 2, 'OffDelay');
    return { offDelay: p[0], onDelay: p[1] };
  }

  setOffDelay(off: number, on = 0): Promise<void> {
    return this.set(SetCmd.OffDelay, [off, on]);
  }

  async getPresetSettings(): Promise<{ volumeMode: number; startVolume: number }> {
    const p = need(await this.get(GetCmd.PresetSettings), 2, 'PresetSettings');
    return { volumeMode: p[0], startVolume: p[1] };
  }

  setPresetSettings(mode: number, start: number): Promise<void> {
    return this.set(SetCmd.PresetSettings, [mode, start]);
  }

  async getDSPSettings(): Promise<{ volumeMode: number; startVolume: number; lastVolume: number }> {
    const p = need(await this.get(GetCmd.DSPSettings), 3, 'DSPSettings');
    return { volumeMode: p[0], startVolume: p[1], lastVolume: p[2] };
  }

  setDSPSettings(mode: number, start: number): Promise<void> {
    return this.set(SetCmd.DSPSettings, [mode, start]);
  }

  async getUSBVolumeControl(slot: number): Promise<boolean> {
    return (need(await this.get(GetCmd.USBVolumeControl, [slot]), 2, 'USBVolumeControl')[1] ?? 0) !== 0;
  }

  setUSBVolumeControl(slot: number, on: boolean): Promise<void> {
    return this.set(SetCmd.USBVolumeControl, [slot, bit(on)]);
  }

  async getLevelMeterSource(): Promise<LevelMeterSource> {
    const p = need(await this.get(GetCmd.LevelMeterSource), 1, 'LevelMeterSource');
    return p[0] === 1 ? LevelMeterSource.Output : LevelMeterSource.Input;
  }

  setLevelMeterSource(v: number): Promise<void> {
    if (v !== LevelMeterSource.Input && v !== LevelMeterSource.Output) {
      return Promise.reject(qzError('app.qz.errors.cmd.meterSource', { source: v }));
    }
    return this.set(SetCmd.LevelMeterSource, [v]);
  }

  setInputRMSReadback(on: boolean): Promise<void> {
    return this.set(SetCmd.InputRMSReadback, [bit(on)]);
  }

  setOutputRMSReadback(on: boolean): Promise<void> {
    return this.set(SetCmd.OutputRMSReadback, [bit(on)]);
  }

  setOutputLevelReadback(on: boolean): Promise<void> {
    return this.set(SetCmd.OutputLevelReadback, [bit(on)]);
  }

  setSystemMute(on: boolean): Promise<void> {
    return this.set(SetCmd.SystemMute, [bit(on)]);
  }

  dspReset(): Promise<void> {
    return this.set(SetCmd.DSPReset, []);
  }

  // ── Bluetooth module ─────────────────────────────────────────────────────

  async getBlePIN(): Promise<{ enabled: boolean; pin: string }> {
    const p = need(await this.get(GetCmd.BlePIN), 1, 'BlePIN');
    return { enabled: p[0] === 1, pin: textUntilNul(p, 1, 6) };
  }

  /** The PIN must be exactly six digits: a shorter one is refused rather than silently padded. */
  setBlePIN(enabled: boolean, pin: string): Promise<void> {
    if (!/^\d{6}$/.test(pin)) {
      return Promise.reject(qzError('app.qz.errors.cmd.pinDigits', { got: pin.length }));
    }
    return this.set(SetCmd.BlePIN, [bit(enabled), ...Array.from(pin, (c) => c.charCodeAt(0))]);
  }

  async getBleID(): Promise<string> {
    return String(need(await this.get(GetCmd.BleID), 1, 'BleID')[0]);
  }

  setBleID(text: string): Promise<void> {
    const n = Number.parseInt(text, 10);
    return this.set(SetCmd.BleID, [(Number.isFinite(n) ? n : 0) & 255]);
  }

  async getBTStatus(): Promise<BtStatusRecord> {
    const p = need(await this.get(GetCmd.BTStatus), 14, 'BTStatus');
    const devState = p[10];
    return {
      modulePresent: p[0] !== 0,
      a2dpState: p[1],
      playState: p[2],
      gattState: p[3],
      infoSeq: p[4],
      state: p[5],
      position: u16be(p, 6),
      length: u16be(p, 8),
      devState,
      sppState: p[11],
      hfpState: p[12],
      avrcpState: p[13],
      radioEnabled: (devState & 1) !== 0,
      brEdrDiscoverable: (devState & 2) !== 0,
      bleAdvertising: (devState & 4) !== 0,
      pairingMode: (devState & 6) !== 0,
    };
  }

  async getBTTrackInfo(): Promise<BtTrackInfo> {
    const p = need(await this.get(GetCmd.BTTrackInfo), 198, 'BTTrackInfo');
    return {
      state: p[0],
      position: u16be(p, 1),
      length: u16be(p, 3),
      title: textUntilNul(p, 5, 64),
      artist: textUntilNul(p, 69, 64),
      album: textUntilNul(p, 133, 64),
      infoSeq: p[197],
    };
  }

  btPlay(): Promise<void> {
    return this.set(SetCmd.BTPlay);
  }

  btPause(): Promise<void> {
    return this.set(SetCmd.BTPause);
  }

  btStop(): Promise<void> {
    return this.set(SetCmd.BTStop);
  }

  btPlayPause(): Promise<void> {
    return this.set(SetCmd.BTPlayPause, [], undefined, 0);
  }

  btNext(): Promise<void> {
    return this.set(SetCmd.BTNext, [], undefined, 0);
  }

  btPrev(): Promise<void> {
    return this.set(SetCmd.BTPrev, [], undefined, 0);
  }

  btControl(op: number, arg?: number): Promise<void> {
    return this.set(SetCmd.BTControl, arg === undefined ? [op] : [op, arg]);
  }

  btDisconnectAll(): Promise<void> {
    return this.btControl(BTControlOp.DisconnectAll);
  }

  btDisconnectA2DP(): Promise<void> {
    return this.btControl(BTControlOp.DisconnectA2DP);
  }

  btDisconnectGATT(): Promise<void> {
    return this.btControl(BTControlOp.DisconnectGATT);
  }

  btDisconnectSPP(): Promise<void> {
    return this.btControl(BTControlOp.DisconnectSPP);
  }

  btDisconnectHFP(): Promise<void> {
    return this.btControl(BTControlOp.DisconnectHFP);
  }

  btClearPairings(): Promise<void> {
    return this.btControl(BTControlOp.ClearPairings);
  }

  btSetPairingMode(on: boolean): Promise<void> {
    return this.btControl(BTControlOp.PairingMode, bit(on));
  }

  btSetRadioEnabled(on: boolean): Promise<void> {
    return this.btControl(BTControlOp.RadioEnable, bit(on));
  }

  btRebootModule(): Promise<void> {
    return this.btControl(BTControlOp.Reboot);
  }

  btRestoreModuleDefaults(): Promise<void> {
    return this.set(SetCmd.BTControl, [
      BTControlOp.RestoreDefaults,
      ...Array.from(BT_RESTORE_CONFIRM_WORD, (c) => c.charCodeAt(0)),
    ]);
  }

  // ── Status, diagnostics and identity ─────────────────────────────────────

  async getBattVoltage(): Promise<number> {
    return u16be(need(await this.get(GetCmd.BattVoltage), 2, 'BattVoltage'), 0);
  }

  async getBoardTemp(): Promise<number> {
    return u16be(need(await this.get(GetCmd.BoardTemp), 2, 'BoardTemp'), 0);
  }

  getInputRMS(): Promise<Uint8Array> {
    return this.get(GetCmd.InputRMS);
  }

  getOutputRMS(): Promise<Uint8Array> {
    return this.get(GetCmd.OutputRMS);
  }

  async getInputLevel(): Promise<{ raw: number[] }> {
    return { raw: bytesAt(await this.get(GetCmd.InputLevel), 0, 4) };
  }

  async getOutputLevel(): Promise<{ raw: number[]; psStatus: number }> {
    const p = await this.get(GetCmd.OutputLevel);
    return { raw: bytesAt(p, 0, 4), psStatus: p[4] ?? 0 };
  }

  async getAmpStatus(): Promise<{ fault: number; clip: number; raw: Uint8Array }> {
    const p = await this.get(GetCmd.AmpStatus);
    return { fault: p[0] ?? 0, clip: p[1] ?? 0, raw: p };
  }

  async getClipping(): Promise<{ analog: number; raw: Uint8Array }> {
    const p = await this.get(GetCmd.Clipping);
    return { analog: p[0] ?? 0, raw: p };
  }

  async getRemoteTrigger(): Promise<boolean> {
    return need(await this.get(GetCmd.Remote), 1, 'Remote')[0] !== 0;
  }

  async getRCState(): Promise<RcStateRecord> {
    return decodeRcState(await this.get(GetCmd.RCState, [], 0));
  }

  async getFinalize(): Promise<{ finalize: number; gpWriteDisabled: boolean; dspModified: boolean; raw: Uint8Array }> {
    const p = await this.get(GetCmd.Finalize);
    return { finalize: p[0] ?? 0, gpWriteDisabled: ((p[1] ?? 0) & 1) !== 0, dspModified: (p[2] ?? 0) !== 0, raw: p };
  }

  /** Fields beyond the end of the reply are left out (older firmware answers fewer bytes). */
  async getDebugState(): Promise<DebugStateRecord> {
    const p = await this.get(GetCmd.DebugState);
    const r: DebugStateRecord = { raw: p };
    const byte = (key: keyof DebugStateRecord, at: number): void => {
      if (p.length > at) (r as unknown as Record<string, number>)[key] = p[at];
    };
    const word = (key: keyof DebugStateRecord, at: number, bytes: 2 | 4): void => {
      if (p.length >= at + bytes)
        (r as unknown as Record<string, number>)[key] = bytes === 4 ? u32le(p, at) : u16be(p, at);
    };
    byte('psStatus', 0);
    byte('psTest', 1);
    byte('psThreshold', 2);
    byte('psPrevThreshold', 3);
    byte('volTemp', 4);
    byte('psHoldVoltage', 5);
    byte('devicePoweredDown', 6);
    byte('gpFlashPending', 7);
    byte('codecInitFailed', 13);
    word('audioRxCallbackCount', 14, 4);
    word('audioRxSuccessCount', 18, 4);
    word('audioRxNonzeroBlockCount', 22, 4);
    byte('microphoneReadOk', 26);
    byte('microphoneActive', 27);
    byte('microphoneOwnerMask', 28);
    byte('microphoneDeviceId', 29);
    byte('microphoneBiasCommanded', 30);
    if (p.length >= 35) r.microphoneInputMux = bytesAt(p, 31, 4);
    if (p.length >= 39) r.microphonePgaGain = bytesAt(p, 35, 4);
    byte('microphoneDspControl', 39);
    byte('microphonePowerControl', 40);
    byte('microphonePowerStatus', 41);
    byte('recorderSourceReadOk', 42);
    word('recorderSoutSource', 43, 2);
    byte('recorderSerialConfigReadOk', 45);
    word('recorderSerialConfig', 46, 2);
    if (p.length > 71) r.a2bAsrcLock = p[71];
    return r;
  }

  async getDebugMode(): Promise<boolean> {
    return ((need(await this.get(GetCmd.DebugMode), 1, 'DebugMode')[0] ?? 0) & DebugModeBit.General) !== 0;
  }

  setDebugMode(on: boolean): Promise<void> {
    return this.set(SetCmd.DebugMode, [bit(on)]);
  }

  async getDebugModeMask(): Promise<number> {
    return need(await this.get(GetCmd.DebugMode), 1, 'DebugMode')[0];
  }

  setDebugModeMask(mask: number): Promise<void> {
    return this.set(SetCmd.DebugMode, [mask & DebugModeBit.All]);
  }

  async getDebugLog(position?: number): Promise<{ pos: number; text: string; next: number }> {
    const p = await this.get(GetCmd.DebugLog, position === undefined ? [] : be32(position));
    if (p.length < 4) throw qzError('app.qz.errors.cmd.debugLogShort', { got: p.length });
    const pos = u32be(p, 0);
    const text = String.fromCharCode(...p.subarray(4));
    return { pos, text, next: pos + text.length };
  }

  async getHWState(): Promise<number[]> {
    return bytesAt(await this.get(GetCmd.HWState), 0, 8);
  }

  async setHWState(values: ArrayLike<number>): Promise<void> {
    return this.set(SetCmd.HWState, exactly(values, 8, 'HWState'));
  }

  async getDeviceSerial(): Promise<number> {
    return u16le(need(await this.get(GetCmd.DeviceSerial), 2, 'DeviceSerial'), 0);
  }

  async setDeviceSerial(n: number): Promise<void> {
    checkSerial(n);
    return this.set(SetCmd.DeviceSerial, [n & 0xff, (n >> 8) & 0xff]);
  }

  async getMfgData(): Promise<MfgDataRecord> {
    const p = need(await this.get(GetCmd.MfgData), 6, 'MfgData');
    return { deviceId: p[0], hwRev: p[1], prodYear: p[2], prodMonth: p[3], serialNumber: u16le(p, 4) };
  }

  async setMfgData(deviceId: number, hwRev: number, year: number, month: number, serial: number): Promise<void> {
    checkSerial(serial);
    return this.set(
      SetCmd.MfgData,
      [deviceId, hwRev, year, month, serial & 0xff, (serial >> 8) & 0xff],
      MFG_DATA_TIMEOUT_MS,
    );
  }

  // ── A2B ──────────────────────────────────────────────────────────────────

  async getA2BNodeCount(): Promise<number> {
    return need(await this.get(GetCmd.A2BNodeCount), 1, 'A2BNodeCount')[0];
  }

  async getA2BNodeInfo(index: number): Promise<A2BNodeInfo> {
    const p = need(await this.get(GetCmd.A2BNodeInfo, [index]), 5, 'A2BNodeInfo');
    return { node: p[0], vendor: p[1], product: p[2], version: p[3], capability: p[4] };
  }

  async getA2BInventory(): Promise<A2BNodeInfo[]> {
    const count = await this.getA2BNodeCount();
    const list: A2BNodeInfo[] = [];
    for (let i = 0; i < count; i++) list.push(await this.getA2BNodeInfo(i));
    return list;
  }

  async getA2BRole(): Promise<A2BRoleName> {
    return a2bRoleFromByte(need(await this.get(GetCmd.A2BRole), 1, 'A2BRole')[0]);
  }

  setA2BRole(role: A2BRoleName): Promise<void> {
    return this.set(SetCmd.A2BRole, [a2bRoleToByte(role)]);
  }

  async getA2BState(): Promise<A2BStateRecord> {
    const state = decodeA2BState(await this.get(GetCmd.A2BState));
    if (!state) throw qzError('app.qz.errors.cmd.a2bStateShort');
    return state;
  }

  onA2BState(handler: (state: A2BStateRecord, nodeId: number) => void): () => void {
    return this.proto.onNotification(NtfCmd.A2BState, (payload, nodeId) => {
      if (payload.length < A2B_STATE_MIN) return;
      const state = decodeA2BState(payload);
      if (state) handler(state, nodeId);
    });
  }

  onBTTrack(handler: (track: BtTrackNotification, nodeId: number) => void): () => void {
    return this.proto.onNotification(NtfCmd.BTTrack, (payload, nodeId) => {
      const track = decodeBtTrackNotification(payload);
      if (track) handler(track, nodeId);
    });
  }

  onBTA2DPState(handler: (state: number, nodeId: number) => void): () => void {
    return this.proto.onNotification(NtfCmd.BTA2DP, (payload, nodeId) => {
      if (payload.length >= 1) handler(payload[0], nodeId);
    });
  }

  onBTGatt(handler: (connected: boolean, nodeId: number) => void): () => void {
    return this.proto.onNotification(NtfCmd.BTGatt, (payload, nodeId) => {
      if (payload.length >= 1) handler(payload[0] === 1, nodeId);
    });
  }

  /** GET Version addressed to slave i; resolves with the version and the round trip in whole ms. */
  async pingA2BNode(index: number): Promise<{ version: string; ms: number }> {
    const started = this.now();
    const p = await this.proto.sendGet(GetCmd.Version, [], a2bSlaveNodeId(index));
    if (p.length < 6) throw qzError('app.qz.errors.cmd.shortResponse', { got: p.length });
    return { version: versionFromAsciiPairs(p, 0), ms: Math.round(this.now() - started) };
  }

  // ── Preset slots and device actions ──────────────────────────────────────

  private async slotCommand(
    pair: CmdPair,
    payload: number[],
    name: string,
    timeoutMs = SLOT_TIMEOUT_MS,
  ): Promise<void> {
    this.assertAckOk(await this.cmd(pair.hi, pair.lo, payload, timeoutMs), name);
  }

  saveSlot(slot: number): Promise<void> {
    return this.slotCommand(CMD_SAVE_SLOT, [slot], `Save_Preset(slot ${slotLabel(slot)})`);
  }

  loadSlot(slot: number): Promise<void> {
    return this.slotCommand(CMD_LOAD_SLOT, [slot], `Load_Preset(slot ${slotLabel(slot)})`);
  }

  readSlot(slot: number): Promise<void> {
    return this.slotCommand(CMD_READ_SLOT, [slot], `Read_Preset(slot ${slotLabel(slot)})`);
  }

  resetSlot(slot: number): Promise<void> {
    return this.slotCommand(CMD_RESET_SLOT, [slot], `Reset_Preset(slot ${slotLabel(slot)})`);
  }

  copySlot(from: number, to: number): Promise<void> {
    return this.slotCommand(CMD_COPY_SLOT, [from, to], `Copy_Preset(slot ${slotLabel(from)} -> ${slotLabel(to)})`);
  }

  resetPreset(): Promise<void> {
    return this.slotCommand(CMD_PRESET_RESET, [], 'Preset_Reset');
  }

  saveGPParams(): Promise<void> {
    return this.slotCommand({ hi: CMD_GET, lo: GetCmd.SaveGPParams }, [], 'Save_GP_Params');
  }

  /**
   * The amplifier resets and drops the link, so a lost reply counts as done —
   * but only once the command has actually left (a link already down fails).
   */
  async factoryReset(): Promise<void> {
    try {
      await this.slotCommand(CMD_FACTORY_RESET, [], 'Factory_Reset', FACTORY_RESET_TIMEOUT_MS);
    } catch (error) {
      if (error instanceof ConnectionLostError && error.neverSent) throw error;
      const m = error instanceof Error ? error.message : String(error);
      if (/timeout waiting for response|destroyed|disconnect|closed|cancelled/i.test(m)) return;
      throw error;
    }
  }

  reboot(): Promise<void> {
    return this.cmdNoResponse(CMD_REBOOT.hi, CMD_REBOOT.lo, []);
  }

  // ── Volume-reactive EQ ───────────────────────────────────────────────────

  async getVolEqEntries(slot: number): Promise<VrEntry[]> {
    const entries: VrEntry[] = [];
    while (entries.length < VR_MAX_ENTRIES) {
      const p = await this.get(GetCmd.VolEqEntries, [slot, entries.length]);
      if (p.length < 3) throw qzError('app.qz.errors.cmd.shortReply', { name: 'VolEqEntries' });
      const n = p[2];
      if (n === 0) break;
      for (let i = 0; i < n && entries.length < VR_MAX_ENTRIES; i++)
        entries.push(decodeVrEntry(p, 3 + i * VR_ENTRY_BYTES));
    }
    return entries;
  }

  async setVolEqEntry(slot: number, index: number, entry: VrEntry): Promise<void> {
    if (!Number.isInteger(index) || index < 0 || index >= VR_MAX_ENTRIES)
      throw qzError('app.qz.errors.cmd.vrEntryRange', { index });
    if (!isValidVrEntry(entry)) throw qzError('app.qz.errors.cmd.vrEntryInvalid');
    const status = await this.setStatus(SetCmd.VolEqEntry, [slot, index, ...encodeVrEntry(entry)]);
    // eslint-disable-next-line zuno/no-literal-text -- the command's name as the log writes it; the refusal is shown with its key
    if (status !== ResponseStatus.OK) throw new DeviceStatusError(`VolEqEntry(${index})`, status);
  }

  private checkCurveId(id: number): void {
    if (!Number.isInteger(id) || id < 0 || id >= VR_MAX_CURVES) throw qzError('app.qz.errors.cmd.vrCurveRange', { id });
  }

  async getVolEqCurve(slot: number, id: number): Promise<VrCurve> {
    this.checkCurveId(id);
    const p = need(await this.get(GetCmd.VolEqCurve, [slot, id]), 2 + VR_CURVE_BYTES, 'VolEqCurve');
    return decodeVrCurve(p, 2);
  }

  async getVolEqCurves(slot: number): Promise<VrCurve[]> {
    const curves: VrCurve[] = [];
    for (let id = 0; id < VR_MAX_CURVES; id++) curves.push(await this.getVolEqCurve(slot, id));
    return curves;
  }

  async setVolEqCurve(slot: number, id: number, curve: VrCurve): Promise<void> {
    this.checkCurveId(id);
    if (!isValidVrCurve(curve)) throw qzError('app.qz.errors.cmd.vrCurveInvalid');
    const status = await this.setStatus(SetCmd.VolEqCurve, [slot, id, ...encodeVrCurve(curve)]);
    // eslint-disable-next-line zuno/no-literal-text -- the command's name as the log writes it; the refusal is shown with its key
    if (status !== ResponseStatus.OK) throw new DeviceStatusError(`VolEqCurve(${id})`, status);
  }

  async getVolEqState(slot: number): Promise<VrStateTriple[]> {
    const triples: VrStateTriple[] = [];
    let next = 0;
    while (next < VR_MAX_ENTRIES) {
      const p = await this.get(GetCmd.VolEqState, [slot, next]);
      if (p.length < 3) throw qzError('app.qz.errors.cmd.shortReply', { name: 'VolEqState' });
      const n = p[2];
      if (n === 0) break;
      let last = -1;
      for (let i = 0; i < n; i++) {
        const at = 3 + 4 * i;
        if (at + 4 > p.length) break;
        const t = decodeVrState(p, at);
        triples.push(t);
        last = t.index;
      }
      if (last < next) break;
      next = last + 1;
    }
    return triples;
  }

  // ── Whole live preset ────────────────────────────────────────────────────

  async readAllParameters(
    slot: number,
    onProgress?: (done: number, total: number, step: string) => void,
  ): Promise<ReadAllResult> {
    let k = 0;
    const step = async <T>(name: string, read: () => Promise<T>, fallback?: (error: unknown) => T): Promise<T> => {
      this.log.info(`[DSP] Loading: ${name}...`);
      onProgress?.(k, READ_ALL_STEPS, name);
      k++;
      try {
        return await read();
      } catch (error) {
        if (!fallback) throw error;
        this.log.warn(`[DSP] ${name} unavailable, using defaults:`, error);
        return fallback(error);
      }
    };
    const outputConfig = await step('OutputConfig', () => this.getOutputConfig(slot));
    const outputAttenuation = await step('OutputAttenuation', () => this.getOutputAttenuation(slot));
    const channelMuting = await step('OutputMuting', () => this.getOutputMuting(slot));
    const phaseConfig = await step('OutputPhase', () => this.getOutputPhase(slot));
    const outputDelay = await step('OutputDelay', () => this.getOutputDelay(slot));
    const bridgedConfig = await step('OutputBridged', () => this.getOutputBridged(slot));
    const speakerGroupLevel = await step('OutputSpeakerGroupLevel', () => this.getOutputSpeakerGroupLevel(slot));
    const speakerGroupConfig = await step(
      'OutputSpeakerGroupConfig',
      () => this.getOutputSpeakerGroupConfig(slot),
      () => {
        const fallback = new Array<number>(NUM_SPK_GROUPS).fill(0);
        fallback[10] = 3;
        return fallback;
      },
    );
    const inputSettings = await step('InputSettings', () => this.getInputSettings(slot));
    const inputSensitivity = await step('InputSensitivity', () => this.getInputAttenuation(slot));
    const inputAttenuation = await step(
      'InputRouterLevel',
      () => this.getInputRouterLevel(slot),
      () => [
        ...new Array<number>(NUM_ANALOG_INPUTS).fill(120),
        ...inputSensitivity.slice(NUM_ANALOG_INPUTS, TOTAL_INPUTS),
      ],
    );
    const inputMuting = await step(
      'InputMuting',
      () => this.getInputMuting(slot),
      () => new Array<boolean>(TOTAL_INPUTS).fill(false),
    );
    const inputDelay = await step('InputDelay', () => this.getInputDelay(slot));
    const inputPhase = await step(
      'InputPhase',
      () => this.getInputPhase(slot),
      () => new Array<number>(NUM_ANALOG_INPUTS).fill(0),
    );
    const eqBypass = await step('OutputEQBypass', () => this.getOutputEQBypass(slot));
    const inputEQBypass = await step('InputEQBypass', () => this.getInputEQBypass(slot));
    const xoverBypass = await step('OutputXoverBypass', () => this.getOutputXoverBypass(slot));
    const outputLinks = await step('OutputLinks', () => this.getOutputLinks(slot));
    const inputConfig = await step('InputConfig', () => this.getInputConfig(slot));
    const inputLinks = await step('InputLinks', () => this.getInputLinks());
    const routingMatrix = await step('RoutingMatrix (12x)', () => this.getFullRoutingMatrix(slot));
    onProgress?.(READ_ALL_STEPS, READ_ALL_STEPS, 'done');
    this.log.info('[DSP] All parameters loaded ✓');
    return {
      outputConfig,
      outputAttenuation,
      channelMuting,
      phaseConfig,
      outputDelay,
      bridgedConfig,
      outputLinks,
      analogInputType: inputSettings.analogInputType,
      digitalForce: inputSettings.digitalForce,
      digitalPriority: inputSettings.digitalPriority,
      srcActive: inputSettings.srcActive,
      inputAttenuation,
      inputMuting,
      inputSensitivity,
      inputDelay,
      inputPhase,
      inputEQBypass,
      eqBypass,
      xoverBypass,
      speakerGroupLevel,
      speakerGroupConfig,
      inputConfig,
      inputLinks,
      routingMatrix,
    };
  }
}
