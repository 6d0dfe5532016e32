import { describe, expect, it } from 'vitest';
import { cellEntry, sumFix, sumWarning } from '@/pages';
import {
  canLinkPicks,
  chainColumnType,
  faderDragValue,
  firmwareLabel,
  forwardingRows,
  isA2bLinkCell,
  linkModeOffered,
  sendVerdict,
  sidewaysScroll,
  toggleChartMode,
  togglePick,
  type LinkNode,
} from './chainRules';

describe('A2B send verdicts', () => {
  it.each([
    { enabled: false, row: [100, 0], verdict: 'unset' },
    { enabled: true, row: [0, 0, 0], verdict: 'silent' },
    { enabled: true, row: undefined, verdict: 'silent' },
    { enabled: true, row: [0, Number.NaN, 0], verdict: 'silent' },
    { enabled: true, row: [0, 35], verdict: 'ok' },
  ])('$enabled / $row → $verdict', ({ enabled, row, verdict }) => {
    expect(sendVerdict(enabled, row)).toBe(verdict);
  });
});

describe('firmware version of a chain node', () => {
  it.each([
    ['1.4.2', '1.4.2'],
    ['BL-2.0', 'Bootloader'],
    ['  ', '—'],
    [undefined, '—'],
  ])('%s → %s', (version, shown) => {
    expect(firmwareLabel(version)).toBe(shown);
  });
});

describe('chain routing sums on chain columns', () => {
  const types = [chainColumnType('analog', false), chainColumnType('analog', false), chainColumnType('digital', false)];
  types.push(chainColumnType(undefined, true));
  it.each([
    { row: [60, 60, 0, 0], warn: { analog: 120, digital: null }, fix: [0, 1].map((input) => ({ input, weight: 50 })) },
    { row: [100, 0, 100, 100], warn: null, fix: [] },
    { row: [70, 0, 0, 100], warn: null, fix: [] },
    { row: [40, 40, 0, 0], warn: null, fix: [] },
  ])('$row', ({ row, warn, fix }) => {
    expect(types).toEqual(['analog', 'analog', 'digital', 'a2b']);
    expect(sumWarning(row, [0, 1, 2, 3], types)).toEqual(warn);
    expect(sumFix(row, [0, 1, 2, 3], types)).toEqual(fix);
  });

  it.each([
    ['55', 55],
    ['101', 100],
    ['12.6', 13],
    ['-4', 0],
    ['abc', 30],
    ['', 30],
  ])('entry %j commits %d (old 30 kept when unparsable)', (text, weight) => {
    expect(cellEntry(text, 30)).toBe(weight);
  });
});

describe('forwarding rows and A2B link cells', () => {
  it('names the next node or none at the end of the chain', () => {
    const fixed = [{ id: 'a2b-out-0', label: 'A2B OUT L', sourceInput: 10 }];
    expect(forwardingRows(fixed, 'S2')).toEqual([{ ...fixed[0], next: 'S2' }]);
    expect(forwardingRows(fixed, null)[0].next).toBeNull();
    expect(forwardingRows(undefined, 'S1')).toEqual([]);
  });

  const master: LinkNode = { role: 'master', sendOutputs: [10, 11], receiveInputs: [] };
  const slave: LinkNode = { role: 'slave', sendOutputs: [], receiveInputs: [10, 11] };
  it.each([
    { out: master, o: 10, inp: slave, i: 10, link: true },
    { out: master, o: 11, inp: slave, i: 11, link: true },
    { out: master, o: 10, inp: slave, i: 11, link: false },
    { out: master, o: 3, inp: slave, i: 10, link: false },
    { out: slave, o: 10, inp: master, i: 10, link: false },
    { out: master, o: 10, inp: master, i: 10, link: false },
  ])('$out.role $o → $inp.role $i: $link', ({ out, o, inp, i, link }) => {
    expect(isA2bLinkCell(out, o, inp, i)).toBe(link);
  });
});

