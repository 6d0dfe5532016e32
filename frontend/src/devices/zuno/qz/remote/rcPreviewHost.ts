// The preview host of the remote panel: packs the QZ engine's state into the
// renderer's DSP-state record, turns the renderer's edit events into engine
// calls and converts the framebuffer into canvas pixels.
import { DeviceModel, InputType } from '@/catalog';
import {
  crossoverTypeFromCode,
  crossoverTypeToCode,
  eqModeFromCode,
  eqModeToCode,
} from '@/devices/zuno/qz/protocol/records';
import type { CrossoverFilter, EqBand } from '@/dsp';
import type { QzDeviceState } from '@/devices/zuno/qz/dspEngine/state';
import { bridgeModeToCode, inputTypeToCode, speakerTypeToCode } from '@/devices/zuno/qz/protocol/codecs';
import { RC_DSP_STATE_SIZE, RC_RECORD as R, RcEditEvent, unpackEvent, type RcRendererModule } from './rcRenderer';

/** What the preview reads from and writes to a QZ engine. */
export interface RcPreviewEngine {
  getState(): QzDeviceState;
  hasPreset(slot: number): boolean;
  setMasterVolume(db: number): Promise<void>;
  setGroupLevel(group: number, db: number): Promise<void>;
  recallPreset(slot: number): Promise<void>;
  setOutputLevel(ch: number, db: number): Promise<void>;
  setOutputDelay(ch: number, samples: number): Promise<void>;
  setOutputPhase(ch: number, phase: number): Promise<void>;
  setOutputHPF(ch: number, filter: Partial<CrossoverFilter>): Promise<void>;
  setOutputLPF(ch: number, filter: Partial<CrossoverFilter>): Promise<void>;
  setOutputEQBand(ch: number, band: number, value: Partial<EqBand>): Promise<void>;
  setEqsBypassMirrored(kind: 'output' | 'input', ch: number, bypass: boolean): Promise<void>;
  setInputSensitivity(ch: number, db: number): Promise<void>;
  setInputAttenuation(ch: number, db: number): Promise<void>;
  setInputEQBand(ch: number, band: number, value: Partial<EqBand>): Promise<void>;
}

// Record fields the packing writes beyond those the tests read.
const F = {
  ...R,
  outputAttenuation: 981,
  outputAttenuationValid: 993,
  outputDelay: 994,
  outputDelayValid: 1018,
  outputPhase: 1019,
  outputPhaseValid: 1031,
  inputConfig: 1032,
  inputConfigValid: 1044,
  inputAttenuation: 1045,
  inputAttenuationValid: 1057,
  inputEq: 1124,
  inputEqValid: 1628,
  inputEqBypass: 1640,
  inputEqBypassValid: 1652,
  outputEq: 1654,
  outputEqValid: 3814,
  outputEqBypass: 3826,
  outputEqBypassValid: 3838,
  outputXover: 3840,
  outputXoverValid: 3984,
} as const;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
/** Volume or attenuation step of a level in dB (attenuation steps without the cap). */
export const attenuationStep = (db: number) => clamp(Math.round(2 * db + 120), 0, 144);
export const volumeStep = (db: number) => Math.min(120, attenuationStep(db));
export const sensitivityStep = (db: number) => Math.round(32 - db);
export const meterByte = (db: number) => clamp(Math.round(((db + 60) * 255) / 60), 0, 255);

const isAnalogInput = (state: QzDeviceState, ch: number) =>
  ch < 10 && state.inputChannels[ch]?.inputType === InputType.Analog;

/** Page-wide memo of the meter text and the two sample counters. */
export const meterMemo = { text: '', rmsSamples: 0, peakSamples: 0 };

