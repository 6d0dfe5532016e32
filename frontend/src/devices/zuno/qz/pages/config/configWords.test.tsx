// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import type { BtStatusRecord } from '@/devices/zuno/qz/protocol/commands';
import { ThemePicker } from '@/ui';
import { btStatusKey } from './BtTab';
import { speakerGroupName } from './ConfigPage';

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

const status = (a2dpState: number, playState = 0) => ({ a2dpState, playState }) as BtStatusRecord;

describe('words of the CONFIG page in the user language', () => {
  it.each([
    [status(0), 'OFF', 'AUS'],
    [status(1), 'WAITING', 'WARTET'],
    [status(2), 'CONNECTING…', 'VERBINDET…'],
    [status(3, 1), 'STREAMING', 'WIEDERGABE'],
    [status(3, 9), 'PAIRED', 'GEKOPPELT'],
  ])('Bluetooth status %o reads %s / %s', async (s, english, german) => {
    expect(i18n.t(btStatusKey(s))).toBe(english);
    await i18n.changeLanguage('de');
    expect(i18n.t(btStatusKey(s))).toBe(german);
  });

  it('names the speaker groups in German', async () => {
    await i18n.changeLanguage('de');
    const t = i18n.t.bind(i18n);
    expect([0, 8, 10, 11].map((id) => speakerGroupName(t, id))).toEqual([
      'Vorne links',
      'Vorne (L+R)',
      'Sub (alle)',
      null,
    ]);
  });

  it('shows the theme names in German', async () => {
    await i18n.changeLanguage('de');
    render(<ThemePicker />);
    const names = screen.getAllByRole('radio').map((b) => b.textContent);
    expect(names).toEqual(['DUNKEL', 'MORVIK', 'MITTERNACHT', 'DUNST', 'GLUT', 'HELL']);
  });
});
