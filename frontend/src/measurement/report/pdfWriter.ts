/**
 * The tuning report as a PDF file: a small PDF 1.4 writer of our own with A4
 * pages, the two standard Helvetica fonts (WinAnsi encoding), text and line
 * drawing only — nothing compressed, no font embedded — so the same report
 * always gives the same bytes.
 */
import { localizeDecimals, svgNumber } from '@/ui';

export interface PdfCurve {
  freq: readonly number[];
  magnitude: readonly number[];
}

export interface PdfReportChannel {
  label: string;
  delayMs: number;
  polarityInverted: boolean;
  gainDb: number;
  hpf: string;
  lpf: string;
  eqBandCount: number;
  arrivalMs: number | null;
  before: PdfCurve | null;
  after: PdfCurve | null;
}

export interface PdfReport {
  vehicleName: string;
  createdAt: string;
  runId: string;
  channels: readonly PdfReportChannel[];
  systemTakes: {
    left: PdfCurve | null;
    right: PdfCurve | null;
    all: PdfCurve | null;
    house: PdfCurve | null;
  } | null;
}

export interface PdfReportTexts {
  title: string;
  summary: string;
  meta: string;
  /** The eight column heads of the channel table. */
  columns: readonly string[];
  beforeAfter: string;
  before: string;
  after: string;
  whyTitle: string;
  whyItems: readonly string[];
  system: { title: string; hint: string; left: string; right: string; all: string; house: string };
  /** The language the numbers of the channel table are written in (English unless said). */
  language?: string;
}

export interface PdfWriteOptions {
  /** The creation time as the user reads it (default: the ISO text as it stands). */
  formatTime?: (iso: string) => string;
}

export const PAGE_WIDTH = 595;
export const PAGE_HEIGHT = 842;
export const MARGIN = 40;
const CHART_HEIGHT = 108;
const PLOT_X = MARGIN + 28;
const PLOT_WIDTH = PAGE_WIDTH - 2 * MARGIN - 28;
const TEXT_WIDTH = PAGE_WIDTH - 2 * MARGIN;
const COLUMN_OFFSETS = [0, 88, 146, 198, 250, 328, 406, 458];

/** Windows-1252 codes of the characters that Latin-1 places elsewhere (128..159). */
const WIN_ANSI: Readonly<Record<string, number>> = Object.freeze({
  '€': 128,
  '‚': 130,
  ƒ: 131,
  '„': 132,
  '…': 133,
  '†': 134,
  '‡': 135,
  ˆ: 136,
  '‰': 137,
  Š: 138,
  '‹': 139,
  Œ: 140,
  Ž: 142,
  '‘': 145,
  '’': 146,
  '“': 147,
  '”': 148,
  '•': 149,
  '–': 150,
  '—': 151,
  '˜': 152,
  '™': 153,
  š: 154,
  '›': 155,
  œ: 156,
  ž: 158,
  Ÿ: 159,
});

/** ASCII stand-ins for characters the two standard fonts cannot show. */
const ASCII_FALLBACK: Readonly<Record<string, string>> = Object.freeze({
  '→': '->',
  '←': '<-',
  '↔': '<->',
  '⇄': '<->',
  '−': '-',
  '≥': '>=',
  '≤': '<=',
  '≈': '~',
  '≠': '!=',
  '∞': 'inf',
  γ: 'gamma',
  Δ: 'd',
  '√': 'sqrt',
});

function escapeCode(code: number): string {
  if (code === 0x5c || code === 0x28 || code === 0x29) return `\\${String.fromCharCode(code)}`;
  if (code < 32 || code > 126) return `\\${code.toString(8).padStart(3, '0')}`;
  return String.fromCharCode(code);
}

/** A text as a PDF string literal in WinAnsi encoding, parentheses included. */
export function pdfString(text: string): string {
  let out = '';
  for (const ch of text) {
    const code = WIN_ANSI[ch] ?? ch.codePointAt(0)!;
    if (code > 255) {
      for (const c of ASCII_FALLBACK[ch] ?? '?') out += escapeCode(c.charCodeAt(0));
    } else {
      out += escapeCode(code);
    }
  }
  return `(${out})`;
}

/** Greedy word wrap by the estimated width (characters × size × 0.5). */
export function wrapText(text: string, size: number, width = TEXT_WIDTH): string[] {
  const words = text.split(/\s+/).filter((w) => w.length > 0);
  if (words.length === 0) return [''];
  const fits = (line: string) => line.length * size * 0.5 <= width;
  const lines: string[] = [];
  let line = '';
  for (const word of words) {
    const candidate = line ? `${line} ${word}` : word;
    if (!line || fits(candidate)) line = candidate;
    else {
      lines.push(line);
      line = word;
    }
  }
  lines.push(line);
  return lines;
}