function writeEq(u8: Uint8Array, at: number, band: EqBand) {
  const gain = Math.round(band.gain * 10) & 0xffff;
  u8[at] = band.freq & 0xff;
  u8[at + 1] = (band.freq >> 8) & 0xff;
  u8[at + 2] = gain & 0xff;
  u8[at + 3] = gain >> 8;
  u8[at + 4] = clamp(Math.round(band.q * 10), 0, 255);
  u8[at + 5] = eqModeToCode(band.mode);
}
function readEq(u8: Uint8Array, at: number): EqBand {
  const gain = ((u8[at + 2]! | (u8[at + 3]! << 8)) << 16) >> 16;
  return {
    freq: u8[at]! | (u8[at + 1]! << 8),
    gain: gain / 10,
    q: u8[at + 4]! / 10,
    mode: eqModeFromCode(u8[at + 5]!),
  };
}
function writeXover(u8: Uint8Array, at: number, f: CrossoverFilter) {
  u8[at] = f.freq & 0xff;
  u8[at + 1] = (f.freq >> 8) & 0xff;
  u8[at + 2] = f.slope & 0xff;
  u8[at + 3] = crossoverTypeToCode(f.filterType);
  u8[at + 4] = clamp(Math.round(f.q * 10), 0, 255);
  u8[at + 5] = f.bypass ? 1 : 0;
}
function readXover(u8: Uint8Array, at: number): CrossoverFilter {
  return {
    freq: u8[at]! | (u8[at + 1]! << 8),
    slope: u8[at + 2]!,
    filterType: crossoverTypeFromCode(u8[at + 3]!),
    q: u8[at + 4]! / 10,
    bypass: u8[at + 5] !== 0,
  };
}

// The fields that shape the page list, as last packed per module. The panel
// returns its settings menu to the root on every rebuild, so the preview
// rebuilds only when one of them changed and a submenu survives the frames.
const pageShapes = new WeakMap<RcRendererModule, string>();

/** Forgets the packed page shape (after `rc_init`, which builds its own list). */
export function forgetPageShape(m: RcRendererModule): void {
  pageShapes.delete(m);
}

function pageShape(u8: Uint8Array): string {
  const bytes = [
    ...u8.subarray(F.speakerGroupConfig, F.speakerGroupConfig + 128),
    ...u8.subarray(F.speakerGroupConfigValid, F.speakerGroupConfigValid + 4),
    u8[F.shutdownActive],
    u8[F.handshakeSeen],
    u8[F.dspProtocolVersion],
    u8[F.panelDebugEnabled],
  ];
  return bytes.join(',');
}

