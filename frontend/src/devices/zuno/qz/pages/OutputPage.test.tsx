// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import '@/i18n';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { openQzTestEndpoint } from '@/devices/zuno/qz/semantics/testing/qzEndpoint';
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

describe('QZ output page', () => {
  it('offers PARAMETER, LEVEL, DELAY and ANALYZER; LEVEL writes an output level, ANALYZER runs on the outputs', async () => {
    const { container } = render(
      <MemoryRouter initialEntries={['/qz/app']}>
        <Routes>
          <Route path="/qz/*" element={<QzRoutes />} />
        </Routes>
      </MemoryRouter>,
    );
    const tabs = [...container.querySelectorAll('.zuno-qz-output [role="tab"]')].map((b) => b.textContent);
    expect(tabs).toEqual(['PARAMETER', 'LEVEL', 'DELAY', 'ANALYZER']);
    fireEvent.click(screen.getByRole('tab', { name: 'LEVEL' }));
    expect(screen.getByText('OUTPUT LEVEL')).toBeTruthy();
    const row = container.querySelector('.zuno-level-row')!;
    const before = engine.getOutputChannel(0)?.outputLevel;
    await act(async () => void fireEvent.keyDown(row, { key: 'ArrowUp' }));
    expect(engine.getOutputChannel(0)?.outputLevel).not.toBe(before);
    fireEvent.click(screen.getByRole('tab', { name: 'DELAY' }));
    // The car layout sits above the delay table.
    const car = container.querySelector('.qz-car');
    const table = container.querySelector('.zuno-delaytable');
    expect(car && table && car.compareDocumentPosition(table) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    fireEvent.click(screen.getByRole('tab', { name: 'ANALYZER' }));
    expect(screen.getByTestId('rta-analyzer')).toBeTruthy();
    expect(container.querySelector('[data-output-tab]')?.getAttribute('data-output-tab')).toBe('analyzer');
  });
});
