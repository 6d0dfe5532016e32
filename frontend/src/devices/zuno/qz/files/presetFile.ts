/**
 * The QZ preset document (JSON, version 1): building it from the engine's
 * channel model, reading it back into that model, parsing a file's text
 * (older layouts converted, optional keys that break their rule dropped).
 */
import { BridgeMode, CrossoverType, EqMode, InputType, type DeviceModel } from '@/catalog';
import {
  DEFAULT_EQ_Q,
  INPUT_EQ_FREQS,
  MAX_DELAY_SAMPLES,
  OUTPUT_EQ_FREQS,
  type Band,
  type Filter,
  type InputChannel,
  type OutputChannel,
} from '@/devices/zuno/qz/dspEngine/state';
import {
  bridgeModeFromCode,
  bridgeModeToCode,
  crossoverTypeFromCode,
  crossoverTypeToCode,
  delayGroupFromCode,
  delayGroupToCode,
  eqModeFromCode,
  eqModeToCode,
  inputKindFromCode,
  inputKindToCode,
  inputTypeFromCode,
  inputTypeToCode,
  speakerTypeFromCode,
  speakerTypeToCode,
} from './codeTables';
import { FileCheckError, parseJsonBounded } from '@/models';

export const PRESET_SCHEMA_VERSION = 1;

export interface FilterRecord {
  freq: number;
  slope: number;
  filterType: number;
  q: number;
  bypass: boolean;
}

export interface BandRecord {
  freq: number;
  gain: number;
  q: number;
  mode: number;
}

export interface OutputRecord {
  speakerType: number;
  outputLevel: number;
  mute: boolean;
  phase: number;
  delay: number;
  delayBypass: boolean;
  eqsBypass: boolean;
  xoverBypass: boolean;
  bridged: number;
  linkType: number;
  delayGroup: number;
  hpf: FilterRecord;
  lpf: FilterRecord;
  eqBands: BandRecord[];
}

export interface InputRecord {
  inputType: number;
  signalType: number;
  attenuation: number;
  mute: boolean;
  delay: number;
  sensitivity?: number;
  phase: number;
  eqsBypass: boolean;
  linkType: number;
  delayGroup: number;
  hpf: FilterRecord;
  lpf: FilterRecord;
  eqBands: BandRecord[];
}

export interface SourceDetectRecord {
  threshold: number[];
  hold: number[];
  decay: number[];
}

export interface VolReactiveEntry {
  target: number;
  channel: number;
  band: number;
  source: number;
  sourceCh: number;
  attackStep: number;
  releaseStep: number;
  curveId: number;
}

export interface VolReactiveCurve {
  mode: number;
  points: Array<{ levelDb: number; gainStep: number }>;
}

/** The per-slot settings a preset may carry besides channels and routing, in file order. */
export interface PresetExtras {
  outputDistance?: number[];
  analogInputType?: number;
  digitalForce?: number;
  digitalPriority?: number;
  sourceDetect?: SourceDetectRecord[];
  volReactiveEq?: VolReactiveEntry[];
  volReactiveCurves?: VolReactiveCurve[];
  speakerGroupLevel?: number[];
  speakerGroupMute?: boolean[];
  speakerGroupConfig?: number[];
  speakerGroupColor?: Array<[number, number, number]>;
  presetVolume?: number;
  presetVolumeMode?: number;
  presetStartVolume?: number;
  usbHostVolumeDisabled?: boolean;
}

export const EXTRA_KEYS: ReadonlyArray<keyof PresetExtras> = [
  'outputDistance',
  'analogInputType',
  'digitalForce',
  'digitalPriority',
  'sourceDetect',
  'volReactiveEq',
  'volReactiveCurves',
  'speakerGroupLevel',
  'speakerGroupMute',
  'speakerGroupConfig',
  'speakerGroupColor',
  'presetVolume',
  'presetVolumeMode',
  'presetStartVolume',
  'usbHostVolumeDisabled',
];

/** One slot's preset as a backup holds it (no version, time or model). */
export interface PresetRecord extends PresetExtras {
  presetSlot: number;
  presetName: string;
  outputs: OutputRecord[];
  inputs: InputRecord[];
  routing: number[][];
}

