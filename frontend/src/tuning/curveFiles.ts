/* eslint-disable no-restricted-syntax -- writes curve files: numbers with a decimal point whatever the language */
/**
 * Frequency-response curves as text: FRD/TXT/CAL/CSV files as measurement
 * tools write them, one-line "GraphicEQ:" lists, and the writers for all of
 * them. `parseCurveText` is the lenient reader every curve passes through
 * (unusable lines are counted, never fatal); `importCurveFile` is the strict
 * reader for files the user picks: it refuses a broken file as a whole with
 * the number of the offending line, so nothing is half-imported.
 */
import { makeError, type KeyedError } from '@/i18n/errors';

export interface CurvePoint {
  /** Hz, > 0 */
  f: number;
  /** dB */
  db: number;
  phaseDeg?: number;
}

export type CurveFormat = 'frd' | 'csv' | 'txt' | 'graphic-eq' | 'unknown';

/** How the phase column was written; always converted to degrees in the points. */
export type PhaseUnit = 'deg' | 'rad';

export interface CurveParseResult {
  /** Sorted by ascending frequency (equal frequencies keep their order). */
  points: CurvePoint[];
  format: CurveFormat;
  name: string | null;
  /** The level unit as the file writes it (SPL, dBFS, dBr, dBSPL, "dB SPL"); never guessed from the values. */
  unit: string | null;
  hasPhase: boolean;
  /** The unit a header named for the phase column; degrees when none is named. */
  phaseUnit: PhaseUnit;
  skippedLines: number;
}

// ── Line reading ──────────────────────────────────────────────────────────────

