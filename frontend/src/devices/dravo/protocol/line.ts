/**
 * Dravo line grammar: request lines towards the device, reply and event lines
 * from it, the value notation and the optional checksum.
 */
import { DravoEncodeError } from './errors';

export type DravoVerb = 'set' | 'get';

export enum DravoReplyKind {
  Info = '*',
  GetEcho = '<',
  EventAck = '#',
  Event = '&',
  Error = '!',
}

const REPLY_KINDS = new Set<string>(Object.values(DravoReplyKind));

export const DRAVO_LINE_END = '\r\n';
/** Longest line in bytes, line end included. */
export const DRAVO_MAX_LINE = 127;
/** Target that whatever device is attached answers (probe, handshake). */
export const DRAVO_ANY_TARGET = 255;

export type DravoValueKind = 'void' | 'bool' | 'int' | 'float' | 'string' | 'array' | 'hex';

export type DravoValue =
  | { kind: 'void'; value: null; raw: string }
  | { kind: 'bool'; value: boolean; raw: string }
  | { kind: 'int' | 'float' | 'hex'; value: number; raw: string }
  | { kind: 'string'; value: string; raw: string }
  | { kind: 'array'; value: DravoValue[]; raw: string };

export interface DravoLine {
  verb: DravoReplyKind;
  target: number | undefined;
  register: string;
  value: DravoValue;
  status: string | null;
  checksum: number | null;
  raw: string;
}

/** What may be sent as a value. */
export type DravoOutgoingValue = undefined | null | boolean | number | string | readonly DravoOutgoingValue[];

export const VOID_VALUE: DravoValue = Object.freeze({ kind: 'void', value: null, raw: '' }) as DravoValue;

const utf8 = new TextEncoder();

export function byteLength(text: string): number {
  return utf8.encode(text).length;
}

/**
 * A text value travels between double quotes without any escaping, so a
 * quote, the checksum separator or any control character would end the value
 * or the line early and let the rest reach the device as a command of its own.
 */
