// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createUiTranslator } from '@/i18n';
import type { CompactParallelPair, CompactParallelPlan } from '@/sessions';
import { ParallelMode } from './ParallelMode';

const side = (channel: number, speakerType = 'NotConnected', bridged: 'None' | 'First' | 'Second' = 'None') => ({
  channel,
  speakerType,
  bridged,
});

let state: CompactParallelPair[] = [];
const apply = vi.fn<(engine: unknown, plan: CompactParallelPlan) => Promise<void>>();
const plugin = { compact: { parallel: { pairs: () => state, apply } } };
const linked = { value: false };

vi.mock('@/sessions', async (original) => ({
  ...(await original<typeof import('@/sessions')>()),
  findFamilyPlugin: () => plugin,
  useEndpoint: () => ({ engine: {}, family: 99, endpointId: 'fake' }),
}));
vi.mock('../shared/hooks', () => ({
  useLiveModel: (name: string) => (name === 'createChannelLinking' ? { isLinked: () => linked.value } : null),
}));

beforeEach(() => {
  state = [
    { sides: [side(0, 'TweeterFL'), side(1, 'TweeterFR')], bridgeable: true, inactive: false },
    { sides: [side(6, 'SubMono'), side(7)], bridgeable: true, inactive: false },
    { sides: [side(8, 'SubMono', 'First'), side(9, 'SubMono', 'Second')], bridgeable: false, inactive: true },
  ];
  apply.mockReset();
  apply.mockResolvedValue(undefined);
  linked.value = false;
});
afterEach(() => cleanup());

function show(language = 'en') {
  return render(
    <I18nextProvider i18n={createUiTranslator(language)}>
      <MemoryRouter>
        <ParallelMode pairs={state} />
      </MemoryRouter>
    </I18nextProvider>,
  );
}

const row = (pair: number) => document.querySelector(`[data-pair="${pair}"]`) as HTMLElement;

describe('compact parallel mode', () => {
  it('lists plans, refusals with their reason and an inactive pair, and where parallel is possible', () => {
    show();
    expect(row(1).textContent).toContain('Parallel needs the same speaker on both outputs of CH 1 + 2.');
    expect((row(1).querySelector('button') as HTMLButtonElement).disabled).toBe(true);
    expect(row(2).textContent).toContain('CH 7 + CH 8');
    expect(row(3).textContent).toContain('Parallel not active');
    expect(row(3).querySelector('button')?.textContent).toBe('SPLIT');
    expect(screen.getByText(/^Parallel is possible on: CH 1 \+ 2, CH 7 \+ 8\./)).toBeTruthy();
  });

  it.each([
    ['en', false, 'Run CH 7 + CH 8 in parallel?', /CH 8 follows CH 7/, 'RUN IN PARALLEL'],
    ['en', true, 'Run CH 7 + CH 8 in parallel?', /The EQ link of the pair ends\./, 'RUN IN PARALLEL'],
    ['de', false, 'CH 7 + CH 8 parallel betreiben?', /CH 8 folgt CH 7/, 'PARALLEL BETREIBEN'],
  ] as const)('asks first (%s, linked %s) and applies the plan', async (language, eqLinked, title, body, confirm) => {
    linked.value = eqLinked;
    show(language);
    fireEvent.click(row(2).querySelector('button')!);
    const dialog = screen.getByRole('dialog', { name: title });
    expect(dialog.textContent).toMatch(body);
    fireEvent.click(screen.getByRole('button', { name: confirm }));
    await waitFor(() => expect(apply).toHaveBeenCalledTimes(1));
    expect(apply.mock.calls[0][1]).toEqual({ mode: 'on', primary: 6, slave: 7, slaveType: 'SubMono' });
  });

  it('drops a switch whose plan no longer holds when confirmed', () => {
    show();
    fireEvent.click(row(2).querySelector('button')!);
    state = [state[0], { ...state[1], sides: [side(6), side(7)] }, state[2]];
    fireEvent.click(screen.getByRole('button', { name: 'RUN IN PARALLEL' }));
    expect(apply).not.toHaveBeenCalled();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('splits the inactive pair and shows a refusal in the page language', async () => {
    apply.mockRejectedValue(new Error('refused by the amplifier'));
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    show('de');
    fireEvent.click(row(3).querySelector('button')!);
    screen.getByRole('dialog', { name: 'CH 9 + CH 10 in zwei Kanäle trennen?' });
    fireEvent.click(screen.getAllByRole('button', { name: 'TRENNEN' }).at(-1)!);
    await waitFor(() =>
      expect(screen.getByRole('alert').textContent).toMatch(/^Umschalten auf Parallelbetrieb fehlgeschlagen: /),
    );
    expect(apply.mock.calls[0][1]).toEqual({ mode: 'off', primary: 8, slave: 9 });
  });
});
