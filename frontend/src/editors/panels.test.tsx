// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import '@/i18n';
import { CrossoverType } from '@/catalog';
import type { XoverFilter } from '@/models';
import { CrossoverPanel } from './CrossoverPanel';
import { HorizontalFader, ValueBox, VerticalFader } from '@/ui';
import { InputLevelDelayPhasePanel, LevelDelayPhasePanel } from './LevelDelayPhasePanel';

// jsdom has no pointer events; a mouse event with a pointer id carries the coordinates.
if (typeof globalThis.PointerEvent === 'undefined') {
  class TestPointerEvent extends MouseEvent {
    readonly pointerId: number;
    constructor(type: string, init: PointerEventInit = {}) {
      super(type, init);
      this.pointerId = init.pointerId ?? 1;
    }
  }
  (globalThis as unknown as { PointerEvent: typeof TestPointerEvent }).PointerEvent = TestPointerEvent;
}

afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.useRealTimers();
});

function placeTrack(el: Element, rect: Partial<DOMRect>) {
  el.getBoundingClientRect = () =>
    ({ top: 0, left: 0, width: 0, height: 0, right: 0, bottom: 0, x: 0, y: 0, toJSON: () => ({}), ...rect }) as DOMRect;
}

describe('faders', () => {
  it('only arms on the first press, sets the value on the next and disarms on blur', () => {
    const onChange = vi.fn();
    render(<VerticalFader value={0} min={-24} max={12} step={0.1} onChange={onChange} ariaLabel="gain" />);
    const fader = screen.getByRole('slider', { name: 'gain' });
    placeTrack(fader, { top: 100, height: 100 });
    fireEvent.pointerDown(fader, { button: 0, clientY: 125, pointerId: 1 });
    expect(onChange).not.toHaveBeenCalled();
    expect(fader.getAttribute('data-armed')).toBe('true');
    fireEvent.pointerDown(fader, { button: 0, clientY: 125, pointerId: 1 });
    expect(onChange).toHaveBeenCalledWith(3);
    fireEvent.blur(fader);
    expect(fader.getAttribute('data-armed')).toBe('false');
  });

  it('hands a drag on once per frame, with the newest position', () => {
    vi.useFakeTimers();
    const onChange = vi.fn();
    render(<HorizontalFader value={0} min={0} max={100} step={1} onChange={onChange} ariaLabel="level" />);
    const fader = screen.getByRole('slider', { name: 'level' });
    placeTrack(fader, { left: 0, width: 200 });
    fireEvent.pointerDown(fader, { button: 0, clientX: 0 });
    fireEvent.pointerDown(fader, { button: 0, clientX: 20 });
    expect(onChange).toHaveBeenLastCalledWith(10);
    for (const x of [40, 60, 80, 100]) fireEvent.pointerMove(fader, { clientX: x });
    expect(onChange).toHaveBeenCalledTimes(1);
    act(() => {
      vi.advanceTimersByTime(20);
    });
    expect(onChange).toHaveBeenCalledTimes(2);
    expect(onChange).toHaveBeenLastCalledWith(50);
    fireEvent.pointerMove(fader, { clientX: 150 });
    fireEvent.pointerUp(fader, { clientX: 150 });
    expect(onChange).toHaveBeenLastCalledWith(75);
  });

  it('moves the focus to the next fader row with Down', () => {
    render(
      <div data-fader-group="">
        <HorizontalFader value={1} onChange={() => undefined} ariaLabel="a" />
        <HorizontalFader value={1} onChange={() => undefined} ariaLabel="b" />
      </div>,
    );
    screen.getByRole('slider', { name: 'a' }).focus();
    fireEvent.keyDown(screen.getByRole('slider', { name: 'a' }), { key: 'ArrowDown' });
    expect(document.activeElement).toBe(screen.getByRole('slider', { name: 'b' }));
  });
});

