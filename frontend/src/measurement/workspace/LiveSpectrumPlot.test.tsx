// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { drawPlot, LIVE_PLOT_THEME } from '@/ui';
import { LiveSpectrumDialog, SpatialLiveSpectrum, liveSpectrumTraces, pointFrequency } from './LiveSpectrumPlot';

// jsdom has no 2D canvas; the drawing is checked on a recording context.
HTMLCanvasElement.prototype.getContext = (() => null) as never;

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

/** A 2D context that records the calls the drawing makes. */
function recorder() {
  const calls: string[] = [];
  const ctx = new Proxy(
    {},
    {
      get:
        (_t, name: string) =>
        (...args: unknown[]) =>
          void calls.push(`${name}(${args.map((a) => (typeof a === 'number' ? a.toFixed(1) : String(a))).join(',')})`),
      set: (_t, name: string, value) => {
        calls.push(`${name}=${value}`);
        return true;
      },
    },
  ) as unknown as CanvasRenderingContext2D;
  return { ctx, calls };
}

describe('live spectrum plot', () => {
  it('takes point frequencies from the list when it fits, else from sample rate and bins', () => {
    expect(pointFrequency(2, 3, [10, 20, 30])).toBe(30);
    expect(pointFrequency(2, 3, [10, 20], 48000, 5)).toBe(12000);
  });

  it('draws on the dark ground in the Part’s order: overlays, spread, live frame, mean; only 20 Hz … 20 kHz', () => {
    const { ctx, calls } = recorder();
    const traces = liveSpectrumTraces({
      freqs: [10, 100, 1000, 30000],
      mean: [-20, -20, -20, -20],
      spread: [1, 1, 1, 1],
      live: [-25, -25, -25, -25],
      showLive: true,
      overlays: [{ values: [-30, -30, -30, -30], color: '#53d18c' }],
    });
    drawPlot(
      ctx,
      { width: 600, height: 300 },
      {
        view: 'spl',
        variant: 'live',
        traces,
        axes: { xMin: 20, xMax: 20000, xLog: true, yMin: -60, yMax: 0, yStep: 20 },
      },
      { ...LIVE_PLOT_THEME, grid: 'x', gridStrong: 'y' },
      null,
    );
    // The whole canvas is the dark ground before anything else is drawn.
    expect(calls.slice(0, 3)).toEqual([
      'clearRect(0.0,0.0,600.0,300.0)',
      'fillStyle=#0a0a0a',
      'fillRect(0.0,0.0,600.0,300.0)',
    ]);
    const order = [
      'strokeStyle=#53d18c',
      'fillStyle=rgba(220, 60, 50, 0.18)',
      'strokeStyle=rgba(180, 180, 180, 0.45)',
      'strokeStyle=#dc3c32',
    ];
    const at = order.map((c) => calls.indexOf(c));
    expect(at.every((i) => i >= 0)).toBe(true);
    expect([...at].sort((a, b) => a - b)).toEqual(at);
    // The mean: 100 Hz and 1 kHz only (two points: one move, one line).
    const mean = calls.slice(calls.indexOf('strokeStyle=#dc3c32'));
    expect(mean.filter((c) => c.startsWith('moveTo')).length).toBe(1);
    expect(mean.filter((c) => c.startsWith('lineTo')).length).toBe(1);
  });

  it('shows the waiting text of its mode, the legend with blocks and convergence, and opens large', async () => {
    let opened = 0;
    const { rerender } = render(<SpatialLiveSpectrum spectrum={null} mode="wedeln" />);
    expect(screen.getByTestId('live-spectrum-waiting').textContent).toContain('move the microphone');
    const spectrum = { freqs: [100, 1000], meanDb: [-20, -22], liveDb: [-21, -23] };
    rerender(
      <SpatialLiveSpectrum
        spectrum={spectrum}
        mode="wedeln"
        blockCount={12}
        convergenceDb={0.456}
        finished={[{ name: 'Tweeter FL', freqs: [100], values: [-30] }]}
        onOpenLarge={() => (opened += 1)}
      />,
    );
    expect(screen.getByTestId('live-spectrum-legend').textContent).toContain('12 blocks averaged · ±0.46 dB');
    fireEvent.click(screen.getByRole('button', { name: 'Enlarge' }));
    expect(opened).toBe(1);
    await i18n.changeLanguage('de');
    rerender(<LiveSpectrumDialog spectrum={spectrum} mode="wedeln" blockCount={3} onClose={() => undefined} />);
    expect(screen.getByRole('dialog', { name: 'Live-Spektrum' }).textContent).toContain('3 Blöcke gemittelt · ±— dB');
    rerender(<LiveSpectrumDialog spectrum={spectrum} mode="sweep" onClose={() => undefined} />);
    expect(screen.getByRole('dialog', { name: 'Sweep-Frequenzgang' })).toBeTruthy();
  });
});
