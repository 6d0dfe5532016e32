// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createUiTranslator } from '@/i18n';
import { verifyBlePin } from '@/desktop/deviceSession/blePin';
import { BlePinDialog, pinDigits } from './BlePinDialog';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const field = () => screen.getByRole('textbox') as HTMLInputElement;
const ok = () => screen.getByRole('button', { name: 'OK' }) as HTMLButtonElement;
const type = (text: string) => fireEvent.change(field(), { target: { value: text } });

describe('Bluetooth PIN dialog', () => {
  it.each([
    ['12a3-4', '1234'],
    ['12345678', '123456'],
    ['abc', ''],
    ['０１２', ''],
  ])('keeps the digits of %j: %j', (text, kept) => {
    expect(pinDigits(text)).toBe(kept);
  });

  it('answers the PIN check: digits only, OK from four digits, and its wrong-PIN texts until the right PIN', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    render(
      <I18nextProvider i18n={createUiTranslator('en')}>
        <BlePinDialog />
      </I18nextProvider>,
    );
    let verdict: boolean | null = null;
    await act(async () => {
      void verifyBlePin({ getBlePIN: async () => ({ enabled: true, pin: '4711' }) }).then((v) => (verdict = v));
    });
    expect(screen.getByText('Bluetooth PIN Required')).toBeTruthy();
    expect(screen.getByText('The amplifier is PIN-protected. Enter its 4- to 6-digit PIN.')).toBeTruthy();
    type('4x7');
    expect(field().value).toBe('47');
    expect(ok().disabled).toBe(true);
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(screen.queryByRole('textbox')).not.toBeNull();
    type('1234567');
    expect(field().value).toBe('123456');
    await act(async () => void fireEvent.click(ok()));
    expect(screen.getByText('Wrong PIN')).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toBe('The entered PIN was incorrect. Please try again.');
    expect(field().value).toBe('');
    type('4711');
    expect(ok().disabled).toBe(false);
    await act(async () => void fireEvent.keyDown(field(), { key: 'Enter' }));
    expect(verdict).toBe(true);
    expect(screen.queryByRole('textbox')).toBeNull();
  });
});
