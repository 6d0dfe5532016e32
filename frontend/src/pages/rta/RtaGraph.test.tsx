// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import '@/i18n';
import { RtaGraph, type GraphMeasurement } from './RtaGraph';
import type { ViewMode } from './graphMath';

afterEach(cleanup);

/** jsdom's pointer events carry no coordinates or modifier keys; the plot reads them like a browser's. */
class PointerEventWithPosition extends MouseEvent {
  readonly pointerId: number;
  constructor(type: string, init: PointerEventInit = {}) {
    super(type, init);
    this.pointerId = init.pointerId ?? 1;
  }
}

/** A 2D context that records the calls made on it. */
function recordingContext(log: string[]) {
  const target: Record<string, unknown> = { measureText: () => ({ width: 30 }) };
  return new Proxy(target, {
    get: (t, key) =>
      key in t ? t[key as string] : (...args: unknown[]) => void log.push(`${String(key)}(${args.join(',')})`),
    set: (t, key, value) => {
      t[key as string] = value;
      return true;
    },
  });
}

const freq = Array.from({ length: 200 }, (_, i) => 20 * 1000 ** (i / 199));
const measurement: GraphMeasurement = {
  id: 'm1',
  color: '#ff8451',
  visible: true,
  data: {
    frequencyResponse: { freq, magnitude: freq.map(() => -20), phase: freq.map((f) => (-f / 100) % 360) },
    phaseUnit: 'deg',
    impulseResponse: Array.from({ length: 4800 }, (_, k) => (k === 48 ? 1 : 0)),
    sampleRate: 48000,
  },
};

describe('RTA graph', () => {
  it('scales the backing store by the device pixel ratio and draws every view', () => {
    const log: string[] = [];
    HTMLCanvasElement.prototype.getContext = (() => recordingContext(log)) as never;
    Object.defineProperty(window, 'devicePixelRatio', { value: 2, configurable: true });
    for (const viewMode of ['freq', 'phase', 'impulse', 'gd'] as ViewMode[]) {
      log.length = 0;
      const { container, unmount } = render(
        <RtaGraph
          viewMode={viewMode}
          measurements={[measurement]}
          primaryMeasurementId="m1"
          fftData={{ left: [-30, -31, -32], frequencies: [100, 125, 160] }}
        />,
      );
      const canvas = container.querySelector('canvas')!;
      expect(canvas.width).toBe(2 * parseInt(canvas.style.width, 10));
      expect(log).toContain('setTransform(2,0,0,2,0,0)');
      expect(log.filter((c) => c.startsWith('lineTo')).length, viewMode).toBeGreaterThan(50);
      unmount();
    }
  });

  it('draws a measurement with a dash pattern dashed and the others solid', () => {
    const log: string[] = [];
    HTMLCanvasElement.prototype.getContext = (() => recordingContext(log)) as never;
    const dashed = () => log.filter((c) => c.startsWith('setLineDash(5,4)')).length;
    const { unmount } = render(<RtaGraph measurements={[measurement]} />);
    expect(log.some((c) => c.startsWith('stroke'))).toBe(true);
    expect(dashed()).toBe(0);
    unmount();
    const raw: GraphMeasurement = { ...measurement, id: 'm1:raw', dash: [5, 4], width: 1.2, alpha: 0.7 };
    render(<RtaGraph measurements={[measurement, raw]} />);
    expect(dashed()).toBeGreaterThan(0);
  });

  it('fits the range when a measurement is added, not when a dashed overlay is switched on', () => {
    HTMLCanvasElement.prototype.getContext = (() => recordingContext([])) as never;
    const range = () => screen.getByTestId('rta-graph-range').textContent;
    const { rerender } = render(<RtaGraph measurements={[measurement]} />);
    expect(range()).toBe('-60..10');
    const overlay: GraphMeasurement = { ...measurement, id: 'm1:raw', dash: [5, 4] };
    rerender(<RtaGraph measurements={[measurement, overlay]} />);
    expect(range()).toBe('-60..10');
    rerender(<RtaGraph measurements={[measurement, overlay, { ...measurement, id: 'm2' }]} />);
    expect(range()).toBe('-25..-15');
  });

  it('right-click adds markers up to six and CLEAR removes them; Shift-drag, presets and FIT set the range', () => {
    HTMLCanvasElement.prototype.getContext = (() => recordingContext([])) as never;
    const box = { left: 0, top: 0, width: 864, height: 448, right: 864, bottom: 448, x: 0, y: 0 };
    const rect = vi
      .spyOn(HTMLElement.prototype, 'getBoundingClientRect')
      .mockReturnValue({ ...box, toJSON: () => ({}) } as DOMRect);
    vi.stubGlobal('PointerEvent', PointerEventWithPosition);
    try {
      // plot area: x 48 … 848 (20 Hz … 20 kHz, 800 px for three decades), y 16 … 416 (10 … −60 dB)
      const { container } = render(<RtaGraph measurements={[measurement]} />);
      const canvas = container.querySelector('canvas')!;
      const range = () => screen.getByTestId('rta-graph-range').textContent;
      expect(range()).toBe('-60..10');
      fireEvent.click(screen.getByText('FIT'));
      expect(range()).toBe('-25..-15'); // −20 dB ± 5 dB on 5 dB steps
      fireEvent.click(screen.getByText('70 dB'));
      expect(range()).toBe('-55..15');
      fireEvent.pointerDown(canvas, { clientX: 100, clientY: 100, button: 0, shiftKey: true });
      fireEvent.pointerMove(canvas, { clientX: 108, clientY: 300 });
      fireEvent.pointerUp(canvas, { clientX: 108, clientY: 300 });
      expect(range()).toBe('-55..15'); // 8 px wide: no zoom
      fireEvent.pointerDown(canvas, { clientX: 48, clientY: 16, button: 0, shiftKey: true });
      fireEvent.pointerMove(canvas, { clientX: 848, clientY: 216 });
      fireEvent.pointerUp(canvas, { clientX: 848, clientY: 216 });
      expect(range()).toBe('-20..15'); // the upper half of the plot
      fireEvent.click(screen.getByText('FIT'));
      expect(range()).toBe('-25..-15');
      for (let i = 0; i < 7; i++) fireEvent.contextMenu(canvas, { clientX: 48 + (800 / 3) * (i % 4), clientY: 100 });
      expect(screen.getAllByRole('button', { name: /Remove marker/ })).toHaveLength(6);
      const panel = screen.getByTestId('rta-markers').textContent!;
      expect(panel).toContain('M1 ↔ M5: 0.0 Hz');
      expect(panel).toContain('M2: 200.0 Hz');
      expect(panel).toContain('M4: 20.00 kHz');
      fireEvent.click(screen.getByText('CLEAR'));
      expect(screen.queryByTestId('rta-markers')).toBeNull();
    } finally {
      rect.mockRestore();
      vi.unstubAllGlobals();
    }
  });
});