/** Writes the record from the engine's state, then rebuilds the panel's page list when its shape changed. */
export function packDspState(m: RcRendererModule, engine: RcPreviewEngine, tuningModal: boolean): void {
  const s = engine.getState();
  const u8 = m.heapU8.subarray(m.rc_dsp_state_ptr(), m.rc_dsp_state_ptr() + RC_DSP_STATE_SIZE);
  u8[F.volume] = volumeStep(s.masterVolume);
  u8[F.muteMaster] = s.generalMuting ? 1 : 0;
  u8[F.slot] = s.selectedPreset & 0xff;
  u8[F.slotUsedValid] = 1;
  // The real occupancy: the panel steps only over slots that hold a preset.
  for (let i = 0; i < 4; i++) u8[F.slotUsed + i] = engine.hasPreset(i) || i === s.selectedPreset ? 1 : 0;
  u8[F.connected] = s.connected ? 1 : 0;
  u8[F.handshakeSeen] = s.connected ? 1 : 0;
  u8[F.dspProtocolVersion] = s.connected ? (s.protocolVersion ?? 1) & 0xff : 0;
  const fw = new TextEncoder().encode(s.firmware || '00.00.00').subarray(0, 11);
  u8.fill(0, F.fwVersion, F.fwVersion + 12);
  u8.set(fw, F.fwVersion);
  u8[F.deviceId] = (s.deviceId ?? (s.model === DeviceModel.QZ_COMPACT ? 0 : 2)) & 0xff;
  u8[F.deviceIdValid] = s.deviceId !== null ? 1 : 0;
  u8[F.speakerGroupLevelsValid] = 1;
  u8[F.speakerGroupConfigValid] = 1;
  for (let n = 1; n < 4; n++) u8[F.speakerGroupLevelsValid + n] = u8[F.speakerGroupConfigValid + n] = 0;
  for (let g = 0; g < 32; g++) {
    u8[F.speakerGroupLevels + g] = clamp(s.speakerGroupLevel[g] ?? 0, 0, 120);
    u8[F.speakerGroupConfig + g] = s.speakerGroupConfig[g] ?? 0;
  }
  const outs = s.outputChannels.slice(0, 12);
  outs.forEach((o, i) => {
    u8[F.outputConfig + i] = speakerTypeToCode(o.speakerType);
    u8[F.outputBridged + i] = bridgeModeToCode(o.bridged);
  });
  if (!tuningModal) {
    outs.forEach((o, i) => {
      u8[F.outputAttenuation + i] = attenuationStep(o.outputLevel);
      const delay = o.delay & 0xffff;
      u8[F.outputDelay + 2 * i] = delay & 0xff;
      u8[F.outputDelay + 2 * i + 1] = delay >> 8;
      u8[F.outputPhase + i] = o.phase === 180 ? 1 : 0;
      u8[F.outputEqBypass + i] = o.eqsBypass ? 1 : 0;
      writeXover(u8, F.outputXover + 12 * i, o.lpf);
      writeXover(u8, F.outputXover + 12 * i + 6, o.hpf);
      o.eqBands.slice(0, 30).forEach((b, k) => writeEq(u8, F.outputEq + 6 * (30 * i + k), b));
      u8[F.outputXoverValid + i] = 1;
      u8[F.outputEqValid + i] = 1;
    });
    for (const f of [
      F.outputConfigValid,
      F.outputAttenuationValid,
      F.outputDelayValid,
      F.outputPhaseValid,
      F.outputBridgedValid,
      F.outputEqBypassValid,
      F.outputXoverValid,
      F.outputEqValid,
    ])
      u8[f] = 1;
    s.inputChannels.slice(0, 12).forEach((c, i) => {
      u8[F.inputConfig + i] = c.notConnected ? 0 : inputTypeToCode(c.signalType);
      u8[F.inputAttenuation + i] = isAnalogInput(s, i)
        ? sensitivityStep(c.sensitivity ?? 0)
        : attenuationStep(c.attenuation);
      u8[F.inputEqBypass + i] = c.eqsBypass ? 1 : 0;
      u8[F.inputEqValid + i] = 1;
      c.eqBands.slice(0, 7).forEach((b, k) => writeEq(u8, F.inputEq + 6 * (7 * i + k), b));
    });
    for (const f of [F.inputConfigValid, F.inputAttenuationValid, F.inputEqBypassValid, F.inputEqValid]) u8[f] = 1;
  }
  packMeters(u8, s.outputMeters ?? []);
  const shape = pageShape(u8);
  if (pageShapes.get(m) !== shape) {
    pageShapes.set(m, shape);
    m.rc_rebuild_pages();
  }
}

function packMeters(u8: Uint8Array, meters: readonly number[]) {
  const values = meters.slice(0, 12).map((v) => (Number.isFinite(v) ? v : -60));
  // eslint-disable-next-line no-restricted-syntax -- a change key, never shown
  const text = values.map((v) => v.toFixed(1)).join(',');
  const changed = text !== meterMemo.text;
  meterMemo.text = text;
  let peak = -60;
  values.forEach((v, i) => {
    u8[F.outputRmsPeakByte + i] = meterByte(v);
    peak = Math.max(peak, v);
  });
  const raw = clamp(Math.floor(10 ** (peak / 20) * 16_777_216), 0, 16_777_215);
  const bytes = [0, (raw >> 16) & 0xff, (raw >> 8) & 0xff, raw & 0xff];
  u8.set(bytes, F.powerPeakRaw);
  u8.set(bytes, F.powerPeakRawU32);
  u8[F.powerPeakThreshold] = 0;
  u8[F.powerPeakBar] = meterByte(peak);
  u8[F.powerPeakPsStatus] = 18;
  if (changed) {
    meterMemo.rmsSamples = (meterMemo.rmsSamples + 1) >>> 0;
    meterMemo.peakSamples = (meterMemo.peakSamples + 1) >>> 0;
    new DataView(u8.buffer, u8.byteOffset).setUint32(F.outputRmsSamples, meterMemo.rmsSamples, true);
    new DataView(u8.buffer, u8.byteOffset).setUint32(F.powerPeakSamples, meterMemo.peakSamples, true);
  }
}