export interface PresetFile extends PresetRecord {
  version: number;
  exportedAt: string;
  deviceModel: number;
}

export interface PresetMeta extends PresetExtras {
  model: DeviceModel | number;
  slot: number;
  name: string;
  exportedAt?: string;
}

// ── Writing ─────────────────────────────────────────────────────────────────

const finiteOr0 = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

const filterToSchema = (f: Filter): FilterRecord => ({
  freq: finiteOr0(f.freq),
  slope: finiteOr0(f.slope),
  filterType: crossoverTypeToCode(f.filterType),
  q: finiteOr0(f.q),
  bypass: !!f.bypass,
});

const bandToSchema = (b: Band): BandRecord => ({ freq: b.freq, gain: b.gain, q: b.q, mode: eqModeToCode(b.mode) });

export function outputToSchema(ch: OutputChannel): OutputRecord {
  return {
    speakerType: speakerTypeToCode(ch.speakerType),
    outputLevel: ch.outputLevel,
    mute: ch.mute,
    phase: ch.phase,
    delay: ch.delay,
    delayBypass: ch.delayBypass,
    eqsBypass: ch.eqsBypass,
    xoverBypass: ch.xoverBypass,
    bridged: bridgeModeToCode(ch.bridged),
    linkType: ch.linkType,
    delayGroup: delayGroupToCode(ch.delayGroup),
    hpf: filterToSchema(ch.hpf),
    lpf: filterToSchema(ch.lpf),
    eqBands: ch.eqBands.map(bandToSchema),
  };
}

export function inputToSchema(ch: InputChannel): InputRecord {
  const analog = ch.inputType === InputType.Analog;
  return {
    inputType: inputKindToCode(ch.inputType),
    signalType: inputTypeToCode(ch.signalType),
    attenuation: ch.attenuation,
    mute: ch.mute,
    delay: ch.delay,
    ...(analog ? { sensitivity: Number.isFinite(ch.sensitivity) ? ch.sensitivity : 0 } : {}),
    phase: ch.phase === 180 ? 180 : 0,
    eqsBypass: ch.eqsBypass,
    linkType: ch.linkType,
    delayGroup: delayGroupToCode(ch.delayGroup),
    hpf: filterToSchema(ch.hpf),
    lpf: filterToSchema(ch.lpf),
    eqBands: ch.eqBands.map(bandToSchema),
  };
}

const nonEmpty = <T>(v: readonly T[] | undefined): v is readonly T[] => Array.isArray(v) && v.length > 0;

/** The optional keys of a preset in file order, copied (empty lists left out). */
export function extrasInOrder(meta: PresetExtras): PresetExtras {
  const out: PresetExtras = {};
  if (nonEmpty(meta.outputDistance)) out.outputDistance = [...meta.outputDistance];
  if (meta.analogInputType !== undefined) out.analogInputType = meta.analogInputType;
  if (meta.digitalForce !== undefined) out.digitalForce = meta.digitalForce;
  if (meta.digitalPriority !== undefined) out.digitalPriority = meta.digitalPriority;
  if (nonEmpty(meta.sourceDetect))
    out.sourceDetect = meta.sourceDetect.map((s) => ({
      threshold: [...s.threshold],
      hold: [...s.hold],
      decay: [...s.decay],
    }));
  if (nonEmpty(meta.volReactiveEq)) {
    out.volReactiveEq = meta.volReactiveEq.map((e) => ({ ...e }));
    out.volReactiveCurves = (meta.volReactiveCurves ?? []).map((c) => ({
      mode: c.mode,
      points: c.points.map((p) => ({ ...p })),
    }));
  }
  if (nonEmpty(meta.speakerGroupLevel)) out.speakerGroupLevel = [...meta.speakerGroupLevel];
  if (nonEmpty(meta.speakerGroupMute)) out.speakerGroupMute = meta.speakerGroupMute.map((m) => !!m);
  if (nonEmpty(meta.speakerGroupConfig)) out.speakerGroupConfig = [...meta.speakerGroupConfig];
  if (nonEmpty(meta.speakerGroupColor)) out.speakerGroupColor = meta.speakerGroupColor.map((c) => [c[0], c[1], c[2]]);
  if (meta.presetVolume !== undefined) out.presetVolume = meta.presetVolume;
  if (meta.presetVolumeMode !== undefined) out.presetVolumeMode = meta.presetVolumeMode;
  if (meta.presetStartVolume !== undefined) out.presetStartVolume = meta.presetStartVolume;
  if (meta.usbHostVolumeDisabled !== undefined) out.usbHostVolumeDisabled = !!meta.usbHostVolumeDisabled;
  return out;
}

