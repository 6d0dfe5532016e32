// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { createWorkspaceStore, type MeasurementRecord } from '@/measurement';
import { simulatedSweep } from '@/measurement/workspace/simulatedCar';
import { PhaseBlockPanel, xoPlanOf } from '@/tuning';
import { WorkspaceCrossoverPlan, planDraft } from './WorkspaceCrossoverPlan';

beforeAll(() => {
  HTMLCanvasElement.prototype.getContext = (() => null) as never;
});
afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

const speakers = [
  { channelIndex: 0, speakerType: 'WooferFL', label: 'WO FL' },
  { channelIndex: 1, speakerType: 'WooferFR', label: 'WO FR' },
  { channelIndex: 2, speakerType: 'TweeterFL', label: 'TW FL' },
  { channelIndex: 3, speakerType: 'TweeterFR', label: 'TW FR' },
];

function storeWith(records: boolean) {
  const store = createWorkspaceStore();
  if (records)
    for (const s of speakers)
      store.addRecord(
        simulatedSweep(
          { outputIndex: s.channelIndex, label: s.label, speakerType: s.speakerType },
          { now: 1_700_000_000_000 },
        ) as Partial<MeasurementRecord>,
      );
  return store;
}

describe('crossover plan in the phase tools', () => {
  it('takes the crossover search settings of a stage config into its draft, with the workshop defaults', () => {
    expect(planDraft({ lpSlopes: [24], includePhaseEq: false, eqStrategy: 'flank', other: 1 })).toEqual({
      workshop: { subTimingLast: true, eqStrategy: 'flank' },
      crossover: { lpSlopes: [24], includePhaseEq: false },
    });
    expect(planDraft().workshop).toEqual({ subTimingLast: true, eqStrategy: 'driver' });
  });

  it('names what the plan lacks, then accepts it into the workspace; German', async () => {
    const empty = storeWith(false);
    const { unmount } = render(<WorkspaceCrossoverPlan store={empty} speakers={speakers} />);
    expect(screen.getByTestId('phase-plan-issues').textContent).toBe('The plan needs measurements in the workspace.');
    // Accepting waits for the measurements; the workshop's proposal only fills the draft.
    expect((screen.getByTestId('xo-accept') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByTestId('xo-apply-workshop'));
    expect(xoPlanOf(empty.getState().workspace.phaseAlign)).toBeNull();
    unmount();

    const store = storeWith(true);
    render(
      <PhaseBlockPanel
        store={store}
        port={null}
        speakers={speakers}
        binding={null}
        captureActive={false}
        stageId="crossover-plan"
        planPanel={<WorkspaceCrossoverPlan store={store} speakers={speakers} />}
      />,
    );
    expect(screen.getByTestId('phase-block-panel').dataset.mode).toBe('plan');
    // Left and right share one row: one transition pair woofer → tweeter.
    expect(screen.getAllByTestId(/^crossover-row-/)).toHaveLength(1);
    expect(screen.queryByTestId('phase-plan-issues')).toBeNull();
    fireEvent.click(screen.getByTestId('xo-accept'));
    const plan = xoPlanOf(store.getState().workspace.phaseAlign)!;
    expect(Object.keys(plan.transitionGuidance).sort()).toEqual(['0:2', '1:3']);
    expect(plan.transitionGuidance['0:2']).toEqual(plan.transitionGuidance['1:3']);
    expect(screen.getByTestId('phase-plan-accepted').textContent).toMatch(/^Plan accepted/);
    await i18n.changeLanguage('de');
    expect((await screen.findByTestId('phase-mode-plan')).textContent).toBe('Weichenplan');
    expect(screen.getByTestId('phase-plan-accepted').textContent).toMatch(/^Plan übernommen/);
  });
});
