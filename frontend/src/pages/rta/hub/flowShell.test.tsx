// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { createWorkspaceStore } from '@/measurement';
import { newRun, runToPlanReady } from '@/measurement/spine/runFixtures';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import type { GuidedMeasurementFlowView } from '@/measurement/guided/flow/useGuidedMeasurementFlow';
import { crossoverPlanSettled, FlowShell, navFactsOf } from './FlowShell';
import { decideNavigation } from '@/measurement';

HTMLCanvasElement.prototype.getContext = (() => null) as never;

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
});

const STAGES = ['speakers', 'safety', 'spatial', 'eq', 'crossover-plan', 'write-crossover', 'write-eq', 'report'];

/** A run of `STAGES` with its cursor on `stage`, in `phase`. */
function atStage(run: MeasurementRun, stage: string, phase: string, stages = STAGES): MeasurementRun {
  return {
    ...run,
    phase,
    pipeline: {
      recipeId: 'probe',
      label: 'Probe',
      stages: stages.map((id) => ({ id })),
      cursor: stages.indexOf(stage),
      history: [],
      graph: null,
      choices: {},
      pendingChoice: null,
    },
  } as MeasurementRun;
}

/** The flow view a shell reads, over a run the test sets. */
function view(run: MeasurementRun, extra: Partial<GuidedMeasurementFlowView> = {}) {
  const applyPresetFinish = vi.fn(async () => undefined);
  const flow = {
    run,
    busy: false,
    measurementTaskBusy: false,
    error: null,
    notice: null,
    automatic: false,
    controller: { send: vi.fn(), getState: () => ({ run }), applyPresetFinish },
    capture: { runner: {}, state: { busy: false } },
    ...extra,
  } as unknown as GuidedMeasurementFlowView;
  return { flow, applyPresetFinish };
}

function shell(flow: GuidedMeasurementFlowView) {
  return render(
    <FlowShell
      flow={flow}
      vehicleName="Golf 8"
      eqStrategy="driver"
      connected
      onNewRun={() => undefined}
      onViewWorkspace={() => undefined}
      records={[]}
      signal={{ start: async () => undefined, stop: async () => undefined, setLevel: async () => undefined }}
      outputDevice={null}
      headUnit={false}
      speakers={[]}
      workspace={createWorkspaceStore()}
    />,
  );
}

describe('flow shell', () => {
  it('counts a crossover plan as settled once its stage passed without one (nothing to plan)', () => {
    const survey = atStage(newRun(), 'eq', 'eq-preview');
    const skipped = atStage(newRun(), 'write-crossover', 'eq-preview');
    const locked = runToPlanReady().run;
    expect([survey, skipped, locked].map(crossoverPlanSettled)).toEqual([false, true, true]);
    // the navigation then offers the crossover write, not the plan's lock again
    const next = (run: MeasurementRun) =>
      decideNavigation(navFactsOf(run, { busy: false, measurementTaskBusy: false }, 'driver', true)).next?.action;
    expect(next(atStage(newRun(), 'crossover-plan', 'eq-preview'))).toBe('accept-crossover');
    expect(next(skipped)).toBe('apply-crossover');
  });

  it('holds Next while the verification’s own L/R or polarity takes are captured', () => {
    const next = (stage: string, busy: boolean) =>
      decideNavigation(
        navFactsOf(
          atStage(newRun(), stage, 'verifying', [...STAGES, 'polarity-check', 'match-lr']),
          { busy, measurementTaskBusy: busy },
          'driver',
          true,
        ),
      ).next;
    for (const stage of ['polarity-check', 'match-lr']) {
      expect(next(stage, false)).toMatchObject({ action: 'run-capture', enabled: true });
      expect(next(stage, true)).toMatchObject({ action: 'run-capture', enabled: false });
    }
  });

  it('a complete run at its preset finish shows the panel next to the report; saving calls the flow', async () => {
    const stages = [...STAGES, 'preset-finish'];
    const run = atStage(newRun(), 'preset-finish', 'complete', stages);
    const { flow, applyPresetFinish } = view({ ...run, presetStash: { channels: [{}], savedLayers: ['eq'] } });
    shell(flow);
    expect(screen.getByTestId('hub-report').textContent).toContain('Measurement complete.');
    expect(screen.getByTestId('stage-host-preset-finish')).toBeTruthy();
    expect(screen.getByTestId('hub-next').getAttribute('data-action')).toBe('preset-save');
    await act(async () => void fireEvent.click(screen.getByTestId('preset-finish-save')));
    expect(applyPresetFinish).toHaveBeenCalledWith('save');
    await act(async () => void fireEvent.click(screen.getByTestId('preset-finish-restore')));
    expect(applyPresetFinish).toHaveBeenLastCalledWith('restore');
  });

  it('once the result is kept the panel gives way to the flow notice, in German too', async () => {
    await i18n.changeLanguage('de');
    const stages = [...STAGES, 'preset-finish'];
    const run = atStage(newRun(), 'preset-finish', 'complete', stages);
    const notice = i18n.t('rtaSuite.guided.preset.saved', { slot: 2 });
    const { flow } = view({ ...run, presetFinish: { action: 'save', slot: 1 } } as MeasurementRun, { notice });
    shell(flow);
    expect(screen.queryByTestId('preset-finish-panel')).toBeNull();
    expect(screen.getByTestId('hub-notice').textContent).toBe('Die neue Abstimmung ist in Preset 2 gespeichert.');
    expect(screen.getByTestId('hub-report').textContent).toContain('Messung abgeschlossen.');
  });
});

