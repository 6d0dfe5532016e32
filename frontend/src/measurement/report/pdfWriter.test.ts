import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, describe, expect, it } from 'vitest';
import {
  pdfString,
  reportPdfFileName,
  smoothSixthOctave,
  wrapText,
  writeReportPdf,
  type PdfCurve,
  type PdfReport,
  type PdfReportChannel,
  type PdfReportTexts,
} from './pdfWriter';

const HERE = dirname(fileURLToPath(import.meta.url));
const GOLDEN = join(HERE, 'fixtures');
const dir = mkdtempSync(join(tmpdir(), 'zuno-report-pdf-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

const latin1 = (bytes: Uint8Array) => Array.from(bytes, (b) => String.fromCharCode(b)).join('');

/** A log-spaced curve with a smooth bump, deterministic. */
function curve(offset: number, points = 480): PdfCurve {
  const freq: number[] = [];
  const magnitude: number[] = [];
  for (let i = 0; i < points; i++) {
    const f = 15 * (24000 / 15) ** (i / (points - 1));
    freq.push(f);
    magnitude.push(offset + 6 * Math.sin(Math.log2(f)) - (f < 60 ? 12 : 0));
  }
  return { freq, magnitude };
}

function channel(i: number, label: string, withCurves = true): PdfReportChannel {
  return {
    label,
    delayMs: 0.5 * i + 0.234,
    polarityInverted: i % 2 === 1,
    gainDb: -1.5 * i,
    hpf: i === 0 ? 'HP 80 Hz/24 dB' : 'HP —',
    lpf: 'LP —',
    eqBandCount: 3 + i,
    arrivalMs: i === 1 ? null : 2 + i / 4,
    before: withCurves ? curve(-10 - i) : null,
    after: withCurves ? curve(-8 - i, 300) : null,
  };
}

const TEXTS: PdfReportTexts = {
  title: 'Measurement report',
  summary: 'Result per channel',
  meta: 'Target curve: ZUNO house · EQ strategy: Flanks after the crossover is locked · Level: -12 dBFS · Recipe: Production',
  columns: ['Channel', 'Delay', 'Polarity', 'Gain', 'High-pass', 'Low-pass', 'EQ bands', 'Arrival'],
  beforeAfter: 'Before measured, after computed',
  before: 'before, measured (grey)',
  after: 'after, computed (blue dashed)',
  whyTitle: 'Why these values',
  whyItems: [
    'Delays: the DSP can only delay. The latest-arriving driver stays at 0 ms and every earlier driver is held back to match it — that is what centers the stage at the listening position.',
    'Tweeter L → Mid L: 3.2 dB ≥ gate',
  ],
  system: {
    title: 'Whole system, measured',
    hint: 'Left, right and both together as measured at the listening position.',
    left: 'left (measured)',
    right: 'right (measured)',
    all: 'all together (measured)',
    house: 'house curve',
  },
};

const TWO_CHANNELS: PdfReport = {
  vehicleName: 'Golf 8 / GTI',
  createdAt: '2026-12-18T01:30:00.000Z',
  runId: 'run-42',
  channels: [channel(0, 'Tür links'), channel(1, 'Hochtöner (R)')],
  systemTakes: { left: curve(-12), right: curve(-13), all: curve(-6), house: curve(-5, 40) },
};

const MANY_CHANNELS: PdfReport = {
  ...TWO_CHANNELS,
  vehicleName: '试驾车 Ölfeld',
  channels: Array.from({ length: 20 }, (_, i) => channel(i, `OUT ${i + 1} 低音`, i !== 3)),
};

/** The golden bytes: rewritten only when ZUNO_UPDATE_GOLDEN is set. */
function golden(name: string, bytes: Uint8Array): Buffer {
  const path = join(GOLDEN, name);
  if (process.env.ZUNO_UPDATE_GOLDEN || !existsSync(path)) writeFileSync(path, bytes);
  return readFileSync(path);
}

function saved(name: string, bytes: Uint8Array): string {
  const path = join(dir, name);
  writeFileSync(path, bytes);
  return path;
}

describe('PDF strings', () => {
  it.each([
    ['Tür links', '(T\\374r links)'],
    ['a (b) \\ c', '(a \\(b\\) \\\\ c)'],
    ['1 → 2', '(1 -> 2)'],
    ['≥ ≤ ≈ ≠ ∞ √ Δ γ −', '(>= <= ~ != inf sqrt d gamma -)'],
    ['车', '(?)'],
    ['€ – — • 90°', '(\\200 \\226 \\227 \\225 90\\260)'],
    ['a·b', '(a\\267b)'],
    ['tab\there', '(tab\\011here)'],
  ])('%s', (text, expected) => {
    expect(pdfString(text)).toBe(expected);
  });
});

describe('word wrap and smoothing', () => {
  it('fills lines greedily by the estimated width and gives one empty line for no text', () => {
    expect(wrapText('', 9)).toEqual(['']);
    // 9 pt: 4.5 points per character, 515 points hold 114 characters.
    const words = Array.from({ length: 30 }, () => 'abcd').join(' '); // 149 characters
    const lines = wrapText(words, 9);
    expect(lines.map((l) => l.length)).toEqual([114, 34]);
  });

  it('averages power over ±1/12 octave and keeps points without a positive frequency', () => {
    const out = smoothSixthOctave({ freq: [0, 1000, 1050, 4000], magnitude: [7, 0, 10, -3] });
    expect(out[0]).toBe(7);
    expect(out[1]).toBeCloseTo(10 * Math.log10((1 + 10) / 2), 9);
    expect(out[3]).toBeCloseTo(-3, 9);
  });
});

describe('file name', () => {
  it.each([
    [{ vehicleName: 'Golf 8 / GTI', createdAt: '2026-12-18T01:30:00Z' }, 'ZUNO-report-Golf_8_GTI-2026-12-18.pdf'],
    [{ vehicleName: '', createdAt: '' }, 'ZUNO-report-measurement-export.pdf'],
    [{ vehicleName: 'x'.repeat(60), createdAt: '2026-01-02' }, `ZUNO-report-${'x'.repeat(40)}-2026-01-02.pdf`],
  ])('%j', (report, name) => {
    expect(reportPdfFileName(report)).toBe(name);
  });
});

describe('report PDF', () => {
  const two = writeReportPdf(TWO_CHANNELS, TEXTS);
  const many = writeReportPdf(MANY_CHANNELS, TEXTS);

  it('comes out byte for byte the same as the golden files', () => {
    expect(Buffer.from(two).equals(golden('report-two-channels.pdf', two))).toBe(true);
    expect(Buffer.from(many).equals(golden('report-twenty-channels.pdf', many))).toBe(true);
  });

  it('has the header, the font objects and a cross-reference table whose offsets point at each object', () => {
    const text = latin1(two);
    expect(Array.from(two.slice(0, 15))).toEqual([...Buffer.from('%PDF-1.4\n%'), 0xe2, 0xe3, 0xcf, 0xd3, 0x0a]);
    expect(text).toContain(
      '3 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>\nendobj\n',
    );
    expect(text).toContain('/BaseFont /Helvetica-Bold');
    const xref = Number(/startxref\n(\d+)\n%%EOF\n$/.exec(text)![1]);
    expect(text.slice(xref, xref + 5)).toBe('xref\n');
    const head = /xref\n0 (\d+)\n/.exec(text.slice(xref))!;
    const count = Number(head[1]);
    const entries = text
      .slice(xref + head[0].length)
      .split('\n')
      .slice(0, count);
    expect(entries[0]).toBe('0000000000 65535 f ');
    for (let n = 1; n < count; n++) {
      expect(entries[n]).toMatch(/^\d{10} 00000 n $/);
      expect(text.slice(Number(entries[n].slice(0, 10))).startsWith(`${n} 0 obj\n`)).toBe(true);
    }
    expect(text).toContain(`trailer\n<< /Size ${count} /Root 1 0 R >>\n`);
  });

  it('writes each content stream with its byte length', () => {
    const text = latin1(two);
    for (const m of text.matchAll(/<< \/Length (\d+) >>\nstream\n/g)) {
      const start = m.index! + m[0].length;
      expect(text.slice(start + Number(m[1]), start + Number(m[1]) + 10)).toBe('\nendstream');
    }
    expect(text).toContain('BT /F2 10.0 Tf 40.0 ');
    expect(text).toContain('(T\\374r links) Tj ET');
    expect(text).toContain('(Hochtöner \\(R\\))'.replace('ö', '\\366'));
    expect(text).toContain('(\\225 Tweeter L -> Mid L: 3.2 dB >= gate)');
  });

  it('spreads twenty channels over several pages, one stream and page object each, /Count the number of pages', () => {
    const text = latin1(many);
    const pages = text.match(/\/Type \/Page \/Parent 2 0 R/g)!.length;
    const streams = text.match(/\nstream\n/g)!.length;
    expect(pages).toBeGreaterThan(2);
    expect(streams).toBe(pages);
    expect(text).toContain(`/Count ${pages} >>`);
    expect(text).toContain('(OUT 4 ??) Tj ET\nBT /F1 9.0 Tf 68.0 ');
    expect(text).toMatch(/\(\\227\) Tj ET/);
  });

  it('passes qpdf --check and reads back as text with pdftotext, umlauts included', () => {
    for (const [name, bytes] of [
      ['two.pdf', two],
      ['many.pdf', many],
    ] as const) {
      const path = saved(name, bytes);
      const check = execFileSync('qpdf', ['--check', path], { encoding: 'utf8' });
      expect(check).toContain('No syntax or stream encoding errors found');
    }
    const page = execFileSync('pdftotext', ['-layout', join(dir, 'two.pdf'), '-'], { encoding: 'utf8' });
    for (const word of ['Measurement report', 'Tür links', 'Hochtöner (R)', 'Golf 8 / GTI', 'run-42', 'HP 80 Hz/24 dB'])
      expect(page).toContain(word);
    expect(page).toContain('Tweeter L -> Mid L: 3.2 dB >= gate');
    const info = execFileSync('pdfinfo', [join(dir, 'many.pdf')], { encoding: 'utf8' });
    expect(info).toMatch(/Page size:\s+595 x 842 pts \(A4\)/);
    const manyText = execFileSync('pdftotext', [join(dir, 'many.pdf'), '-'], { encoding: 'utf8' });
    expect(manyText).toContain('?? Ölfeld');
    expect(manyText).toContain('OUT 20 ??');
  });
});
