import { describe, expect, it } from 'vitest';
import {
  addCurves,
  type CurveImportError,
  formatCurveCsv,
  formatCurveText,
  formatGraphicEq,
  importCurveFile,
  parseCurveText,
} from './curveFiles';

// Files as measurement programs write them, typed by hand.
const FRD_WITH_PHASE = [
  '* Measurement data measured with a USB measurement microphone',
  '* Golf VII driver seat',
  '* Source: USB mic, 48 kHz',
  '* Smoothing: 1/48 octave',
  '* Freq(Hz) SPL(dB) Phase(degrees)',
  '20.000000 74.012 -12.345',
  '25.198421 75.500 -20.010',
  '31.748021 76.250 -31.900',
  '',
].join('\r\n');

const CSV_GERMAN = ['Frequenz;Pegel;Phase', '20;85,5;-10,2', '40;86,25;-15', '80;87;-30,5', ''].join('\n');

const TAB_GERMAN = ['# Messung Beifahrer', '20\t85,5\t-10,2', '40\t86,25\t-15', ''].join('\n');

const SPACE_DECIMAL_COMMA = ['* dBFS', '20,5 85,5', '41,25 86,125', ''].join('\n');

const RADIAN_PHASE = [
  'Frequency (Hz), Level (dB), Phase (rad)',
  '100, -3.0, 1.5707963267948966',
  '200, -6.0, -3.141592653589793',
  '',
].join('\n');

describe('parseCurveText', () => {
  it.each([
    ['semicolons, decimal comma', '20;85,5;-10,2', { f: 20, db: 85.5, phaseDeg: -10.2 }],
    ['tabs, decimal comma', '20\t85,5\t-10,2', { f: 20, db: 85.5, phaseDeg: -10.2 }],
    ['comma, decimal point', '20,85.5', { f: 20, db: 85.5 }],
    ['white space', '  20   85.5  ', { f: 20, db: 85.5 }],
    ['trailing text after the level', '20 85.5dB', { f: 20, db: 85.5 }],
    ['white space with decimal commas', '20,5 85,5', { f: 20.5, db: 85.5 }],
  ])('reads %s', (_, line, point) => {
    const r = parseCurveText(line, 'x.txt');
    expect(r.points).toEqual([point]);
    expect(r.skippedLines).toBe(0);
  });

  it('reads an FRD export with comments, header, name, unit and phase', () => {
    const r = parseCurveText(FRD_WITH_PHASE, 'driver.frd');
    expect(r).toMatchObject({
      format: 'frd',
      name: 'Golf VII driver seat',
      unit: 'SPL',
      hasPhase: true,
      skippedLines: 0,
    });
    expect(r.points.map((p) => p.f)).toEqual([20, 25.198421, 31.748021]);
    expect(r.points[1]).toEqual({ f: 25.198421, db: 75.5, phaseDeg: -20.01 });
  });

  it('counts a column-title line as header when points follow, and as skipped when alone', () => {
    expect(parseCurveText(CSV_GERMAN, 'a.csv')).toMatchObject({ format: 'csv', skippedLines: 0, hasPhase: true });
    expect(parseCurveText(CSV_GERMAN, 'a.csv').points[1]).toEqual({ f: 40, db: 86.25, phaseDeg: -15 });
    expect(parseCurveText('Frequency;Level', 'a.csv')).toMatchObject({ points: [], skippedLines: 1 });
  });

  it('reads tab-separated German exports and the name from a comment', () => {
    const r = parseCurveText(TAB_GERMAN, 'b.cal');
    expect(r.format).toBe('txt');
    expect(r.name).toBe('Messung Beifahrer');
    expect(r.points).toHaveLength(2);
  });

  it('reads white-space lines with decimal commas as numbers, not as extra columns', () => {
    const r = parseCurveText(SPACE_DECIMAL_COMMA, 'c.txt');
    expect(r.points).toEqual([
      { f: 20.5, db: 85.5 },
      { f: 41.25, db: 86.125 },
    ]);
    expect(r.unit).toBe('dBFS');
    expect(r.hasPhase).toBe(false);
  });

  it('carries a phase column written in radians as degrees, and says so', () => {
    const r = parseCurveText(RADIAN_PHASE, 'r.csv');
    expect(r.phaseUnit).toBe('rad');
    expect(r.points[0].phaseDeg).toBeCloseTo(90, 9);
    expect(r.points[1].phaseDeg).toBeCloseTo(-180, 9);
  });

  it('reads GraphicEQ lines, dropping the 0 Hz pair', () => {
    const r = parseCurveText('GraphicEQ: 20 -1.5; 1000 0; 0 3; 16000 2', 'eq.txt');
    expect(r.format).toBe('graphic-eq');
    expect(r.points).toEqual([
      { f: 20, db: -1.5 },
      { f: 1000, db: 0 },
      { f: 16000, db: 2 },
    ]);
  });

  it('sorts points, keeps equal frequencies in order and skips unusable lines', () => {
    const r = parseCurveText(['100 1', '50 2', '100 3', '0 4', '-5 1', 'abc 1', '7', 'nan 3'].join('\n'), 'x.frd');
    expect(r.points).toEqual([
      { f: 50, db: 2 },
      { f: 100, db: 1 },
      { f: 100, db: 3 },
    ]);
    expect(r.skippedLines).toBe(5);
  });

  it.each([
    ['* Frequency response of the car', null],
    ['* Smoothing 1/3', null],
    ['// BMW 3 rear bench', 'BMW 3 rear bench'],
    ['"UMIK-1 calibration 7001234"', 'UMIK-1 calibration 7001234'],
    ['* Seat 12" woofer', 'Seat 12" woofer'],
    [`* ${'x'.repeat(81)}`, null],
  ])('name from %j', (comment, name) => {
    expect(parseCurveText(`${comment}\n20 1\n`, 'n.txt').name).toBe(name);
  });

  it('finds the unit as written, whole words only', () => {
    expect(parseCurveText('* Freq(Hz) Level(dB SPL)\n20 1', 'u.txt').unit).toBe('dB SPL');
    expect(parseCurveText('* SPLICE\n20 1', 'u.txt').unit).toBeNull();
    expect(parseCurveText('* level in dbr\n20 1', 'u.txt').unit).toBe('dbr');
  });
});

