/** SET rules of the simulated QZ amplifier: payload checks and effects. */
import { BTControlOp, NtfCmd, ResponseStatus, SetCmd } from '@/devices/zuno/qz/protocol/constants';
import { isValidBridgeMap } from './simModel';
import type { QzSimDevice } from './simDevice';
import {
  SIM_GROUPS,
  SIM_INPUT_BANDS,
  SIM_INPUTS,
  SIM_OUTPUT_BANDS,
  SIM_OUTPUTS,
  SIM_VR_CURVES,
  SIM_VR_ENTRIES,
} from './simState';

const { OK, InvalidDLC, InvalidParameter, UnknownCommand } = ResponseStatus;

/** Commands that must carry exactly this many payload bytes. */
const EXACT_LENGTH: ReadonlyMap<number, number> = new Map([
  [SetCmd.OutputConfig, 13],
  [SetCmd.OutputAttenuation, 13],
  [SetCmd.OutputPhase, 13],
  [SetCmd.OutputEQBypass, 13],
  [SetCmd.OutputDelay, 25],
  [SetCmd.OutputDistance, 25],
  [SetCmd.OutputMuting, 4],
  [SetCmd.OutputLinkBulk, 4],
  [SetCmd.OutputSpeakerGroupColor, 4],
  [SetCmd.Routing, 4],
  [SetCmd.OutputBridged, 11],
  [SetCmd.OutputEQ, 10],
  [SetCmd.OutputXover, 10],
  [SetCmd.InputEQ, 10],
  [SetCmd.OutputXoverBypass, 25],
  [SetCmd.OutputSpeakerGroupLevel, 33],
  [SetCmd.OutputSpeakerGroupConfig, 33],
  [SetCmd.InputEQBypass, 13],
  [SetCmd.InputAttenuation, 13],
  [SetCmd.InputRouterLevel, 13],
  [SetCmd.InputMuting, 13],
  [SetCmd.InputDelay, 21],
  [SetCmd.InputPhase, 11],
  [SetCmd.InputLinkBulk, 5],
  [SetCmd.SourceDetect, 13],
]);

/** Parameter commands: an accepted one marks the live preset as modified. */
export const PARAMETER_SETS: ReadonlySet<number> = new Set([
  SetCmd.InputAttenuation,
  SetCmd.InputRouterLevel,
  SetCmd.AnalogInputConfig,
  SetCmd.InputMuting,
  SetCmd.InputLinkBulk,
  SetCmd.InputEQBypass,
  SetCmd.InputEQ,
  SetCmd.InputDelay,
  SetCmd.InputPhase,
  SetCmd.InputSettings,
  SetCmd.OutputConfig,
  SetCmd.OutputAttenuation,
  SetCmd.OutputMuting,
  SetCmd.OutputSpeakerGroupLevel,
  SetCmd.OutputSpeakerGroupConfig,
  SetCmd.OutputSpeakerGroupColor,
  SetCmd.OutputXover,
  SetCmd.OutputXoverBypass,
  SetCmd.OutputEQ,
  SetCmd.OutputEQBypass,
  SetCmd.OutputLinkBulk,
  SetCmd.OutputPhase,
  SetCmd.OutputDelay,
  SetCmd.OutputDistance,
  SetCmd.OutputBridged,
  SetCmd.Routing,
  SetCmd.MasterVolume,
  SetCmd.MuteAll,
  SetCmd.PresetSettings,
  SetCmd.USBVolumeControl,
]);

/** Accepted SETs that raise no ParamChanged notification. */
export const SILENT_SETS: ReadonlySet<number> = new Set([
  SetCmd.InputRMSReadback,
  SetCmd.OutputRMSReadback,
  SetCmd.OutputLevelReadback,
  SetCmd.LevelMeterSource,
  SetCmd.TestEvent,
]);

/** Accepted without any effect on the state. */
const NO_EFFECT: ReadonlySet<number> = new Set([
  SetCmd.OutputRMSReadback,
  SetCmd.OutputLevelReadback,
  SetCmd.Microphone,
  SetCmd.MicMute,
  SetCmd.MuteSPK,
  SetCmd.SystemMute,
  SetCmd.Finalize,
  SetCmd.DSPReset,
  SetCmd.TestEvent,
  SetCmd.BTPlay,
  SetCmd.BTPause,
  SetCmd.BTPlayPause,
  SetCmd.BTNext,
  SetCmd.BTPrev,
  SetCmd.BTStop,
]);

const FACTORY_RESET_LO = 255;