// Coordinates of the page's content stream, always with a decimal point.
const n1 = (v: number) => svgNumber(v);

/** Mean power over ±1/12 octave around each point: 1/6-octave smoothing of a dB curve. */
export function smoothSixthOctave(curve: PdfCurve): number[] {
  const { freq, magnitude } = curve;
  const ratio = 2 ** (1 / 12);
  const count = freq.length;
  const ascending = freq.every((f, i) => i === 0 || f >= freq[i - 1]);
  const out: number[] = new Array(count);
  let lo = 0;
  let hi = 0;
  for (let i = 0; i < count; i++) {
    const f = freq[i];
    if (!(f > 0)) {
      out[i] = magnitude[i];
      continue;
    }
    const from = f / ratio;
    const to = f * ratio;
    let sum = 0;
    let used = 0;
    const add = (j: number) => {
      const v = magnitude[j];
      if (freq[j] >= from && freq[j] <= to && Number.isFinite(v)) {
        sum += 10 ** (v / 10);
        used += 1;
      }
    };
    if (ascending) {
      while (lo < count && freq[lo] < from) lo++;
      if (hi < lo) hi = lo;
      while (hi < count && freq[hi] <= to) hi++;
      for (let j = lo; j < hi; j++) add(j);
    } else {
      for (let j = 0; j < count; j++) add(j);
    }
    out[i] = used > 0 ? 10 * Math.log10(sum / used) : Number.NaN;
  }
  return out;
}

const usable = (c: PdfCurve | null | undefined): c is PdfCurve =>
  !!c && c.freq.length > 0 && c.freq.length === c.magnitude.length;

interface PlotArea {
  y0: number;
  min: number;
  max: number;
}

const xOf = (f: number) => PLOT_X + (Math.log10(f / 20) / Math.log10(20000 / 20)) * PLOT_WIDTH;

/** The path operators of a curve in a plot area: every k-th point within 20 Hz..20 kHz. */
export function curvePath(freq: readonly number[], levels: readonly number[], area: PlotArea): string {
  const step = Math.max(1, Math.floor(freq.length / 360));
  const parts: string[] = [];
  for (let i = 0; i < freq.length; i += step) {
    const f = freq[i];
    const v = levels[i];
    if (!(f >= 20 && f <= 20000) || !Number.isFinite(v)) continue;
    const y = area.y0 + ((v - area.min) / (area.max - area.min)) * CHART_HEIGHT;
    parts.push(`${n1(xOf(f))} ${n1(y)} ${parts.length === 0 ? 'm' : 'l'}`);
  }
  return parts.join(' ');
}

type Rgb = readonly [number, number, number];

class Page {
  readonly ops: string[] = [];
  y = PAGE_HEIGHT - MARGIN;

  text(x: number, y: number, size: number, text: string, bold = false): void {
    this.ops.push(`BT /${bold ? 'F2' : 'F1'} ${n1(size)} Tf ${n1(x)} ${n1(y)} Td ${pdfString(text)} Tj ET`);
  }

  /**
   * A grey line. Its colour and width are set inside q … Q: left in the
   * graphics state, the grey fill would turn every later text light grey.
   */
  grey(x1: number, y1: number, x2: number, y2: number, g = 0.75): void {
    const level = svgNumber(g, 2);
    this.ops.push(`q ${level} g ${level} G 0.4 w ${n1(x1)} ${n1(y1)} m ${n1(x2)} ${n1(y2)} l S Q`);
  }

  stroke(path: string, rgb: Rgb, width: number): void {
    if (!path) return;
    this.ops.push(
      'q',
      `${rgb.map((c) => svgNumber(c, 3)).join(' ')} RG ${svgNumber(width, 2)} w 1 J 1 j`,
      `${path} S`,
      'Q',
    );
  }
}

const BEFORE_RGB: Rgb = [0.54, 0.56, 0.6];
const AFTER_RGB: Rgb = [0.32, 0.71, 1.0];
const SYSTEM_CURVES = [
  { key: 'left', rgb: [0.32, 0.71, 1.0], width: 1.1, smooth: true },
  { key: 'right', rgb: [0.95, 0.55, 0.25], width: 1.1, smooth: true },
  { key: 'all', rgb: [0.2, 0.2, 0.22], width: 1.5, smooth: true },
  { key: 'house', rgb: [0.3, 0.7, 0.35], width: 1.2, smooth: false },
] as const;