describe('importCurveFile refuses broken files with the line number', () => {
  const cases: Array<[string, string | Uint8Array, string, number | null]> = [
    ['a level column missing', '* x\n20 1\n40\n80 3\n', 'app.tuning.curveFile.errors.missingColumn', 3],
    ['an empty level field', '20;1\n40;\n', 'app.tuning.curveFile.errors.missingColumn', 2],
    ['NaN', '20 1\n40 NaN\n', 'app.tuning.curveFile.errors.notANumber', 2],
    ['a phase that is not a number', '20 1 5\n40 2 x\n', 'app.tuning.curveFile.errors.notANumber', 2],
    ['a zero frequency', '0 1\n', 'app.tuning.curveFile.errors.nonPositiveFrequency', 1],
    ['descending frequencies', '20 1\n40 2\n30 3\n', 'app.tuning.curveFile.errors.descending', 3],
    ['a duplicate point', '20 1\n40 2\n40 2\n', 'app.tuning.curveFile.errors.duplicate', 3],
    ['a phase column that stops', '20 1 5\n40 2\n', 'app.tuning.curveFile.errors.phaseColumn', 2],
    ['text between points', '20 1\nhello world\n40 2\n', 'app.tuning.curveFile.errors.unexpectedText', 2],
    [
      'binary junk',
      new Uint8Array([0x32, 0x30, 0x20, 0x31, 0x0a, 0x00, 0x01, 0xff, 0x7f, 0x0a]),
      'app.tuning.curveFile.errors.binary',
      2,
    ],
    ['no points at all', '* only a comment\n', 'app.tuning.curveFile.errors.empty', null],
  ];
  it.each(cases)('%s', (_, input, key, line) => {
    let error: CurveImportError | undefined;
    try {
      importCurveFile(input, 'bad.frd');
    } catch (e) {
      error = e as CurveImportError;
    }
    expect(error?.i18nKey).toBe(key);
    expect(error?.line).toBe(line);
    expect(error?.code).toBe('CURVE_FILE_INVALID');
    if (line !== null) expect(error?.message).toContain(String(line));
  });

  it('refuses a file of a million rows at the first row over the limit', () => {
    const rows: string[] = [];
    for (let i = 1; i <= 1_000_000; i++) rows.push(`${i} 0`);
    let error: CurveImportError | undefined;
    try {
      importCurveFile(rows.join('\n'), 'huge.txt');
    } catch (e) {
      error = e as CurveImportError;
    }
    expect(error?.i18nKey).toBe('app.tuning.curveFile.errors.tooManyPoints');
    expect(error?.line).toBe(200_001);
  });

  it('accepts what the lenient reader accepts when the file is sound, from bytes in any common encoding', () => {
    const utf8 = new TextEncoder().encode(FRD_WITH_PHASE);
    expect(importCurveFile(utf8, 'driver.frd').points).toEqual(parseCurveText(FRD_WITH_PHASE, 'driver.frd').points);
    const latin1 = Uint8Array.from('* Freq Phase(°)\n20 1 2\n', (c) => c.charCodeAt(0));
    expect(importCurveFile(latin1, 'l.txt').points).toEqual([{ f: 20, db: 1, phaseDeg: 2 }]);
    const utf16 = new Uint8Array([0xff, 0xfe, ...Array.from('20 1\n').flatMap((c) => [c.charCodeAt(0), 0])]);
    expect(importCurveFile(utf16, 'w.txt').points).toEqual([{ f: 20, db: 1 }]);
    expect(importCurveFile(CSV_GERMAN, 'a.csv').points).toHaveLength(3);
  });
});

