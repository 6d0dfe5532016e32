// @vitest-environment jsdom
/** How the Auto EQ dialog ends after each kind of write outcome. */
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { EqMode } from '@/catalog';
import { createUiTranslator } from '@/i18n';
import { OutputAutoEqDialog } from './OutputAutoEqDialog';
import type { LoadedOutputAutoEq, OutputAutoEqResult, OutputParameterAutoEqApplyError } from './outputAutoEqApply';

afterEach(cleanup);

const band = { freq: 1000, gain: -4.5, q: 2, mode: EqMode.Parametric };
const loaded = {
  plan: {
    bands: [band],
    assignments: [{ slot: 16, band }],
    bandBudget: 10,
    freeSlots: 29,
    occupiedSlots: 1,
    range: { fMin: 80, fMax: 5000 },
    summary: { maxBefore: 6.2, maxAfter: 1.1, rmsBefore: 2.345, rmsAfter: 0.5 },
    regressionGuard: false,
  },
} as unknown as LoadedOutputAutoEq;
const result: OutputAutoEqResult = { channel: 2, slot: 0, bands: [band], hardwareSlots: [16] };
const failure = (message: string, fields: Partial<OutputParameterAutoEqApplyError>) =>
  Object.assign(new Error(message), fields);

function mount(apply: () => Promise<OutputAutoEqResult>, onApplied: () => void = () => undefined) {
  const onInvalid = vi.fn();
  const onClose = vi.fn();
  render(
    <I18nextProvider i18n={createUiTranslator('de')}>
      <OutputAutoEqDialog
        measurementName="30s MOVE · CH 3 · 09:05:07"
        channel={2}
        channelLabel="CH 3 – MID FL"
        load={() => Promise.resolve(loaded)}
        apply={apply}
        onApplied={onApplied}
        onInvalid={onInvalid}
        onClose={onClose}
      />
    </I18nextProvider>,
  );
  return { onInvalid, onClose };
}

const view = () => screen.getByTestId('output-autoeq').getAttribute('data-view');

describe('Auto EQ dialog outcomes', () => {
  it('shows the preview in German number format', async () => {
    mount(() => Promise.resolve(result));
    await act(async () => undefined);
    expect(screen.getByTestId('output-autoeq-rms').textContent).toBe('RMS-Abweichung 2,35 → 0,50 dB');
    expect(screen.getByTestId('output-autoeq-bands').textContent).toContain('-4,5 dB');
    expect(screen.getByTestId('output-autoeq-apply').textContent).toBe('AUF CH 3 ANWENDEN');
  });

  it.each<[string, () => Promise<OutputAutoEqResult>, () => void, string, RegExp, boolean]>([
    [
      'a rolled-back write returns to the preview with its text',
      () =>
        Promise.reject(failure('Output EQ write failed; the original EQ was restored: x', { rollbackFailed: false })),
      () => undefined,
      'preview',
      /original EQ was restored/,
      false,
    ],
    [
      'a failed rollback blocks the dialog and the measurement',
      () => Promise.reject(failure('Output EQ write failed and rollback also failed: y', { rollbackFailed: true })),
      () => undefined,
      'blocked',
      /rollback also failed/,
      true,
    ],
    [
      'an applied write whose mutes were not confirmed ends done with the warning',
      () => Promise.reject(failure('mute state could not be confirmed', { applied: true, result })),
      () => undefined,
      'done',
      /could not be confirmed/,
      false,
    ],
    [
      'a page that cannot take the result over ends done with the warning',
      () => Promise.resolve(result),
      () => {
        throw new Error('store gone');
      },
      'done',
      /konnte das Ergebnis nicht übernehmen: store gone/,
      false,
    ],
  ])('%s', async (_, apply, onApplied, ending, text, invalid) => {
    const { onInvalid } = mount(apply, onApplied);
    await act(async () => undefined);
    await act(async () => void fireEvent.click(screen.getByTestId('output-autoeq-apply')));
    expect(view()).toBe(ending);
    expect(screen.getByTestId('output-autoeq').textContent).toMatch(text);
    expect(onInvalid).toHaveBeenCalledTimes(invalid ? 1 : 0);
  });
});
