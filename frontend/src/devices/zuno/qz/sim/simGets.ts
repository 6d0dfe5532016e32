/** GET answers of the simulated QZ amplifier. */
import { GetCmd } from '@/devices/zuno/qz/protocol/constants';
import { decodeVrCurve, vrCurveGain } from '@/devices/zuno/qz/protocol/volEq';
import { INPUT_BASE_DB, OUTPUT_BASE_DB, outputLevelPayload, outputRmsPayload } from './simMeters';
import { healthyAmpStatus } from './simModel';
import type { QzSimDevice } from './simDevice';
import { type SlotState, SIM_INPUT_BANDS, SIM_INPUTS, SIM_OUTPUT_BANDS, SIM_OUTPUTS, SIM_VR_ENTRIES } from './simState';
import { ascii, clamp, versionDigits } from './simUtil';

/** Returned for SaveGPParams, which is answered with an acknowledge. */
export const ACK_OK = Symbol('ack-ok');

export const BOOT_LOG = [
  '[    0.003] [BOOT] === ZUNO DSP Boot Start ===',
  '[    0.004] [BOOT] Debug console ready',
  '[    0.180] [BOOT] Battery gate done, calling AMP_Init()...',
  '[    0.410] [AMP] GP loaded: Device_ID=0x02, slot=1, src_active=[1,0,0], debug=1',
  '[    1.250] [DSP] Slot_Check()...',
  '[    2.900] [BOOT] AMP_Init + WM8904 done, entering main loop',
]
  .map((line) => `${line}\r\n`)
  .join('');

const BATTERY_RAW = 0x06e6;
const BOARD_TEMP_RAW = 0x0a8f;
const VOLEQ_PAGE = 16;

const be16 = (v: number): number[] => [(v >> 8) & 0xff, v & 0xff];
const be16s = (values: number[]): number[] => values.flatMap(be16);
const le32 = (v: number): number[] => [v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, (v >>> 24) & 0xff];

/** Mask of the bands whose first two bytes (the frequency) are not zero. */
function bandMask(bands: number[][]): number {
  let mask = 0;
  bands.forEach((b, i) => {
    if (b[0] !== 0 || b[1] !== 0) mask |= 1 << i;
  });
  return mask >>> 0;
}

const powerSum = (dbs: number[]): number => 10 * Math.log10(dbs.reduce((s, db) => s + 10 ** (db / 10), 0));

/** The level of a volume-reactive entry's source, in whole dB within −60..0. */
function vrSourceLevel(dev: QzSimDevice, source: number, channel: number): number {
  const volumeDb = Math.min(0, (dev.global.masterVolume - 120) / 2);
  const outputs = OUTPUT_BASE_DB.map((b) => b + volumeDb);
  let db: number;
  if (source === 0) db = powerSum(INPUT_BASE_DB);
  else if (source === 1) db = powerSum(outputs);
  else if (source === 2) db = INPUT_BASE_DB[channel] ?? -60;
  else db = outputs[channel] ?? -60;
  return clamp(Math.round(db), -60, 0);
}

function volEqState(dev: QzSimDevice, s: SlotState, start: number): number[] {
  const out: number[] = [];
  let count = 0;
  for (let i = start; i < SIM_VR_ENTRIES && count < VOLEQ_PAGE; i++) {
    const e = s.vrEntries[i];
    if (e[0] === 255) continue;
    const level = vrSourceLevel(dev, e[3], e[4]);
    const delta = vrCurveGain(decodeVrCurve(s.vrCurves[e[5]] ?? [], 0), level);
    out.push(i, level & 0xff, delta & 0xff, (delta >> 8) & 0xff);
    count++;
  }
  return [count, ...out];
}

/**
 * The payload answering GET `code` with request payload `p`, ACK_OK for an
 * acknowledged GET, or null when the code is not answered.
 */
