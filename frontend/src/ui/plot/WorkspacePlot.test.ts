import { describe, expect, it } from 'vitest';
import { cursorReadout, drawPlot, plotArea, selectionAxes, type WorkspacePlotProps } from './WorkspacePlot';

/** A 2D context that records which colour each stroked path had and how many points it held. */
function recordingContext() {
  const strokes: Array<{ color: string; points: number; width: number; blur: number }> = [];
  let points = 0;
  const state: Record<string, unknown> = { strokeStyle: '', lineWidth: 1, shadowBlur: 0 };
  const fills: Array<{ color: string; alpha: number }> = [];
  const texts: Array<{ text: string; align: string; y: number }> = [];
  const frames: number[] = [];
  const ctx = new Proxy(state, {
    get(target, key) {
      if (key === 'beginPath') return () => (points = 0);
      if (key === 'fill')
        return () => fills.push({ color: String(target.fillStyle), alpha: Number(target.globalAlpha) });
      if (key === 'fillText')
        return (text: string, _x: number, y: number) => texts.push({ text, align: String(target.textAlign), y });
      if (key === 'strokeRect') return () => frames.push(1);
      if (key === 'moveTo' || key === 'lineTo') return () => points++;
      if (key === 'stroke')
        return () =>
          strokes.push({
            color: String(target.strokeStyle),
            points,
            width: Number(target.lineWidth),
            blur: Number(target.shadowBlur),
          });
      if (key === 'measureText') return (text: string) => ({ width: 6 * text.length });
      if (key === 'createLinearGradient') return () => ({ addColorStop: () => undefined });
      if (key in target) return target[key as string];
      return () => undefined;
    },
    set(target, key, value) {
      target[key as string] = value;
      return true;
    },
  });
  return { ctx: ctx as unknown as CanvasRenderingContext2D, strokes, fills, texts, frames };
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

describe('bare plot', () => {
  const freq = Array.from({ length: 160 }, (_, i) => 20 * 1000 ** (i / 159));
  const base: WorkspacePlotProps = {
    view: 'spl',
    bare: true,
    axes: { xMin: 20, xMax: 20000, xLog: true, yMin: -4.5, yMax: 4.5 },
    traces: [{ id: 't', label: 'T', color: '#ff8451', freq, values: freq.map(() => 1), fill: 0.18 }],
  };

  it('draws only the curve and the area below it: no frame, grid or tick labels', () => {
    const { ctx, strokes, fills, texts, frames } = recordingContext();
    drawPlot(ctx, { width: 120, height: 36 }, base, theme, null);
    expect(frames).toEqual([]);
    expect(texts).toEqual([]);
    expect(strokes.map((s) => s.color)).toEqual(['#ff8451']);
    expect(fills).toEqual([{ color: '#ff8451', alpha: 0.18 }]);
  });

  it('labels the frequencies it is given, the first and last aligned to the edges, on the bottom line', () => {
    const { ctx, texts } = recordingContext();
    const xLabels = [
      { value: 20, label: '20 Hz' },
      { value: 1000, label: '1 kHz' },
      { value: 20000, label: '20 kHz' },
    ];
    drawPlot(ctx, { width: 720, height: 168 }, { ...base, xLabels }, theme, null);
    expect(texts).toEqual([
      { text: '20 Hz', align: 'left', y: 167 },
      { text: '1 kHz', align: 'center', y: 167 },
      { text: '20 kHz', align: 'right', y: 167 },
    ]);
  });
});

describe('numbered markers and selection zoom', () => {
  const base: WorkspacePlotProps = {
    view: 'spl',
    axes: { xMin: 20, xMax: 20000, xLog: true, yMin: -60, yMax: 10 },
    traces: [],
  };

  it('draws each marker in its slot colour with its label and labels neighbours by their distance', () => {
    const { ctx, strokes, texts } = recordingContext();
    const markers = [
      { x: 1000, slot: 0, label: 'M1: 1.00 kHz' },
      { x: 100, slot: 1, label: 'M2: 100.0 Hz' },
      { x: 200, slot: 2, label: 'M3: 200.0 Hz' },
    ];
    const themed = { ...theme, markers: ['#a00', '#0a0', '#00a', '#aa0', '#a0a', '#0aa'] };
    drawPlot(
      ctx,
      { width: 700, height: 300 },
      { ...base, numberedMarkers: { markers, distance: (d) => `${d} Hz` } },
      themed,
      null,
    );
    expect(strokes.filter((s) => themed.markers.includes(s.color)).map((s) => s.color)).toEqual([
      '#a00',
      '#0a0',
      '#00a',
    ]);
    expect(texts.map((t) => t.text)).toEqual(
      expect.arrayContaining(['M1: 1.00 kHz', 'M2: 100.0 Hz', '100 Hz', '800 Hz']),
    );
  });

  it('takes a selection rectangle as the axes only when it is more than 10 px either way', () => {
    const area = plotArea(700, 300);
    const cases: Array<[{ x: number; y: number }, { x: number; y: number }, boolean]> = [
      [{ x: 100, y: 100 }, { x: 110, y: 150 }, false],
      [{ x: 100, y: 100 }, { x: 160, y: 110 }, false],
      [{ x: 100, y: 100 }, { x: 111, y: 111 }, true],
    ];
    for (const [a, b, zooms] of cases) expect(selectionAxes(a, b, base.axes, area) !== null).toBe(zooms);
    const whole = selectionAxes({ x: 0, y: 0 }, { x: 999, y: 999 }, base.axes, area)!;
    expect(whole.xMin).toBeCloseTo(20, 6);
    expect(whole.xMax).toBeCloseTo(20000, 6);
    expect([whole.yMin, whole.yMax, whole.yAuto]).toEqual([-60, 10, false]);
  });
});
