// @vitest-environment jsdom
/** The input EQ band editor's nudges: steps clamped to each field's range, and the buttons the phone shows. */
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createUiTranslator } from '@/i18n';
import type { EqBandDraft } from '../steps';
import { InputEqBandEditor, nudgeBand } from './InputEqBandEditor';

const band = (over: Partial<EqBandDraft> = {}): EqBandDraft =>
  ({ freq: 1000, gain: 0, q: 1, mode: 'Parametric', ...over }) as EqBandDraft;

afterEach(cleanup);

describe('input EQ band nudges', () => {
  it.each([
    ['gain', 0.2, 0.1, 0.3],
    ['gain', 11.5, 1, 12],
    ['gain', -23.95, -1, -24],
    ['gain', -0.1, 0.1, 0],
    ['q', 0.1, -0.1, 0.1],
    ['q', 14.95, 0.1, 15],
    ['q', 1, 0.1, 1.1],
  ] as const)('%s %d moved by %d is %d', (field, from, step, to) => {
    expect(nudgeBand(band({ [field]: from }), field, step)[field]).toBe(to);
  });

  it('shows the nudges only where asked, in the page language, and moves the band', () => {
    const onChange = vi.fn();
    const bands = [band({ gain: -2.5 }), band({ freq: 2000 })];
    const view = (nudges: boolean) =>
      render(
        <I18nextProvider i18n={createUiTranslator('de')}>
          <InputEqBandEditor bands={bands} autoBands={[]} disabled={false} nudges={nudges} onChange={onChange} />
        </I18nextProvider>,
      );
    view(false);
    expect(screen.queryAllByRole('button', { name: /von Band 1 [+−]/ })).toEqual([]);
    cleanup();
    view(true);
    const first = screen.getAllByRole('button', { name: /von Band 1 [+−]/ }).map((b) => b.textContent);
    expect(first).toEqual(['−1', '−0,1', '+0,1', '+1', '−0,1', '+0,1']);
    fireEvent.click(screen.getAllByRole('button', { name: /von Band 1 \+1$/ })[0]);
    expect(onChange.mock.calls[0][0][0].gain).toBe(-1.5);
    expect(onChange.mock.calls[0][0][1]).toEqual(bands[1]);
  });
});