/** The preset record of one slot (as a backup holds it). */
export function toPresetRecord(
  outputs: readonly OutputChannel[],
  inputs: readonly InputChannel[],
  routing: readonly number[][],
  meta: Omit<PresetMeta, 'model'>,
): PresetRecord {
  return {
    presetSlot: meta.slot,
    presetName: meta.name,
    outputs: outputs.map(outputToSchema),
    inputs: inputs.map(inputToSchema),
    routing: routing.map((row) => [...row]),
    ...extrasInOrder(meta),
  };
}

export function toPresetFile(
  outputs: readonly OutputChannel[],
  inputs: readonly InputChannel[],
  routing: readonly number[][],
  meta: PresetMeta,
): PresetFile {
  const record = toPresetRecord(outputs, inputs, routing, meta);
  return {
    version: PRESET_SCHEMA_VERSION,
    exportedAt: meta.exportedAt ?? new Date().toISOString(),
    deviceModel: meta.model,
    ...record,
  };
}

/** The preset record of a file (what a backup slot holds). */
export function presetRecordOf(file: PresetFile): PresetRecord {
  const { version: _v, exportedAt: _e, deviceModel: _m, ...record } = file;
  return record;
}

// ── Reading into the engine's model ─────────────────────────────────────────

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const num = (v: unknown, fallback: number): number => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const clampNum = (v: unknown, lo: number, hi: number, fallback: number): number =>
  Math.min(hi, Math.max(lo, num(v, fallback)));
const bool = (v: unknown): boolean => v === true || v === 1;

function filterFrom(v: unknown): Filter {
  const r = isObject(v) ? v : {};
  return {
    freq: clampNum(r.freq, 0, 65535, 0),
    slope: clampNum(r.slope, 0, 255, 0),
    filterType: crossoverTypeFromCode(num(r.filterType, 3)),
    q: clampNum(r.q, 0, 25.5, 0.7),
    bypass: bool(r.bypass),
  };
}

function bandsFrom(v: unknown, centres: readonly number[]): Band[] {
  const list = Array.isArray(v) ? v : [];
  return centres.map((freq, i) => {
    const r = list[i];
    if (!isObject(r)) return { freq, gain: 0, q: DEFAULT_EQ_Q, mode: EqMode.Parametric };
    return {
      freq: clampNum(r.freq, 0, 65535, freq),
      gain: clampNum(r.gain, -3276.8, 3276.7, 0),
      q: clampNum(r.q, 0, 25.5, DEFAULT_EQ_Q),
      mode: eqModeFromCode(num(r.mode, 0)),
    };
  });
}

function outputFrom(r: Record<string, unknown>, index: number): OutputChannel {
  const hpf = filterFrom(r.hpf);
  const lpf = filterFrom(r.lpf);
  return {
    index,
    label: '',
    speakerType: speakerTypeFromCode(num(r.speakerType, 0)),
    outputLevel: clampNum(r.outputLevel, -60, 12, 0),
    mute: bool(r.mute),
    phase: r.phase === 180 ? 180 : 0,
    delay: Math.round(clampNum(r.delay, 0, MAX_DELAY_SAMPLES, 0)),
    delayBypass: bool(r.delayBypass),
    eqsBypass: bool(r.eqsBypass),
    xoverBypass: bool(r.xoverBypass),
    bridged: bridgeModeFromCode(num(r.bridged, 0)),
    linkType: Math.round(clampNum(r.linkType, 0, 7, 0)),
    delayGroup: delayGroupFromCode(num(r.delayGroup, 0)),
    clipping: false,
    overcurrent: false,
    hpf,
    lpf,
    eqBands: bandsFrom(r.eqBands, OUTPUT_EQ_FREQS),
  };
}

