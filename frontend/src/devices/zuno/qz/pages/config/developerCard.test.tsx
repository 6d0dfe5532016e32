// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import '@/i18n';
import { isGuiDevMode, setGuiDevMode } from '@/firmware';
import { openQzTestEndpoint } from '@/devices/zuno/qz/semantics/testing/qzEndpoint';
import { ConfigPage } from './ConfigPage';

let close: () => void;
beforeEach(() => ({ close } = openQzTestEndpoint()));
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