describe('cross-node link picks', () => {
  it('needs two picks on two different nodes', () => {
    let picks = togglePick([], { key: '0:out:0', node: 0 });
    picks = togglePick(picks, { key: '0:out:1', node: 0 });
    expect(canLinkPicks(picks)).toBe(false);
    picks = togglePick(picks, { key: '1:out:0', node: 1 });
    expect(canLinkPicks(picks)).toBe(true);
    expect(picks[0].key).toBe('0:out:0');
    picks = togglePick(picks, { key: '1:out:0', node: 1 });
    expect(canLinkPicks(picks)).toBe(false);
  });

  it('is offered only with pickable channels on two nodes', () => {
    expect(
      linkModeOffered([
        { key: 'a', node: 0 },
        { key: 'b', node: 0 },
      ]),
    ).toBe(false);
    expect(
      linkModeOffered([
        { key: 'a', node: 0 },
        { key: 'b', node: 2 },
      ]),
    ).toBe(true);
  });
});

describe('level fader drag', () => {
  const range = { minDb: -60, maxDb: 12, stepDb: 0.5 };
  it.each([
    { y: 100, value: 0 },
    { y: 90, value: 3.5 },
    { y: 0, value: 12 },
    { y: 400, value: -60 },
    { y: 101, value: -0.5 },
  ])('pointer at $y → $value dB', ({ y, value }) => {
    expect(faderDragValue(0, 100, y, 200, range)).toBe(value);
  });

  it('falls back to a 0.5 dB step', () => {
    expect(faderDragValue(0, 100, 99, 100, { minDb: -60, maxDb: 12 })).toBe(0.5);
  });
});

describe('sideways wheel scrolling', () => {
  const row = { scrollLeft: 50, scrollWidth: 500, clientWidth: 200, scrollHeight: 80, clientHeight: 80 };
  const wheel = { deltaX: 0, deltaY: 3, deltaMode: 1, shiftKey: false, ctrlKey: false };
  it.each([
    { name: 'line mode', e: wheel, r: row, px: 48 },
    { name: 'pixel mode', e: { ...wheel, deltaMode: 0, deltaY: -20 }, r: row, px: -20 },
    { name: 'page mode', e: { ...wheel, deltaMode: 2, deltaY: 1 }, r: row, px: 200 },
    { name: 'Shift held', e: { ...wheel, shiftKey: true }, r: row, px: null },
    { name: 'Ctrl held', e: { ...wheel, ctrlKey: true }, r: row, px: null },
    { name: 'mostly horizontal', e: { ...wheel, deltaX: 5 }, r: row, px: null },
    { name: 'vertical row', e: wheel, r: { ...row, scrollHeight: 200 }, px: null },
    { name: 'left edge', e: { ...wheel, deltaY: -1 }, r: { ...row, scrollLeft: 0 }, px: null },
    { name: 'right edge', e: wheel, r: { ...row, scrollLeft: 300 }, px: null },
  ])('$name → $px', ({ e, r, px }) => {
    expect(sidewaysScroll(e, r)).toBe(px);
  });
});

describe('response chart toggles: at least one response stays on', () => {
  it.each([
    { from: { freq: true, phase: false }, toggle: 'phase', to: { freq: true, phase: true } },
    { from: { freq: true, phase: true }, toggle: 'freq', to: { freq: false, phase: true } },
    { from: { freq: false, phase: true }, toggle: 'phase', to: { freq: false, phase: true } },
    { from: { freq: true, phase: false }, toggle: 'freq', to: { freq: true, phase: false } },
    { from: { freq: false, phase: true }, toggle: 'freq', to: { freq: true, phase: true } },
  ] as const)('$from.freq/$from.phase, $toggle → $to.freq/$to.phase', ({ from, toggle, to }) => {
    expect(toggleChartMode(from, toggle)).toEqual(to);
  });
});