function inputFrom(r: Record<string, unknown>, index: number): InputChannel {
  const inputType = inputKindFromCode(num(r.inputType, 0));
  const signalCode = num(r.signalType, 0);
  const base = {
    index,
    inputType,
    label: '',
    notConnected: signalCode === 0,
    signalType: inputTypeFromCode(signalCode),
    mute: bool(r.mute),
    phase: (r.phase === 180 ? 180 : 0) as 0 | 180,
    delay: Math.round(clampNum(r.delay, 0, MAX_DELAY_SAMPLES, 0)),
    eqsBypass: bool(r.eqsBypass),
    clipping: false,
    linkType: Math.round(clampNum(r.linkType, 0, 7, 0)),
    delayGroup: delayGroupFromCode(num(r.delayGroup, 0)),
    hpf: filterFrom(r.hpf),
    lpf: filterFrom(r.lpf),
    eqBands: bandsFrom(r.eqBands, INPUT_EQ_FREQS),
  };
  if (inputType === InputType.Analog) {
    const hasSensitivity = typeof r.sensitivity === 'number' && Number.isFinite(r.sensitivity);
    const raw = hasSensitivity ? (r.sensitivity as number) : num(r.attenuation, 0);
    return {
      ...base,
      sensitivity: Math.min(12, Math.max(-12, Math.round(raw))),
      attenuation: hasSensitivity ? clampNum(r.attenuation, -60, 12, 0) : 0,
    };
  }
  return { ...base, sensitivity: 0, attenuation: clampNum(r.attenuation, -60, 12, 0) };
}

/** More channels, or routing columns, than any amplifier has: what a file holds beyond is never read. */
export const MAX_FILE_CHANNELS = 64;

export interface PresetChannels {
  outputChannels: OutputChannel[];
  inputChannels: InputChannel[];
  routingMatrix: number[][];
}

/**
 * The file's channels in the engine's model. Values that are not numbers or
 * lie outside what the amplifier can take are replaced by defaults or
 * clamped, so nothing from a file reaches the wire as NaN or out of range.
 */
export function fromPresetFile(file: Pick<PresetRecord, 'outputs' | 'inputs' | 'routing'>): PresetChannels {
  const outputs = (file.outputs as unknown[])
    .slice(0, MAX_FILE_CHANNELS)
    .map((r, i) => outputFrom(isObject(r) ? r : {}, i));
  const inputs = (file.inputs as unknown[])
    .slice(0, MAX_FILE_CHANNELS)
    .map((r, i) => inputFrom(isObject(r) ? r : {}, i));
  // Rows are padded to the widest, but no file makes more than any amplifier has.
  const rows = (file.routing as unknown[]).slice(0, MAX_FILE_CHANNELS);
  let width = 0;
  for (const row of rows) if (Array.isArray(row)) width = Math.max(width, Math.min(row.length, MAX_FILE_CHANNELS));
  const routing = rows.map((row) => {
    const cells = Array.isArray(row) ? row : [];
    return Array.from({ length: width }, (_, k) => Math.round(clampNum(cells[k], 0, 100, 0)));
  });
  return { outputChannels: outputs, inputChannels: inputs, routingMatrix: routing };
}

// ── Parsing a file's text ───────────────────────────────────────────────────

const isByte = (v: unknown): boolean => Number.isInteger(v) && (v as number) >= 0 && (v as number) <= 255;
const isFinite = (v: unknown): boolean => typeof v === 'number' && Number.isFinite(v);
const listOf = (v: unknown, ok: (e: unknown) => boolean, max = 64): boolean =>
  Array.isArray(v) && v.length >= 1 && v.length <= max && v.every(ok);
const intIn = (v: unknown, lo: number, hi: number): boolean =>
  Number.isInteger(v) && (v as number) >= lo && (v as number) <= hi;

