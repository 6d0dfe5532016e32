// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createUiTranslator } from '@/i18n';
import type { EqChainBand, EqChainModel } from '@/models';
import { RewEqImportDialog } from './RewEqImportDialog';
import { parseRewEqTable } from './rewEqTable';

afterEach(cleanup);

/** An EQ model over plain arrays: enough for the dialog's choices and texts. */
function memoryModel(bands: EqChainBand[]): EqChainModel & { bands: EqChainBand[] } {
  return {
    bands,
    availableScopes: ['per-input', 'per-output'],
    filterTypes: () => [
      { id: 'pk', label: 'Parametric', hasGain: true, hasQ: true, hasSlope: false },
      { id: 'ls', label: 'Low Shelf', hasGain: true, hasQ: true, hasSlope: false },
      { id: 'hs', label: 'High Shelf', hasGain: true, hasQ: true, hasSlope: false },
    ],
    filterCategories: () => [],
    getBandCount: () => bands.length,
    getBand: (_s, i) => bands[i] ?? null,
    defaultBand: () => ({ filterType: 'pk', freq: 1000, gainDb: 0, q: 1, slope: 0 }),
    getBandGroup: () => null,
    setBand: async (_s, i, b) => {
      bands[i] = { ...b };
    },
    getCurve: () => ({ freqs: [], magnitudeDb: [] }),
    gainRange: () => ({ minDb: -12, maxDb: 12 }),
    ensureLoaded: async () => undefined,
    subscribe: () => () => undefined,
  };
}

const table = (rows: string[]) =>
  parseRewEqTable(
    ['Zuno_QZ_output_EQ_4', 'Number\tEnabled\tControl\tType\tFrequency(Hz)\tGain(dB)\tQ', ...rows].join('\n'),
  )!;
const channels = [
  { index: 0, enabled: true, label: 'Front L' },
  { index: 1, enabled: false, label: 'Front R' },
  { index: 2, enabled: true, label: 'Sub' },
];
const neutral = (): EqChainBand => ({ filterType: 'pk', freq: 1000, gainDb: 0, q: 1, slope: 0 });

describe('REW EQ IMPORT dialog', () => {
  it('lists the bands, offers the enabled outputs and appends into the free slots', async () => {
    const model = memoryModel([{ ...neutral(), gainDb: 3 }, neutral(), neutral(), { ...neutral(), gainDb: -1 }]);
    const onClose = vi.fn();
    render(
      <I18nextProvider i18n={createUiTranslator('en')}>
        <RewEqImportDialog
          table={table(['1\tTrue\tAuto\tPK\t100\t-3\t2', '2\tTrue\tAuto\tLS_Q\t60\t4.5\t0.7'])}
          model={model}
          channels={channels}
          onClose={onClose}
        />
      </I18nextProvider>,
    );
    expect(screen.getByRole('dialog').getAttribute('aria-label')).toBe('REW EQ IMPORT');
    const options = [...(screen.getByTestId('rew-import-channel') as HTMLSelectElement).options].map((o) => o.text);
    expect(options).toEqual(['CH 1 — Front L', 'CH 3 — Sub']);
    expect(screen.getByTestId('rew-import-bands').textContent).toContain('#1 100 Hz -3.0 dB Q 2.00 PK');
    expect(screen.getByTestId('rew-import-bands').textContent).toContain('#2 60 Hz +4.5 dB Q 0.70 LS');
    expect(screen.getByText('Append to empty slots (2 free)')).toBeTruthy();
    fireEvent.click(screen.getByTestId('rew-import-append'));
    expect(screen.getByTestId('rew-import-run').textContent).toBe('APPEND');
    await act(async () => fireEvent.click(screen.getByTestId('rew-import-run')));
    expect(screen.getByTestId('rew-import-result').textContent).toBe('2 applied');
    expect(model.bands.map((b) => [b.filterType, b.freq, b.gainDb])).toEqual([
      ['pk', 1000, 3],
      ['pk', 100, -3],
      ['ls', 60, 4.5],
      ['pk', 1000, -1],
    ]);
    fireEvent.click(screen.getByTestId('rew-import-ok'));
    expect(onClose).toHaveBeenCalled();
  });

  it('refuses a table with unreadable rows, in German, and writes nothing', () => {
    const model = memoryModel([neutral(), neutral()]);
    render(
      <I18nextProvider i18n={createUiTranslator('de')}>
        <RewEqImportDialog
          table={table(['1\tTrue\tAuto\tPK\t100\t-3\t2', '2\tTrue\tAuto\tBP\t60\t4\t1'])}
          model={model}
          channels={channels}
          onClose={() => undefined}
        />
      </I18nextProvider>,
    );
    expect(screen.getByRole('alert').textContent).toContain('Zeile 3: unbekannter Filtertyp „BP“');
    const run = screen.getByTestId('rew-import-run') as HTMLButtonElement;
    expect(run.textContent).toBe('ÜBERSCHREIBEN');
    expect(run.disabled).toBe(true);
    expect(model.bands.every((b) => b.gainDb === 0)).toBe(true);
  });
});
