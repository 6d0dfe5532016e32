// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { createWorkspaceStore, normalizeFilter, type MeasurementRecord } from '@/measurement';
import { createPhaseTrials } from '@/tuning';
import { fakeEqReader, FakeWritePort } from '@/tuning/testing/fakeWritePort';
import { FilterEditor, trialBands } from './FilterEditor';

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

const filters = [
  normalizeFilter({ mode: 'Parametric', freq: 250, gain: -4, q: 2, enabled: true }),
  normalizeFilter({ mode: 'Notch', freq: 3000, gain: 5, q: 4, enabled: true }),
  normalizeFilter({ mode: 'HighShelf', freq: 8000, gain: 2, q: 0.7, enabled: false }),
];

function setup(connected = true) {
  const port = new FakeWritePort();
  port.state.connected = connected;
  const trials = createPhaseTrials(
    () => port,
    undefined,
    () => fakeEqReader(port),
    'rta-workspace',
  );
  const store = createWorkspaceStore();
  const record = store.addRecord({
    kind: 'sweep',
    name: 'Woofer FL',
    channelIndex: 2,
    freq: [20, 20000],
    magnitude: [0, 0],
    filterSet: { label: 'Revision', filters },
  } as Partial<MeasurementRecord>);
  return { port, trials, store, record: store.getState().workspace.records.find((r) => r.id === record.id)! };
}

describe('trying filters on the device', () => {
  it('writes the switched-on bands, gainless ones at 0 dB', () => {
    expect(trialBands(filters)).toEqual([
      { freq: 250, gain: -4, q: 2, mode: 'Parametric' },
      { freq: 3000, gain: 0, q: 4, mode: 'Notch' },
    ]);
  });

  it('puts the stored set on the output as the workspace’s trial, tells it, and reverts it; German too', async () => {
    const { port, trials, store, record } = setup();
    const before = JSON.stringify(port.channels[2]);
    render(
      <FilterEditor
        record={record}
        store={store}
        draft={null}
        onDraft={() => undefined}
        lang="en"
        trials={trials}
        connected
      />,
    );
    expect((screen.getByTestId('ws-filters-revert') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByTestId('ws-filters-try'));
    await waitFor(() =>
      expect(screen.getByTestId('ws-filters-trial-status').textContent).toBe('“Revision” is on OUT 3 as a trial.'),
    );
    expect(trials.registry.listTrials().map((e) => [e.ownerId, e.channelIndex])).toEqual([['rta-workspace', 2]]);
    const live = port.channels[2].eqBands
      .filter((b) => b.gain !== 0 || b.mode === 'Notch')
      .map((b) => [b.freq, b.mode]);
    expect(live).toEqual(expect.arrayContaining([[250, 'Parametric']]));
    expect(screen.getByTestId('ws-filters-live').textContent).toBe('trial live');
    await act(async () => void (await i18n.changeLanguage('de')));
    fireEvent.click(screen.getByTestId('ws-filters-revert'));
    await waitFor(() =>
      expect(screen.getByTestId('ws-filters-trial-status').textContent).toBe(
        'Der Test ist zurückgenommen: OUT 3 hat wieder seinen vorigen EQ.',
      ),
    );
    expect(JSON.stringify(port.channels[2])).toBe(before);
    expect(screen.queryByTestId('ws-filters-live')).toBeNull();
  });

  it('an amplifier that refuses the write keeps its EQ, and the refusal is a notice', async () => {
    const { port, trials, store, record } = setup();
    const before = JSON.stringify(port.channels[2]);
    let refused = false;
    port.refuse = (w) => !refused && w.channel === 2 && (refused = true);
    render(
      <FilterEditor
        record={record}
        store={store}
        draft={null}
        onDraft={() => undefined}
        lang="en"
        trials={trials}
        connected
      />,
    );
    fireEvent.click(screen.getByTestId('ws-filters-try'));
    await waitFor(() => expect(screen.getByRole('alert').getAttribute('data-testid')).toBe('ws-filters-trial-status'));
    expect(screen.getByRole('alert').textContent).not.toBe('');
    port.refuse = null;
    expect(JSON.stringify(port.channels[2])).toBe(before);
    expect(trials.registry.listTrials()).toEqual([]);
  });

  it.each([
    ['without an amplifier', false, false, 'The DSP is not connected'],
    ['while a measurement holds it', true, true, 'A measurement is running on the amplifier'],
  ])('is not offered %s, and says why', (_, connected, busy, why) => {
    const { trials, store, record } = setup(connected);
    render(
      <FilterEditor
        record={record}
        store={store}
        draft={null}
        onDraft={() => undefined}
        lang="en"
        trials={trials}
        connected={connected}
        deviceBusy={busy}
      />,
    );
    const button = screen.getByTestId('ws-filters-try') as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.title).toMatch(new RegExp(`^${why}`));
    expect(screen.getByTestId('ws-filters-trial').textContent).toContain(why.slice(0, 20));
  });
});
