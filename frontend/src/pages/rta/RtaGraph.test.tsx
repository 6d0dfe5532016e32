// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import '@/i18n';
import { RtaGraph, type GraphMeasurement } from './RtaGraph';
import type { ViewMode } from './graphMath';

afterEach(cleanup);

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

  it('right-click adds markers up to six and CLEAR removes them', () => {
    HTMLCanvasElement.prototype.getContext = (() => recordingContext([])) as never;
    const { container } = render(<RtaGraph />);
    const canvas = container.querySelector('canvas')!;
    canvas.getBoundingClientRect = () => ({
      left: 0,
      top: 0,
      width: 800,
      height: 400,
      right: 800,
      bottom: 400,
      x: 0,
      y: 0,
      toJSON: () => ({}),
    });
    for (let i = 0; i < 7; i++) fireEvent.contextMenu(canvas, { clientX: 100 + 50 * i, clientY: 100 });
    expect(screen.getAllByRole('button', { name: /Remove marker/ })).toHaveLength(6);
    fireEvent.click(screen.getByText('CLEAR'));
    expect(screen.queryByTestId('rta-markers')).toBeNull();
  });
});