/** Takes every pending edit event and applies it to the engine, one after the other. */
export async function applyPanelEvents(m: RcRendererModule, engine: RcPreviewEngine): Promise<void> {
  for (let packed = m.rc_take_event_packed(); packed !== 0; packed = m.rc_take_event_packed()) {
    const { type, value, byte } = unpackEvent(packed);
    const u8 = m.heapU8.subarray(m.rc_dsp_state_ptr(), m.rc_dsp_state_ptr() + RC_DSP_STATE_SIZE);
    const ch = value;
    switch (type) {
      case RcEditEvent.Volume:
        await engine.setMasterVolume((value - 120) / 2);
        break;
      case RcEditEvent.GroupLevel:
        await engine.setGroupLevel(value, -byte / 2);
        break;
      case RcEditEvent.Preset:
        await engine.recallPreset(value);
        break;
      case RcEditEvent.OutputAttenuation:
        await engine.setOutputLevel(ch, (u8[F.outputAttenuation + ch]! - 120) / 2);
        break;
      case RcEditEvent.OutputDelay:
        await engine.setOutputDelay(ch, u8[F.outputDelay + 2 * ch]! | (u8[F.outputDelay + 2 * ch + 1]! << 8));
        break;
      case RcEditEvent.OutputPhase:
        await engine.setOutputPhase(ch, u8[F.outputPhase + ch] ? 180 : 0);
        break;
      case RcEditEvent.OutputXover: {
        const filter = readXover(u8, F.outputXover + 12 * ch + 6 * (byte ? 1 : 0));
        await (byte ? engine.setOutputHPF(ch, filter) : engine.setOutputLPF(ch, filter));
        break;
      }
      case RcEditEvent.OutputEQ:
        await engine.setOutputEQBand(ch, byte, readEq(u8, F.outputEq + 6 * (30 * ch + byte)));
        break;
      case RcEditEvent.OutputEQBypass:
        await engine.setEqsBypassMirrored('output', ch, u8[F.outputEqBypass + ch] !== 0);
        break;
      case RcEditEvent.InputAttenuation: {
        const entry = u8[F.inputAttenuation + ch]!;
        if (isAnalogInput(engine.getState(), ch)) await engine.setInputSensitivity(ch, 32 - entry);
        else await engine.setInputAttenuation(ch, (entry - 120) / 2);
        break;
      }
      case RcEditEvent.InputEQ:
        await engine.setInputEQBand(ch, byte, readEq(u8, F.inputEq + 6 * (7 * ch + byte)));
        break;
      case RcEditEvent.InputEQBypass:
        await engine.setEqsBypassMirrored('input', ch, u8[F.inputEqBypass + ch] !== 0);
        break;
      default:
        break;
    }
  }
}

/** Converts the framebuffer into RGBA pixels scaled by the brightness (1–100). */
export function framebufferToRgba(m: RcRendererModule, brightness: number, out: Uint8ClampedArray): void {
  const words = m.heapU16;
  const base = m.rc_framebuffer() / 2;
  const f = clamp(brightness, 1, 100) / 100;
  for (let i = 0, o = 0; i < 240 * 240; i++, o += 4) {
    const w = words[base + i]!;
    out[o] = Math.floor(Math.floor((((w >> 11) & 31) * 255) / 31) * f);
    out[o + 1] = Math.floor(Math.floor((((w >> 5) & 63) * 255) / 63) * f);
    out[o + 2] = Math.floor(Math.floor(((w & 31) * 255) / 31) * f);
    out[o + 3] = 255;
  }
}