const GRAPHIC_EQ = /^graphiceq\s*:/i;
const COMMENT = /^(\*|#|;|"|\/\/)/;
const NAME_STOP = /^(measurement|freq|frequency|generated|created|source|note|db|smoothing)/i;
const UNIT = /(?<![A-Za-z0-9_])(dB SPL|dBSPL|dBFS|dBr|SPL)(?![A-Za-z0-9_])/i;
const PHASE_RADIANS = /phase\s*[([]?\s*rad/i;
/** A whitespace-separated line of decimal-comma numbers ("20,5 85,5"), which the comma rule would misread. */
const SPACED_DECIMAL_COMMA = /^[-+]?\d+(?:,\d+)?(?:\s+[-+]?\d+(?:,\d+)?)+$/;
// Digits, an optional fraction, an optional exponent: one way to read each digit run, so a
// long run that fails to match is given up at once instead of tried at every split.
const LEADING_NUMBER = /^[-+]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?/;
const WHOLE_NUMBER = /^[-+]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?$/;

interface Fields {
  fields: string[];
  decimalComma: boolean;
}

function splitFields(line: string): Fields {
  let parts: string[];
  let decimalComma: boolean;
  if (line.includes(';')) {
    parts = line.split(';');
    decimalComma = true;
  } else if (line.includes('\t')) {
    parts = line.split('\t');
    decimalComma = true;
  } else if (line.includes(',') && !(SPACED_DECIMAL_COMMA.test(line) && /\d,\d/.test(line))) {
    parts = line.split(',');
    decimalComma = false;
  } else {
    parts = line.split(/\s+/);
    decimalComma = line.includes(',');
  }
  return { fields: parts.map((p) => p.trim()), decimalComma };
}

function normalise(field: string, decimalComma: boolean): string {
  return decimalComma ? field.replace(',', '.') : field;
}

/** The longest leading decimal number of a field (trailing text ignored); NaN when there is none. */
function readNumber(field: string, decimalComma: boolean): number {
  const m = LEADING_NUMBER.exec(normalise(field, decimalComma));
  return m ? Number(m[0]) : NaN;
}

/** Whether a field is, as a whole, a number (spaces around it allowed). */
function isWholeNumber(field: string): boolean {
  const t = field.replace(',', '.').trim();
  return t !== '' && WHOLE_NUMBER.test(t);
}

function parseGraphicEqPairs(text: string): CurvePoint[] {
  const body = text.replace(GRAPHIC_EQ, '');
  const points: CurvePoint[] = [];
  for (const part of body.split(';')) {
    const words = part
      .trim()
      .split(/\s+/)
      .filter((w) => w !== '');
    if (words.length < 2) continue;
    const f = Number(words[0]);
    const db = Number(words[1]);
    if (!Number.isFinite(f) || !Number.isFinite(db) || f <= 0) continue;
    points.push({ f, db });
  }
  return points;
}

function formatFromName(fileName: string | null | undefined): CurveFormat {
  const name = fileName ?? '';
  const dot = name.lastIndexOf('.');
  if (dot < 0) return 'unknown';
  const ext = name.slice(dot + 1).toLowerCase();
  if (ext === 'frd') return 'frd';
  if (ext === 'csv') return 'csv';
  if (ext === 'txt' || ext === 'cal') return 'txt';
  return 'unknown';
}

/** What one line of a curve file is. */
type LineKind =
  | { kind: 'empty' }
  | { kind: 'graphic-eq'; points: CurvePoint[] }
  | { kind: 'comment' }
  | { kind: 'short'; numeric: boolean }
  | { kind: 'text' }
  | { kind: 'point'; f: number; db: number; phase: number | undefined; fields: number; raw: string[] }
  | { kind: 'bad-number'; fields: string[] };

function classify(line: string): LineKind {
  if (line === '') return { kind: 'empty' };
  if (GRAPHIC_EQ.test(line)) return { kind: 'graphic-eq', points: parseGraphicEqPairs(line) };
  if (COMMENT.test(line)) return { kind: 'comment' };
  const { fields, decimalComma } = splitFields(line);
  if (fields.length < 2) return { kind: 'short', numeric: isWholeNumber(fields[0] ?? '') };
  if (!isWholeNumber(fields[0])) return { kind: 'text' };
  const f = readNumber(fields[0], decimalComma);
  const db = readNumber(fields[1], decimalComma);
  if (!Number.isFinite(f) || !Number.isFinite(db) || f <= 0) return { kind: 'bad-number', fields };
  const third = fields.length > 2 ? readNumber(fields[2], decimalComma) : NaN;
  return {
    kind: 'point',
    f,
    db,
    phase: Number.isFinite(third) ? third : undefined,
    fields: fields.length,
    raw: fields,
  };
}

function splitLines(text: string): string[] {
  return text.split(/\r?\n/).map((l) => l.trim());
}

function sortPoints(points: CurvePoint[]): CurvePoint[] {
  // Array.prototype.sort is stable: equal frequencies keep their order.
  return points.sort((a, b) => a.f - b.f);
}

function nameFrom(lines: readonly string[]): string | null {
  for (const line of lines.slice(0, 12)) {
    if (!COMMENT.test(line)) continue;
    let text = line.replace(/^(?:\*|#|;|"|\/\/|\s)+/, '').trim();
    // A line quoted as a whole loses its closing quote too.
    if (line.trimStart().startsWith('"') && text.endsWith('"')) text = text.slice(0, -1).trim();
    if (text === '' || NAME_STOP.test(text) || text.length > 80) continue;
    return text;
  }
  return null;
}

function unitFrom(lines: readonly string[]): string | null {
  for (const line of lines.slice(0, 20)) {
    const m = UNIT.exec(line);
    if (m) return m[1];
  }
  return null;
}

function phaseUnitFrom(lines: readonly string[]): PhaseUnit {
  for (const line of lines.slice(0, 20)) {
    if (classify(line).kind === 'point') break;
    if (PHASE_RADIANS.test(line)) return 'rad';
  }
  return 'deg';
}

function toDegrees(value: number, unit: PhaseUnit): number {
  return unit === 'rad' ? (value * 180) / Math.PI : value;
}

/** Reads a curve; never fails: unusable lines are counted in `skippedLines`. */
export function parseCurveText(text: string, fileName?: string | null): CurveParseResult {
  const lines = splitLines(text);
  const phaseUnit = phaseUnitFrom(lines);
  const points: CurvePoint[] = [];
  let graphicEq = false;
  let skipped = 0;
  let headers = 0;
  for (const line of lines) {
    const c = classify(line);
    switch (c.kind) {
      case 'empty':
      case 'comment':
        break;
      case 'graphic-eq':
        graphicEq = true;
        points.push(...c.points);
        break;
      case 'short':
      case 'bad-number':
        skipped += 1;
        break;
      case 'text':
        if (points.length === 0) headers += 1;
        else skipped += 1;
        break;
      case 'point': {
        const point: CurvePoint = { f: c.f, db: c.db };
        if (c.phase !== undefined) point.phaseDeg = toDegrees(c.phase, phaseUnit);
        points.push(point);
        break;
      }
    }
  }
  if (points.length === 0) skipped += headers;
  sortPoints(points);
  return {
    points,
    format: graphicEq ? 'graphic-eq' : formatFromName(fileName),
    name: nameFrom(lines),
    unit: unitFrom(lines),
    hasPhase: points.some((p) => p.phaseDeg !== undefined),
    phaseUnit,
    skippedLines: skipped,
  };
}

// ── Strict import ─────────────────────────────────────────────────────────────

/** Most points a curve file may hold (a 1/96-octave 1 Hz … 48 kHz grid has about 1,500). */
export const MAX_CURVE_POINTS = 200_000;
/** Largest curve file read at all. */
export const MAX_CURVE_FILE_BYTES = 16 * 1024 * 1024;

export type CurveImportErrorKey =
  | 'app.tuning.curveFile.errors.tooLarge'
  | 'app.tuning.curveFile.errors.binary'
  | 'app.tuning.curveFile.errors.missingColumn'
  | 'app.tuning.curveFile.errors.notANumber'
  | 'app.tuning.curveFile.errors.nonPositiveFrequency'
  | 'app.tuning.curveFile.errors.descending'
  | 'app.tuning.curveFile.errors.duplicate'
  | 'app.tuning.curveFile.errors.unexpectedText'
  | 'app.tuning.curveFile.errors.tooManyPoints'
  | 'app.tuning.curveFile.errors.phaseColumn'
  | 'app.tuning.curveFile.errors.empty';

export interface CurveImportError extends KeyedError {
  code: 'CURVE_FILE_INVALID';
  /** 1-based line number of the offending line; null for a fault of the file as a whole. */
  line: number | null;
}

function importError(
  key: CurveImportErrorKey,
  line: number | null,
  params: Record<string, unknown> = {},
): CurveImportError {
  return makeError(key, { line, ...params }, { code: 'CURVE_FILE_INVALID', line }) as CurveImportError;
}

/** Text of a file's bytes: UTF-8 (with or without BOM), UTF-16 with BOM, else Windows-1252. */
export function decodeCurveBytes(bytes: Uint8Array): string {
  if (bytes.length > MAX_CURVE_FILE_BYTES)
    throw importError('app.tuning.curveFile.errors.tooLarge', null, { limit: MAX_CURVE_FILE_BYTES });
  if (bytes.length >= 2 && bytes[0] === 0xff && bytes[1] === 0xfe)
    return new TextDecoder('utf-16le').decode(bytes.subarray(2));
  if (bytes.length >= 2 && bytes[0] === 0xfe && bytes[1] === 0xff)
    return new TextDecoder('utf-16be').decode(bytes.subarray(2));
  try {
    return new TextDecoder('utf-8', { fatal: true, ignoreBOM: false }).decode(bytes);
  } catch {
    return new TextDecoder('windows-1252').decode(bytes);
  }
}

/** Control characters that never occur in a text curve (everything below space but tab, LF, CR; and DEL). */
// eslint-disable-next-line no-control-regex -- the point is to find control characters
const BINARY = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f\ufffd]/;

/**
 * Reads a curve file the user picked. Every line must be empty, a comment, a
 * header before the first point, a "GraphicEQ:" list or a point with a
 * frequency and a level (and optionally a phase); points must rise strictly in
 * frequency. The first fault throws a `CurveImportError` naming its line.
 */
export function importCurveFile(input: string | Uint8Array, fileName?: string | null): CurveParseResult {
  const text = typeof input === 'string' ? input : decodeCurveBytes(input);
  if (text.length > MAX_CURVE_FILE_BYTES)
    throw importError('app.tuning.curveFile.errors.tooLarge', null, { limit: MAX_CURVE_FILE_BYTES });
  const rawLines = text.split(/\r?\n/);
  const lines = rawLines.map((l) => l.trim());
  const phaseUnit = phaseUnitFrom(lines);
  const points: CurvePoint[] = [];
  let graphicEq = false;
  let phaseColumns: boolean | null = null;
  for (let i = 0; i < lines.length; i++) {
    const lineNo = i + 1;
    const line = lines[i];
    if (BINARY.test(rawLines[i])) throw importError('app.tuning.curveFile.errors.binary', lineNo);
    const c = classify(line);
    switch (c.kind) {
      case 'empty':
      case 'comment':
        continue;
      case 'graphic-eq':
        if (points.length > 0) throw importError('app.tuning.curveFile.errors.unexpectedText', lineNo);
        graphicEq = true;
        points.push(...sortPoints(c.points));
        continue;
      case 'short':
        if (c.numeric) throw importError('app.tuning.curveFile.errors.missingColumn', lineNo);
        if (points.length > 0) throw importError('app.tuning.curveFile.errors.unexpectedText', lineNo);
        continue;
      case 'text':
        if (points.length > 0) throw importError('app.tuning.curveFile.errors.unexpectedText', lineNo);
        continue;
      case 'bad-number': {
        const { decimalComma } = splitFields(line);
        const f = readNumber(c.fields[0], decimalComma);
        if (Number.isFinite(f) && f <= 0) throw importError('app.tuning.curveFile.errors.nonPositiveFrequency', lineNo);
        if (c.fields[1] === '') throw importError('app.tuning.curveFile.errors.missingColumn', lineNo);
        throw importError('app.tuning.curveFile.errors.notANumber', lineNo);
      }
      case 'point': {
        if (graphicEq) throw importError('app.tuning.curveFile.errors.unexpectedText', lineNo);
        if (c.fields > 2 && c.raw[2] !== '' && c.phase === undefined)
          throw importError('app.tuning.curveFile.errors.notANumber', lineNo);
        const withPhase = c.phase !== undefined;
        if (phaseColumns === null) phaseColumns = withPhase;
        else if (phaseColumns !== withPhase) throw importError('app.tuning.curveFile.errors.phaseColumn', lineNo);
        const last = points[points.length - 1];
        if (last && c.f === last.f)
          throw importError('app.tuning.curveFile.errors.duplicate', lineNo, { frequency: c.f });
        if (last && c.f < last.f)
          throw importError('app.tuning.curveFile.errors.descending', lineNo, { frequency: c.f });
        if (points.length >= MAX_CURVE_POINTS)
          throw importError('app.tuning.curveFile.errors.tooManyPoints', lineNo, { limit: MAX_CURVE_POINTS });
        const point: CurvePoint = { f: c.f, db: c.db };
        if (withPhase) point.phaseDeg = toDegrees(c.phase as number, phaseUnit);
        points.push(point);
        continue;
      }
    }
  }
  if (graphicEq) {
    for (let k = 1; k < points.length; k++) {
      if (points[k].f === points[k - 1].f)
        throw importError('app.tuning.curveFile.errors.duplicate', null, { frequency: points[k].f });
    }
  }
  if (points.length === 0) throw importError('app.tuning.curveFile.errors.empty', null);
  return {
    points,
    format: graphicEq ? 'graphic-eq' : formatFromName(fileName),
    name: nameFrom(lines),
    unit: unitFrom(lines),
    hasPhase: points.some((p) => p.phaseDeg !== undefined),
    phaseUnit,
    skippedLines: 0,
  };
}

// ── Writers ───────────────────────────────────────────────────────────────────

function usable(p: CurvePoint): boolean {
  return Number.isFinite(p.f) && Number.isFinite(p.db);
}

function hasFinitePhase(p: CurvePoint): boolean {
  return p.phaseDeg !== undefined && Number.isFinite(p.phaseDeg);
}

/** "GraphicEQ: f db; f db; …" with frequencies to two decimals (shortest form) and levels to `decimals`. */
export function formatGraphicEq(points: readonly CurvePoint[], decimals = 1): string {
  const pairs = points
    .filter((p) => usable(p) && p.f > 0)
    .map((p) => `${String(Number(p.f.toFixed(2)))} ${p.db.toFixed(decimals)}`);
  return `GraphicEQ: ${pairs.join('; ')}`;
}

/** FRD/TXT text: comment lines, a column line, then frequency, level (and phase) with 4 decimals. */
export function formatCurveText(
  points: readonly CurvePoint[],
  name?: string | null,
  notes: readonly string[] = [],
  unit?: string | null,
): string {
  const withPhase = points.some(hasFinitePhase);
  const lines: string[] = [];
  if (name) lines.push(`* ${name}`);
  for (const note of notes) lines.push(`* ${note}`);
  lines.push(`* Frequency(Hz) Level(${unit || 'dB'})${withPhase ? ' Phase(degrees)' : ''}`);
  for (const p of points) {
    if (!usable(p)) continue;
    let row = `${p.f.toFixed(4)} ${p.db.toFixed(4)}`;
    if (hasFinitePhase(p)) row += ` ${(p.phaseDeg as number).toFixed(4)}`;
    lines.push(row);
  }
  return `${lines.join('\n')}\n`;
}

/** CSV text with a header line; the phase field is empty for a point without one. */
export function formatCurveCsv(points: readonly CurvePoint[], unit?: string | null): string {
  const withPhase = points.some(hasFinitePhase);
  const lines = [`Frequency (Hz),Level (${unit || 'dB'})${withPhase ? ',Phase (degrees)' : ''}`];
  for (const p of points) {
    if (!usable(p)) continue;
    let row = `${p.f.toFixed(4)},${p.db.toFixed(4)}`;
    if (withPhase) row += `,${hasFinitePhase(p) ? (p.phaseDeg as number).toFixed(4) : ''}`;
    lines.push(row);
  }
  return `${lines.join('\n')}\n`;
}

/** Element sums over the shorter length. */
export function addCurves(a: readonly number[], b: readonly number[]): number[] {
  const n = Math.min(a.length, b.length);
  const out = new Array<number>(n);
  for (let i = 0; i < n; i++) out[i] = a[i] + b[i];
  return out;
}
