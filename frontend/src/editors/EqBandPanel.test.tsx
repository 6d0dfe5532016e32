// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '@/i18n';
import { getHistory, isBandOff, clearEndpointHistory } from '@/sessions';
import { EqsBypassPartnerError } from '@/models';
import { EqBandPanel, type EqBandPanelProps } from './EqBandPanel';
import type { BandValue } from './eqBandLogic';

const TYPES = [
  { id: 'Parametric', label: 'Parametric', hasGain: true, hasQ: true },
  { id: 'Notch', label: 'Notch', hasGain: false, hasQ: true },
];
const FREQS = [31, 63, 125, 250, 500, 1000, 2000];
const flat = (freq: number): BandValue => ({ gain: 0, freq, q: 4.3, mode: 'Parametric' });
const ENDPOINT = 'test:device';
const KEY = `${ENDPOINT}|out:3`;

/** A device stand-in: bands live here, every write is recorded and may be refused. */
function device(initial: BandValue[]) {
  const bands = initial.map((b) => ({ ...b }));
  const writes: Array<[number, BandValue]> = [];
  let refuseFrom = Infinity;
  return {
    bands,
    writes,
    refuseFrom(n: number) {
      refuseFrom = n;
    },
    onBandChange(index: number, band: BandValue): Promise<void> {
      writes.push([index, { ...band }]);
      if (writes.length >= refuseFrom) return Promise.reject(new Error('amplifier refused the write'));
      bands[index] = { ...band };
      return Promise.resolve();
    },
  };
}

let clock = 1_000_000;
const now = () => clock;

function mount(dev: ReturnType<typeof device>, extra: Partial<EqBandPanelProps> = {}) {
  const props = (): EqBandPanelProps => ({
    bands: [...dev.bands],
    onBandChange: dev.onBandChange,
    filterTypes: TYPES,
    defaultFrequencies: FREQS,
    scopeKey: 'out:3',
    endpointId: ENDPOINT,
    now,
    ...extra,
  });
  const view = render(<EqBandPanel {...props()} />);
  const rerender = () => view.rerender(<EqBandPanel {...props()} />);
  return { ...view, rerender, panel: view.container.querySelector('.zuno-eqpanel') as HTMLElement };
}

const selectedBand = (root: HTMLElement) =>
  Number(root.querySelector('.zuno-band.is-selected')?.getAttribute('data-band'));
const flush = () => act(async () => undefined);

beforeEach(() => {
  clock = 1_000_000;
});

afterEach(() => {
  cleanup();
  clearEndpointHistory(ENDPOINT);
  vi.restoreAllMocks();
});

describe('band strip width', () => {
  it.each([
    [7, false],
    [31, false],
    [60, true],
  ])('%i bands: the strips scroll %s', (count, scrolls) => {
    const dev = device(Array.from({ length: count }, (_, i) => flat(20 * 1000 ** (i / (count - 1)))));
    const { container } = mount(dev);
    expect(container.querySelector('.zuno-eqpanel__body')!.classList.contains('is-scrolling')).toBe(scrolls);
  });
});

