// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import '@/i18n';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { openQzTestEndpoint } from '@/devices/zuno/qz/semantics/testing/qzEndpoint';
import { inputTabs } from './InputPage';
import { QzRoutes } from './QzRoutes';

// jsdom has no 2D canvas; the analyzer's graph draws nothing here.
HTMLCanvasElement.prototype.getContext = (() => null) as never;

let engine: DSP;
let close: () => void;

beforeEach(() => {
  ({ engine, close } = openQzTestEndpoint());
});

afterEach(() => {
  cleanup();
  close();
  localStorage.clear();
});

describe('QZ input page', () => {
  it.each([
    ['analog and digital, with input delay', [true, false], true, ['parameter', 'level', 'delay', 'analyzer']],
    ['only digital inputs enabled: no DELAY', [false, true], true, ['parameter', 'level', 'analyzer']],
    ['no per-input delay', [true, true], false, ['parameter', 'level', 'analyzer']],
    ['every input disabled: nothing', [false, false], true, []],
  ])('tabs: %s', (_case, [analog, digital], delay, tabs) => {
    const inputs = [
      { subtype: 'analog' as const, enabled: analog },
      { subtype: 'digital' as const, enabled: digital },
    ];
    expect(inputTabs(inputs, delay)).toEqual(tabs);
  });

  it('LEVEL shows the analog level panel of the amplifier; a fader key writes the input level', async () => {
    engine.getState().inputChannels.forEach((c) => (c.notConnected = false));
    const { container } = render(
      <MemoryRouter initialEntries={['/qz/app']}>
        <Routes>
          <Route path="/qz/*" element={<QzRoutes />} />
        </Routes>
      </MemoryRouter>,
    );
    act(() => void fireEvent.keyDown(window, { key: '1', ctrlKey: true }));
    expect(container.querySelector('[data-qz-page]')?.getAttribute('data-qz-page')).toBe('input');
    fireEvent.click(await screen.findByTestId('qz-input-tab-level'));
    expect(screen.getByText('ANALOG ROUTING LEVEL')).toBeTruthy();
    const row = container.querySelector('.zuno-level-row')!;
    const before = engine.getInputChannel(0)?.attenuation;
    await act(async () => void fireEvent.keyDown(row, { key: 'ArrowUp' }));
    expect(engine.getInputChannel(0)?.attenuation).not.toBe(before);
    fireEvent.click(screen.getByTestId('qz-input-tab-analyzer'));
    expect(screen.getByTestId('rta-analyzer')).toBeTruthy();
    expect(screen.getByTestId('rta-channel')).toBeTruthy();
  });
});