function curvesValid(curves: unknown, entries: unknown): boolean {
  if (!Array.isArray(curves) || !Array.isArray(entries)) return false;
  const curveOk = (c: unknown) =>
    isObject(c) &&
    isFinite(c.mode) &&
    Array.isArray(c.points) &&
    c.points.length <= 8 &&
    c.points.every((p) => isObject(p) && isFinite(p.levelDb) && isFinite(p.gainStep));
  const entryOk = (e: unknown) =>
    isObject(e) &&
    ['target', 'channel', 'band', 'source', 'sourceCh', 'attackStep', 'releaseStep'].every((k) => isFinite(e[k])) &&
    intIn(e.curveId, 0, curves.length - 1);
  return curves.every(curveOk) && entries.every(entryOk);
}

/** Drops every optional key that breaks its rule; the rest of the object stays. */
export function cleanOptionalKeys(o: Record<string, unknown>): void {
  const drop = (key: string, ok: boolean) => {
    if (key in o && !ok) delete o[key];
  };
  drop('outputDistance', Array.isArray(o.outputDistance));
  drop(
    'sourceDetect',
    Array.isArray(o.sourceDetect) &&
      o.sourceDetect.length === 4 &&
      o.sourceDetect.every(
        (s) =>
          isObject(s) &&
          ['threshold', 'hold', 'decay'].every((k) => Array.isArray(s[k]) && (s[k] as unknown[]).length === 4),
      ),
  );
  if ('volReactiveEq' in o || 'volReactiveCurves' in o) {
    if (!curvesValid(o.volReactiveCurves, o.volReactiveEq)) {
      delete o.volReactiveEq;
      delete o.volReactiveCurves;
    }
  }
  drop('speakerGroupLevel', listOf(o.speakerGroupLevel, isByte));
  drop('speakerGroupConfig', listOf(o.speakerGroupConfig, isByte));
  drop(
    'speakerGroupMute',
    listOf(o.speakerGroupMute, (v) => typeof v === 'boolean' || v === 0 || v === 1),
  );
  drop(
    'speakerGroupColor',
    listOf(o.speakerGroupColor, (c) => Array.isArray(c) && c.length === 3 && c.every(isByte)),
  );
  drop('presetVolume', intIn(o.presetVolume, 0, 144));
  drop('presetStartVolume', intIn(o.presetStartVolume, 0, 144));
  drop('presetVolumeMode', intIn(o.presetVolumeMode, 0, 2));
  drop('usbHostVolumeDisabled', typeof o.usbHostVolumeDisabled === 'boolean');
}

// Older layout: channel enums as names or codes.
const OLD_FILTER_TYPES: Record<string, number> = {
  Butterworth: 3,
  Bessel: 4,
  Chebyshev: 5,
  LinkwitzRiley: 6,
  SelfDefined: 7,
  AllPass: 8,
};
const OLD_EQ_MODES: Record<string, number> = {
  Parametric: 0,
  LowShelf: 1,
  HighShelf: 2,
  Allpass: 8,
  Notch: 9,
  Bandpass: 10,
  Tilt: 11,
};

function codeOf(v: unknown, byName: (name: string) => number): number {
  if (typeof v === 'number' && Number.isFinite(v)) return v;
  if (typeof v === 'string') return byName(v);
  return 0;
}

function oldFilter(v: unknown): FilterRecord {
  if (!isObject(v))
    return { freq: 0, slope: 0, filterType: crossoverTypeToCode(CrossoverType.Butterworth), q: 0.7, bypass: false };
  const type = typeof v.filterType === 'number' ? v.filterType : (OLD_FILTER_TYPES[String(v.filterType)] ?? 3);
  return {
    freq: num(v.freq, 0),
    slope: num(v.slope, 0),
    filterType: type,
    q: num(v.q, 0.7),
    bypass: v.bypass === true,
  };
}

function oldBands(v: unknown, centres: readonly number[]): BandRecord[] {
  if (!Array.isArray(v)) return centres.map((freq) => ({ freq, gain: 0, q: DEFAULT_EQ_Q, mode: 0 }));
  return v.filter(isObject).map((b) => ({
    freq: num(b.freq, 0),
    gain: num(b.gain, 0),
    q: num(b.q, 0.7),
    mode: typeof b.mode === 'number' ? b.mode : (OLD_EQ_MODES[String(b.mode)] ?? 0),
  }));
}