// eslint-disable-next-line no-control-regex
const UNSAFE_TEXT = /["\u0000-\u001f\u007f;]/;

/** Dotted register name, optionally ending in ".*" (whole group). */
const REGISTER = /^[A-Za-z0-9_]+(?:\.[A-Za-z0-9_]+)*(?:\.\*)?$/;

export function isValidRegister(register: string): boolean {
  return REGISTER.test(register);
}

function describeType(value: unknown): string {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'array';
  return typeof value;
}

/** The value's text on the wire; nothing for none. */
export function encodeDravoValue(value: DravoOutgoingValue): string {
  if (value === undefined || value === null) return '';
  if (typeof value === 'boolean') return value ? '1' : '0';
  if (typeof value === 'number') {
    if (!Number.isFinite(value))
      throw new DravoEncodeError(
        'app.dravo.errors.notEncodable',
        {},
        `Dravo: cannot encode the number ${String(value)}`,
      );
    return String(value);
  }
  if (typeof value === 'string') {
    if (UNSAFE_TEXT.test(value)) {
      throw new DravoEncodeError(
        'app.dravo.errors.textRefused',
        {},
        `Dravo: text value refused (quotes, ";" and control characters cannot be sent): ${JSON.stringify(value)}`,
      );
    }
    return `"${value}"`;
  }
  if (Array.isArray(value)) return `[${value.map((v) => encodeDravoValue(v)).join(',')}]`;
  throw new DravoEncodeError(
    'app.dravo.errors.notEncodable',
    {},
    `Dravo: cannot encode value of type ${describeType(value)}`,
  );
}

/** Sum of the bytes after the first space, modulo 256, as two lower-case hex digits. */
export function dravoChecksum(line: string): string {
  const space = line.indexOf(' ');
  if (space < 0) return '00';
  let sum = 0;
  for (const b of utf8.encode(line.slice(space + 1))) sum = (sum + b) & 0xff;
  return sum.toString(16).padStart(2, '0');
}

export interface BuildLineOptions {
  checksum?: boolean;
}

export function buildDravoLine(
  verb: DravoVerb,
  target: number | undefined | null,
  register: string,
  value?: DravoOutgoingValue,
  options: BuildLineOptions = {},
): string {
  if (verb !== 'set' && verb !== 'get')
    throw new DravoEncodeError('app.dravo.errors.notEncodable', {}, `Dravo: unknown verb ${JSON.stringify(verb)}`);
  let head: string = verb;
  if (target !== undefined && target !== null) {
    if (!Number.isInteger(target) || target < 0 || target > 255) {
      throw new DravoEncodeError(
        'app.dravo.errors.notEncodable',
        {},
        `Dravo target must be 0..255 integer, got ${target}`,
      );
    }
    head += `.${target}`;
  }
  if (!isValidRegister(register))
    throw new DravoEncodeError(
      'app.dravo.errors.notEncodable',
      {},
      `Dravo: invalid register name ${JSON.stringify(register)}`,
    );
  const text = encodeDravoValue(value);
  let line = `${head} ${register}${value === undefined || value === null ? '' : `=${text}`}`;
  if (options.checksum) line += `;${dravoChecksum(line)}`;
  const length = byteLength(line) + DRAVO_LINE_END.length;
  if (length > DRAVO_MAX_LINE)
    throw new DravoEncodeError(
      'app.dravo.errors.lineTooLong',
      {},
      `Dravo line too long (${length} > ${DRAVO_MAX_LINE}): ${line}`,
    );
  return line + DRAVO_LINE_END;
}

const INT = /^-?\d+$/;
const FLOAT = /^-?(?:\d*\.\d+(?:[eE][+-]?\d+)?|\d+[eE][+-]?\d+)$/;
const HEX = /^&[Hh]([0-9A-Fa-f]+)$/;

/** Splits array elements at commas outside quotes and nested brackets; elements are not trimmed. */
function splitElements(body: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let quoted = false;
  let start = 0;
  for (let i = 0; i < body.length; i++) {
    const c = body[i];
    if (c === '"') quoted = !quoted;
    else if (!quoted && c === '[') depth++;
    else if (!quoted && c === ']') depth--;
    else if (!quoted && depth === 0 && c === ',') {
      parts.push(body.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(body.slice(start));
  return parts;
}

export function parseDravoValue(raw: string): DravoValue {
  if (raw === '') return { kind: 'void', value: null, raw };
  if (raw === 'true' || raw === 'false') return { kind: 'bool', value: raw === 'true', raw };
  if (INT.test(raw)) return { kind: 'int', value: Number(raw), raw };
  if (FLOAT.test(raw)) return { kind: 'float', value: Number(raw), raw };
  const hex = HEX.exec(raw);
  if (hex) return { kind: 'hex', value: parseInt(hex[1], 16), raw };
  if (raw.length >= 2 && raw.startsWith('"') && raw.endsWith('"'))
    return { kind: 'string', value: raw.slice(1, -1), raw };
  if (raw.startsWith('[') && raw.endsWith(']')) {
    const body = raw.slice(1, -1);
    return { kind: 'array', value: body === '' ? [] : splitElements(body).map(parseDravoValue), raw };
  }
  return { kind: 'string', value: raw, raw };
}

const CHECKSUM_TAIL = /;([0-9A-Fa-f]{2})$/;
const TARGET_HEAD = /^.\.(\d{1,3})$/;

/** A received line (without line end) as a protocol line, or null when it is none. */
export function parseDravoLine(text: string): DravoLine | null {
  if (!text || !REPLY_KINDS.has(text[0])) return null;
  const raw = text;
  let body = text;
  let checksum: number | null = null;
  const tail = CHECKSUM_TAIL.exec(body);
  if (tail) {
    checksum = parseInt(tail[1], 16);
    body = body.slice(0, -3);
  }
  const space = body.indexOf(' ');
  if (space <= 0) return null;
  const head = body.slice(0, space);
  let target: number | undefined;
  if (head.length > 1) {
    const m = TARGET_HEAD.exec(head);
    if (!m) return null;
    target = Number(m[1]);
    if (target > 255) return null;
  }
  const rest = body.slice(space + 1);
  let register: string;
  let value: DravoValue = VOID_VALUE;
  let status: string | null = null;
  const eq = rest.indexOf('=');
  const sp = rest.indexOf(' ');
  if (eq >= 0 && (sp < 0 || sp > eq)) {
    register = rest.slice(0, eq);
    value = parseDravoValue(rest.slice(eq + 1));
  } else if (sp >= 0) {
    register = rest.slice(0, sp);
    status = rest.slice(sp + 1).trim() || null;
  } else {
    register = rest;
  }
  if (!register) return null;
  return { verb: head[0] as DravoReplyKind, target, register, value, status, checksum, raw };
}

/** Whether a reply register answers a requested one (equal, group member, or sub-register). */
export function registerMatches(requested: string, replied: string): boolean {
  if (requested === replied) return true;
  if (requested.endsWith('.*')) {
    const prefix = requested.slice(0, -2);
    return replied === prefix || replied.startsWith(`${prefix}.`);
  }
  return replied.startsWith(`${requested}.`);
}

/** Whether the replies to two requests could be confused with each other. */
export function registersOverlap(a: string, b: string): boolean {
  const base = (r: string) => (r.endsWith('.*') ? r.slice(0, -2) : r);
  const x = base(a);
  const y = base(b);
  return x === y || x.startsWith(`${y}.`) || y.startsWith(`${x}.`);
}