describe('error panel after a final check that failed for good', () => {
  const failed = atStage(newRun(), 'write-eq', 'verifying');
  const override = { runId: failed.runId, generation: failed.generation, solutionId: 't-1', restored: false };
  const long = `Woofer L → Tweeter L: Final check at handoff t1 is outside tolerance (score 41.0) · dip to -9.5 dB, P90 phase 75°. ${'Measure delay/polarity on this transition again. '.repeat(2)}`;

  function overrideView(correctable: boolean) {
    let finish: () => void = () => undefined;
    const pending = () => new Promise<void>((resolve) => (finish = resolve));
    const ops = {
      correctVerificationOverride: vi.fn(pending),
      rerunStep: vi.fn(pending),
      acceptOperatorOverride: vi.fn(pending),
    };
    const clearError = vi.fn();
    const { flow } = view(failed, {
      error: long,
      verificationOverride: override,
      ...ops,
      controller: {
        send: vi.fn(),
        getState: () => ({ run: failed }),
        manualCorrectionAvailable: correctable,
        clearError,
      },
    } as unknown as Partial<GuidedMeasurementFlowView>);
    return { flow, ops, clearError, finish: () => finish() };
  }

  it.each([
    ['en', true, 'Correct & remeasure', 'correctVerificationOverride', 'Keep anyway', 'Technical details'],
    ['en', false, 'Remeasure delay & phase', 'rerunStep', 'Keep anyway', 'Technical details'],
    ['de', true, 'Korrigieren & neu messen', 'correctVerificationOverride', 'Trotzdem behalten', 'Technische Details'],
    ['de', false, 'Laufzeit & Phase neu messen', 'rerunStep', 'Trotzdem behalten', 'Technische Details'],
  ] as const)('%s, correction available %s: "%s" calls %s', async (lang, correctable, label, op, keep, details) => {
    await i18n.changeLanguage(lang);
    const v = overrideView(correctable);
    shell(v.flow);
    expect(screen.getByTestId('hub-error-summary').textContent).toBe('Woofer L → Tweeter L');
    expect(screen.getByTestId('hub-error-details').textContent).toContain(details);
    expect(screen.getByTestId('hub-error-details').textContent).toContain('Final check at handoff t1');
    const correct = screen.getByTestId('hub-override-correct') as HTMLButtonElement;
    expect(correct.textContent).toBe(label);
    await act(async () => void fireEvent.click(correct));
    expect(v.ops[op]).toHaveBeenCalledTimes(1);
    if (op === 'rerunStep') expect(v.ops.rerunStep).toHaveBeenCalledWith('timing');
    // while the operation runs both choices wait and the busy text shows
    expect(screen.getByTestId('hub-override-busy').textContent).toBe(i18n.t('rtaSuite.hub.error.overrideBusy'));
    expect(correct.disabled).toBe(true);
    expect((screen.getByTestId('hub-override-keep') as HTMLButtonElement).disabled).toBe(true);
    await act(async () => v.finish());
    expect(screen.queryByTestId('hub-override-busy')).toBeNull();
    const keepButton = screen.getByTestId('hub-override-keep') as HTMLButtonElement;
    expect(keepButton.textContent).toBe(keep);
    await act(async () => void fireEvent.click(keepButton));
    expect(v.ops.acceptOperatorOverride).toHaveBeenCalledTimes(1);
    await act(async () => v.finish());
    await act(async () => void fireEvent.click(screen.getByText(i18n.t('rtaSuite.hub.close'))));
    expect(v.clearError).toHaveBeenCalledTimes(1);
  });

  it('a plain error offers no override, and a short text stays whole', () => {
    const { flow } = view(failed, { error: 'The stereo system check is not complete.' });
    shell(flow);
    expect(screen.getByTestId('hub-error-summary').textContent).toBe('The stereo system check is not complete.');
    expect(screen.queryByTestId('hub-error-details')).toBeNull();
    expect(screen.queryByTestId('hub-override-correct')).toBeNull();
    expect(screen.queryByTestId('hub-override-keep')).toBeNull();
  });
});

