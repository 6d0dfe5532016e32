/**
 * Deterministic preset fixtures for the hardware stress suite: every slot and
 * every scenario gets values of its own, so a read-back proves which preset
 * the amplifier holds and that every field survived.
 */
import { CrossoverType, EqMode, InputSpeakerType, SpeakerType } from '@/catalog';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import {
  crossoverTypeToCode,
  eqModeToCode,
  inputTypeToCode,
  speakerTypeToCode,
} from '@/devices/zuno/qz/files/codeTables';
import { toPresetFile, type PresetFile } from '@/devices/zuno/qz/files/presetFile';

/** A preset file record that the stress suite writes into a slot (`presetSlot` is the slot index). */
export type StressFixture = PresetFile;

export const STRESS_OUTPUTS = 12;
export const STRESS_INPUTS = 12;
export const STRESS_SLOTS = 4;
export const STRESS_GROUPS = 32;
/** The sub group of the speaker groups ("SUB" in check labels). */
export const SUB_GROUP = 10;

const OUTPUT_TYPES = [
  SpeakerType.FullRangeFL,
  SpeakerType.FullRangeFR,
  SpeakerType.WooferFL,
  SpeakerType.WooferFR,
  SpeakerType.MidrangeFL,
  SpeakerType.MidrangeFR,
  SpeakerType.TweeterFL,
  SpeakerType.TweeterFR,
  SpeakerType.SubRear,
  SpeakerType.SubRear,
  SpeakerType.CoaxialRL,
  SpeakerType.CoaxialRR,
];
const INPUT_TYPES = [
  InputSpeakerType.FullRangeL,
  InputSpeakerType.FullRangeR,
  InputSpeakerType.WooferL,
  InputSpeakerType.WooferR,
  InputSpeakerType.TweeterL,
  InputSpeakerType.TweeterR,
  InputSpeakerType.SubL,
  InputSpeakerType.SubR,
  InputSpeakerType.AuxL,
  InputSpeakerType.AuxR,
  InputSpeakerType.DigitalL,
  InputSpeakerType.DigitalR,
];
/** Link types on the wire: None, xOVER, EQs, Filters, Level, All. */
export const LINK_TYPES = [0, 1, 2, 3, 4, 7];
export const SLOPES = [6, 12, 18, 24, 30];
export const FILTER_TYPES = [3, 4, 5, 6];
export const EQ_MODES = [0, 1, 2, 8, 9, 10, 11];
const LINK_EQS = 2;
const PARAMETRIC = eqModeToCode(EqMode.Parametric);

/** Raw level of a dB value: −60 dB is 0, 0 dB is 120, +12 dB is 144. */
export const rawLevel = (db: number): number => Math.round(db * 2 + 120);

/** A crossover frequency as the two bytes the amplifier stores. */
export function xoverFreqBytes(hz: number): { freqLo: number; freqHi: number } {
  const v = Math.min(65535, Math.max(0, Math.round(hz)));
  return { freqLo: v & 0xff, freqHi: v >> 8 };
}

/** The preset-settings variant that named fixtures and refilled slots carry. */
export function applyPresetSettingsVariant(f: StressFixture, v: number): StressFixture {
  f.presetVolume = 50 + (v % 70);
  f.presetVolumeMode = v % 3;
  f.presetStartVolume = 60 + (v % 60);
  f.usbHostVolumeDisabled = v % 2 === 0;
  return f;
}

/** The engine's default preset as a file record for slot `slot`. */
function baseFixture(engine: DSP, slot: number, name: string): StressFixture {
  const data = engine.defaultPresetData();
  return toPresetFile(data.outputChannels, data.inputChannels, data.routingMatrix, {
    model: engine.model,
    slot,
    name: name.slice(0, 8),
  });
}

