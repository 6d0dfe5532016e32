// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '@/i18n';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { openQzTestEndpoint } from '@/devices/zuno/qz/semantics/testing/qzEndpoint';
import { setQzSetupWizard, type QzWizardProps } from './pageRegistry';
import { QzRoutes } from './QzRoutes';

let engine: DSP;
let close: () => void;

function mount(path = '/qz/app') {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/" element={<p>launcher</p>} />
        <Route path="/qz/*" element={<QzRoutes />} />
      </Routes>
    </MemoryRouter>,
  );
}

const key = (k: string, extra: Partial<KeyboardEventInit> = {}) =>
  act(() => void fireEvent.keyDown(window, { key: k, ...extra }));

beforeEach(() => {
  ({ engine, close } = openQzTestEndpoint());
});

afterEach(() => {
  cleanup();
  setQzSetupWizard(null);
  close();
  localStorage.clear();
  vi.restoreAllMocks();
});

describe('QZ app page', () => {
  it('shows the menu in order with OUTPUT first selected, and switches pages with Ctrl+digits', async () => {
    const { container } = mount();
    expect([...container.querySelectorAll('.zuno-sidebar__item span')].map((s) => s.textContent)).toEqual([
      'INPUT',
      'OUTPUT',
      'ROUTING',
      'RTA',
      'CONFIG',
      'DEVICES',
      'WIZARD',
    ]);
    expect(container.querySelector('[data-qz-page]')?.getAttribute('data-qz-page')).toBe('output');
    key('1', { ctrlKey: true });
    expect(container.querySelector('[data-qz-page]')?.getAttribute('data-qz-page')).toBe('input');
    key('5', { ctrlKey: true });
    expect(container.querySelector('[data-qz-page]')?.getAttribute('data-qz-page')).toBe('rta');
    // The RTA view loads when it is first opened.
    expect(await screen.findByTestId('rta-page', {}, { timeout: 15000 })).toBeTruthy();
  });

  it('mutes with m, s and digits, and inverts the phase with P held', () => {
    mount();
    key('m');
    expect(engine.getState().generalMuting).toBe(true);
    key('s');
    expect(engine.getState().subMuting).toBe(true);
    key('3');
    expect(engine.getOutputChannel(2)?.mute).toBe(true);
    expect(engine.getOutputChannel(2)?.phase).toBe(0);
    key('p');
    key('3');
    expect(engine.getOutputChannel(2)?.phase).toBe(180);
    expect(engine.getOutputChannel(2)?.mute).toBe(true);
    act(() => void fireEvent.keyUp(window, { key: 'p' }));
    key('"', { shiftKey: true });
    expect(engine.getOutputChannel(11)?.mute).toBe(true);
  });

  it('selects an output with F-keys on the OUTPUT page', () => {
    const { container } = mount();
    key('1', { ctrlKey: true });
    key('F4');
    expect(container.querySelector('[data-qz-page]')?.getAttribute('data-qz-page')).toBe('output');
    expect(container.querySelector('.zuno-chbar__chip.is-selected')?.textContent).toBe('MID FR');
  });

  it('lets the focused EQ panel use the arrows before the channel navigation does', () => {
    const { container } = mount();
    const panel = container.querySelector('.zuno-eqpanel') as HTMLElement;
    act(() => void fireEvent.keyDown(panel, { key: 'ArrowRight' }));
    expect(container.querySelector('.zuno-band.is-selected')?.getAttribute('data-band')).toBe('1');
    expect(container.querySelector('.zuno-chbar__chip.is-selected')?.textContent).toBe('TW FL');
    key('ArrowRight');
    expect(container.querySelector('.zuno-chbar__chip.is-selected')?.textContent).toBe('TW FR');
  });

  it('opens the setup wizard without asking when an empty slot is chosen while the preset is clean', async () => {
    const wizard = vi.fn((props: QzWizardProps) => <button onClick={() => props.onClose(true)}>wizard</button>);
    setQzSetupWizard(wizard);
    mount();
    fireEvent.click(screen.getByRole('button', { name: 'M3' }));
    await act(async () => undefined);
    expect(screen.queryByText('UNSAVED CHANGES')).toBeNull();
    expect(engine.selectedPreset).toBe(2);
    expect(screen.getByRole('button', { name: 'wizard' })).toBeTruthy();
    expect(wizard.mock.calls.at(-1)?.[0].mandatory).toBe(false);
  });

  it('opens the setup wizard the chain view asks for through the navigation state', async () => {
    const { WizardPage } = await import('@/devices/zuno/qz/wizard/ui/WizardPage');
    setQzSetupWizard(WizardPage);
    render(
      <MemoryRouter initialEntries={[{ pathname: '/qz/app', state: { openQzWizard: true } }]}>
        <Routes>
          <Route path="/qz/*" element={<QzRoutes />} />
        </Routes>
      </MemoryRouter>,
    );
    await act(async () => undefined);
    expect(screen.getByRole('dialog', { name: 'WIZARD' })).toBeTruthy();
  });

  it('asks before switching away from unsaved changes and switches after DISCARD', async () => {
    mount();
    engine.markPresetEdited();
    fireEvent.click(screen.getByRole('button', { name: 'M2' }));
    expect(screen.getByText('UNSAVED CHANGES')).toBeTruthy();
    expect(screen.getByText('Save before switching to M2?')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'DISCARD' }));
    await act(async () => undefined);
    expect(screen.queryByText('UNSAVED CHANGES')).toBeNull();
    expect(engine.selectedPreset).toBe(1);
  });

  it('asks before a reset and resets on RESET', async () => {
    const reset = vi.spyOn(engine, 'resetPreset').mockResolvedValue(undefined);
    mount();
    key('R', { ctrlKey: true, shiftKey: true });
    expect(screen.getByText('RESET PRESET')).toBeTruthy();
    expect(document.activeElement?.textContent).toBe('CANCEL');
    fireEvent.click(screen.getByRole('button', { name: 'RESET' }));
    await act(async () => undefined);
    expect(reset).toHaveBeenCalledTimes(1);
  });

  it('reloads a clean preset at once and asks first when it has unsaved changes', async () => {
    const recall = vi.spyOn(engine, 'recallPreset').mockResolvedValue(undefined);
    mount();
    key('L', { ctrlKey: true, shiftKey: true });
    expect(recall).toHaveBeenCalledWith(0);
    engine.markPresetEdited();
    key('L', { ctrlKey: true, shiftKey: true });
    expect(screen.getByText('RELOAD PRESET')).toBeTruthy();
    expect(recall).toHaveBeenCalledTimes(1);
  });

  it("shows the delay table of the enabled outputs on the OUTPUT page's DELAY tab, with distance mode and groups", () => {
    const { container } = mount();
    expect(container.querySelector('.zuno-response-plot__curve')).not.toBeNull();
    fireEvent.click(screen.getByRole('tab', { name: 'DELAY' }));
    const rows = container.querySelectorAll('tr[data-delay-row]');
    const enabled = engine.getState().outputChannels.filter((c) => c.speakerType !== 'NotConnected').length;
    expect(rows.length).toBeGreaterThan(0);
    expect(rows.length).toBeLessThanOrEqual(enabled);
    fireEvent.click(screen.getByRole('button', { name: 'DISTANCE' }));
    expect(container.querySelector('.zuno-delaytable__title')?.textContent).toBe('DISTANCE');
    fireEvent.click(screen.getByRole('tab', { name: 'PARAMETER' }));
    expect(container.querySelector('.zuno-eqpanel')).not.toBeNull();
  });

  it("chooses theme, interface size, language and crossover step on the CONFIG page's GENERAL tab", async () => {
    const { i18n } = await import('@/i18n');
    mount();
    key('6', { ctrlKey: true });
    fireEvent.click(screen.getByRole('tab', { name: 'GENERAL' }));
    fireEvent.click(screen.getByRole('radio', { name: 'LIGHT' }));
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    expect(localStorage.getItem('zuno-theme')).toBe('light');
    fireEvent.click(screen.getAllByRole('radio', { name: 'A' })[2]);
    expect(localStorage.getItem('zuno-ui-density')).toBe('comfortable');
    fireEvent.click(screen.getByRole('radio', { name: '100 Hz' }));
    expect(localStorage.getItem('zuno-xover-freq-step')).toBe('100');
    await act(async () => void fireEvent.click(screen.getByRole('radio', { name: 'DEUTSCH' })));
    expect(i18n.language).toBe('de');
    expect(localStorage.getItem('zuno-language')).toBe('de');
    expect(screen.getByRole('radio', { name: 'DEUTSCH' }).getAttribute('aria-checked')).toBe('true');
    expect(screen.getByText('SPRACHE')).toBeTruthy();
    await act(async () => void (await i18n.changeLanguage('en')));
  });

  it('undoes and redoes the EQ with Ctrl+Z and Ctrl+Y wherever the focus is on the page, but not inside a text field', async () => {
    const { container } = mount();
    const panel = container.querySelector('.zuno-eqpanel') as HTMLElement;
    const tool = (name: RegExp) => within(panel).getByRole('button', { name }) as HTMLButtonElement;
    // A step of the history is done once its cursor moved: the undo and redo buttons follow the cursor.
    const settled = (undo: boolean, redo: boolean) =>
      waitFor(() => expect([tool(/^Undo/).disabled, tool(/^Redo/).disabled]).toEqual([!undo, !redo]));
    fireEvent.keyDown(panel, { key: 'ArrowUp', shiftKey: true });
    await settled(true, false);
    expect(engine.getOutputChannel(0)?.eqBands[0].gain).toBe(1);
    (document.activeElement as HTMLElement | null)?.blur();
    await act(async () => void fireEvent.keyDown(document.body, { key: 'z', ctrlKey: true }));
    await settled(false, true);
    expect(engine.getOutputChannel(0)?.eqBands[0].gain).toBe(0);
    await act(async () => void fireEvent.keyDown(document.body, { key: 'y', ctrlKey: true }));
    await settled(true, false);
    expect(engine.getOutputChannel(0)?.eqBands[0].gain).toBe(1);
    await act(async () => void fireEvent.keyDown(document.body, { key: 'Z', ctrlKey: true, shiftKey: true }));
    await settled(true, false);
    expect(engine.getOutputChannel(0)?.eqBands[0].gain).toBe(1);
    const text = document.createElement('input');
    container.appendChild(text);
    text.focus();
    await act(async () => void fireEvent.keyDown(text, { key: 'z', ctrlKey: true }));
    expect(engine.getOutputChannel(0)?.eqBands[0].gain).toBe(1);
  });

  it('answers the Bluetooth connect question with the confirm event', () => {
    const answers: unknown[] = [];
    window.addEventListener('zuno-ble-connect-confirm', (e) => answers.push((e as CustomEvent).detail));
    mount();
    act(() => void window.dispatchEvent(new CustomEvent('zuno-ble-connect-request', { detail: 'QZ-1234' })));
    expect(screen.getByText('Bluetooth Device Found')).toBeTruthy();
    expect(screen.getByText('Connect to QZ-1234?')).toBeTruthy();
    fireEvent.click(
      within(screen.getByRole('dialog', { name: 'Bluetooth Device Found' })).getByRole('button', { name: 'CONNECT' }),
    );
    expect(answers).toEqual([true]);
  });

  it('shows the other tuner and the generic EQ and mixer routes', () => {
    Object.defineProperty(engine, 'hasPeerHost', { get: () => true });
    Object.defineProperty(engine, 'peerHostLabels', { get: () => ['RC panel'] });
    const first = mount();
    expect(screen.getByText(/Another tuner is connected \(RC panel\)/)).toBeTruthy();
    first.unmount();
    mount('/qz/eq');
    expect(screen.getByRole('tab', { name: 'Outputs' })).toBeTruthy();
    cleanup();
    mount('/qz/mixer');
    expect(screen.getByText('MIXER')).toBeTruthy();
  });
});
