import { describe, expect, it } from 'vitest';
import { cursorReadout, drawPlot, type WorkspacePlotProps } from './WorkspacePlot';

/** A 2D context that records which colour each stroked path had and how many points it held. */
function recordingContext() {
  const strokes: Array<{ color: string; points: number; width: number; blur: number }> = [];
  let points = 0;
  const state: Record<string, unknown> = { strokeStyle: '', lineWidth: 1, shadowBlur: 0 };
  const ctx = new Proxy(state, {
    get(target, key) {
      if (key === 'beginPath') return () => (points = 0);
      if (key === 'moveTo' || key === 'lineTo') return () => points++;
      if (key === 'stroke')
        return () =>
          strokes.push({
            color: String(target.strokeStyle),
            points,
            width: Number(target.lineWidth),
            blur: Number(target.shadowBlur),
          });
      if (key === 'createLinearGradient') return () => ({ addColorStop: () => undefined });
      if (key in target) return target[key as string];
      return () => undefined;
    },
    set(target, key, value) {
      target[key as string] = value;
      return true;
    },
  });
  return { ctx: ctx as unknown as CanvasRenderingContext2D, strokes };
}

const theme = {
  muted: '#888',
  text: '#fff',
  grid: '#333',
  gridStrong: '#555',
  accent: '#ff8451',
  surface: '#000',
  font: 'sans-serif',
};

describe('workspace plot drawing', () => {
  const freq = Array.from({ length: 5000 }, (_, i) => 20 * 1000 ** (i / 4999));
  const props: WorkspacePlotProps = {
    view: 'spl',
    axes: { xMin: 20, xMax: 20000, xLog: true, yMin: -30, yMax: 10 },
    traces: [
      { id: 'a', label: 'A', color: 'hsl(22 85% 58%)', freq, values: freq.map(() => -3) },
      { id: 'b', label: 'B', color: 'hsl(200 85% 58%)', freq, values: freq.map((_, i) => Math.sin(i)) },
      { id: 'none', label: 'no values', color: 'red', freq, values: null },
    ],
    focusedTraceId: 'a',
  };

  it('draws the focused trace last, wider and glowing, each trace decimated to the plot width', () => {
    const { ctx, strokes } = recordingContext();
    drawPlot(ctx, { width: 700, height: 300 }, props, theme, null);
    const traces = strokes.filter((s) => s.color.startsWith('hsl'));
    expect(traces.map((s) => s.color)).toEqual(['hsl(200 85% 58%)', 'hsl(22 85% 58%)']);
    expect(traces[1]).toMatchObject({ width: 2.6, blur: 9 });
    expect(traces[0]).toMatchObject({ width: 2, blur: 0 });
    // 626 px of plot area: at most two points per column.
    expect(Math.max(...traces.map((s) => s.points))).toBeLessThanOrEqual(2 * 628);
    expect(strokes.some((s) => s.color === 'red')).toBe(false);
  });

  it('reads every trace at the point nearest the cursor, in time views from the time list', () => {
    expect(cursorReadout(props.traces, 'spl', 1000)).toEqual([
      expect.objectContaining({ id: 'a', value: -3, x: expect.closeTo(1000, -1) }),
      expect.objectContaining({ id: 'b' }),
    ]);
    const time = [0, 1, 2, 3];
    expect(
      cursorReadout([{ id: 'i', label: 'IR', color: '#fff', time, values: [0, 1, 0.5, 0] }], 'impulse', 1.2),
    ).toEqual([{ id: 'i', label: 'IR', color: '#fff', x: 1, value: 1 }]);
  });
});
