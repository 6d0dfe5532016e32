/**
 * Vocabulary of the QZ binary protocol: command classes and codes, reply
 * conventions, node ids, payload enumerations and sizes. Numeric
 * enumerations are TypeScript enums, so they map both ways
 * (`GetCmd.OutputEQ === 64`, `GetCmd[64] === 'OutputEQ'`).
 */

// ── Command classes (frame byte cmdHi) ──────────────────────────────────────
export const CMD_GET = 0x00;
export const CMD_SET = 0x01;
export const CMD_SYS = 0x02;
export const CMD_NTF = 0xf0;
export const RC_CMD_HI_GET = 64;
export const RC_CMD_HI_SET = 65;
export const RC_CMD_HI_NTF = 241;

// ── Reply conventions (class 0) ────────────────────────────────────────────
export const CMD_ACK_LO = 0xfe;
export const CMD_ERROR_LO = 0xee;
export const CMD_KEEPALIVE_LO = 0xff;
export const GET_EVENT_SYNC = 13;
/** Packet forwarding to the remote panel: class 2, code 254. */
export const SYS_PACKET_FORWARD = 0x02fe;

export enum ResponseStatus {
  OK = 0,
  UnknownCommand = 1,
  InvalidDLC = 2,
  InvalidParameter = 3,
  Busy = 4,
  FlashError = 5,
}

export enum NodeID {
  Standalone = 0,
  Master = 1,
  Slave = 2,
  Broadcast = 255,
}

/** A command that is addressed by its two frame bytes rather than by a GET/SET code. */
export interface CmdPair {
  readonly hi: number;
  readonly lo: number;
}

export const CMD_READ_SLOT: CmdPair = Object.freeze({ hi: 0, lo: 2 });
export const CMD_LOAD_SLOT: CmdPair = Object.freeze({ hi: 0, lo: 3 });
export const CMD_SAVE_SLOT: CmdPair = Object.freeze({ hi: 0, lo: 4 });
export const CMD_RESET_SLOT: CmdPair = Object.freeze({ hi: 0, lo: 5 });
export const CMD_PRESET_RESET: CmdPair = Object.freeze({ hi: 0, lo: 6 });
export const CMD_COPY_SLOT: CmdPair = Object.freeze({ hi: 0, lo: 11 });
export const CMD_REBOOT: CmdPair = Object.freeze({ hi: 2, lo: 15 });
export const CMD_FACTORY_RESET: CmdPair = Object.freeze({ hi: 1, lo: 255 });
export const CMD_BLE_RELIABLE: CmdPair = Object.freeze({ hi: 2, lo: 210 });
export const CMD_BL_UPDATE: CmdPair = Object.freeze({ hi: 3, lo: 0 });

export enum GetCmd {
  Version = 0,
  SetupStatus = 1,
  SlotName = 7,
  OffDelay = 8,
  AutoRemote = 9,
  SaveGPParams = 10,
  DeviceSerial = 12,
  Handshake = 13,
  InputAttenuation = 17,
  InputRouterLevel = 18,
  AnalogInputConfig = 20,
  InputMuting = 21,
  InputLinkBulk = 30,
  OutputConfig = 32,
  OutputAttenuation = 33,
  OutputMuting = 34,
  MasterVolume = 35,
  RoutingAll = 36,
  OutputSpeakerGroupLevel = 37,
  OutputSpeakerGroupConfig = 38,
  OutputSpeakerGroupColor = 39,
  Routing = 40,
  RoutingMask = 41,
  InputEQBypass = 42,
  Finalize = 43,
  A2BNodeCount = 44,
  A2BNodeInfo = 45,
  A2BRole = 46,
  MuteAll = 47,
  OutputXover = 48,
  OutputXoverMask = 49,
  OutputXoverBypass = 50,
  OutputEQ = 64,
  OutputEQMask = 65,
  InputEQMask = 66,
  InputEQ = 67,
  OutputEQBypass = 68,
  VolEqEntries = 69,
  VolEqCurve = 70,
  VolEqState = 71,
  OutputLinkBulk = 78,
  OutputPhase = 80,
  OutputDelay = 81,
  InputDelay = 82,
  InputPhase = 83,
  OutputDistance = 84,
  RTARouting = 129,
  RTABands = 130,
  AmpStatus = 137,
  BattVoltage = 138,
  BoardTemp = 139,
  InputRMS = 140,
  OutputLevel = 141,
  DebugState = 142,
  OutputRMS = 143,
  LevelMeterSource = 144,
  InputLevel = 145,
  ActiveDigitalInput = 168,
  InputSettings = 169,
  PresetSettings = 170,
  DSPSettings = 171,
  USBVolumeControl = 172,
  A2BState = 173,
  SourceDetect = 174,
  DebugMode = 208,
  DebugLog = 209,
  BLETransport = 210,
  BleID = 227,
  BlePIN = 228,
  Remote = 229,
  BTTrackInfo = 230,
  BTStatus = 231,
  HWState = 240,
  OutputBridged = 241,
  MfgData = 244,
  Clipping = 251,
  RCState = 253,
}