describe('curve writers', () => {
  it('writes GraphicEQ pairs with two-decimal frequencies and the given level decimals', () => {
    expect(formatGraphicEq([{ f: 31.234, db: -2.26 }])).toBe('GraphicEQ: 31.23 -2.3');
    expect(
      formatGraphicEq(
        [
          { f: 20, db: 1 },
          { f: 0, db: 1 },
          { f: 1000.5, db: NaN },
          { f: 16000, db: 0.125 },
        ],
        2,
      ),
    ).toBe('GraphicEQ: 20 1.00; 16000 0.13');
  });

  it('writes FRD text exactly, and reads it back to the same points and unit', () => {
    const points = [
      { f: 20, db: 80.12345, phaseDeg: -10 },
      { f: 40, db: 81 },
      { f: NaN, db: 1 },
    ];
    const text = formatCurveText(points, 'Golf driver', ['gated 5 ms'], 'SPL');
    expect(text).toBe(
      [
        '* Golf driver',
        '* gated 5 ms',
        '* Frequency(Hz) Level(SPL) Phase(degrees)',
        '20.0000 80.1235 -10.0000',
        '40.0000 81.0000',
        '',
      ].join('\n'),
    );
    const back = parseCurveText(text, 'x.frd');
    expect(back).toMatchObject({ name: 'Golf driver', unit: 'SPL', hasPhase: true });
    expect(back.points).toEqual([
      { f: 20, db: 80.1235, phaseDeg: -10 },
      { f: 40, db: 81 },
    ]);
  });

  it('writes CSV with an empty phase field where a point has none', () => {
    expect(
      formatCurveCsv([
        { f: 20, db: 1, phaseDeg: 5 },
        { f: 40, db: 2 },
      ]),
    ).toBe('Frequency (Hz),Level (dB),Phase (degrees)\n20.0000,1.0000,5.0000\n40.0000,2.0000,\n');
    expect(formatCurveCsv([{ f: 20, db: 1 }], 'dBFS')).toBe('Frequency (Hz),Level (dBFS)\n20.0000,1.0000\n');
    // The CSV we write reads back through the strict importer.
    expect(
      importCurveFile(
        formatCurveCsv([
          { f: 20, db: 1, phaseDeg: 5 },
          { f: 40, db: 2, phaseDeg: 6 },
        ]),
        'x.csv',
      ).points,
    ).toHaveLength(2);
  });

  it('adds curves over the shorter length', () => {
    expect(addCurves([1, 2, 3], [10, 20])).toEqual([11, 22]);
  });
});