const bridgeByName = (n: string): number => (n === BridgeMode.First ? 1 : n === BridgeMode.Second ? 2 : 0);

function convertOlderLayout(o: Record<string, unknown>): PresetFile {
  const outs = (Array.isArray(o.outputChannels) ? o.outputChannels : []).filter(isObject);
  const ins = (Array.isArray(o.inputChannels) ? o.inputChannels : []).filter(isObject);
  const outputs: OutputRecord[] = outs.map((c) => ({
    speakerType: codeOf(c.speakerType, speakerTypeToCode),
    outputLevel: num(c.outputLevel, 0),
    mute: c.mute === true,
    phase: num(c.phase, 0),
    delay: num(c.delay, 0),
    delayBypass: c.delayBypass === true,
    eqsBypass: c.eqsBypass === true,
    xoverBypass: c.xoverBypass === true,
    bridged: codeOf(c.bridged, bridgeByName),
    linkType: num(c.linkType, 0),
    delayGroup: codeOf(c.delayGroup, delayGroupToCode),
    hpf: oldFilter(c.hpf),
    lpf: oldFilter(c.lpf),
    eqBands: oldBands(c.eqBands, OUTPUT_EQ_FREQS),
  }));
  const inputs: InputRecord[] = ins.map((c) => {
    const inputType = codeOf(c.inputType, (n) => (n === InputType.Digital ? 1 : 0));
    return {
      inputType,
      signalType: codeOf(c.signalType, inputTypeToCode),
      attenuation: num(c.attenuation, 0),
      mute: c.mute === true,
      delay: num(c.delay, 0),
      ...(typeof c.sensitivity === 'number' ? { sensitivity: c.sensitivity } : {}),
      phase: num(c.phase, 0),
      eqsBypass: c.eqsBypass === true,
      linkType: num(c.linkType, 0),
      delayGroup: codeOf(c.delayGroup, delayGroupToCode),
      hpf: oldFilter(c.hpf),
      lpf: oldFilter(c.lpf),
      eqBands: oldBands(c.eqBands, INPUT_EQ_FREQS),
    };
  });
  const rows = Array.isArray(o.routingMatrix) ? o.routingMatrix : [];
  const routing = rows.map((row) => (Array.isArray(row) ? row.map((v) => num(v, 0)) : []));
  return {
    version: PRESET_SCHEMA_VERSION,
    exportedAt: typeof o.exportedAt === 'string' ? o.exportedAt : new Date().toISOString(),
    deviceModel: typeof o.deviceModel === 'number' ? o.deviceModel : 2,
    presetSlot: typeof o.presetSlot === 'number' ? o.presetSlot : 0,
    presetName: typeof o.presetName === 'string' ? o.presetName : 'Imported Preset',
    outputs,
    inputs,
    routing,
  };
}

/** A preset file's text as a `PresetFile`, or a `FileCheckError` naming what is wrong. */
export function parsePresetFile(text: string): PresetFile {
  const o = parseJsonBounded(text);
  if (!isObject(o)) throw new FileCheckError('notPreset', 'Invalid preset file');
  const version = typeof o.version === 'number' ? o.version : 0;
  if (version === 1 && 'outputChannels' in o && !('outputs' in o)) return convertOlderLayout(o);
  if (version === 1) {
    if (!Array.isArray(o.outputs) || !Array.isArray(o.inputs))
      throw new FileCheckError('corrupted', 'Missing channel data', {}, { key: 'app.qzFiles.detail.missingChannels' });
    if (!Array.isArray(o.routing))
      throw new FileCheckError('corrupted', 'Missing routing matrix', {}, { key: 'app.qzFiles.detail.missingRouting' });
    cleanOptionalKeys(o);
    return o as unknown as PresetFile;
  }
  if (version > 1)
    throw new FileCheckError(
      'futureVersion',
      `Preset version ${version} is newer than supported (v1). Please update the software.`,
    );
  if ('outputChannels' in o || 'inputChannels' in o) return convertOlderLayout(o);
  throw new FileCheckError('notPreset', 'Unknown preset format');
}
