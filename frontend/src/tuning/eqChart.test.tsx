// @vitest-environment jsdom
import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { EqResponseChart } from './EqResponseChart';
import { displayPhase, magnitudeRange, measurementTraceColor, xOf, yOf } from './eqChart';

describe('EQ chart geometry', () => {
  it('places 30 Hz at 5/7 between the first two band ticks, and the ends outside', () => {
    const step = 290 / 29;
    expect(xOf(30, 290, 'band')).toBeCloseTo((5 / 7) * step, 9);
    expect(xOf(20, 290, 'band')).toBe(-1);
    expect(xOf(21000, 290, 'band')).toBe(291);
    expect(xOf(10, 800, 'log')).toBe(0);
    expect(xOf(24000, 800, 'log')).toBeCloseTo(800, 9);
  });

  it.each([
    [{ dbRange: 18 }, { top: 18, bottom: -18 }],
    [{}, { top: 12, bottom: -24 }],
    [
      { dbRange: 18, dbMin: -30 },
      { top: 18, bottom: -30 },
    ],
  ])('range %j spans %j', (o, r) => expect(magnitudeRange(o)).toEqual(r));

  it('clamps positions and draws non-finite values far below', () => {
    expect(yOf(0, 200, { top: 12, bottom: -24 })).toBeCloseTo(200 / 3, 9);
    expect(yOf(Number.NaN, 200, { top: 12, bottom: -24 })).toBe(2000);
    expect(yOf(-1e9, 200, { top: 12, bottom: -24 })).toBe(2000);
  });

  it('inverts and delays the displayed phase, wrapped', () => {
    // 10° inverted is −170°; one sample at 96 kHz is a further 3.75° at 1 kHz.
    expect(displayPhase([1000], [10], true, 1, 96000)[0]).toBeCloseTo(-173.75, 9);
    expect(displayPhase([1000], [170], false, 0, 96000)[0]).toBe(170);
  });

  it('draws palette colours through their style variable', () => {
    expect(measurementTraceColor('#51B4FF')).toBe('var(--zuno-meas-2, #51b4ff)');
    expect(measurementTraceColor('rgb(255, 132, 81)')).toBe('var(--zuno-meas-1, #ff8451)');
    expect(measurementTraceColor('rgba(255, 132, 81, 0.5)')).toBe('rgba(255, 132, 81, 0.5)');
    expect(measurementTraceColor(undefined)).toBe('var(--zuno-rta-overlay-line, #51b4ff)');
  });
});

describe('EQ response chart', () => {
  it('draws a peaking band as a curve that rises above the 0 dB line near its frequency', () => {
    const { container } = render(
      <EqResponseChart eqBands={[{ freq: 1000, gain: 6, q: 2, mode: 'Parametric' }]} width={800} height={240} />,
    );
    const d = container.querySelector('.eq-curve-magnitude')?.getAttribute('d') ?? '';
    const points = d.split(' ').map((p) => p.slice(1).split(',').map(Number));
    expect(points.length).toBe(512);
    const zeroY = (12 / 36) * 240;
    const x1k = xOf(1000, 800, 'log');
    const near = points.reduce((best, p) => (Math.abs(p[0] - x1k) < Math.abs(best[0] - x1k) ? p : best));
    expect(near[1]).toBeCloseTo(zeroY - (6 / 36) * 240, 0);
    expect(container.textContent).toContain('1k');
    expect(container.querySelector('.eq-curve-phase')).toBeNull();
  });

  it('shows both axes when both response modes are on', () => {
    const { container } = render(
      <EqResponseChart
        responseModes={{ freq: true, phase: true }}
        eqBands={[]}
        hpf={{ freq: 80, slope: 24, filterType: 'LinkwitzRiley', q: 0.707, bypass: false }}
      />,
    );
    expect(container.querySelector('.eq-curve-phase')).not.toBeNull();
    expect(container.textContent).toContain('-90 deg');
    expect(container.textContent).toContain('+6');
  });
});
