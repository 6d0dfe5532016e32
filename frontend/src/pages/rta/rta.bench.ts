import { bench, describe } from 'vitest';
import type { FftData } from '@/platform';
import { analyzeFrame, type PowerAverage } from './analyzerFrame';
import { drawPlot, plotTheme } from '@/ui';
import { graphPlot, type GraphInput } from './RtaGraph';
import { MARGIN, defaultView } from './graphMath';

// A host frame: 1/24-octave band levels from 20 Hz to 20 kHz (≈240 bands), 8 channels.
const frequencies = Array.from({ length: 240 }, (_, i) => 1000 * 2 ** ((i - 160) / 24)).filter(
  (f) => f >= 20 && f <= 20000,
);
let seed = 3;
const noise = () => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return -40 + 6 * (seed / 2147483648 - 0.5);
};
const frame = (): FftData => ({
  left: frequencies.map(noise),
  right: frequencies.map(noise),
  channels: Array.from({ length: 8 }, () => frequencies.map(noise)),
  sample_rate: 48000,
  bin_count: frequencies.length,
  frequencies,
  spectrum_domain: 'fractional-octave-band-level',
});
const frames = Array.from({ length: 16 }, frame);

describe('analyzer frame (one host frame into the graph record)', () => {
  for (const resolution of ['1/24', '1/6', '1/1']) {
    let average: PowerAverage = null;
    let k = 0;
    bench(`${resolution} octave`, () => {
      const r = analyzeFrame(frames[k++ % frames.length], average, { combineSides: true, averaging: 0.2, resolution });
      average = r.average;
    });
  }
});

// A 2D context that only counts calls: the script cost of drawing one frame
// (path building, mapping, grid and labels), without the browser's rasterising.
function countingContext(): CanvasRenderingContext2D {
  let calls = 0;
  const target = { measureText: () => ({ width: 40 }) } as Record<string, unknown>;
  return new Proxy(target, {
    get(t, key) {
      if (key in t) return t[key as string];
      return () => void calls++;
    },
    set(t, key, value) {
      t[key as string] = value;
      return true;
    },
  }) as unknown as CanvasRenderingContext2D;
}

describe('graph frame (script cost of one redraw)', () => {
  const ctx = countingContext();
  const size = { width: 1250, height: 420 };
  const base: GraphInput = {
    view: defaultView('freq'),
    mode: 'freq',
    fftData: null,
    showLeft: true,
    showRight: false,
    peakHold: null,
    measurements: [],
    primaryMeasurementId: null,
    targetCurve: null,
    sweepResult: null,
    markers: [],
    language: 'en',
  };
  const theme = plotTheme(null);
  const draw = (input: GraphInput) =>
    drawPlot(ctx, size, { ...graphPlot(input), ground: true, margin: MARGIN }, theme, { x: 400, y: 200 });
  const live = { left: frames[0].left, frequencies, sample_rate: 48000, bin_count: frequencies.length };
  bench('live 1/24-octave spectrum', () => draw({ ...base, fftData: live }));
  const fr = {
    freq: Array.from({ length: 2048 }, (_, i) => 20 * 1000 ** (i / 2047)),
    magnitude: Array.from({ length: 2048 }, noise),
  };
  const measurements = Array.from({ length: 4 }, (_, i) => ({
    id: `m${i}`,
    color: '#ff8451',
    visible: true,
    data: { frequencyResponse: fr },
  }));
  bench('live spectrum over 4 measurements of 2048 points', () =>
    draw({ ...base, fftData: live, measurements, primaryMeasurementId: 'm0' }),
  );
});
