/** Classification of reply payloads and the parsers of their values. */
import { QuellaReplyError } from '@/devices/quella/errors';
import type { CrossoverLeg } from '@/devices/quella/model/catalogue';
import { QUELLA_NOT_SET, decodeFilterCode } from './commands';

export type QuellaReply =
  | { kind: 'password'; result: 'ok' | 'empty' | 'fail' | 'error' }
  | { kind: 'pwdCheckFail' }
  | { kind: 'cmdNotFound' }
  | { kind: 'config'; key: string; data: string; channel: number | null }
  | { kind: 'csv'; fields: string[] }
  | { kind: 'unknown'; text: string };

export const PWD_CHECK_FAIL = 'pwd check fail';
export const CMD_NOT_FOUND = 'cmd not found';

export function classifyReply(payload: string): QuellaReply {
  if (payload === 'ok' || payload === 'empty' || payload === 'fail' || payload === 'error')
    return { kind: 'password', result: payload };
  if (payload === PWD_CHECK_FAIL) return { kind: 'pwdCheckFail' };
  if (payload === CMD_NOT_FOUND) return { kind: 'cmdNotFound' };
  const q = payload.indexOf('?');
  if (q > 0) {
    const data = payload.slice(q + 1);
    const head = data.split(':', 1)[0];
    const channel = data.includes(':') && /^-?\d+$/.test(head) ? Number(head) : null;
    return { kind: 'config', key: payload.slice(0, q), data, channel };
  }
  if (q < 0 && payload.includes(',')) return { kind: 'csv', fields: payload.split(',') };
  return { kind: 'unknown', text: payload };
}

// ── Scalars ─────────────────────────────────────────────────────────────────

const NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

export function parseNumber(key: string, text: string): number {
  const t = text.trim();
  if (!NUMBER.test(t)) throw new QuellaReplyError(key, `"${text}" is not a number`);
  return Number(t);
}

export function parseInteger(key: string, text: string): number {
  const n = parseNumber(key, text);
  if (!Number.isInteger(n)) throw new QuellaReplyError(key, `"${text}" is not an integer`);
  return n;
}

export function parseBool(key: string, text: string, notSetIsFalse = false): boolean {
  const n = parseInteger(key, text);
  if (n === 1) return true;
  if (n === 0 || (notSetIsFalse && n === QUELLA_NOT_SET)) return false;
  throw new QuellaReplyError(key, `expected 0|1, got ${n}`);
}

export function parsePhase(key: string, text: string): 0 | 180 {
  const n = parseInteger(key, text);
  if (n === 0 || n === QUELLA_NOT_SET) return 0;
  if (n === 180) return 180;
  throw new QuellaReplyError(key, `phase ${n} is not 0 or 180`);
}

export function parseAlias(key: string, text: string): number {
  const n = parseInteger(key, text);
  if (n === QUELLA_NOT_SET) return 0;
  if (n < 0 || n > 29) throw new QuellaReplyError(key, `alias ${n} out of 0…29`);
  return n;
}

export function parseCrossover(key: string, text: string): CrossoverLeg {
  const fields = text.split(',');
  if (fields.length !== 3)
    throw new QuellaReplyError(key, `expected enabled,filterType,freq — got ${fields.length} fields`);
  const enabled = parseInteger(key, fields[0]) === 1;
  let code = parseInteger(key, fields[1]);
  let freqHz = parseNumber(key, fields[2]);
  if (!enabled) {
    if (code < 1) code = 1;
    freqHz = Math.min(20000, Math.max(20, freqHz));
  }
  let decoded;
  try {
    decoded = decodeFilterCode(code);
  } catch (error) {
    throw new QuellaReplyError(key, (error as Error).message);
  }
  return { enabled, type: decoded.type, slope: decoded.slope, freqHz };
}

// ── Shapes ──────────────────────────────────────────────────────────────────

/** "ch:v?ch:v…" as [channel, value text] pairs. */
export function parseChannelGroups(key: string, data: string, allowRepeat = false): Array<[number, string]> {
  const seen = new Set<number>();
  const out: Array<[number, string]> = [];
  if (data === '') return out;
  for (const group of data.split('?')) {
    const c = group.indexOf(':');
    const head = c < 0 ? '' : group.slice(0, c);
    if (!/^-?\d+$/.test(head)) throw new QuellaReplyError(key, `group "${group}" has no channel prefix`);
    const ch = Number(head);
    if (ch < 0) throw new QuellaReplyError(key, `negative channel ${ch}`);
    if (seen.has(ch) && !allowRepeat) throw new QuellaReplyError(key, `channel ${ch} repeated`);
    seen.add(ch);
    out.push([ch, group.slice(c + 1)]);
  }
  return out;
}

export function parseChannelList<T>(
  key: string,
  data: string,
  value: (key: string, text: string) => T,
): Array<[number, T]> {
  return parseChannelGroups(key, data).map(([ch, v]) => [ch, value(key, v)]);
}

