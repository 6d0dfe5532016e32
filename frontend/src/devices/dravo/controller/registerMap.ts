/** Value shapes of the Dravo registers: biquads, gain scales, unit conversions and record layouts. */
import { Brand, DeviceModel } from '@/catalog';
import { makeError, type KeyedError } from '@/i18n/errors';
import type { DravoValue } from '../protocol/line';

/** A reply the program cannot read: the page names the register, the log keeps the English detail. */
export function badReply(register: string, message: string): KeyedError {
  return makeError('app.dravo.errors.badReply', { register }, { message });
}

export enum DravoFilterType {
  AllPass = 0,
  Equalizer = 1,
  LowPassButterworth6 = 2,
  LowPassButterworth12 = 3,
  LowPassBessel = 4,
  LowPassLinkwitzRiley = 5,
  LowPassChebychev = 6,
  LowPassVariableQ = 7,
  HighPassButterworth6 = 8,
  HighPassButterworth12 = 9,
  HighPassBessel = 10,
  HighPassLinkwitzRiley = 11,
  HighPassChebychev = 12,
  HighPassVariableQ = 13,
  BassShelf = 14,
  TrebleShelf = 15,
  Notch = 16,
  BandPass = 17,
  EqualizerB = 18,
  RIAA = 19,
  PhaseShift = 20,
}

export const FILTER_LABELS: Readonly<Record<DravoFilterType, string>> = {
  [DravoFilterType.AllPass]: 'AP',
  [DravoFilterType.Equalizer]: 'EQ',
  [DravoFilterType.LowPassButterworth6]: 'LB6',
  [DravoFilterType.LowPassButterworth12]: 'LB12',
  [DravoFilterType.LowPassBessel]: 'LBSL',
  [DravoFilterType.LowPassLinkwitzRiley]: 'LLRI',
  [DravoFilterType.LowPassChebychev]: 'LCHB',
  [DravoFilterType.LowPassVariableQ]: 'LVRQ',
  [DravoFilterType.HighPassButterworth6]: 'HB6',
  [DravoFilterType.HighPassButterworth12]: 'HB12',
  [DravoFilterType.HighPassBessel]: 'HBSL',
  [DravoFilterType.HighPassLinkwitzRiley]: 'HLRI',
  [DravoFilterType.HighPassChebychev]: 'HCHB',
  [DravoFilterType.HighPassVariableQ]: 'HVRQ',
  [DravoFilterType.BassShelf]: 'BASH',
  [DravoFilterType.TrebleShelf]: 'TRSH',
  [DravoFilterType.Notch]: 'NOTH',
  [DravoFilterType.BandPass]: 'BAND',
  [DravoFilterType.EqualizerB]: 'EQB',
  [DravoFilterType.RIAA]: 'RIAA',
  [DravoFilterType.PhaseShift]: 'PHSH',
};

export const isFilterType = (code: unknown): code is DravoFilterType =>
  typeof code === 'number' && Number.isInteger(code) && code >= 0 && code <= DravoFilterType.PhaseShift;

export interface DravoBiquad {
  type: DravoFilterType;
  freq: number;
  gainDb: number;
  q: number;
  slope: number;
}

/** Flag that tells the device to take the sent filter type. */
export const BIQUAD_FLAGS = 128;

/** Rounds halves towards positive infinity, as the device expects. */
const round = (n: number) => Math.floor(n + 0.5);

export function biquadToWire(b: DravoBiquad): number[] {
  return [b.type, round(b.freq), round(b.gainDb * 10), round(b.q * 1000), round(b.slope), BIQUAD_FLAGS];
}

export function biquadFromWire(values: readonly number[]): DravoBiquad {
  if (values.length < 5)
    throw badReply('biquad', `biquadFromWire: expected [type,f,gain×10,q×1000,b], got length ${values.length}`);
  if (!isFilterType(values[0])) throw badReply('biquad', `biquadFromWire: unknown filter type code ${values[0]}`);
  return { type: values[0], freq: values[1], gainDb: values[2] / 10, q: values[3] / 1000, slope: values[4] };
}

