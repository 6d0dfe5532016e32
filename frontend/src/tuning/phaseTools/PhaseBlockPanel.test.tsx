// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { createWorkspaceStore, type MeasurementRecord } from '@/measurement';
import { simulatedSweep } from '@/measurement/workspace/simulatedCar';
import { PhaseBlockPanel } from './PhaseTools';

beforeAll(() => {
  HTMLCanvasElement.prototype.getContext = (() => null) as never;
});
afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

const speakers = [
  { channelIndex: 0, speakerType: 'TweeterFL', label: 'TW FL' },
  { channelIndex: 2, speakerType: 'MidrangeFL', label: 'MID FL' },
  { channelIndex: 3, speakerType: 'MidrangeFR', label: 'MID FR' },
];

function storeWithCar() {
  const store = createWorkspaceStore();
  for (const s of speakers)
    store.addRecord(
      simulatedSweep(
        { outputIndex: s.channelIndex, label: s.label, speakerType: s.speakerType },
        { now: 1_700_000_000_000 },
      ) as Partial<MeasurementRecord>,
    );
  return store;
}

describe('phase block panel of the pipeline', () => {
  it('opens in the stage’s mode on the default pair, keeps the user’s mode for that stage, continues; German', async () => {
    const store = storeWithCar();
    const onContinue = vi.fn();
    const props = { store, port: null, speakers, binding: null, captureActive: false, onContinue };
    const { rerender } = render(<PhaseBlockPanel {...props} stageId="find-crossover" />);
    expect(screen.getByTestId('phase-block-panel').dataset.mode).toBe('crossover');
    // The pair: the first sweep and the first other one of its side on another output.
    const ws = store.getState().workspace;
    const [tw, midFL] = ws.records;
    expect(ws.phaseAlign).toMatchObject({ memberIds: [tw.id, midFL.id], referenceId: tw.id });
    fireEvent.click(screen.getByTestId('phase-mode-manual'));
    expect(screen.getByTestId('phase-block-panel').dataset.mode).toBe('manual');
    rerender(<PhaseBlockPanel {...props} stageId="find-crossover" />);
    expect(screen.getByTestId('phase-block-panel').dataset.mode).toBe('manual');
    rerender(<PhaseBlockPanel {...props} stageId="sub-phase" />);
    expect(screen.getByTestId('phase-block-panel').dataset.mode).toBe('calc');
    fireEvent.click(screen.getByTestId('pipeline-phase-continue'));
    expect(onContinue).toHaveBeenCalledTimes(1);
    await i18n.changeLanguage('de');
    rerender(<PhaseBlockPanel {...props} stageId="sub-phase" />);
    expect(screen.getByTestId('pipeline-phase-continue').textContent).toBe('Weiter');
    expect(screen.getByTestId('phase-mode-crossover').textContent).toBe('Weiche finden');
  });
});