/** The standard fixture of slot index `t`, variant `n` (the slot index unless given). */
export function standardFixture(engine: DSP, t: number, n: number = t): StressFixture {
  const f = baseFixture(engine, t, `LPS${t + 1}V${n}`);
  f.outputs.forEach((o, i) => {
    o.speakerType = speakerTypeToCode(OUTPUT_TYPES[(i + n) % 12]);
    o.outputLevel = -18 + 2 * t + (i % 4) * 0.5;
    o.mute = (i + n) % 11 === 0;
    o.phase = (i + t) % 3 === 0 ? 180 : 0;
    o.delay = 10 + 40 * t + 3 * i;
    o.delayBypass = false;
    o.eqsBypass = false;
    o.xoverBypass = false;
    o.bridged = 0;
    o.linkType = i % 4 === 0 ? LINK_EQS : 0;
    o.delayGroup = i % 5 === 0 ? 1 : 0;
    o.hpf = {
      freq: 60 + 20 * t + i,
      slope: 12,
      filterType: crossoverTypeToCode(CrossoverType.Butterworth),
      q: 0.7,
      bypass: false,
    };
    o.lpf = {
      freq: 4000 + 200 * t + 10 * i,
      slope: 24,
      filterType: crossoverTypeToCode(CrossoverType.LinkwitzRiley),
      q: 0.7,
      bypass: false,
    };
    o.eqBands = o.eqBands.map((b, k) => ({
      freq: b.freq,
      gain: ((t + i + k) % 9) - 4,
      q: round1(0.7 + ((t + k) % 5) * 0.2),
      mode: PARAMETRIC,
    }));
  });
  f.inputs.forEach((input, i) => {
    input.signalType = inputTypeToCode(INPUT_TYPES[(i + n) % 12]);
    input.attenuation = i >= 10 ? -12 + t : -30 + 5 * t;
    if (i < 10) input.sensitivity = -4 + t;
    else delete input.sensitivity;
    input.mute = false;
    input.delay = 9 * t + i;
    input.eqsBypass = false;
    input.linkType = i % 3 === 0 ? LINK_EQS : 0;
    input.delayGroup = i % 5 === 1 ? 2 : 0;
    input.eqBands = input.eqBands.map((b, k) => ({
      freq: b.freq,
      gain: ((t + i + k) % 7) - 3,
      q: round1(0.8 + ((t + k) % 4) * 0.2),
      mode: PARAMETRIC,
    }));
  });
  f.routing = f.routing.map((row, g) => row.map((_, c) => (c === (g + t) % 12 ? 70 : c === (g + t + 1) % 12 ? 30 : 0)));
  f.speakerGroupLevel = Array.from({ length: STRESS_GROUPS }, (_, g) =>
    g === 0 ? 2 + t : g === 1 ? 4 + t : g === SUB_GROUP ? 6 + t : 0,
  );
  f.speakerGroupMute = new Array<boolean>(STRESS_GROUPS).fill(false);
  f.speakerGroupConfig = Array.from({ length: STRESS_GROUPS }, (_, g) => (g === SUB_GROUP ? 7 : 0));
  f.speakerGroupColor = Array.from({ length: STRESS_GROUPS }, (_, g) => [
    (30 + 40 * t + g) & 255,
    (90 + 30 * t + 2 * g) & 255,
    (150 + 20 * t + 3 * g) & 255,
  ]);
  f.outputDistance = f.outputs.map((_, g) => 100 + 25 * t + g);
  f.analogInputType = t % 2;
  f.digitalForce = t % 2 === 0 ? 0 : 4;
  f.digitalPriority = t % 2 === 0 ? 6 : 4;
  f.presetVolume = 70 + 7 * t + n;
  f.presetVolumeMode = t % 3;
  f.presetStartVolume = 80 + 4 * t;
  f.usbHostVolumeDisabled = t % 2 === 1;
  return f;
}

/** A standard fixture with its own name and preset-settings variant. */
export function namedFixture(engine: DSP, t: number, variant: number, name: string): StressFixture {
  const f = standardFixture(engine, t, variant);
  f.presetName = name.slice(0, 8);
  return applyPresetSettingsVariant(f, variant);
}

const round1 = (v: number): number => Math.round(v * 10) / 10;
const round2 = (v: number): number => Math.round(v * 100) / 100;