// ── coercion ────────────────────────────────────────────────────────────────

export function asNumber(v: DravoValue): number {
  if (v.kind === 'int' || v.kind === 'float' || v.kind === 'hex') return v.value;
  if (v.kind === 'bool') return v.value ? 1 : 0;
  throw badReply(v.raw, `Dravo: expected numeric value, got ${v.kind} (raw: ${v.raw})`);
}

export function asBoolean(v: DravoValue): boolean {
  if (v.kind === 'bool') return v.value;
  if (v.kind === 'int' || v.kind === 'hex') return v.value !== 0;
  throw badReply(v.raw, `Dravo: expected boolean value, got ${v.kind} (raw: ${v.raw})`);
}

export function asText(v: DravoValue): string {
  return v.kind === 'string' ? v.value : v.raw;
}

export function asArray(v: DravoValue, register: string): DravoValue[] {
  if (v.kind !== 'array') throw badReply(register, `Dravo: expected array from ${register}, got ${v.kind}`);
  return v.value;
}

/** Numeric elements only (int, float, hex). */
export function numericElements(values: readonly DravoValue[]): number[] {
  return values.filter((e) => e.kind === 'int' || e.kind === 'float' || e.kind === 'hex').map((e) => e.value as number);
}

// ── delays ──────────────────────────────────────────────────────────────────

export const DRAVO_SAMPLE_RATE = 96000;
const SPEED_OF_SOUND = 343;

export const samplesToMs = (samples: number) => (samples / DRAVO_SAMPLE_RATE) * 1000;
export const msToSamples = (ms: number) => Math.round((ms / 1000) * DRAVO_SAMPLE_RATE);
export const msToCm = (ms: number) => (ms / 1000) * SPEED_OF_SOUND * 100;
export const cmToSamples = (cm: number) => Math.round((cm / 100 / SPEED_OF_SOUND) * DRAVO_SAMPLE_RATE);
export const samplesToCm = (samples: number) => msToCm(samplesToMs(samples));
export const inchToSamples = (inch: number) => Math.round(((inch * 2.54) / 100 / SPEED_OF_SOUND) * DRAVO_SAMPLE_RATE);
export const samplesToInch = (samples: number) => samplesToCm(samples) / 2.54;

// ── gains ───────────────────────────────────────────────────────────────────

export interface GainScale {
  min: number;
  max: number;
  default: number;
  tick: number;
  base: number;
  majorTick?: number;
}

export function parseGainScale(values: readonly number[]): GainScale {
  if (values.length !== 5 && values.length !== 6) {
    throw badReply(
      'gain.scale',
      `parseGainScale: expected [min,max,default,tick,base(,majorTick)], got length ${values.length}`,
    );
  }
  const [min, max, def, tick, base, majorTick] = values;
  return { min, max, default: def, tick, base, ...(values.length === 6 ? { majorTick } : {}) };
}

export function byteToDb(byte: number, scale: GainScale): number {
  const b = Math.max(scale.min, Math.min(scale.max, byte));
  return (b - scale.min) * scale.tick + scale.base;
}

export function dbToByte(db: number, scale: GainScale): number {
  if (scale.tick === 0) throw badReply('gain.scale', 'dbToByte: scale tick is 0 (invalid gain scale)');
  const byte = Math.round((db - scale.base) / scale.tick + scale.min);
  return Math.max(scale.min, Math.min(scale.max, byte));
}

// ── records ─────────────────────────────────────────────────────────────────

export interface DravoSystemInfo {
  deviceName: string;
  sampleRateKHz: number;
  inputPairs: number;
  otherPairs: number;
  internalPairs: number;
  presetCount: number;
  modcSlots: number;
}