function finiteRange(lists: readonly (readonly number[])[]) {
  let lowest = Infinity;
  let highest = -Infinity;
  for (const values of lists) {
    for (const v of values) {
      if (!Number.isFinite(v)) continue;
      lowest = Math.min(lowest, v);
      highest = Math.max(highest, v);
    }
  }
  return Number.isFinite(lowest) ? { lowest, highest } : null;
}

function drawFrame(page: Page, top: number, bottom: number, min: number, max: number): void {
  page.grey(PLOT_X, bottom, PLOT_X + PLOT_WIDTH, bottom, 0.82);
  page.grey(PLOT_X, top, PLOT_X + PLOT_WIDTH, top, 0.82);
  for (const f of [100, 1000, 10000]) page.grey(xOf(f), bottom, xOf(f), top, 0.88);
  page.text(MARGIN, bottom + 2, 7, String(Math.round(min)));
  page.text(MARGIN, top - 8, 7, String(Math.round(max)));
  page.text(PLOT_X, bottom - 10, 7, '20 Hz');
  page.text(PLOT_X + PLOT_WIDTH - 28, bottom - 10, 7, '20 kHz');
}

function channelChart(page: Page, channel: PdfReportChannel, texts: PdfReportTexts): void {
  const top = page.y;
  const bottom = top - CHART_HEIGHT;
  page.text(MARGIN, top + 4, 10, channel.label, true);
  const curves = [
    { curve: channel.before, rgb: BEFORE_RGB, width: 1.1 },
    { curve: channel.after, rgb: AFTER_RGB, width: 1.5 },
  ]
    .filter((c) => usable(c.curve))
    .map((c) => ({ ...c, freq: c.curve!.freq, levels: smoothSixthOctave(c.curve!) }));
  const range = finiteRange(curves.map((c) => c.levels));
  if (!range) {
    page.text(PLOT_X, top - 24, 9, '—');
    page.y = bottom - 18;
    return;
  }
  const max = Math.ceil(range.highest / 5) * 5 + 3;
  const min = Math.floor(range.lowest / 5) * 5 - 3;
  drawFrame(page, top, bottom, min, max);
  for (const c of curves) page.stroke(curvePath(c.freq, c.levels, { y0: bottom, min, max }), c.rgb, c.width);
  page.text(PLOT_X, bottom - 22, 8, `${texts.before}  /  ${texts.after}`);
  page.y = bottom - 32;
}

function systemChart(page: Page, takes: NonNullable<PdfReport['systemTakes']>, texts: PdfReportTexts): void {
  const curves = SYSTEM_CURVES.filter((c) => usable(takes[c.key])).map((c) => {
    const curve = takes[c.key]!;
    return { ...c, freq: curve.freq, levels: c.smooth ? smoothSixthOctave(curve) : [...curve.magnitude] };
  });
  const range = finiteRange(curves.map((c) => c.levels));
  if (!range) return;
  const top = page.y;
  const bottom = top - CHART_HEIGHT;
  const max = Math.ceil(range.highest / 5) * 5 + 3;
  const min = Math.max(Math.floor(range.lowest / 5) * 5 - 3, max - 63);
  drawFrame(page, top, bottom, min, max);
  for (const c of curves) {
    const raised = c.levels.map((v) => (Number.isFinite(v) ? Math.max(v, min) : v));
    page.stroke(curvePath(c.freq, raised, { y0: bottom, min, max }), c.rgb, c.width);
  }
  let x = PLOT_X;
  for (const c of curves) {
    const label = texts.system[c.key];
    page.stroke(`${n1(x)} ${n1(bottom - 19)} m ${n1(x + 12)} ${n1(bottom - 19)} l`, c.rgb, 2);
    page.text(x + 16, bottom - 22, 8, label);
    x += 16 + label.length * 4.4 + 14;
  }
  page.y = bottom - 34;
  for (const line of wrapText(texts.system.hint, 8)) {
    page.text(MARGIN, page.y, 8, line);
    page.y -= 11;
  }
  page.y -= 6;
}

