/**
 * Curves and filters exchanged as files: a picked curve file becomes a new
 * sweep record of the focused record's output, a filter file (a filter
 * settings file or an equaliser configuration) becomes the filter editor's
 * draft, and the focused record's curve or filters are written out in the
 * formats other tools read. Pure: the dialog does the file I/O.
 */
import {
  isGainlessMode,
  normalizeFilter,
  plotSeries,
  type MeasurementRecord,
  type WorkspaceFilter,
} from '@/measurement';
import {
  formatCurveCsv,
  formatCurveText,
  formatGraphicEq,
  formatRewFilterList,
  formatRewFilterSettings,
  parseRewFilterSettings,
  type CurveParseResult,
  type CurvePoint,
  type RewFilterType,
} from '@/tuning';

/** The application's name in the notes of exported files. */
export const APP_NAME = 'ZUNO Zudevar Azizur';
export const CURVE_EXTENSIONS = ['.frd', '.txt', '.csv', '.cal', '.dat'] as const;
export const FILTER_EXTENSIONS = ['.txt', '.cfg', '.conf'] as const;
/** Fewer points than this are too coarse to tune from. */
export const SPARSE_POINTS = 8;

export type CurveWarning = 'empty' | 'sparse' | 'skipped';

const stem = (fileName: string) => fileName.replace(/\.[^./\\]*$/, '');

/** The warnings of a read curve: no points, very few points, lines skipped. */
export function curveWarnings(curve: CurveParseResult): CurveWarning[] {
  const out: CurveWarning[] = [];
  if (curve.points.length === 0) out.push('empty');
  else if (curve.points.length < SPARSE_POINTS) out.push('sparse');
  if (curve.skippedLines > 0) out.push('skipped');
  return out;
}

/**
 * The sweep record a read curve becomes, on the focused record's output and
 * speaker (the first output without one): named by the file's own name, else
 * the file name without its extension, else "Import"; phase in radians (zero
 * when the file has none).
 */
export function importedCurveRecord(
  curve: CurveParseResult,
  fileName: string,
  focused: MeasurementRecord | null,
  now: Date,
): Partial<MeasurementRecord> {
  const name = curve.name?.trim() || stem(fileName).trim() || 'Import';
  return {
    kind: 'sweep',
    name,
    channelIndex: typeof focused?.channelIndex === 'number' ? focused.channelIndex : 0,
    speakerLabel: typeof focused?.speakerLabel === 'string' ? focused.speakerLabel : '',
    speakerType: typeof focused?.speakerType === 'string' ? focused.speakerType : null,
    capturedAt: now.toISOString(),
    freq: curve.points.map((p) => p.f),
    magnitude: curve.points.map((p) => p.db),
    phase: curve.points.map((p) =>
      typeof p.phaseDeg === 'number' && Number.isFinite(p.phaseDeg) ? (p.phaseDeg * Math.PI) / 180 : 0,
    ),
    impulse: null,
    loopbackImpulse: null,
    coherence: null,
    distortion: null,
    sampleRate: 48000,
    binCount: curve.points.length,
    capture: {
      imported: true,
      importedAt: now.toISOString(),
      fileName,
      format: curve.format,
      unit: curve.unit,
      pointCount: curve.points.length,
    },
    note: fileName,
  };
}

const MODE_OF: Readonly<Record<RewFilterType, string>> = Object.freeze({
  PK: 'Parametric',
  LS: 'LowShelf',
  LSC: 'LowShelf',
  HS: 'HighShelf',
  HSC: 'HighShelf',
  NO: 'Notch',
  AP: 'Allpass',
});
const TYPE_OF: Readonly<Record<string, RewFilterType>> = Object.freeze({
  Parametric: 'PK',
  LowShelf: 'LS',
  HighShelf: 'HS',
  Notch: 'NO',
  Allpass: 'AP',
});

export interface ImportedFilters {
  filters: WorkspaceFilter[];
  /** Filter types the amplifier has no counterpart for, each once. */
  unsupported: string[];
  preampDb: number;
}