const be16At = (p: Uint8Array, at: number): number => ((p[at] ?? 0) << 8) | (p[at + 1] ?? 0);
const maskAt = (p: Uint8Array, at: number): number => (p[at] ?? 0) | ((p[at + 1] ?? 0) << 8);
const flag01 = (v: number): number => (v ? 1 : 0);

/** Copies payload bytes from `at` into `target`, as many as are present (at most its length). */
function takeBytes(target: number[], p: Uint8Array, at: number, map: (v: number) => number = (v) => v): void {
  for (let i = 0; i < target.length && at + i < p.length; i++) target[i] = map(p[at + i]);
}

function takeBe16(target: number[], p: Uint8Array, at: number): void {
  for (let i = 0; i < target.length && at + 2 * i + 1 < p.length; i++) target[i] = be16At(p, at + 2 * i);
}

function forMasked(mask: number, count: number, fn: (channel: number) => void): void {
  for (let c = 0; c < count; c++) if (mask & (1 << c)) fn(c);
}

/** The two digital router columns the RTA cannot listen to. */
const FIRST_DIGITAL_COLUMN = 10;

/** Values the firmware checks before it acts: non-boolean physical mutes and digital RTA routes. */
function refusedSet(code: number, p: Uint8Array): number | null {
  if (code === SetCmd.SystemMute && (p[0] ?? 0) > 1) return InvalidParameter;
  if (code === SetCmd.MuteSPK && (p[1] ?? 0) > 1) return InvalidParameter;
  if (code === SetCmd.RTARouting && ((p[1] ?? 0) >= FIRST_DIGITAL_COLUMN || (p[2] ?? 0) >= FIRST_DIGITAL_COLUMN))
    return InvalidParameter;
  return null;
}

/** Test events 1..12: the notification each raises and its payload length. */
const TEST_EVENTS: ReadonlyArray<readonly [number, number]> = [
  [NtfCmd.Volume, 1],
  [NtfCmd.Input, 3],
  [NtfCmd.Preset, 2],
  [NtfCmd.SpeakerLevel, 9],
  [NtfCmd.MuteAll, 1],
  [NtfCmd.AmpStatus, 1],
  [NtfCmd.AmpClip, 1],
  [NtfCmd.DigitalInput, 1],
  [NtfCmd.BattVoltage, 2],
  [NtfCmd.BoardTemp, 2],
  [NtfCmd.InputRMS, 48],
  [NtfCmd.OutputRMS, 48],
];

/** A test event makes the amplifier send the notification of that event with its current state. */
function raiseTestEvent(dev: QzSimDevice, type: number): void {
  const event = TEST_EVENTS[type - 1];
  if (!event) return;
  const [code, length] = event;
  const payload = new Array<number>(length).fill(0);
  if (code === NtfCmd.Volume) payload[0] = dev.config.volume;
  dev.notify(code, payload);
}

