import { describe, expect, it } from 'vitest';
import { modelFilterType, parseRewEqTable } from './rewEqTable';

const row = (n: number, enabled: string, type: string, f: string, g: string, q: string) =>
  [n, enabled, 'Auto', type, f, g, q].join('\t');

describe('REW EQ table', () => {
  it.each([
    ['Zuno_QZ_output_EQ_30', 'output', 30],
    ['zuno_qz_INPUT_eq_10', 'input', 10],
    ['input_EQ_8', 'input', 8],
    ['MyCar_output_eq_12 exported', 'output', 12],
  ])('reads the header %s', (header, target, maxBands) => {
    const table = parseRewEqTable(`${header}\n${row(1, 'True', 'PK', '100', '-3', '2')}`);
    expect(table).toMatchObject({ target, maxBands, errors: [] });
    expect(table!.bands).toEqual([{ filterType: 'Parametric', freq: 100, gainDb: -3, q: 2 }]);
  });

  it.each([['hello world\nsecond line'], ['Zuno_QZ_output_EQ_30'], ['outputEQ_30\nx'], ['Zuno_QZ_left_EQ_30\nx']])(
    'gives no table for %j',
    (text) => {
      expect(parseRewEqTable(text)).toBeNull();
    },
  );

  it('skips the heading row, makes neutral bands of disabled and None rows, maps the types and reports bad rows', () => {
    const text = [
      '  Zuno_QZ_input_EQ_10',
      'Number\tEnabled\tControl\tType\tFrequency(Hz)\tGain(dB)\tQ',
      row(1, 'True', 'PK', '63', '-4.5', '3.2'),
      row(2, 'False', 'PK', '100', '6', '1'),
      row(3, 'True', 'None', '', '', ''),
      row(4, 'True', 'LS_Q', '80', '3', '0.7'),
      row(5, 'True', 'HS', '8000', '-2', '0.7'),
      row(6, 'True', 'LP', '100', '0', '1'),
      '7\tTrue\tAuto\tPK\t200',
      row(8, 'True', 'PK', 'abc', '1', '1'),
      '9\tTrue',
      '',
      row(10, 'True', 'HS_Q', '6000', '1.5', '0.9'),
    ].join('\r\n');
    const table = parseRewEqTable(text)!;
    const neutral = { filterType: 'Parametric', freq: 0, gainDb: 0, q: 1 };
    expect(table.bands).toEqual([
      { filterType: 'Parametric', freq: 63, gainDb: -4.5, q: 3.2 },
      neutral,
      neutral,
      { filterType: 'LowShelf', freq: 80, gainDb: 3, q: 0.7 },
      { filterType: 'HighShelf', freq: 8000, gainDb: -2, q: 0.7 },
      { filterType: 'HighShelf', freq: 6000, gainDb: 1.5, q: 0.9 },
    ]);
    expect(table.errors.map((e) => e.text)).toEqual([
      'Row 7: unknown filter type "LP"',
      'Row 8: missing freq/gain/Q columns',
      'Row 9: non-numeric values',
    ]);
  });
});

describe('REW types on a model’s filter types', () => {
  const entry = (id: string, label: string) => ({
    id,
    label,
    hasGain: true,
    hasQ: true,
    hasSlope: false,
    slotCount: 1,
  });
  it.each([
    // A catalogue whose first type is an all-pass: a peaking band must never become it.
    [
      [entry('0', 'AP'), entry('1', 'EQ'), entry('14', 'BASH'), entry('15', 'TRSH')],
      ['1', '14', '15'],
    ],
    [
      [entry('peaking', 'Peaking'), entry('lowShelf', 'Low Shelf'), entry('highShelf', 'High Shelf')],
      ['peaking', 'lowShelf', 'highShelf'],
    ],
    [
      [entry('pk', 'Parametric'), entry('ls', 'LowShelf')],
      ['pk', 'ls', 'pk'],
    ],
  ])('maps Parametric, LowShelf and HighShelf onto %j', (types, expected) => {
    expect((['Parametric', 'LowShelf', 'HighShelf'] as const).map((k) => modelFilterType(types, k))).toEqual(expected);
  });
});