export enum SetCmd {
  SlotName = 7,
  OffDelay = 8,
  AutoRemote = 9,
  InputRMSReadback = 10,
  DeviceSerial = 12,
  DSPReset = 15,
  InputAttenuation = 17,
  InputRouterLevel = 18,
  AnalogInputConfig = 20,
  InputMuting = 21,
  OutputRMSReadback = 26,
  InputLinkBulk = 30,
  OutputConfig = 32,
  OutputAttenuation = 33,
  OutputMuting = 34,
  MasterVolume = 35,
  OutputSpeakerGroupLevel = 37,
  OutputSpeakerGroupConfig = 38,
  OutputSpeakerGroupColor = 39,
  Routing = 40,
  InputEQBypass = 42,
  Finalize = 43,
  A2BRole = 46,
  MuteAll = 47,
  OutputXover = 48,
  OutputXoverBypass = 50,
  OutputEQ = 64,
  InputEQ = 67,
  OutputEQBypass = 68,
  VolEqEntry = 69,
  VolEqCurve = 70,
  OutputLinkBulk = 78,
  OutputPhase = 80,
  OutputDelay = 81,
  InputDelay = 82,
  InputPhase = 83,
  OutputDistance = 84,
  RTARouting = 129,
  MuteSPK = 130,
  Microphone = 131,
  MicMute = 132,
  RTABandsEnable = 133,
  OutputLevelReadback = 141,
  LevelMeterSource = 144,
  InputSettings = 169,
  PresetSettings = 170,
  DSPSettings = 171,
  USBVolumeControl = 172,
  SourceDetect = 174,
  DebugMode = 208,
  TestEvent = 209,
  BleID = 227,
  BlePIN = 228,
  BTPlay = 230,
  BTPause = 231,
  BTPlayPause = 232,
  BTNext = 233,
  BTPrev = 234,
  BTStop = 235,
  BTControl = 236,
  HWState = 240,
  OutputBridged = 241,
  SystemMute = 242,
  MfgData = 244,
}

export enum NtfCmd {
  Preset = 3,
  DigitalInput = 6,
  InputRMS = 10,
  Input = 16,
  OutputRMS = 26,
  Volume = 35,
  SpeakerLevel = 37,
  SpeakerLevelConfig = 38,
  A2BState = 46,
  MuteAll = 47,
  RTABands = 130,
  Shutdown = 136,
  AmpStatus = 137,
  BattVoltage = 138,
  BoardTemp = 139,
  AmpClip = 140,
  OutputLevel = 141,
  DebugText = 208,
  ParamChanged = 211,
  Remote = 229,
  BTTrack = 230,
  BTA2DP = 231,
  BTGatt = 232,
  HostClients = 233,
  RCState = 254,
}

// ── Payload enumerations ───────────────────────────────────────────────────
export enum DebugModeBit {
  General = 1,
  Power = 2,
  A2B = 4,
  BT = 8,
  Flash = 16,
  Protocol = 32,
  DSP = 64,
  All = 127,
}

export enum SourceDetectSource {
  BT = 0,
  USB = 1,
  SPDIF = 2,
  A2B = 3,
}

export enum LevelMeterSource {
  Input = 0,
  Output = 1,
}

export enum BTPlayState {
  Stopped = 0,
  Playing = 1,
  Paused = 2,
  FwdSeeking = 3,
  RewSeeking = 4,
}

export enum BTA2DPState {
  Unsupported = 0,
  Standby = 1,
  Connecting = 2,
  Connected = 3,
  Active = 4,
  Paused = 5,
}

export enum BTControlOp {
  DisconnectAll = 0,
  DisconnectA2DP = 1,
  DisconnectGATT = 2,
  ClearPairings = 3,
  PairingMode = 4,
  RadioEnable = 5,
  Reboot = 6,
  DisconnectSPP = 8,
  DisconnectHFP = 9,
  RestoreDefaults = 127,
}