/** Applies SET `code`; returns the acknowledge status. */
export function applySet(dev: QzSimDevice, code: number, p: Uint8Array): number {
  const exact = EXACT_LENGTH.get(code);
  if (exact !== undefined && p.length !== exact) return InvalidDLC;
  const refused = refusedSet(code, p);
  if (refused !== null) return refused;
  if (code === SetCmd.TestEvent) raiseTestEvent(dev, p[0] ?? 0);
  if (NO_EFFECT.has(code)) return OK;
  const g = dev.global;
  const slot = dev.slots[dev.slotIndexOf(p)];
  const active = dev.activeSlot();
  switch (code) {
    case SetCmd.BTControl:
      // Pairing mode and radio change the status bits; the other operations act on phones the simulator has not.
      if (p[0] === BTControlOp.PairingMode) dev.btDevState = p[1] ? dev.btDevState | 6 : dev.btDevState & ~6;
      if (p[0] === BTControlOp.RadioEnable) dev.btDevState = p[1] ? dev.btDevState | 1 : dev.btDevState & ~1;
      return OK;
    case SetCmd.OutputConfig:
      takeBytes(slot.outputConfig, p, 1);
      return OK;
    case SetCmd.OutputAttenuation:
      takeBytes(slot.outputAttenuation, p, 1);
      return OK;
    case SetCmd.OutputPhase:
      takeBytes(slot.outputPhase, p, 1, flag01);
      return OK;
    case SetCmd.OutputSpeakerGroupLevel:
      takeBytes(slot.groupLevel, p, 1);
      return OK;
    case SetCmd.OutputSpeakerGroupConfig:
      takeBytes(slot.groupConfig, p, 1);
      return OK;
    case SetCmd.InputAttenuation:
      takeBytes(slot.inputAttenuation, p, 1);
      return OK;
    case SetCmd.InputRouterLevel:
      takeBytes(slot.inputRouterLevel, p, 1);
      return OK;
    case SetCmd.AnalogInputConfig:
      takeBytes(slot.inputConfig, p, 1);
      return OK;
    case SetCmd.InputPhase:
      takeBytes(slot.inputPhase, p, 1, flag01);
      return OK;
    case SetCmd.OutputDelay:
      takeBe16(slot.outputDelay, p, 1);
      return OK;
    case SetCmd.OutputDistance:
      takeBe16(slot.outputDistance, p, 1);
      return OK;
    case SetCmd.InputDelay:
      takeBe16(slot.inputDelay, p, 1);
      return OK;
    case SetCmd.OutputBridged: {
      const codes = Array.from(p.subarray(1, 11));
      if (dev.parallelMapActive() && !isValidBridgeMap(codes, dev.bridgePairs())) return InvalidParameter;
      takeBytes(slot.outputBridged, p, 1);
      return OK;
    }
    case SetCmd.OutputMuting:
      forMasked(maskAt(p, 1), SIM_OUTPUTS, (o) => (active.outputMuting[o] = flag01(p[3])));
      return OK;
    case SetCmd.OutputLinkBulk:
      forMasked(maskAt(p, 1), SIM_OUTPUTS, (o) => (slot.outputLinks[o] = p[3]));
      return OK;
    case SetCmd.OutputEQ:
    case SetCmd.InputEQ: {
      const output = code === SetCmd.OutputEQ;
      const band = p[3];
      if (band >= (output ? SIM_OUTPUT_BANDS : SIM_INPUT_BANDS)) return OK;
      const table = output ? slot.outputEq : slot.inputEq;
      forMasked(
        maskAt(p, 1),
        output ? SIM_OUTPUTS : SIM_INPUTS,
        (c) => (table[c][band] = Array.from(p.subarray(4, 10))),
      );
      return OK;
    }
    case SetCmd.OutputXover: {
      const direction = p[3];
      if (direction > 1) return InvalidParameter;
      forMasked(maskAt(p, 1), SIM_OUTPUTS, (o) => {
        slot.xover[o][direction] = Array.from(p.subarray(4, 10));
        slot.xoverBypass[2 * o + direction] = p[9];
      });
      return OK;
    }
    case SetCmd.OutputEQBypass:
      takeBytes(active.outputEqBypass, p, 1);
      return OK;
    case SetCmd.InputEQBypass:
      takeBytes(active.inputEqBypass, p, 1);
      return OK;
    case SetCmd.OutputXoverBypass:
      takeBytes(active.xoverBypass, p, 1);
      active.xover.forEach((dirs, o) => dirs.forEach((record, d) => (record[5] = active.xoverBypass[2 * o + d])));
      return OK;
    case SetCmd.OutputSpeakerGroupColor:
      if (p[0] >= SIM_GROUPS) return InvalidParameter;
      active.groupColor[p[0]] = [p[1], p[2], p[3]];
      return OK;
    case SetCmd.InputMuting: {
      if (p[0] >= 4 || Array.from(p.subarray(1)).some((v) => v > 1)) return InvalidParameter;
      takeBytes(dev.slots[p[0]].inputMuting, p, 1);
      return OK;
    }
    case SetCmd.InputLinkBulk:
      forMasked(maskAt(p, 0), SIM_INPUTS, (i) => g.inputLinks.splice(3 * i, 3, p[2], p[3], p[4]));
      return OK;
    case SetCmd.Routing: {
      const [output, input, weight] = [p[1], p[2], p[3]];
      if (output >= SIM_OUTPUTS || input >= SIM_INPUTS) return InvalidParameter;
      active.routing[output][input] = g.a2bRole === 2 && (input === 9 || input === 10) ? 0 : weight;
      return OK;
    }
    case SetCmd.MasterVolume: {
      if (p.length < 1) return InvalidDLC;
      const volume = Math.min(p[0], 144);
      active.presetVolume = volume;
      g.masterVolume = volume;
      dev.config.volume = volume;
      return OK;
    }
    case SetCmd.MuteAll:
      if (p.length < 1) return InvalidDLC;
      g.masterMute = p[0];
      takeBytes(active.groupMute, p, 1);
      return OK;
    case SetCmd.InputSettings: {
      if (p.length < 1) return InvalidDLC;
      if (p[0] >= 4) return InvalidParameter;
      const before = g.inputSettings.slice(0, 3).join();
      takeBytes(g.inputSettings, p.subarray(0, Math.min(p.length, 4)), 1);
      const target = dev.slots[p[0]];
      if (p.length > 4) target.analogInputType = p[4];
      if (p.length > 5) target.digitalForce = p[5];
      if (p.length > 6) target.digitalPriority = p[6];
      if (g.inputSettings.slice(0, 3).join() !== before) dev.notify(NtfCmd.Input, g.inputSettings.slice(0, 3));
      return OK;
    }
    case SetCmd.PresetSettings:
      if (p.length > 0) active.presetVolumeMode = p[0];
      if (p.length > 1) active.presetStartVolume = p[1];
      return OK;
    case SetCmd.DSPSettings:
      if (p.length > 0) g.dspVolumeMode = p[0];
      if (p.length > 1) g.dspStartVolume = p[1];
      return OK;
    case SetCmd.USBVolumeControl:
      if (p.length > 1) slot.usbVolume = p[1];
      return OK;
    case SetCmd.SourceDetect:
      if (p[0] > 3) return InvalidParameter;
      g.sourceDetect[p[0]] = Array.from(p.subarray(1, 13));
      return OK;
    case SetCmd.SlotName:
      slot.name = Array.from({ length: 8 }, (_, i) => p[1 + i] ?? 0);
      return OK;
    case SetCmd.AutoRemote:
      takeBytes(g.autoRemote, p, 0);
      return OK;
    case SetCmd.OffDelay:
      takeBytes(g.offDelay, p, 0);
      return OK;
    case SetCmd.HWState:
      takeBytes(g.hwState, p, 0);
      return OK;
    case SetCmd.BlePIN:
      takeBytes(g.blePin, p, 0);
      return OK;
    case SetCmd.RTARouting:
      takeBytes(g.rtaRouting, p, 0);
      return OK;
    case SetCmd.DebugMode:
      if (p.length < 1) return InvalidDLC;
      g.debugMode = p[0] & 127;
      return OK;
    case SetCmd.BleID:
      if (p.length < 1) return InvalidDLC;
      g.bleId = p[0];
      return OK;
    case SetCmd.A2BRole:
      if (p.length !== 1) return InvalidDLC;
      if (p[0] > 2) return InvalidParameter;
      g.a2bRole = p[0];
      dev.notify(NtfCmd.A2BState, dev.a2bStatePayload());
      return OK;
    case SetCmd.DeviceSerial:
      if (p.length < 2) return InvalidDLC;
      g.serialNumber = p[0] | (p[1] << 8);
      return OK;
    case SetCmd.MfgData:
      if (p.length < 6) return InvalidDLC;
      [g.deviceId, g.hwVersion, g.prodYear, g.prodMonth] = [p[0], p[1], p[2], p[3]];
      g.serialNumber = p[4] | (p[5] << 8);
      return OK;
    case SetCmd.InputRMSReadback:
      dev.setInputStream(p[0] === 1);
      return OK;
    case SetCmd.RTABandsEnable:
      if (p.length !== 1) return InvalidDLC;
      if (p[0] > 1) return InvalidParameter;
      dev.setBandStream(p[0] === 1);
      return OK;
    case SetCmd.LevelMeterSource:
      if (p.length !== 1) return InvalidDLC;
      if (p[0] > 1) return InvalidParameter;
      g.levelMeterSource = p[0];
      return OK;
    case SetCmd.VolEqEntry:
      return setVolEqEntry(dev, p);
    case SetCmd.VolEqCurve:
      if (p.length < 28) return InvalidDLC;
      if (p[1] >= SIM_VR_CURVES) return InvalidParameter;
      slot.vrCurves[p[1]] = Array.from(p.subarray(2, 28));
      return OK;
    case FACTORY_RESET_LO:
      dev.factoryReset();
      return OK;
    default:
      return UnknownCommand;
  }
}

function setVolEqEntry(dev: QzSimDevice, p: Uint8Array): number {
  if (p.length < 10) return InvalidDLC;
  const slot = dev.slots[dev.slotIndexOf(p)];
  const index = p[1];
  if (index >= SIM_VR_ENTRIES) return InvalidParameter;
  const entry = Array.from(p.subarray(2, 10));
  const [target, channel, band, , , curve] = entry;
  if (target !== 255) {
    if (curve >= SIM_VR_CURVES) return InvalidParameter;
    let sameChannel = 0;
    for (let i = 0; i < SIM_VR_ENTRIES; i++) {
      const e = slot.vrEntries[i];
      if (i === index || e[0] !== target || e[1] !== channel) continue;
      if (e[2] === band) return InvalidParameter;
      sameChannel++;
    }
    if (sameChannel >= 5) return InvalidParameter;
  }
  slot.vrEntries[index] = entry;
  return OK;
}