/** The filters of a filter settings file or an equaliser configuration, as workspace bands. */
export function importedFilters(text: string): ImportedFilters {
  const parsed = parseRewFilterSettings(text);
  return {
    filters: parsed.filters.map((f) =>
      normalizeFilter({ mode: MODE_OF[f.type], freq: f.freq, gain: f.gainDb, q: f.q, enabled: f.enabled }),
    ),
    unsupported: [...new Set(parsed.unsupported.map((u) => u.type.toUpperCase()))],
    preampDb: parsed.preampDb,
  };
}

/** A record's name as a file name: runs of other characters than letters, digits, "_", "." and "-" become "_". */
export function exportFileStem(name: unknown): string {
  const text = typeof name === 'string' ? name : '';
  const safe = text.replace(/[^\p{L}\p{N}_.-]+/gu, '_').slice(0, 64);
  return safe || 'measurement';
}

export type CurveFormatOut = 'frd' | 'csv' | 'graphicEq';
export type FilterFormatOut = 'rew' | 'apo';

export interface ShownCurveOptions {
  smoothing: string;
  gateMs: number;
  gateWindow: string;
  absolute: boolean;
  /** The microphone calibration the SPL view adds to this record, when it does. */
  micCalPoints?: { freq: number; db: number }[] | null;
}

/**
 * The record's curve as the SPL view shows it (smoothing, microphone
 * calibration, gate, absolute level), phase in degrees where known.
 */
export function shownCurve(record: MeasurementRecord, o: ShownCurveOptions): CurvePoint[] {
  const [spl] = plotSeries(record, 'spl', { ...o, withFilters: false });
  if (!spl?.freq) return [];
  const phase = Array.isArray(record.phase) ? (record.phase as number[]) : [];
  const samePoints = o.gateMs === 0 && phase.length === spl.freq.length;
  return spl.freq.map((f, i) => ({
    f,
    db: spl.values[i],
    ...(samePoints && Number.isFinite(phase[i]) ? { phaseDeg: (phase[i] * 180) / Math.PI } : {}),
  }));
}

/** The text and file name of the record's curve in a format. */
export function curveExport(
  record: MeasurementRecord,
  format: CurveFormatOut,
  o: ShownCurveOptions,
): { text: string; fileName: string; mimeType: string } {
  const points = shownCurve(record, o);
  const stemName = exportFileStem(record.name);
  const notes = [
    `Exported by ${APP_NAME}`,
    `Speaker: ${typeof record.speakerLabel === 'string' ? record.speakerLabel : ''}`,
    `Smoothing: ${o.smoothing}${o.gateMs > 0 ? `, gate ${o.gateMs} ms` : ''}`,
    ...(typeof record.capturedAt === 'string' ? [`Captured: ${record.capturedAt}`] : []),
  ];
  if (format === 'csv') return { text: formatCurveCsv(points), fileName: `${stemName}.csv`, mimeType: 'text/csv' };
  if (format === 'graphicEq')
    return { text: `${formatGraphicEq(points)}\n`, fileName: `${stemName}-graphiceq.txt`, mimeType: 'text/plain' };
  return {
    text: formatCurveText(points, String(record.name ?? ''), notes),
    fileName: `${stemName}.frd`,
    mimeType: 'text/plain',
  };
}

/** The filters the file formats carry: the amplifier's bands of the five shared types. */
export const exportableFilters = (filters: readonly WorkspaceFilter[]) => filters.filter((f) => f.mode in TYPE_OF);

/** The text and file name of the record's filters as a filter settings file or an equaliser configuration. */
export function filterExport(
  record: MeasurementRecord,
  filters: readonly WorkspaceFilter[],
  format: FilterFormatOut,
): { text: string; fileName: string; mimeType: string } {
  const out = exportableFilters(filters).map((f) => ({
    enabled: f.enabled,
    type: TYPE_OF[f.mode],
    freq: f.freq,
    gainDb: isGainlessMode(f.mode) ? 0 : f.gain,
    q: f.q,
  }));
  const set = record.filterSet as { label?: unknown } | null | undefined;
  const setName = typeof set?.label === 'string' && set.label ? set.label : String(record.name ?? '');
  const note = `Exported by ${APP_NAME} · ${setName}`;
  const text =
    format === 'apo' ? `# ${note}\n${formatRewFilterList(out)}` : formatRewFilterSettings(out, { notes: [note] });
  return { text, fileName: `${exportFileStem(record.name)}-filters.txt`, mimeType: 'text/plain' };
}