/** Lays the report out on pages: the list of each page's content operators. */
export function layoutReportPages(report: PdfReport, texts: PdfReportTexts, options: PdfWriteOptions = {}): string[][] {
  const fixed = (v: number, digits: number) =>
    localizeDecimals(svgNumber(Number.isFinite(v) ? v : 0, digits), texts.language ?? 'en');
  const pages: Page[] = [new Page()];
  let page = pages[0];
  const room = (h: number) => {
    if (page.y - h < MARGIN) {
      page = new Page();
      pages.push(page);
    }
  };

  page.text(MARGIN, page.y, 18, texts.title, true);
  page.y -= 18;
  const time = report.createdAt ? (options.formatTime ?? ((iso: string) => iso))(report.createdAt) : '';
  page.text(MARGIN, page.y, 10, [report.vehicleName, time, report.runId].filter((s) => s).join('  ·  '));
  page.y -= 16;
  for (const line of wrapText(texts.meta, 9)) {
    page.text(MARGIN, page.y, 9, line);
    page.y -= 12;
  }
  page.y -= 6;
  page.text(MARGIN, page.y, 12, texts.summary, true);
  page.y -= 16;
  COLUMN_OFFSETS.forEach((dx, i) => page.text(MARGIN + dx, page.y, 8, texts.columns[i] ?? '', true));
  page.y -= 4;
  page.grey(MARGIN, page.y, PAGE_WIDTH - MARGIN, page.y, 0.6);
  page.y -= 12;

  for (const ch of report.channels) {
    room(16);
    const cells = [
      ch.label,
      `${fixed(ch.delayMs, 2)} ms`,
      ch.polarityInverted ? '180' : '0',
      `${fixed(ch.gainDb, 1)} dB`,
      ch.hpf,
      ch.lpf,
      String(ch.eqBandCount),
      ch.arrivalMs != null && Number.isFinite(ch.arrivalMs) ? `${fixed(ch.arrivalMs, 2)} ms` : '—',
    ];
    cells.forEach((cell, i) => page.text(MARGIN + COLUMN_OFFSETS[i], page.y, 8, cell));
    page.y -= 13;
  }

  room(28);
  page.y -= 8;
  page.text(MARGIN, page.y, 12, texts.beforeAfter, true);
  page.y -= 18;
  for (const ch of report.channels) {
    room(148);
    channelChart(page, ch, texts);
  }

  if (report.systemTakes) {
    room(198);
    page.y -= 8;
    page.text(MARGIN, page.y, 12, texts.system.title, true);
    page.y -= 18;
    systemChart(page, report.systemTakes, texts);
  }

  room(40);
  page.y -= 8;
  page.text(MARGIN, page.y, 12, texts.whyTitle, true);
  page.y -= 16;
  for (const item of texts.whyItems) {
    const lines = wrapText(`• ${item}`, 9);
    room(lines.length * 12 + 4);
    for (const line of lines) {
      page.text(MARGIN, page.y, 9, line);
      page.y -= 12;
    }
    page.y -= 4;
  }
  return pages.map((p) => p.ops);
}

/** Assembles the file: catalog, page tree, the two fonts, then per page its content stream and page object. */
export function assemblePdf(pages: readonly (readonly string[])[]): Uint8Array {
  const font = (name: string) => `<< /Type /Font /Subtype /Type1 /BaseFont /${name} /Encoding /WinAnsiEncoding >>`;
  const pageNumbers = pages.map((_, i) => 6 + 2 * i);
  const bodies = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    `<< /Type /Pages /Kids [${pageNumbers.map((n) => `${n} 0 R`).join(' ')}] /Count ${pages.length} >>`,
    font('Helvetica'),
    font('Helvetica-Bold'),
  ];
  pages.forEach((ops, i) => {
    const content = ops.join('\n');
    bodies.push(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
    bodies.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${PAGE_WIDTH} ${PAGE_HEIGHT}] /Contents ${5 + 2 * i} 0 R ` +
        '/Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> >>',
    );
  });
  let text = '%PDF-1.4\n%\u00e2\u00e3\u00cf\u00d3\n';
  const offsets: number[] = [];
  bodies.forEach((body, i) => {
    offsets.push(text.length);
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = text.length;
  text += `xref\n0 ${bodies.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) text += `${String(offset).padStart(10, '0')} 00000 n \n`;
  text += `trailer\n<< /Size ${bodies.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i) % 256;
  return bytes;
}

/** The whole PDF file of a report. */
export function writeReportPdf(report: PdfReport, texts: PdfReportTexts, options: PdfWriteOptions = {}): Uint8Array {
  return assemblePdf(layoutReportPages(report, texts, options));
}

/** The suggested file name: "ZUNO-report-<vehicle>-<YYYY-MM-DD>.pdf". */
export function reportPdfFileName(report: Pick<PdfReport, 'vehicleName' | 'createdAt'>): string {
  const name = (report.vehicleName || 'measurement').replace(/[^\p{L}\p{N}._-]+/gu, '_').slice(0, 40);
  const date = (report.createdAt ?? '').slice(0, 10);
  return `ZUNO-report-${name || 'measurement'}-${date || 'export'}.pdf`;
}
