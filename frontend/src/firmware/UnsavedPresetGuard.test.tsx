// @vitest-environment jsdom
/**
 * The unsaved-preset guard: a failed SAVE keeps the dialog open with the
 * failure in the user's words (the slot and reason of a preset that was not
 * saved, the other tuners of a refused save), and DISCARD still goes on.
 */
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { useUnsavedPresetGuard, type UnsavedEditsSource } from './UnsavedPresetGuard';

/** Errors as the engines raise them: told apart by name, carrying their fields. */
const notSaved = (slot: number, reason: string) =>
  Object.assign(new Error(`Preset ${slot + 1} not saved (${reason})`), { name: 'PresetSaveError', slot, reason });
const refused = (peers: string[]) =>
  Object.assign(new Error('Another tuner is connected'), { name: 'PeerHostError', action: 'savePreset', peers });

function Harness({ source, onResult }: { source: UnsavedEditsSource; onResult: (go: boolean) => void }) {
  const guard = useUnsavedPresetGuard();
  useEffect(() => {
    void guard.confirm(source, 'update').then(onResult);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  return <>{guard.dialog}</>;
}

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

describe('unsaved-preset guard', () => {
  it.each([
    ['en', notSaved(1, 'connectionLost'), /^Not saved to slot 2: /],
    [
      'en',
      refused(['ZUNO Mobile', 'PC']),
      /^Not saved: ZUNO Mobile, PC is connected\. Saving works once the other tuner has disconnected\.$/,
    ],
    ['en', refused([]), /^Not saved: unknown tuner is connected\./],
    ['de', notSaved(0, 'notConnected'), /^Nicht in Slot 1 gespeichert: Kein Verstärker verbunden\.$/],
    ['de', refused(['PC']), /^Nicht gespeichert: PC ist verbunden\./],
  ])('[%s] a failed save shows %s in the Part’s words and DISCARD still goes on', async (lang, error, text) => {
    await i18n.changeLanguage(lang);
    const results: boolean[] = [];
    const source: UnsavedEditsSource = {
      unsaved: () => ({ slot: 1 }),
      save: async () => {
        throw error;
      },
    };
    render(<Harness source={source} onResult={(go) => results.push(go)} />);
    const buttons = await screen.findAllByRole('button');
    await act(async () => fireEvent.click(buttons.find((b) => /SAVE|SPEICHERN/i.test(b.textContent ?? ''))!));
    expect((await screen.findByRole('alert')).textContent).toMatch(text);
    expect(results).toEqual([]);
    const discard = screen.getAllByRole('button').find((b) => /DISCARD|VERWERFEN/i.test(b.textContent ?? ''))!;
    await act(async () => fireEvent.click(discard));
    expect(results).toEqual([true]);
  });
});
