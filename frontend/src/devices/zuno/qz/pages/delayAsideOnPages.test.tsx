// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ChannelGroup } from '@/catalog';
import { i18n } from '@/i18n';
import { chainChannelKey } from '@/devices/zuno/qz/pages/chain/chainKeys';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import {
  advance,
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  settle,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { openQzTestEndpoint } from '@/devices/zuno/qz/semantics/testing/qzEndpoint';
import { chainDelayAside, dspDelayAside, engineDelayAccess } from '@/editors';
import { QzRoutes } from './QzRoutes';

HTMLCanvasElement.prototype.getContext = (() => null) as never;

let rig: EngineRig;
let engine: DSP;
let close: () => void;

beforeEach(async () => {
  vi.useFakeTimers();
  rig = await openEngineRig();
  await attachAndSettle(rig, true);
  engine = rig.engine;
  close = openQzTestEndpoint(undefined, engine).close;
});

afterEach(async () => {
  cleanup();
  close();
  await closeEngineRig(rig);
  vi.useRealTimers();
  chainDelayAside.clear();
  dspDelayAside.clear();
  localStorage.clear();
  await i18n.changeLanguage('en');
});

function renderApp() {
  return render(
    <MemoryRouter initialEntries={['/qz/app']}>
      <Routes>
        <Route path="/qz/*" element={<QzRoutes />} />
      </Routes>
    </MemoryRouter>,
  );
}

describe('delay set aside on the QZ input and output pages', () => {
  it.each(['out', 'in'] as const)(
    'on the %s side writes 0 keeping the value, marks the channel and writes the value back',
    async (side) => {
      const delayOf = () => (side === 'out' ? engine.getOutputChannel(0) : engine.getInputChannel(0))?.delay;
      await settle(side === 'out' ? engine.setOutputDelay(0, 480, false) : engine.setInputDelay(0, 480));
      if (side === 'in') engine.getState().inputChannels.forEach((c) => (c.notConnected = false));
      const { container } = renderApp();
      if (side === 'in') act(() => void fireEvent.keyDown(window, { key: '1', ctrlKey: true }));
      expect(container.querySelector('[data-qz-page]')?.getAttribute('data-qz-page')).toBe(
        side === 'out' ? 'output' : 'input',
      );
      await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Set delay to 0' })));
      await act(() => advance(1000));
      expect(delayOf()).toBe(0);
      expect(screen.getByText('Delay set to 0, value kept')).toBeTruthy();
      expect(container.querySelector('.zuno-chbar__aside')).toBeTruthy();
      await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Restore delay' })));
      await act(() => advance(1000));
      expect(delayOf()).toBe(480);
      expect(container.querySelector('.zuno-chbar__aside')).toBeNull();
      expect(screen.queryByText('Delay set to 0, value kept')).toBeNull();
    },
  );

  it('refuses the toggle while the chain view holds the channel, in German too', async () => {
    await i18n.changeLanguage('de');
    await settle(engine.setOutputDelay(0, 240, false));
    const key = chainChannelKey({ engine } as never, 'out', 0);
    expect(await settle(chainDelayAside.toggle(key, engineDelayAccess(engine, 'out', 0)))).toBe('aside');
    renderApp();
    const clock = screen.getByRole('button', { name: 'Verzögerung auf 0 setzen' }) as HTMLButtonElement;
    expect(clock.disabled).toBe(true);
    expect(screen.getByText(/Verzögerung in der Kettenansicht auf 0 gesetzt/)).toBeTruthy();
    fireEvent.click(clock);
    expect(engine.getOutputChannel(0)?.delay).toBe(0);
    expect(dspDelayAside.savedFor(key, engine.getState().selectedPreset)).toBeNull();
    // The note offers to write the chain view's kept value back from here.
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Verzögerung wiederherstellen' })));
    await act(() => advance(1000));
    expect(engine.getOutputChannel(0)?.delay).toBe(240);
    expect(chainDelayAside.savedFor(key, engine.getState().selectedPreset)).toBeNull();
  });

  it.each([
    ['en', 'Set delay to 0', 'Not set to 0 with it (delay already put aside): CH 2'],
    ['de', 'Verzögerung auf 0 setzen', 'Nicht mit auf 0 gesetzt (Verzögerung schon beiseitegelegt): CH 2'],
  ])(
    'takes the delay group to 0 with the channel and names a member already put aside (%s)',
    async (lang, set, note) => {
      await i18n.changeLanguage(lang);
      [0, 1, 2].forEach((ch) => engine.storeOutputDelayGroup(ch, ChannelGroup.Group0));
      await settle(engine.setOutputDelay(0, 300, false));
      await settle(engine.setOutputDelay(1, 300, false));
      await settle(engine.setOutputDelay(2, 300, false));
      // CH 2 alone is put aside in the chain view.
      const key1 = chainChannelKey({ engine } as never, 'out', 1);
      expect(await settle(chainDelayAside.toggle(key1, engineDelayAccess(engine, 'out', 1)))).toBe('aside');
      renderApp();
      await act(async () => void fireEvent.click(screen.getByRole('button', { name: set })));
      await act(() => advance(1000));
      const delays = () => [0, 1, 2].map((ch) => engine.getOutputChannel(ch)?.delay);
      expect(delays()).toEqual([0, 0, 0]);
      expect(screen.getByText(note)).toBeTruthy();
      expect(chainDelayAside.savedFor(key1, engine.getState().selectedPreset)).toBe(300);
      // Restoring CH 1 brings CH 3 back with it; CH 2 stays put aside in the chain view.
      await act(
        async () =>
          void fireEvent.click(
            screen.getByRole('button', { name: lang === 'en' ? 'Restore delay' : 'Verzögerung wiederherstellen' }),
          ),
      );
      await act(() => advance(1000));
      expect(delays()).toEqual([300, 0, 300]);
      expect(screen.queryByText(note)).toBeNull();
    },
  );

  it('refuses the toggle while a measurement holds the outputs', async () => {
    await settle(engine.setOutputDelay(0, 96, false));
    renderApp();
    act(() => engine.holdOutputsForMeasurement('test-measurement'));
    const clock = screen.getByRole('button', { name: 'Set delay to 0' }) as HTMLButtonElement;
    expect(clock.disabled).toBe(true);
    expect(screen.getByText(/A measurement holds the outputs/)).toBeTruthy();
    act(() => engine.releaseOutputsForMeasurement('test-measurement'));
    expect(clock.disabled).toBe(false);
    await act(async () => void fireEvent.click(clock));
    await act(() => advance(1000));
    expect(engine.getOutputChannel(0)?.delay).toBe(0);
  });
});