describe('value box', () => {
  it.each([
    ['2,5', 2.5],
    ['99', 15],
    ['abc', null],
  ])('commits %j as %s', (typed, expected) => {
    const onCommit = vi.fn();
    render(<ValueBox value={1} min={0.1} max={15} step={0.1} onCommit={onCommit} ariaLabel="q" />);
    fireEvent.click(screen.getByRole('button', { name: 'q' }));
    const input = screen.getByRole('textbox', { name: 'q' }) as HTMLInputElement;
    expect(input.value).toBe('1');
    fireEvent.change(input, { target: { value: typed } });
    fireEvent.blur(input);
    if (expected === null) expect(onCommit).not.toHaveBeenCalled();
    else expect(onCommit).toHaveBeenCalledWith(expected);
  });

  it('cancels with Escape', () => {
    const onCommit = vi.fn();
    render(<ValueBox value={1} min={0} max={15} step={0.1} onCommit={onCommit} ariaLabel="q" />);
    fireEvent.keyDown(screen.getByRole('button', { name: 'q' }), { key: 'Enter' });
    const input = screen.getByRole('textbox', { name: 'q' });
    fireEvent.change(input, { target: { value: '7' } });
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(onCommit).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'q' }).textContent).toBe('1');
  });
});

describe('crossover panel', () => {
  const leg: XoverFilter = { freq: 80, slope: 18, filterType: CrossoverType.Butterworth, q: 1.3, bypass: false };

  it.each([
    ['LinkwitzRiley', { filterType: 'LinkwitzRiley', slope: 24, q: 0.7 }],
    ['Bessel', { filterType: 'Bessel', q: 0.7 }],
    ['SelfDefined', { filterType: 'SelfDefined', slope: 12 }],
  ])('switching an 18 dB/oct Butterworth leg to %s sends %o', (type, sent) => {
    const onChange = vi.fn();
    render(<CrossoverPanel leg="hpf" filter={leg} onChange={onChange} />);
    fireEvent.change(screen.getByRole('combobox'), { target: { value: type } });
    expect(onChange).toHaveBeenCalledWith(sent);
  });

  it('shows the title, flips bypass and names the slope', () => {
    const onChange = vi.fn();
    render(<CrossoverPanel leg="lpf" filter={{ ...leg, bypass: true, slope: 0 }} onChange={onChange} />);
    expect(screen.getByText('Low-pass filter')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'OFF' }));
    expect(onChange).toHaveBeenCalledWith({ bypass: false });
    expect(screen.getByRole('slider', { name: 'Low-pass filter slope' }).getAttribute('aria-valuetext')).toBe('OFF');
  });

  it('hides the slope of Self defined and offers its Q', () => {
    render(
      <CrossoverPanel
        leg="hpf"
        filter={{ ...leg, filterType: CrossoverType.SelfDefined, slope: 12, q: 1.25 }}
        onChange={() => undefined}
      />,
    );
    expect(screen.queryByRole('slider', { name: 'High-pass filter slope' })).toBeNull();
    expect(screen.getByText('Q: 1.25')).toBeTruthy();
  });

  it('steps the frequency by the stored step, 10 Hz when the stored step is unreadable', () => {
    localStorage.setItem('zuno-xover-freq-step', 'abc');
    const onChange = vi.fn();
    const { container } = render(<CrossoverPanel leg="hpf" filter={leg} onChange={onChange} />);
    const panel = container.querySelector('.zuno-xover') as HTMLElement;
    fireEvent.keyDown(panel, { key: 'ArrowRight' });
    fireEvent.keyDown(panel, { key: 'ArrowLeft', shiftKey: true });
    expect(onChange.mock.calls).toEqual([[{ freq: 90 }], [{ freq: 0 }]]);
    localStorage.setItem('zuno-xover-freq-step', '25');
    cleanup();
    const again = render(<CrossoverPanel leg="hpf" filter={leg} onChange={onChange} />);
    fireEvent.keyDown(again.container.querySelector('.zuno-xover') as HTMLElement, { key: 'ArrowRight' });
    expect(onChange).toHaveBeenLastCalledWith({ freq: 105 });
  });

  it('moves the slope row to the next option after Down', () => {
    const onChange = vi.fn();
    const { container } = render(
      <CrossoverPanel
        leg="hpf"
        filter={{ ...leg, filterType: CrossoverType.LinkwitzRiley, slope: 12 }}
        onChange={onChange}
      />,
    );
    const panel = container.querySelector('.zuno-xover') as HTMLElement;
    fireEvent.keyDown(panel, { key: 'ArrowDown' });
    fireEvent.keyDown(document.activeElement as HTMLElement, { key: 'ArrowRight' });
    expect(onChange).toHaveBeenLastCalledWith({ slope: 24 });
  });

  it('adds the step in the open frequency box with Up, each change sent at once', () => {
    const onChange = vi.fn();
    render(<CrossoverPanel leg="hpf" filter={leg} onChange={onChange} freqStep={10} />);
    fireEvent.click(screen.getByRole('button', { name: 'High-pass filter frequency in Hz' }));
    const input = screen.getByRole('textbox');
    fireEvent.keyDown(input, { key: 'ArrowUp' });
    fireEvent.keyDown(input, { key: 'ArrowUp', shiftKey: true });
    expect(onChange.mock.calls).toEqual([[{ freq: 90 }], [{ freq: 190 }]]);
  });
});