export function answerGet(dev: QzSimDevice, code: number, p: Uint8Array): number[] | typeof ACK_OK | null {
  const g = dev.global;
  const cfg = dev.config;
  const slotIndex = dev.slotIndexOf(p);
  const s = dev.slots[slotIndex];
  const active = dev.activeSlot();
  const withSlot = (values: number[]): number[] => [slotIndex, ...values];
  switch (code) {
    case GetCmd.Version:
      return versionDigits(cfg.firmware);
    case GetCmd.Handshake:
      dev.cleanActiveBridges();
      return dev.handshakePayload();
    case GetCmd.DeviceSerial: {
      const text = ascii(cfg.serial).slice(0, 20);
      return [
        g.deviceId,
        g.hwVersion,
        g.prodYear,
        g.prodMonth,
        ...text,
        ...new Array<number>(20 - text.length).fill(0),
      ];
    }
    case GetCmd.MfgData:
      return [g.deviceId, g.hwVersion, g.prodYear, g.prodMonth, g.serialNumber & 0xff, (g.serialNumber >> 8) & 0xff];
    case GetCmd.SetupStatus:
      return g.usedSlots.map((u) => (u ? 1 : 0));
    case GetCmd.SlotName:
      return withSlot(s.name);
    case GetCmd.SaveGPParams:
      return ACK_OK;
    case GetCmd.MasterVolume:
      return [active.presetVolume];
    case GetCmd.MuteAll:
      return [g.masterMute, ...active.groupMute];
    case GetCmd.OutputConfig:
      return withSlot(s.outputConfig);
    case GetCmd.OutputAttenuation:
      return withSlot(s.outputAttenuation);
    case GetCmd.OutputMuting:
      return withSlot(s.outputMuting);
    case GetCmd.OutputPhase:
      return withSlot(s.outputPhase);
    case GetCmd.OutputLinkBulk:
      return withSlot(s.outputLinks);
    case GetCmd.OutputEQBypass:
      return withSlot(s.outputEqBypass);
    case GetCmd.OutputDelay:
      return withSlot(be16s(s.outputDelay));
    case GetCmd.OutputDistance:
      return withSlot(be16s(s.outputDistance));
    case GetCmd.OutputBridged:
      return withSlot(s.outputBridged);
    case GetCmd.OutputSpeakerGroupLevel:
      return withSlot(s.groupLevel);
    case GetCmd.OutputSpeakerGroupConfig:
      return withSlot(s.groupConfig);
    case GetCmd.OutputSpeakerGroupColor:
      return withSlot(s.groupColor.flat());
    case GetCmd.InputAttenuation:
      return withSlot(s.inputAttenuation);
    case GetCmd.InputRouterLevel:
      return withSlot(s.inputRouterLevel);
    case GetCmd.InputMuting:
      return withSlot(s.inputMuting);
    case GetCmd.InputEQBypass:
      return withSlot(s.inputEqBypass);
    case GetCmd.AnalogInputConfig:
      return withSlot(s.inputConfig);
    case GetCmd.InputDelay:
      return withSlot(be16s(s.inputDelay));
    case GetCmd.InputPhase:
      return withSlot(s.inputPhase);
    case GetCmd.InputLinkBulk:
      return [...g.inputLinks];
    case GetCmd.OutputXoverBypass:
      return withSlot(s.xoverBypass);
    case GetCmd.Routing: {
      const output = p[1] ?? 0;
      return [slotIndex, output, ...(s.routing[output] ?? new Array<number>(SIM_INPUTS).fill(0))];
    }
    case GetCmd.RoutingAll:
      return withSlot(s.routing.flat());
    case GetCmd.RoutingMask: {
      let mask = 0;
      s.routing.forEach((row, o) => {
        if (row.some((w) => w !== 0)) mask |= 1 << o;
      });
      return [slotIndex, (mask >> 8) & 0xff, mask & 0xff];
    }
    case GetCmd.OutputXover: {
      const output = p[1] ?? 0;
      const records = s.xover[output];
      if (!records) return [slotIndex, output, ...new Array<number>(12).fill(0)];
      return [
        slotIndex,
        output,
        ...records[0].slice(0, 5),
        s.xoverBypass[2 * output],
        ...records[1].slice(0, 5),
        s.xoverBypass[2 * output + 1],
      ];
    }
    case GetCmd.OutputXoverMask:
      return withSlot(
        be16s(
          Array.from(
            { length: SIM_OUTPUTS },
            (_, o) => (s.xoverBypass[2 * o] ? 0 : 1) | (s.xoverBypass[2 * o + 1] ? 0 : 2),
          ),
        ),
      );
    case GetCmd.OutputEQ: {
      const [output, page] = [p[1] ?? 0, p[2] ?? 0];
      const bands = (s.outputEq[output] ?? []).slice(page ? 15 : 0, page ? SIM_OUTPUT_BANDS : 15);
      return [slotIndex, output, page, ...bands.flat(), ...new Array<number>(90 - bands.length * 6).fill(0)];
    }
    case GetCmd.OutputEQMask:
      return withSlot(s.outputEq.flatMap((bands) => le32(bandMask(bands))));
    case GetCmd.InputEQMask:
      return withSlot(s.inputEq.flatMap((bands) => le32(bandMask(bands))));
    case GetCmd.InputEQ: {
      const [input, page] = [p[1] ?? 0, p[2] ?? 0];
      const bands = s.inputEq[input] ?? [];
      return [
        slotIndex,
        input,
        page,
        ...bands.flat(),
        ...new Array<number>(SIM_INPUT_BANDS * 6 - bands.length * 6).fill(0),
      ];
    }
    case GetCmd.InputSettings:
      return [
        slotIndex,
        ...g.inputSettings.slice(0, 3),
        s.analogInputType,
        s.digitalForce,
        s.digitalPriority,
        g.inputSettings[3],
        1,
        1,
      ];
    case GetCmd.ActiveDigitalInput:
      return [g.inputSettings[3]];
    case GetCmd.USBVolumeControl:
      return [slotIndex, s.usbVolume];
    case GetCmd.SourceDetect:
      return withSlot(g.sourceDetect.flat());
    case GetCmd.PresetSettings:
      return [active.presetVolumeMode, active.presetStartVolume];
    case GetCmd.DSPSettings:
      return [g.dspVolumeMode, g.dspStartVolume, g.dspLastVolume];
    case GetCmd.LevelMeterSource:
      return [g.levelMeterSource];
    case GetCmd.A2BRole:
      return [g.a2bRole];
    case GetCmd.DebugMode:
      return [g.debugMode];
    case GetCmd.BleID:
      return [g.bleId];
    case GetCmd.Remote:
      return [g.remote];
    case GetCmd.OffDelay:
      return [...g.offDelay];
    case GetCmd.AutoRemote:
      return [...g.autoRemote];
    case GetCmd.BlePIN:
      return [...g.blePin];
    case GetCmd.HWState:
      return [...g.hwState];
    case GetCmd.RTARouting:
      return [...g.rtaRouting];
    case GetCmd.A2BNodeCount:
      return [cfg.a2bNodeCount];
    case GetCmd.A2BNodeInfo: {
      const index = p[0] ?? 0;
      const node = index < cfg.a2bNodeCount ? cfg.a2bNodes[index] : undefined;
      return node ? [index, node.vendor, node.product, node.version, node.capability] : [index, 0, 0, 0, 0];
    }
    case GetCmd.A2BState:
      return dev.a2bStatePayload();
    case GetCmd.DebugLog: {
      const offset = p.length >= 4 ? ((p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]) >>> 0 : 0;
      return [
        ...[offset >>> 24, offset >>> 16, offset >>> 8, offset].map((b) => b & 0xff),
        ...ascii(BOOT_LOG.slice(offset, offset + 200)),
      ];
    }
    case GetCmd.BattVoltage:
      return be16(BATTERY_RAW);
    case GetCmd.BoardTemp:
      return be16(BOARD_TEMP_RAW);
    case GetCmd.AmpStatus:
      return [healthyAmpStatus(cfg.model, cfg.firmware)];
    case GetCmd.Clipping:
      return new Array<number>(12).fill(0);
    case GetCmd.InputRMS:
      return dev.inputRms();
    case GetCmd.InputLevel:
      return [0, 0, 0, 0];
    case GetCmd.OutputRMS:
      return outputRmsPayload(dev.powerBar.next(), dev.random);
    case GetCmd.OutputLevel:
      return outputLevelPayload(dev.powerBar.next());
    case GetCmd.RTABands:
      return dev.rtaBands();
    case GetCmd.DebugState:
      return [18, 0, 7, 255, 144, 0, 0, 0];
    case GetCmd.RCState:
      return dev.panelState();
    case GetCmd.BTStatus:
      return [1, 1, 0, 0, 0, 0, 0, 0, 0, 0, dev.btDevState, 0, 0, 0];
    case GetCmd.BTTrackInfo:
      return [1, ...new Array<number>(197).fill(0)];
    case GetCmd.Finalize:
      return [0, 0, g.dspModified ? 1 : 0];
    case GetCmd.VolEqEntries: {
      const start = Math.min(p[1] ?? 0, SIM_VR_ENTRIES);
      const entries = s.vrEntries.slice(start, Math.min(start + VOLEQ_PAGE, SIM_VR_ENTRIES));
      return [slotIndex, start, entries.length, ...entries.flat()];
    }
    case GetCmd.VolEqCurve: {
      const curve = p[1] ?? 0;
      return [slotIndex, curve, ...(s.vrCurves[curve] ?? new Array<number>(26).fill(0))];
    }
    case GetCmd.VolEqState: {
      const start = p[1] ?? 0;
      return [slotIndex, start, ...volEqState(dev, s, start)];
    }
    default:
      return null;
  }
}