export function parseSystemInfo(v: DravoValue): DravoSystemInfo {
  if (v.kind !== 'array' || v.value.length < 7)
    throw badReply('system.info', `Dravo: expected 7-element array from system.info, got ${v.kind} (${v.raw})`);
  const e = v.value;
  const rate = asNumber(e[1]);
  return {
    deviceName: asText(e[0]),
    sampleRateKHz: rate >= 1000 ? rate / 1000 : rate,
    inputPairs: asNumber(e[2]),
    otherPairs: asNumber(e[3]),
    internalPairs: asNumber(e[4]),
    presetCount: asNumber(e[5]),
    modcSlots: asNumber(e[6]),
  };
}

export interface DravoErrorEntry {
  code: number;
  count: number;
}

export function parseSystemErrors(v: DravoValue): DravoErrorEntry[] {
  const items = asArray(v, 'system.errors');
  if (items.length > 0 && items[0].kind === 'array') {
    return items
      .filter((e): e is Extract<DravoValue, { kind: 'array' }> => e.kind === 'array')
      .map((e) => numericElements(e.value))
      .filter((n) => n.length >= 2)
      .map(([code, count]) => ({ code, count }));
  }
  const flat = numericElements(items);
  const out: DravoErrorEntry[] = [];
  for (let i = 0; i + 1 < flat.length; i += 2) out.push({ code: flat[i], count: flat[i + 1] });
  return out;
}

const hexByteSplit = (text: string): number[] => {
  const hex = text.replace(/^&[Hh]/, '');
  return [0, 1, 2, 3].map((i) => {
    const pair = hex.slice(i * 2, i * 2 + 2);
    return /^[0-9A-Fa-f]{2}$/.test(pair) ? parseInt(pair, 16) : 0;
  });
};

/** An automation slot as 14 numbers [enable, type, flag 1..4, event 1..4, set 1..4]. */
export function parseModc(v: DravoValue): number[] {
  const items = asArray(v, 'modc');
  if (items.length === 8) {
    const n = (e: DravoValue) => (e.kind === 'string' ? parseInt(e.value, 16) || 0 : asNumber(e));
    return [
      n(items[0]),
      n(items[1]),
      ...hexByteSplit(items[2].raw),
      n(items[3]),
      n(items[4]),
      n(items[5]),
      n(items[6]),
      ...hexByteSplit(items[7].raw),
    ];
  }
  return items.map((e) =>
    e.kind === 'string' ? (/^[0-9A-Fa-f]+$/.test(e.value) ? parseInt(e.value, 16) : 0) : asNumber(e),
  );
}

// ── identity ────────────────────────────────────────────────────────────────

export function detectDravoModel(type: string, board: string): DeviceModel {
  const t = type.trim().toUpperCase();
  const b = board.trim();
  const byBoard = (v41: DeviceModel, v40: DeviceModel) =>
    b.startsWith('4.1') ? v41 : b.startsWith('4.0') ? v40 : DeviceModel.Unknown;
  if (t === 'K4TX') return DeviceModel.Dravo_K4TX;
  if (t === 'K4TXE' || t === 'K4TXE2') return DeviceModel.Dravo_K4TXE;
  if (t === 'K4TXE3') return byBoard(DeviceModel.Dravo_K4TXE_3_V41, DeviceModel.Dravo_K4TXE_3_V40);
  if (t === 'VOLAK6') return byBoard(DeviceModel.Dravo_VOLAK6_V41, DeviceModel.Dravo_VOLAK6_V40);
  return DeviceModel.Unknown;
}

export function dravoBrand(model: DeviceModel): Brand {
  if (model === DeviceModel.Dravo_VOLAK6_V40 || model === DeviceModel.Dravo_VOLAK6_V41) return Brand.ZUNO;
  if (
    model === DeviceModel.Dravo_K4TX ||
    model === DeviceModel.Dravo_K4TXE ||
    model === DeviceModel.Dravo_K4TXE_3_V40 ||
    model === DeviceModel.Dravo_K4TXE_3_V41
  )
    return Brand.DRAVO;
  return Brand.Unknown;
}