export enum SpkGroup {
  FL = 0,
  FR = 1,
  RL = 2,
  RR = 3,
  RURERI = 4,
  SUB_FRONT = 5,
  SUB_REAR = 6,
  SUB_MONO = 7,
  FRONT = 8,
  REAR = 9,
  SUB = 10,
}

/** The speaker groups' names in the device's order (a group's index is its number). */
export const SPK_GROUP_NAMES = Object.freeze(
  Object.keys(SpkGroup).filter((k) => Number.isNaN(Number(k))) as (keyof typeof SpkGroup)[],
);

export enum VrTarget {
  Output = 0,
  AnalogInput = 1,
  DigitalInput = 2,
  Free = 255,
}

export enum VrSource {
  InputSum = 0,
  OutputSum = 1,
  InputChannel = 2,
  OutputChannel = 3,
}

export enum VrCurveMode {
  Interp = 0,
  Step = 1,
}

// ── Host clients ───────────────────────────────────────────────────────────
export const HOST_CLIENT_USB = 1;
export const HOST_CLIENT_BLE = 2;
export const HOST_CLIENT_UART2 = 4;
export const HOST_CLIENT_PUBLIC_MASK = 7;
export const HOST_CLIENT_TUNER_MASK = 3;

// ── Sizes ──────────────────────────────────────────────────────────────────
export const NUM_OUTPUTS = 12;
export const NUM_ANALOG_INPUTS = 10;
export const NUM_DIGITAL_INPUTS = 2;
export const NUM_A2B_INPUTS = 0;
export const TOTAL_INPUTS = NUM_ANALOG_INPUTS + NUM_DIGITAL_INPUTS;
export const NUM_ROUTING_INPUTS = NUM_ANALOG_INPUTS + NUM_DIGITAL_INPUTS + NUM_A2B_INPUTS;
export const NUM_OUTPUT_EQ_BANDS = 30;
export const NUM_INPUT_EQ_BANDS = 7;
export const MAX_PRESETS = 4;
export const NUM_SPK_GROUPS = 32;
export const BT_TRACK_TEXT_LEN = 64;
export const SPKLVL_CFG_PANEL = 2;
export const A2B_OUTPUT_DELAY_OFFSET = 201;
export const QZ_FW_FEATURE_OUTPUT_PARALLEL_MAP = 1;
export const MIN_FW_VERSION = '26.9.2';
/** Bridge positions of the output-bridged map (outputs 1–10). */
export const NUM_BRIDGE_POSITIONS = 10;

// ── Volume-reactive EQ limits ──────────────────────────────────────────────
export const VR_MAX_PER_CHANNEL = 5;
export const VR_MAX_ENTRIES = 120;
export const VR_MAX_CURVES = 16;
export const VR_MAX_POINTS = 8;
export const VR_ENTRY_BYTES = 8;
export const VR_CURVE_BYTES = 26;
export const VOLEQ_ENTRY_CHUNK = 16;
export const VR_LEVEL_MIN_DB = -60;
export const VR_LEVEL_MAX_DB = 0;
export const VR_DELTA_MIN_STEP = -240;
export const VR_DELTA_MAX_STEP = 240;
export const VR_TIME_STEP_MS = 5;

/** Meter and band streams: kept out of the console and the protocol trace. */
export const NTF_SILENT: ReadonlySet<number> = new Set([
  NtfCmd.InputRMS,
  NtfCmd.OutputRMS,
  NtfCmd.OutputLevel,
  NtfCmd.RTABands,
]);

// ── Firmware, bootloader and panel flows ───────────────────────────────────
export enum BLSubCmd {
  Begin = 1,
  Data = 2,
  Commit = 3,
  Abort = 4,
}

export enum BLBeginStatus {
  OK = 0,
  InvalidSize = 1,
  EraseFail = 2,
  /** Same value as EraseFail; a Begin reply of 2 is reported as low battery. */
  // eslint-disable-next-line @typescript-eslint/no-duplicate-enum-values
  LowBattery = 2,
  Busy = 3,
}

export enum BLDataStatus {
  OK = 0,
  ProgramFail = 3,
}

export enum BLCommitStatus {
  OK = 0,
  CRCMismatch = 1,
  EraseFail = 2,
  ProgramFail = 3,
  VerifyFail = 4,
}

export const BL_CHUNK_SIZE = 51;
export const BL_FLASH_SIZE = 16384;
/** Written raw (no frame) to restart the running firmware into its bootloader. */
export const BTLDR_MAGIC: readonly number[] = Object.freeze([0x42, 0x54, 0x4c, 0x44, 0x52]);

