// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import type { AudioService, RmsData } from '@/platform';
import { SPL_IDLE_DB, SplMeter, splBarPercent } from './SplMeter';

function fakeAudio() {
  const handlers = new Set<(d: RmsData) => void>();
  const audio = {
    onRms: (h: (d: RmsData) => void) => void handlers.add(h),
    offRms: (h: (d: RmsData) => void) => void handlers.delete(h),
  } as unknown as AudioService;
  return { audio, handlers, emit: (d: RmsData) => handlers.forEach((h) => h(d)) };
}

function fakeMonitor(ready: Promise<void> = Promise.resolve()) {
  const state = { held: 0 };
  const acquire = () => {
    state.held += 1;
    return { ready, track: <T,>(task: () => Promise<T>) => task(), release: () => void (state.held -= 1) };
  };
  return { acquire, state };
}

const levelOf = (side: string) => Number(screen.getByTestId(`spl-${side}`).getAttribute('data-db'));

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

describe('SPL meter', () => {
  it('routes the pair of the selected output, shows L and R and lets everything go on leave', async () => {
    const { audio, handlers, emit } = fakeAudio();
    const monitor = fakeMonitor();
    const route = vi.fn(() => Promise.resolve());
    const view = render(
      <SplMeter channel={3} route={route} audio={audio} acquireMonitor={monitor.acquire} hostAudio />,
    );
    await act(async () => undefined);
    expect(route).toHaveBeenCalledWith(1, 2, 3);
    expect(screen.getByText('SPL — CH 3/4')).toBeTruthy();
    act(() => emit({ left: -12.5, right: -30 }));
    expect([levelOf('left'), levelOf('right')]).toEqual([-12.5, -30]);
    // Another pair: the old lease goes, the new pair is routed, the bars start from idle.
    view.rerender(<SplMeter channel={4} route={route} audio={audio} acquireMonitor={monitor.acquire} hostAudio />);
    expect([levelOf('left'), levelOf('right')]).toEqual([SPL_IDLE_DB, SPL_IDLE_DB]);
    await act(async () => undefined);
    expect(route).toHaveBeenLastCalledWith(1, 4, 5);
    expect(monitor.state.held).toBe(1);
    view.unmount();
    expect(monitor.state.held).toBe(0);
    expect(handlers.size).toBe(0);
  });

  it('says in German when the capture does not start, and routes nothing without hardware', async () => {
    await i18n.changeLanguage('de');
    const { audio, handlers } = fakeAudio();
    const failed = Promise.reject(new Error('busy'));
    failed.catch(() => undefined);
    render(<SplMeter channel={0} route={null} audio={audio} acquireMonitor={fakeMonitor(failed).acquire} hostAudio />);
    await act(async () => undefined);
    expect(screen.getByRole('alert').textContent).toContain('Die Audioaufnahme konnte nicht gestartet werden');
    expect(handlers.size).toBe(0);
  });

  it('starts nothing outside the desktop application and says why', () => {
    const monitor = fakeMonitor();
    const route = vi.fn(() => Promise.resolve());
    render(
      <SplMeter
        channel={0}
        route={route}
        audio={fakeAudio().audio}
        acquireMonitor={monitor.acquire}
        hostAudio={false}
      />,
    );
    expect(screen.getByText('The SPL meter needs the audio capture of the desktop application.')).toBeTruthy();
    expect(monitor.state.held).toBe(0);
    expect(route).not.toHaveBeenCalled();
  });

  it.each([
    [0, 100],
    [-15, 75],
    [-60, 0],
    [-100, 0],
    [6, 100],
  ])('draws %s dB at %s %% of the scale', (db, percent) => {
    expect(splBarPercent(db)).toBeCloseTo(percent);
  });
});
