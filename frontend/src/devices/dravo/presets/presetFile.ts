/**
 * The Dravo preset file ("dravo-preset" JSON): what a valid file holds, with
 * every value's type and range checked before any of it goes to a device.
 */
import { isFilterType, type DravoBiquad } from '../controller/registerMap';

export interface DravoPresetFile {
  format: 'dravo-preset';
  version: number;
  model?: number;
  firmware?: string;
  biquads: Array<{ channel: number; bands: DravoBiquad[] }>;
  gains?: { in?: number[]; out?: number[]; spdif?: number[] };
  mutes?: boolean[];
  phases?: boolean[];
  delays?: { out?: number[]; in?: number[] };
  mixer?: number[][];
  mixerPosition?: number;
  names?: string[];
}

export const PRESET_FILE_EXTENSION = 'dravo1';
export const MAX_DELAY_SAMPLES = 5840;
/** Channel names: letters, digits and blanks, at most 16 characters. */
export const CHANNEL_NAME_RULE = /^[A-Za-z0-9 ]{0,16}$/;
const MAX_CHANNELS = 64;
const MAX_BANDS = 128;
const MAX_LIST = 16;

/** Drops every character a channel name may not hold and cuts it to 16 characters. */
export function sanitizeChannelName(text: string): string {
  return text.replace(/[^A-Za-z0-9 ]/g, '').slice(0, 16);
}

/** A refused preset file: the English message for the log, the key and values for the page. */
class PresetError extends Error {
  readonly i18nKey: string;
  readonly i18nParams: Record<string, string | number>;
  constructor(rule: string, values: Record<string, string | number>, message: string) {
    super(`Dravo preset: ${message}`);
    this.name = 'DravoPresetError';
    this.i18nKey = `app.dravo.presetFile.${rule}`;
    this.i18nParams = values;
  }
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function list(value: unknown, path: string, max: number): unknown[] {
  if (!Array.isArray(value)) throw new PresetError('list', { path }, `${path} must be a list`);
  if (value.length > max) throw new PresetError('tooMany', { path, max }, `${path} has more than ${max} entries`);
  return value;
}

function int(value: unknown, path: string, min: number, max: number): number {
  if (typeof value !== 'number' || !Number.isInteger(value) || value < min || value > max)
    throw new PresetError('integer', { path, min, max }, `${path} must be an integer ${min}..${max}`);
  return value;
}

function finite(value: unknown, path: string, min: number, max: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value) || value < min || value > max)
    throw new PresetError('number', { path, min, max }, `${path} must be a number ${min}..${max}`);
  return value;
}

function bool(value: unknown, path: string): boolean {
  if (typeof value !== 'boolean') throw new PresetError('boolean', { path }, `${path} must be true or false`);
  return value;
}

function optional<T>(obj: Record<string, unknown>, key: string, read: (v: unknown, path: string) => T): T | undefined {
  return obj[key] === undefined ? undefined : read(obj[key], key);
}

function decode(data: Uint8Array | string): unknown {
  const text = typeof data === 'string' ? data : new TextDecoder('utf-8', { fatal: false }).decode(data);
  try {
    return JSON.parse(text);
  } catch {
    throw new PresetError('notJson', {}, 'not valid JSON');
  }
}