describe('band selection and keys', () => {
  it('wraps Right on the last band to band 1 and Left on band 1 to the last', () => {
    const dev = device(FREQS.map(flat));
    const { panel } = mount(dev);
    expect(selectedBand(panel)).toBe(0);
    fireEvent.keyDown(panel, { key: 'ArrowLeft' });
    expect(selectedBand(panel)).toBe(6);
    fireEvent.keyDown(panel, { key: 'ArrowRight' });
    expect(selectedBand(panel)).toBe(0);
  });

  it('raises a band at +11.95 dB to 12.0, never 12.05', async () => {
    const dev = device([{ ...flat(31), gain: 11.95 }, ...FREQS.slice(1).map(flat)]);
    const { panel } = mount(dev);
    fireEvent.keyDown(panel, { key: 'ArrowUp' });
    await flush();
    expect(dev.writes).toEqual([[0, { gain: 12, freq: 31, q: 4.3, mode: 'Parametric' }]]);
  });

  it('changes the gain by 1 dB with Shift and leaves a type without gain alone', async () => {
    const dev = device([flat(31), { gain: 0, freq: 63, q: 3, mode: 'Notch' }]);
    const { panel } = mount(dev);
    fireEvent.keyDown(panel, { key: 'ArrowDown', shiftKey: true });
    fireEvent.keyDown(panel, { key: 'ArrowRight' });
    fireEvent.keyDown(panel, { key: 'ArrowUp' });
    await flush();
    expect(dev.writes).toEqual([[0, { gain: -1, freq: 31, q: 4.3, mode: 'Parametric' }]]);
  });

  it('opens the selected band frequency box with "f" and writes what is typed', async () => {
    const dev = device(FREQS.map(flat));
    const { panel } = mount(dev);
    fireEvent.keyDown(panel, { key: 'f' });
    const input = panel.querySelector('input.zuno-valuebox') as HTMLInputElement;
    expect(input.value).toBe('31');
    fireEvent.change(input, { target: { value: '40,4' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await flush();
    expect(dev.writes).toEqual([[0, { gain: 0, freq: 40, q: 4.3, mode: 'Parametric' }]]);
  });
});

describe('history', () => {
  const gainEdit = async (panel: HTMLElement, key: 'ArrowUp' | 'ArrowDown', at: number) => {
    clock = at;
    fireEvent.keyDown(panel, { key });
    await flush();
  };

  it.each([
    [500, 1],
    [800, 2],
  ])('two gain edits of a band %s ms apart make %s entries', async (gap, entries) => {
    const dev = device(FREQS.map(flat));
    const view = mount(dev);
    await gainEdit(view.panel, 'ArrowUp', 1_000_000);
    view.rerender();
    await gainEdit(view.panel, 'ArrowUp', 1_000_000 + gap);
    expect(getHistory(KEY).entries).toHaveLength(entries);
  });

  it('leaves no entry for an edit that returns to the start value', async () => {
    const dev = device(FREQS.map(flat));
    const view = mount(dev);
    await gainEdit(view.panel, 'ArrowUp', 1_000_000);
    view.rerender();
    await gainEdit(view.panel, 'ArrowDown', 1_000_300);
    expect(getHistory(KEY).entries).toHaveLength(0);
  });

  it('undoes and redoes through the toolbar and lists the entries newest first', async () => {
    const dev = device(FREQS.map(flat));
    const view = mount(dev);
    await gainEdit(view.panel, 'ArrowUp', 1_000_000);
    view.rerender();
    fireEvent.keyDown(view.panel, { key: 'ArrowRight' });
    await gainEdit(view.panel, 'ArrowDown', 1_005_000);
    view.rerender();
    clock = 1_065_000;
    fireEvent.click(screen.getByRole('button', { name: 'History' }));
    const rows = [...view.container.querySelectorAll('.zuno-history__row')].map((r) => r.textContent);
    expect(rows).toEqual(['Band 2 · 63 HzGain → -0.1 dB1m', 'Band 1 · 31 HzGain → +0.1 dB1m', 'Initial state']);
    dev.writes.length = 0;
    fireEvent.click(screen.getByRole('button', { name: 'Undo · Ctrl+Z' }));
    await flush();
    expect(dev.writes).toEqual([[1, flat(63)]]);
    expect(getHistory(KEY).cursor).toBe(1);
    fireEvent.keyDown(view.panel, { key: 'z', ctrlKey: true, shiftKey: true });
    await flush();
    expect(dev.writes.at(-1)).toEqual([1, { ...flat(63), gain: -0.1 }]);
    expect(getHistory(KEY).cursor).toBe(2);
  });

  it('jumps to the initial state from the list', async () => {
    const dev = device(FREQS.map(flat));
    const view = mount(dev);
    await gainEdit(view.panel, 'ArrowUp', 1_000_000);
    view.rerender();
    await gainEdit(view.panel, 'ArrowUp', 1_001_000);
    view.rerender();
    fireEvent.click(screen.getByRole('button', { name: 'History' }));
    fireEvent.click(screen.getByText('Initial state'));
    await flush();
    expect(getHistory(KEY).cursor).toBe(0);
    expect(dev.bands[0].gain).toBe(0);
  });

  it('keeps no history and shows no undo or off switches without a scope key', () => {
    const dev = device(FREQS.map(flat));
    mount(dev, { scopeKey: null });
    expect(screen.queryByRole('button', { name: 'Undo · Ctrl+Z' })).toBeNull();
    expect(document.querySelector('.zuno-band__off')).toBeNull();
  });
});

describe('sort and reset', () => {
  it('sorts 1000 Hz +3 dB and 100 Hz −2 dB to the front and writes defaults after them', async () => {
    const dev = device([
      flat(31),
      { gain: 3, freq: 1000, q: 2, mode: 'Parametric' },
      flat(125),
      { gain: -2, freq: 100, q: 1, mode: 'Parametric' },
      flat(500),
      flat(1000),
      flat(2000),
    ]);
    const view = mount(dev);
    fireEvent.click(screen.getByRole('button', { name: 'Sort active bands by frequency' }));
    await flush();
    expect(dev.writes.map(([i, b]) => [i, b.freq, b.gain])).toEqual([
      [0, 100, -2],
      [1, 1000, 3],
      [2, 125, 0],
      [3, 250, 0],
      [4, 500, 0],
      [5, 1000, 0],
      [6, 2000, 0],
    ]);
    expect(getHistory(KEY).entries).toEqual([expect.objectContaining({ kind: 'bulk', param: 'sort' })]);
    view.rerender();
    expect(selectedBand(view.panel)).toBe(0);
  });

  it('stops a reset at a refused write, keeps the history as it was and says so', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const dev = device(FREQS.map((f) => ({ ...flat(f), gain: 2 })));
    const view = mount(dev);
    clock = 1_000_000;
    fireEvent.keyDown(view.panel, { key: 'ArrowUp' });
    await flush();
    view.rerender();
    fireEvent.click(view.container.querySelectorAll<HTMLButtonElement>('.zuno-band__off')[4]);
    await flush();
    view.rerender();
    const before = getHistory(KEY);
    expect(before.entries).toHaveLength(1);
    dev.writes.length = 0;
    dev.refuseFrom(3);
    fireEvent.click(screen.getByRole('button', { name: 'Reset all bands to flat' }));
    await flush();
    expect(dev.writes).toHaveLength(3);
    expect(getHistory(KEY)).toBe(before);
    expect(isBandOff(KEY, 4)).toBe(true);
    expect(screen.getByRole('alert').textContent).toBe('Reset stopped by a failed write: amplifier refused the write');
    expect(warn).toHaveBeenCalledWith('[EQBandPanel] RESET aborted by a failed write:', expect.any(Error));
  });

  it('records one bulk entry and clears the off switches after a reset', async () => {
    const dev = device(FREQS.map((f) => ({ ...flat(f), gain: 1 })));
    const view = mount(dev);
    fireEvent.click(view.container.querySelectorAll<HTMLButtonElement>('.zuno-band__off')[2]);
    await flush();
    view.rerender();
    fireEvent.click(screen.getByRole('button', { name: 'Reset all bands to flat' }));
    await flush();
    expect(dev.bands).toEqual(FREQS.map(flat));
    expect(getHistory(KEY).entries.map((e) => e.param)).toEqual(['reset']);
    expect(getHistory(KEY).disabled).toEqual([]);
  });
});

describe('off switches, failures and bypass', () => {
  it('switches a band off as a flat band and back on with its remembered values', async () => {
    const notchy = { gain: 0, freq: 125, q: 8, mode: 'Notch' };
    const dev = device([flat(31), flat(63), notchy]);
    const view = mount(dev);
    fireEvent.click(view.container.querySelectorAll<HTMLButtonElement>('.zuno-band__off')[2]);
    await flush();
    view.rerender();
    expect(dev.writes).toEqual([[2, { gain: 0, freq: 125, q: 8, mode: 'Parametric' }]]);
    expect(view.container.querySelector('.zuno-eqpanel__offcount')?.textContent).toBe('1 OFF');
    expect(view.container.querySelector('.zuno-eqpanel__offcount')?.getAttribute('title')).toBe('1 band off');
    expect(view.container.querySelector('.zuno-band[data-band="2"]')?.classList.contains('is-off')).toBe(true);
    fireEvent.click(view.container.querySelectorAll<HTMLButtonElement>('.zuno-band__off')[2]);
    await flush();
    expect(dev.writes.at(-1)).toEqual([2, notchy]);
  });

  it('shows a band write the amplifier refused instead of treating it as done', async () => {
    const dev = device(FREQS.map(flat));
    dev.refuseFrom(1);
    const view = mount(dev);
    fireEvent.keyDown(view.panel, { key: 'ArrowUp' });
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('Band 1 was not applied: amplifier refused the write');
  });

  it('shows a refusal of the pair partner under the toolbar', async () => {
    const dev = device(FREQS.map(flat));
    const onBypassToggle = vi.fn(() => Promise.reject(new EqsBypassPartnerError('timeout', false)));
    mount(dev, { onBypassToggle });
    fireEvent.click(screen.getByRole('button', { name: 'Bypass the whole EQ chain' }));
    await flush();
    expect(onBypassToggle).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('alert').textContent).toBe(
      'The linked channel did not take the EQ bypass, and the first channel could not be put back.',
    );
  });

  it('logs a refused EQ bypass and shows it for six seconds', async () => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    try {
      const dev = device(FREQS.map(flat));
      const refusal = new EqsBypassPartnerError('timeout', true);
      mount(dev, { onBypassToggle: () => Promise.reject(refusal) });
      fireEvent.click(screen.getByRole('button', { name: 'Bypass the whole EQ chain' }));
      await act(async () => undefined);
      expect(warn).toHaveBeenCalledWith('[EQ bypass] toggle failed:', refusal);
      expect(screen.getByRole('alert')).toBeTruthy();
      act(() => void vi.advanceTimersByTime(5900));
      expect(screen.queryByRole('alert')).toBeTruthy();
      act(() => void vi.advanceTimersByTime(200));
      expect(screen.queryByRole('alert')).toBeNull();
    } finally {
      warn.mockRestore();
      vi.useRealTimers();
    }
  });

  it('makes everything inert while interaction is locked', async () => {
    const dev = device(FREQS.map(flat));
    const view = mount(dev, { interactionLocked: true });
    fireEvent.keyDown(view.panel, { key: 'ArrowUp' });
    await flush();
    expect(dev.writes).toEqual([]);
    expect((screen.getByRole('button', { name: 'Reset all bands to flat' }) as HTMLButtonElement).disabled).toBe(true);
  });
});
