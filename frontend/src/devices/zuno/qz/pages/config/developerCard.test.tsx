// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import '@/i18n';
import { isGuiDevMode, setGuiDevMode } from '@/firmware';
import { openQzTestEndpoint } from '@/devices/zuno/qz/semantics/testing/qzEndpoint';
import { ConfigPage } from './ConfigPage';

let close: () => void;
let engine: ReturnType<typeof openQzTestEndpoint>['engine'];
beforeEach(() => ({ close, engine } = openQzTestEndpoint()));
afterEach(() => {
  cleanup();
  close();
  setGuiDevMode(false);
  localStorage.clear();
});

describe('CONFIG › GENERAL developer-mode card', () => {
  it('shows only while developer mode is on, and OFF ends the mode', async () => {
    const { container } = render(<ConfigPage />);
    fireEvent.click(screen.getByRole('tab', { name: 'GENERAL' }));
    expect(container.querySelector('[data-card="developer-mode"]')).toBeNull();
    act(() => setGuiDevMode(true));
    expect(screen.getByText('DEVELOPER MODE')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'OFF' }));
    expect(isGuiDevMode()).toBe(false);
    expect(container.querySelector('[data-card="developer-mode"]')).toBeNull();
  });
});

describe('CONFIG tabs', () => {
  it('offers RC only while a remote panel is connected, and falls back to DEVICE when it goes', () => {
    const tabs = () => screen.getAllByRole('tab').map((b) => b.textContent);
    render(
      <MemoryRouter>
        <ConfigPage />
      </MemoryRouter>,
    );
    expect(tabs()).not.toContain('RC');
    const rc = { connected: true, fwVersion: '1.2', hwRev: 1, caps: 0 };
    act(() => {
      engine.getState().rc = rc;
      engine.emit('rcState', rc);
    });
    expect(tabs()).toContain('RC');
    fireEvent.click(screen.getByRole('tab', { name: 'RC' }));
    expect(screen.getByRole('tab', { name: 'RC' }).getAttribute('aria-selected')).toBe('true');
    const gone = { ...rc, connected: false };
    act(() => {
      engine.getState().rc = gone;
      engine.emit('rcState', gone);
    });
    expect(tabs()).not.toContain('RC');
    expect(screen.getByRole('tab', { name: 'DEVICE' }).getAttribute('aria-selected')).toBe('true');
  });
});