describe('the L/R match in the shell', () => {
  const stages = [...STAGES, 'match-lr', 'write-eq'];
  const preview = {
    solutionId: 'lr-match-7',
    channels: { 'out-1': { channelIndex: 0, filterSet: { filters: [] }, levelAdjustmentDb: -1 } },
    diagnostics: { analysis: { ok: true, metrics: { stereoMismatchRmsDb: 2.04 } }, total: null },
  };

  it.each(['en', 'de'] as const)(
    'a preview shows its figures and Next writes it through the later stages (%s)',
    async (lang) => {
      await i18n.changeLanguage(lang);
      const run = atStage(newRun(), 'match-lr', 'verifying', stages);
      const applyLrMatch = vi.fn(async () => undefined);
      const { flow } = view({ ...run, lrMatch: { preview, applied: false, records: {}, analysis: null } });
      render(
        <FlowShell
          flow={flow}
          vehicleName="Golf 8"
          eqStrategy="driver"
          connected
          onNewRun={() => undefined}
          onViewWorkspace={() => undefined}
          records={[]}
          signal={{ start: async () => undefined, stop: async () => undefined, setLevel: async () => undefined }}
          outputDevice={null}
          headUnit={false}
          speakers={[]}
          workspace={createWorkspaceStore()}
          laterStages={{ applyLrMatch }}
        />,
      );
      expect(screen.getByTestId('match-lr-mismatch').textContent).toBe(
        i18n.t('rtaSuite.pipeline.matchLr.mismatch', { db: lang === 'de' ? '2,0 dB' : '2.0 dB' }),
      );
      const next = screen.getByTestId('hub-next') as HTMLButtonElement;
      expect(next.dataset.action).toBe('apply-lr-match');
      expect(next.disabled).toBe(false);
      expect(screen.queryByTestId('hub-not-yet')).toBeNull();
      await act(async () => void fireEvent.click(next));
      expect(applyLrMatch).toHaveBeenCalledTimes(1);
    },
  );

  it('without the later stages the write is disabled with its reason', () => {
    const run = atStage(newRun(), 'match-lr', 'verifying', stages);
    const { flow } = view({ ...run, lrMatch: { preview, applied: false, records: {}, analysis: null } });
    shell(flow);
    const next = screen.getByTestId('hub-next') as HTMLButtonElement;
    expect(next.dataset.action).toBe('apply-lr-match');
    expect(next.disabled).toBe(true);
    expect(screen.getByTestId('hub-not-yet').textContent).toBe(i18n.t('rtaSuite.hub.nav.notYet'));
  });
});
