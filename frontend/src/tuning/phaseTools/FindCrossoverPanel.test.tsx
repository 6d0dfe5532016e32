// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import type { MeasurementRecord } from '@/measurement';
import { simulatedSweep } from '@/measurement/workspace/simulatedCar';
import type { CrossoverCandidate } from '../crossoverOptimizer';
import { fakeEqReader, FakeWritePort } from '../testing/fakeWritePort';
import { type CrossoverRunner, FindCrossoverPanel } from './FindCrossoverPanel';
import { createPhaseTrials } from './phaseTrials';

// jsdom draws no canvas: the plots stay blank here (the browser walk checks their pixels).
beforeAll(() => {
  HTMLCanvasElement.prototype.getContext = (() => null) as never;
});

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

const sim = (outputIndex: number, label: string, speakerType: string) =>
  ({
    ...simulatedSweep({ outputIndex, label, speakerType }, { now: 1_700_000_000_000 }),
    id: label,
  }) as MeasurementRecord;
// A two-way left front: nothing else crosses into these drivers.
const records = [sim(0, 'WO FL', 'WooferFL'), sim(1, 'MID FL', 'MidrangeFL')];
const speakers = [
  { channelIndex: 0, speakerType: 'WooferFL', label: 'WO FL' },
  { channelIndex: 1, speakerType: 'MidrangeFL', label: 'MID FL' },
];
const candidate: Partial<CrossoverCandidate> = {
  fc: 80,
  lpFreq: 80,
  hpFreq: 80,
  lpSlope: 24,
  hpSlope: 24,
  slope: 24,
  filterType: 'LinkwitzRiley',
  invertPolarity: false,
  relDelayMs: -30 / 96,
  relDelayAtLimit: false,
  polarityMarginDb: 4,
  notchDepthDb: 0.4,
  rippleDb: 1.2,
  robustnessDb: 0.8,
  allpassSuggested: null,
  stage: 2,
  score: 3,
};
const answer = [{ lowChannel: 0, highChannel: 1, fc: 80, candidates: [candidate], best: candidate }];

function Harness({ runner, onApply }: { runner: CrossoverRunner; onApply(channels: object[]): Promise<void> }) {
  const [pa, setPa] = useState<Record<string, unknown>>({
    memberIds: ['WO FL', 'MID FL'],
    referenceId: 'WO FL',
    crossoverSearch: { strategy: 'auto', secondHighId: null, includeMagnitudeEq: false },
  });
  return (
    <FindCrossoverPanel
      records={records}
      phaseAlign={pa}
      onPatch={(f) => setPa((x) => ({ ...x, ...f }))}
      onSearchPatch={(f) => setPa((x) => ({ ...x, crossoverSearch: { ...(x.crossoverSearch as object), ...f } }))}
      connected
      captureActive={false}
      currentSpeakers={speakers}
      currentDeviceBinding={null}
      onApplySolution={onApply}
      runner={runner}
    />
  );
}

describe('find crossover mode', () => {
  it('searches, shows the plan, applies it as a trial that is read back, and undo puts the earlier values back', async () => {
    const port = new FakeWritePort();
    const before = JSON.stringify(port.channels);
    const trials = createPhaseTrials(
      () => port,
      undefined,
      () => fakeEqReader(port),
    );
    render(<Harness runner={() => Promise.resolve(answer)} onApply={(c) => trials.apply(c as never, 'XO').then()} />);
    expect(screen.getByTestId('xo-status').textContent).toBe('RAW complex data ready');
    await act(async () => fireEvent.click(screen.getByTestId('xo-run')));
    expect(screen.getByTestId('xo-plan').textContent).toBe(
      'strong LP 80 Hz/24 · HP 80 Hz/24 · LR -0.313 ms · −0.4 dB · 0 EQ · R 0.8 dB',
    );
    const items = within(screen.getByTestId('xo-targets'))
      .getAllByRole('listitem')
      .map((li) => li.textContent);
    expect(items).toEqual([
      'WO FL: Delay 0.313 ms · 0° · 0.0 dB · HPF OFF · LPF 80 Hz/24',
      'MID FL: Delay 0.000 ms · 0° · 0.0 dB · HPF 80 Hz/24 · LPF OFF',
    ]);
    await act(async () => fireEvent.click(screen.getByTestId('xo-apply')));
    expect(screen.queryByTestId('xo-apply-error')?.textContent ?? null).toBeNull();
    expect(port.channels[0]).toMatchObject({ delay: 30, lpf: { freq: 80, slope: 24, bypass: false } });
    expect(port.channels[1]).toMatchObject({ delay: 0, hpf: { freq: 80, slope: 24, bypass: false } });
    await trials.undo();
    expect(JSON.stringify(port.channels)).toBe(before);
  });

  it('an answer that arrives after the preferred crossover changed is dropped; German texts', async () => {
    await i18n.changeLanguage('de');
    let resolve: (v: unknown) => void = () => undefined;
    const runner: CrossoverRunner = () => new Promise((r) => (resolve = r));
    render(<Harness runner={runner} onApply={() => Promise.resolve()} />);
    fireEvent.click(screen.getByTestId('xo-run'));
    expect(screen.getByTestId('xo-run').textContent).toBe('DSP-Kandidaten werden simuliert …');
    fireEvent.change(screen.getByTestId('xo-preferred'), { target: { value: '90' } });
    await act(async () => resolve(answer));
    expect(screen.queryByTestId('xo-plans')).toBeNull();
    expect(screen.getByTestId('xo-run').textContent).toBe('Weiche finden');
    fireEvent.change(screen.getByTestId('xo-strategy'), { target: { value: 'range' } });
    fireEvent.change(screen.getByTestId('xo-minHz'), { target: { value: '200' } });
    fireEvent.change(screen.getByTestId('xo-maxHz'), { target: { value: '100' } });
    expect(screen.getByTestId('xo-strategy-error').textContent).toBe(
      'Die untere Suchgrenze muss unter der oberen liegen.',
    );
    expect((screen.getByTestId('xo-run') as HTMLButtonElement).disabled).toBe(true);
  });
});
