import { describe, expect, it } from 'vitest';
import type { ChannelDescriptor, RoutingColumnType } from '@/models';
import {
  allColumns,
  digitalIsA2b,
  fixWrites,
  gridLayout,
  routingRows,
  rowSums,
  visibleColumns,
  columnGroups,
} from './routingView';

const ch = (index: number, over: Partial<ChannelDescriptor> = {}): ChannelDescriptor => ({
  index,
  enabled: true,
  label: `CH${index + 1}`,
  ...over,
});

const model = (types: RoutingColumnType[], extra: Record<string, unknown> = {}) => ({
  inputCount: types.length,
  outputCount: 2,
  colTypes: types,
  colLabels: types.map((t, i) => `${t.toUpperCase()} ${i + 1}`),
  ...extra,
});

describe('routing page: FIX and sums', () => {
  const cases: Array<{
    name: string;
    types: RoutingColumnType[];
    row: number[];
    writes: Array<{ input: number; weight: number }>;
  }> = [
    {
      name: '60 + 60 analog becomes 50 + 50',
      types: ['analog', 'analog'],
      row: [60, 60],
      writes: [
        { input: 0, weight: 50 },
        { input: 1, weight: 50 },
      ],
    },
    {
      name: 'three digital at 50 become 33 each',
      types: ['analog', 'digital', 'digital', 'digital'],
      row: [20, 50, 50, 50],
      writes: [
        { input: 1, weight: 33 },
        { input: 2, weight: 33 },
        { input: 3, weight: 33 },
      ],
    },
    { name: 'analog at exactly 100 is left alone', types: ['analog', 'analog'], row: [50, 50], writes: [] },
    {
      name: 'A2B and SYM count with the digital group',
      types: ['analog', 'a2b', 'sym'],
      row: [100, 80, 40],
      writes: [
        { input: 1, weight: 50 },
        { input: 2, weight: 50 },
      ],
    },
    {
      name: 'only changed cells are written',
      types: ['analog', 'analog', 'analog'],
      row: [50, 50, 1],
      writes: [
        { input: 0, weight: 33 },
        { input: 1, weight: 33 },
        { input: 2, weight: 33 },
      ],
    },
    {
      name: 'a cell already at the share is not written again',
      types: ['analog', 'analog'],
      row: [50, 120],
      writes: [{ input: 1, weight: 50 }],
    },
  ];
  it.each(cases)('$name', ({ types, row, writes }) => {
    const cols = allColumns(model(types), []);
    expect(fixWrites(row, cols)).toEqual(writes);
  });

  it('sums per group and marks the overloaded one', () => {
    const cols = allColumns(model(['analog', 'analog', 'digital']), []);
    expect(rowSums([60, 60, 30], cols)).toEqual([
      { group: 'analog', sum: 120, over: true },
      { group: 'digital', sum: 30, over: false },
    ]);
  });

  it.each([
    { types: ['analog', 'a2b', 'a2b'] as RoutingColumnType[], a2b: true },
    { types: ['analog', 'digital', 'a2b'] as RoutingColumnType[], a2b: false },
    { types: ['analog'] as RoutingColumnType[], a2b: false },
  ])('digital sum reads A2B: $types → $a2b', ({ types, a2b }) => {
    expect(digitalIsA2b(allColumns(model(types), []))).toBe(a2b);
  });
});

describe('routing page: columns and rows', () => {
  it('labels: A2B and channel-less columns take the model label, others the channel label', () => {
    const cols = allColumns(model(['analog', 'a2b', 'digital']), [ch(0, { label: 'Front L' }), ch(1, { label: 'x' })]);
    expect(cols.map((c) => c.label)).toEqual(['Front L', 'A2B 2', 'DIGITAL 3']);
    expect(allColumns({ inputCount: 2 }, [])[1]).toMatchObject({ label: 'IN 2', group: 'analog' });
    expect(allColumns({ inputCount: 1 }, [ch(0, { subtype: 'digital' })])[0].group).toBe('digital');
  });

  it('a disabled input still carrying weight stays visible and read-only; one without weight is hidden', () => {
    const ins = [ch(0), ch(1, { enabled: false }), ch(2, { enabled: false })];
    const cols = allColumns(model(['analog', 'analog', 'analog']), ins);
    const { rows } = routingRows({ outputCount: 1 }, [ch(0)]);
    const shown = visibleColumns(cols, [[0, 40, 0]], rows);
    expect(shown.map((c) => [c.index, c.routable])).toEqual([
      [0, true],
      [1, false],
    ]);
  });

  it('disabled outputs are hidden and counted; sub-label only when it differs', () => {
    const { rows, hidden } = routingRows({ outputCount: 3, rowLabels: ['', 'SUB', ''] }, [
      ch(0, { subLabel: 'CH1' }),
      ch(1, { subLabel: 'Woofer', bridged: true }),
      ch(2, { enabled: false }),
    ]);
    expect(rows).toEqual([
      { index: 0, label: 'CH1', subLabel: undefined, bridged: false },
      { index: 1, label: 'SUB', subLabel: 'Woofer', bridged: true },
    ]);
    expect(hidden).toEqual([2]);
  });

  it('groups come in the order ANALOG, DIGITAL, A2B, SYM with empty ones left out', () => {
    const cols = allColumns(model(['sym', 'a2b', 'analog']), []);
    expect(columnGroups(cols).map((g) => g.group)).toEqual(['analog', 'a2b', 'sym']);
  });

  it.each([
    { width: 390, tablet: false, touchSized: false, columns: 4, grid: false },
    { width: 800, tablet: true, touchSized: true, columns: 20, grid: true },
    { width: 700, tablet: false, touchSized: true, columns: 8, grid: true },
    { width: 600, tablet: false, touchSized: true, columns: 8, grid: false },
  ])('layout at $width px with $columns columns: grid $grid', ({ width, tablet, touchSized, columns, grid }) => {
    expect(gridLayout({ width, tablet, touchSized }, columns)).toBe(grid);
  });
});