/** "ch:v,v,…" as the channel and its numbers. */
export function parseVector(key: string, data: string): { channel: number; values: number[] } {
  const c = data.indexOf(':');
  const head = c < 0 ? '' : data.slice(0, c);
  if (!/^\d+$/.test(head)) throw new QuellaReplyError(key, `vector "${data}" has no channel prefix`);
  const body = data.slice(c + 1);
  const values = body === '' ? [] : body.split(',').map((v) => parseNumber(key, v));
  return { channel: Number(head), values };
}

export function parseEqModeVector(key: string, data: string): { channel: number; values: number[] } {
  const v = parseVector(key, data);
  for (const t of v.values) {
    if (!Number.isInteger(t) || t < 0 || t > 4) throw new QuellaReplyError(key, `band type ${t} out of 0…4`);
  }
  return v;
}

export interface RouteEntry {
  src: number;
  rate: number;
}

const taken = (rates: number[], offset = 0): RouteEntry[] =>
  rates.flatMap((rate, i) => (rate > 0 ? [{ src: i + offset, rate }] : []));

/** A general route: the first `analogCount` rates are analog sources, the two after them digital. */
export function parseGeneralRoute(
  key: string,
  data: string,
  analogCount: number,
): { channel: number; analog: RouteEntry[]; digital: RouteEntry[] } {
  const { channel, values } = parseVector(key, data);
  return {
    channel,
    analog: taken(values.slice(0, analogCount)),
    digital: taken(values.slice(analogCount, analogCount + 2)),
  };
}

export function parseRoute(key: string, data: string): { channel: number; entries: RouteEntry[] } {
  const { channel, values } = parseVector(key, data);
  return { channel, entries: taken(values) };
}

export interface PresetEntry {
  index: number;
  name: string;
}

export function parseValidConfig(key: string, data: string): PresetEntry[] {
  const out: PresetEntry[] = [];
  if (data.trim() === '') return out;
  for (const group of data.split('?')) {
    if (group === '') continue;
    const c = group.indexOf(':');
    const index = parseInteger(key, c < 0 ? group : group.slice(0, c));
    if (index < 0 || index > 7) throw new QuellaReplyError(key, `preset ${index} out of 0…7`);
    if (out.some((p) => p.index === index)) throw new QuellaReplyError(key, `preset ${index} repeated`);
    out.push({ index, name: c < 0 ? '' : group.slice(c + 1) });
  }
  return out.sort((a, b) => a.index - b.index);
}

export function parseLoudnessGain(
  key: string,
  data: string,
): Array<{ channel: number; level: number; gains: number[] }> {
  // One group per level, so the channel repeats.
  return parseChannelGroups(key, data, true).map(([channel, text]) => {
    const numbers = text.split(',').map((v) => parseNumber(key, v));
    if (numbers.length < 2) throw new QuellaReplyError(key, 'expected level,g0,…');
    const level = numbers[0];
    if (!Number.isInteger(level) || level < 0 || level > 11)
      throw new QuellaReplyError(key, `level ${level} out of 0…11`);
    return { channel, level, gains: numbers.slice(1) };
  });
}

/** Out-of-range values that read as a default rather than an error. */
export const readDigitalChannel = (n: number) => (Number.isInteger(n) && n >= 0 && n <= 3 ? n : 0);
export const readSlot = (n: number) => (Number.isInteger(n) && n >= 0 && n <= 7 ? n : null);
export const readRtaSpeed = (n: number) => (Number.isInteger(n) && n >= 0 && n <= 2 ? n : null);

// ── Identity ────────────────────────────────────────────────────────────────

export interface QuellaIdentityInfo {
  type: string;
  serial: string;
  hwVersion: string;
  controlVersion: string;
  fwVersion: string;
  fwBuild: number;
  extra: string[];
}

const DOTTED = /^\d+(\.\d+)*$/;

export function parseIdentity(fields: readonly string[]): QuellaIdentityInfo {
  const key = 'devInfo';
  if (fields.length < 6) throw new QuellaReplyError(key, `expected at least 6 CSV fields, got ${fields.length}`);
  const [type, serial, hw, control, fw, build, ...extra] = fields.map((f) => f.trim());
  if (!type) throw new QuellaReplyError(key, 'empty model type');
  for (const [name, value] of [
    ['hwVersion', hw],
    ['controlVersion', control],
    ['fwVersion', fw],
  ] as const) {
    if (value !== '' && !DOTTED.test(value))
      throw new QuellaReplyError(key, `${name} "${value}" is not a dotted version`);
  }
  if (!/^[+-]?\d+$/.test(build)) throw new QuellaReplyError(key, `fwBuild "${build}" is not an integer`);
  return { type, serial, hwVersion: hw, controlVersion: control, fwVersion: fw, fwBuild: Number(build), extra };
}