/** The parsed file, or an error naming the first bad value. */
export function validatePresetFile(data: Uint8Array | string | unknown): DravoPresetFile {
  const doc = typeof data === 'string' || data instanceof Uint8Array ? decode(data) : data;
  if (!isObject(doc) || doc.format !== 'dravo-preset') throw new PresetError('format', {}, 'unrecognised file format');
  if (typeof doc.version !== 'number' || doc.version > 1)
    throw new PresetError('version', { version: String(doc.version) }, `unsupported version ${String(doc.version)}`);
  if (!Array.isArray(doc.biquads)) throw new PresetError('noBiquads', {}, 'missing biquad data');
  const biquads = list(doc.biquads, 'biquads', MAX_CHANNELS).map((entry, i) => {
    const path = `biquads[${i}]`;
    if (!isObject(entry)) throw new PresetError('object', { path }, `${path} must be an object`);
    const channel = int(entry.channel, `${path}.channel`, 1, MAX_CHANNELS);
    const bands = list(entry.bands, `${path}.bands`, MAX_BANDS).map((b, k) => {
      const p = `${path}.bands[${k}]`;
      if (!isObject(b)) throw new PresetError('object', { path: p }, `${p} must be an object`);
      if (!isFilterType(b.type))
        throw new PresetError('filterType', { path: `${p}.type` }, `${p}.type must be a filter type code 0..20`);
      return {
        type: b.type,
        freq: finite(b.freq, `${p}.freq`, 0, 48000),
        gainDb: finite(b.gainDb, `${p}.gainDb`, -50, 50),
        q: finite(b.q, `${p}.q`, 0, 100),
        slope: int(b.slope, `${p}.slope`, 0, 255),
      };
    });
    return { channel, bands };
  });
  const bytes = (v: unknown, path: string) => list(v, path, MAX_LIST).map((x, i) => int(x, `${path}[${i}]`, 0, 255));
  const bools = (v: unknown, path: string) => list(v, path, MAX_LIST).map((x, i) => bool(x, `${path}[${i}]`));
  const delays = (v: unknown, path: string) =>
    list(v, path, MAX_LIST).map((x, i) => int(x, `${path}[${i}]`, 0, MAX_DELAY_SAMPLES));
  const group = <T>(v: unknown, path: string, keys: string[], read: (x: unknown, p: string) => T) => {
    if (!isObject(v)) throw new PresetError('object', { path }, `${path} must be an object`);
    const out: Record<string, T> = {};
    for (const k of keys) if (v[k] !== undefined) out[k] = read(v[k], `${path}.${k}`);
    return out;
  };
  const preset: DravoPresetFile = { format: 'dravo-preset', version: doc.version, biquads };
  if (doc.model !== undefined) preset.model = int(doc.model, 'model', 0, 65535);
  if (doc.firmware !== undefined) {
    if (typeof doc.firmware !== 'string')
      throw new PresetError('text', { path: 'firmware' }, 'firmware must be a text');
    preset.firmware = doc.firmware;
  }
  const gains = optional(doc, 'gains', (v, p) => group(v, p, ['in', 'out', 'spdif'], bytes));
  if (gains) preset.gains = gains;
  const mutes = optional(doc, 'mutes', bools);
  if (mutes) preset.mutes = mutes;
  const phases = optional(doc, 'phases', bools);
  if (phases) preset.phases = phases;
  const d = optional(doc, 'delays', (v, p) => group(v, p, ['out', 'in'], delays));
  if (d) preset.delays = d;
  const mixer = optional(doc, 'mixer', (v, p) =>
    list(v, p, 4).map((scene, s) => list(scene, `${p}[${s}]`, 100).map((w, k) => int(w, `${p}[${s}][${k}]`, 0, 100))),
  );
  if (mixer) preset.mixer = mixer;
  if (doc.mixerPosition !== undefined && doc.mixerPosition !== null)
    preset.mixerPosition = int(doc.mixerPosition, 'mixerPosition', 1, 4);
  const names = optional(doc, 'names', (v, p) =>
    list(v, p, MAX_LIST).map((n, i) => {
      if (typeof n !== 'string' || !CHANNEL_NAME_RULE.test(n))
        throw new PresetError(
          'name',
          {
            path: `${p}[${i}]`,
          },
          `${p}[${i}] must be a name of at most 16 letters, digits or blanks`,
        );
      return n;
    }),
  );
  if (names) preset.names = names;
  return preset;
}

/** The file's bytes: JSON with two-space indentation. */
export function serializePresetFile(preset: DravoPresetFile): Uint8Array {
  return new TextEncoder().encode(JSON.stringify(preset, null, 2));
}
