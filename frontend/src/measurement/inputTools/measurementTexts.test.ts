import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { inputMeasureErrorText } from './measurementTexts';

/** An amplifier refusal as the device engines raise it: a message, a reason code and its values. */
function refusal(reason: string, extra: Record<string, unknown> = {}): Error {
  return Object.assign(new Error(`raw ${reason}`), { reason, ...extra });
}

const t = (key: string, values?: Record<string, unknown>) => i18n.t(key, values ?? {});

afterEach(() => i18n.changeLanguage('en'));

describe('input measurement device refusals in the user language', () => {
  it.each([
    [
      refusal('preset-changed', { expectedSlot: 3 }),
      'A different preset is active on the amplifier than at the start of the measurement (expected: preset 3).',
      'Auf dem Verstärker ist ein anderes Preset aktiv als zu Beginn der Messung (erwartet: Preset 3).',
    ],
    [
      refusal('restore-verify-failed', { params: { channel: 2 } }),
      'The input EQ of input 2 does not match the original after the restore.',
      'Der Eingangs-EQ von Eingang 2 entspricht nach dem Zurücksetzen nicht dem ursprünglichen.',
    ],
    [
      refusal('mute-readback', { params: { state: 'on' } }),
      'The amplifier stayed muted although the mute should have been lifted.',
      'Der Verstärker blieb stummgeschaltet, obwohl die Stummschaltung aufgehoben werden sollte.',
    ],
    [
      refusal('mute-readback', { params: { state: 'off' } }),
      'The amplifier did not take the mute.',
      'Der Verstärker hat die Stummschaltung nicht übernommen.',
    ],
  ])('%s', async (error, english, german) => {
    expect(inputMeasureErrorText(error, t)).toBe(english);
    await i18n.changeLanguage('de');
    expect(inputMeasureErrorText(error, t)).toBe(german);
  });

  it.each([refusal('something-else'), refusal('constructor'), new Error('plain failure')])(
    'shows the message of %s unchanged',
    (error) => {
      expect(inputMeasureErrorText(error, t)).toBe(error.message);
    },
  );
});