/** The fixture of matrix scenario `n` on slot index `t`: every field differs per scenario. */
export function matrixFixture(engine: DSP, t: number, n: number): StressFixture {
  const f = standardFixture(engine, t, 30 + n);
  f.presetName = `M${String(n).padStart(2, '0')}S${t + 1}`.slice(0, 8);
  f.presetVolume = 52 + ((5 * n + 7 * t) % 70);
  f.presetVolumeMode = (n + t) % 3;
  f.presetStartVolume = 58 + ((3 * n + 11 * t) % 62);
  f.usbHostVolumeDisabled = (n + t) % 2 === 0;
  f.analogInputType = (n + t) % 2;
  f.digitalForce = [0, 4, 6][n % 3];
  f.digitalPriority = n % 2 === 0 ? 6 : 4;
  f.outputs.forEach((o, l) => {
    const s = n + l;
    o.outputLevel = -30 + ((7 * n + 5 * t + l) % 80) * 0.5;
    o.mute = s % 17 === 0;
    o.phase = (n + t + l) % 2 === 0 ? 0 : 180;
    o.delay = (37 * n + 101 * t + 29 * l) % 1300;
    o.delayBypass = s % 7 === 0;
    o.eqsBypass = s % 11 === 0;
    o.xoverBypass = s % 13 === 0;
    o.bridged = 0;
    o.linkType = LINK_TYPES[s % 6];
    o.delayGroup = (n + t + l) % 6;
    o.hpf = {
      freq: 45 + ((17 * n + 13 * l) % 280),
      slope: SLOPES[s % 5],
      filterType: FILTER_TYPES[s % 4],
      q: round1(0.5 + (s % 14) / 10),
      bypass: o.xoverBypass,
    };
    o.lpf = {
      freq: 1200 + ((211 * n + 97 * l) % 18000),
      slope: SLOPES[(s + 2) % 5],
      filterType: FILTER_TYPES[(s + 1) % 4],
      q: round1(0.5 + ((s + 3) % 14) / 10),
      bypass: o.xoverBypass,
    };
    o.eqBands = o.eqBands.map((_, p) => ({
      freq: Math.min(20000, 25 + ((137 * n + 53 * l + 71 * p) % 19950)),
      gain: -9 + ((n + t + l + p) % 37) * 0.5,
      q: round1(0.5 + ((s + p) % 50) / 10),
      mode: EQ_MODES[(s + p) % 7],
    }));
  });
  f.inputs.forEach((input, l) => {
    const s = n + l;
    input.attenuation = l >= 10 ? -36 + ((s + t) % 49) * 0.5 : -60 + ((7 * n + l + t) % 73);
    if (l < 10) input.sensitivity = -12 + ((3 * n + l + t) % 25);
    input.mute = false;
    input.delay = (19 * n + 47 * t + 11 * l) % 650;
    input.phase = l < 10 && (n + t + l) % 3 === 0 ? 180 : 0;
    input.eqsBypass = s % 9 === 0;
    input.linkType = [0, LINK_EQS, 7][s % 3];
    input.delayGroup = (n + t + l + 2) % 6;
    input.eqBands = input.eqBands.map((_, p) => ({
      freq: Math.min(20000, 31 + ((83 * n + 43 * l + 191 * p) % 19000)),
      gain: -6 + ((n + t + l + p) % 25) * 0.5,
      q: round2(0.6 + ((s + p) % 30) / 10),
      mode: EQ_MODES[(s + p + 2) % 7],
    }));
  });
  f.routing = f.routing.map((row, c) => {
    const p = (c + n + t) % 12;
    const d = (p + 3 + (n % 4)) % 12;
    const m = (p + 7) % 12;
    const out = row.map(() => 0);
    const lp = 15 + ((n + c) % 70);
    out[p] = lp;
    out[d] = 100 - lp;
    if ((n + c) % 3 === 0) {
      out[m] = 20;
      out[d] = Math.max(0, out[d] - 20);
    }
    return out;
  });
  f.outputDistance = f.outputs.map((_, c) => 20 + ((31 * n + 19 * t + 7 * c) % 480));
  f.speakerGroupLevel = Array.from({ length: STRESS_GROUPS }, (_, c) => (3 * n + t + c) % 64);
  f.speakerGroupMute = Array.from({ length: STRESS_GROUPS }, (_, c) => (n + t + c) % 23 === 0);
  f.speakerGroupConfig = Array.from({ length: STRESS_GROUPS }, (_, c) =>
    c === SUB_GROUP ? 7 : (n + c) % 5 === 0 ? 1 : 0,
  );
  f.speakerGroupColor = Array.from({ length: STRESS_GROUPS }, (_, c) => [
    (11 * n + 3 * c) & 255,
    (17 * n + 13 * t + 5 * c) & 255,
    (23 * n + 7 * t + 9 * c) & 255,
  ]);
  return f;
}

/** An edge case's fixture: the matrix fixture of scenario 200 + case, named, then the case's change. */
export function edgeFixture(
  engine: DSP,
  c: number,
  slot: number,
  name: string,
  mutate: (f: StressFixture) => void = () => undefined,
): StressFixture {
  const f = matrixFixture(engine, slot - 1, 200 + c);
  f.presetName = name.slice(0, 8);
  mutate(f);
  return f;
}

/** The fixture's short description for logs and case summaries. */
export function fixtureSummary(f: StressFixture): string {
  const o = f.outputs[0];
  return [
    `slot=${f.presetSlot + 1}`,
    `name=${f.presetName}`,
    `vol=${f.presetVolume}`,
    `out0=${o?.outputLevel}`,
    `delay0=${o?.delay}`,
    `route0=${(f.routing[0] ?? []).join('/')}`,
  ].join(' | ');
}

/** A deep copy of a fixture (cases change copies, never the table's record). */
export const copyFixture = (f: StressFixture): StressFixture => structuredClone(f);