describe('level, delay and phase panel', () => {
  const base = { level: { value: -3, min: -60, max: 12, step: 0.5, onChange: vi.fn() } };

  it('shows a 1.5 ms delay at 96 kHz as 1.50 ms and 51.5 cm', () => {
    render(<LevelDelayPhasePanel {...base} delay={{ samples: 144, onChange: () => undefined }} />);
    expect(screen.getByText('1.50 ms')).toBeTruthy();
    expect(screen.getByText('51.5 cm')).toBeTruthy();
  });

  it('moves the level by its step (six with Shift) and the delay by 0.01 ms (0.5 ms with Shift)', () => {
    const level = vi.fn();
    const delay = vi.fn();
    const { container } = render(
      <LevelDelayPhasePanel
        level={{ ...base.level, onChange: level }}
        delay={{ samples: 1290, max: 1300, onChange: delay }}
      />,
    );
    const panel = container.querySelector('.zuno-ldp') as HTMLElement;
    fireEvent.keyDown(panel, { key: 'ArrowRight', shiftKey: true });
    expect(level).toHaveBeenLastCalledWith(0);
    fireEvent.keyDown(panel, { key: 'ArrowDown' });
    fireEvent.keyDown(document.activeElement as HTMLElement, { key: 'ArrowRight' });
    expect(delay).toHaveBeenLastCalledWith(1291);
    fireEvent.keyDown(document.activeElement as HTMLElement, { key: 'ArrowRight', shiftKey: true });
    expect(delay).toHaveBeenLastCalledWith(1300);
  });

  it('disables an unsupported phase switch with its title and mutes with the speaker', () => {
    const mute = vi.fn();
    render(
      <LevelDelayPhasePanel
        {...base}
        phase={{ supported: false, inverted: false, onChange: () => undefined }}
        mute={{ muted: false, onChange: mute }}
      />,
    );
    const phase = screen.getByRole('button', { name: '0°' }) as HTMLButtonElement;
    expect(phase.disabled).toBe(true);
    expect(phase.title).toBe('Phase control not available');
    fireEvent.click(screen.getByTitle('Mute'));
    expect(mute).toHaveBeenCalledWith(true);
  });

  it('sets a delay aside and restores it with the clock, refusing while set aside elsewhere', () => {
    const toggle = { asideHere: false, onSetAside: vi.fn(), onRestore: vi.fn() };
    const view = render(<LevelDelayPhasePanel {...base} delay={{ samples: 10, onChange: () => undefined, toggle }} />);
    fireEvent.click(screen.getByRole('button', { name: 'Set delay to 0' }));
    expect(toggle.onSetAside).toHaveBeenCalled();
    view.rerender(
      <LevelDelayPhasePanel
        {...base}
        delay={{ samples: 0, onChange: () => undefined, toggle: { ...toggle, asideHere: true } }}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Restore delay' }));
    expect(toggle.onRestore).toHaveBeenCalled();
    const elsewhere = { ...toggle, elsewhere: { note: 'Set aside on the time alignment page' } };
    view.rerender(
      <LevelDelayPhasePanel {...base} delay={{ samples: 0, onChange: () => undefined, toggle: elsewhere }} />,
    );
    expect((screen.getByRole('button', { name: 'Set delay to 0' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText('Set aside on the time alignment page')).toBeTruthy();
  });

  it('offers delay and phase on analog inputs only', () => {
    const props = {
      level: { value: 0, onChange: () => undefined },
      phase: { supported: true, inverted: true, onChange: () => undefined },
      delay: { samples: 0, onChange: () => undefined },
    };
    const view = render(<InputLevelDelayPhasePanel {...props} analog />);
    expect(screen.getByText('-60 dB')).toBeTruthy();
    expect(screen.getByText('+6 dB')).toBeTruthy();
    expect(screen.getByRole('button', { name: '180°' })).toBeTruthy();
    view.rerender(<InputLevelDelayPhasePanel {...props} analog={false} />);
    expect(screen.queryByRole('button', { name: '180°' })).toBeNull();
    expect(screen.queryByRole('slider', { name: 'Delay' })).toBeNull();
  });
});