export enum RcGetCmd {
  Brightness = 1,
  IdleTimeout = 2,
  EncoderDir = 3,
  AllSettings = 4,
  BTPageVisible = 5,
  BTVolumeOnBT = 6,
  StartPage = 7,
  PowerPageVisible = 8,
  ChannelPageVisible = 9,
  MasterPowerOverlay = 10,
  PowerPullRate = 11,
  OutputPullRate = 12,
  Handshake = 13,
  ArcConfig = 14,
  TouchEnabled = 15,
  TempPageVisible = 17,
  TouchMuteEnabled = 18,
  ClickMuteEnabled = 19,
  VoltagePageVisible = 20,
  NorInfo = 21,
}

export enum RcSetCmd {
  Brightness = 1,
  IdleTimeout = 2,
  EncoderDir = 3,
  BTPageVisible = 5,
  BTVolumeOnBT = 6,
  StartPage = 7,
  PowerPageVisible = 8,
  ChannelPageVisible = 9,
  MasterPowerOverlay = 10,
  PowerPullRate = 11,
  OutputPullRate = 12,
  ArcConfig = 14,
  TouchEnabled = 15,
  TempPageVisible = 17,
  TouchMuteEnabled = 18,
  ClickMuteEnabled = 19,
  VoltagePageVisible = 20,
  NorMsg = 21,
}

export enum RcNorSubCmd {
  Begin = 1,
  Data = 2,
  Commit = 3,
  Abort = 4,
  Ping = 16,
  Info = 17,
}

export enum NorSectionId {
  Super = 0,
  Font = 1,
  Assets = 2,
  DspCache = 3,
  User = 4,
  Scratch = 5,
}

export enum NorStatus {
  OK = 0,
  Busy = 1,
  InvalidSize = 2,
  OutOfOrder = 3,
  CrcMismatch = 4,
  EraseFail = 5,
  ProgramFail = 6,
  VerifyFail = 7,
  BadSection = 8,
  NotReady = 9,
}

export enum RcOtaSubCmd {
  EnterBl = 0,
  Begin = 1,
  Data = 2,
  Commit = 3,
  Abort = 4,
  Ping = 16,
}

export enum OtaStatus {
  OK = 0,
  Busy = 1,
  InvalidSize = 2,
  OutOfOrder = 3,
  CrcMismatch = 4,
  EraseFail = 5,
  ProgramFail = 6,
  VerifyFail = 7,
}

export const RC_OTA_MSG_CMDLO = 16;
export const RC_OTA_CHUNK_SIZE = 40;
export const OTA_APP_MAX_SIZE = 237568;
export const RC_NOR_CHUNK_SIZE = 40;
export const RC_NOR_FONT_FORMAT_VERSION = 1;
export const RC_NOR_FONT_MAX_SIZE = 1572864;

// ── Functions ──────────────────────────────────────────────────────────────
const hex2 = (v: number): string => (v & 0xff).toString(16).padStart(2, '0');

/** Printable name of a command for logs, traces and error messages. */
export function cmdName(cmdHi: number, cmdLo: number): string {
  if (cmdHi === CMD_GET && cmdLo === CMD_KEEPALIVE_LO) return 'KeepAlive';
  if (cmdHi === CMD_GET) return GetCmd[cmdLo] ?? `GET:0x${hex2(cmdLo)}`;
  if (cmdHi === CMD_SET) return `SET:${SetCmd[cmdLo] ?? `0x${hex2(cmdLo)}`}`;
  if (cmdHi === CMD_NTF) return `NTF:${NtfCmd[cmdLo] ?? `0x${hex2(cmdLo)}`}`;
  if (cmdHi === CMD_SYS && cmdLo === GET_EVENT_SYNC) return 'EventSync';
  return `0x${hex2(cmdHi)}${hex2(cmdLo)}`;
}

/** Labels of the set host-client bits, in the order USB, Bluetooth, RC panel. */
export function hostClientLabels(mask: number): string[] {
  const labels: string[] = [];
  if (mask & HOST_CLIENT_USB) labels.push('USB');
  if (mask & HOST_CLIENT_BLE) labels.push('Bluetooth');
  if (mask & HOST_CLIENT_UART2) labels.push('RC panel');
  return labels;
}

/** Node id of the i-th A2B slave (0..3 → 2..5). */
export function a2bSlaveNodeId(index: number): number {
  return NodeID.Slave + index;
}
