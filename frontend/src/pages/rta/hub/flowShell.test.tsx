// @vitest-environment jsdom
import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { newRun, runToPlanReady } from '@/measurement/spine/runFixtures';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import type { GuidedMeasurementFlowView } from '@/measurement/guided/flow/useGuidedMeasurementFlow';
import { crossoverPlanSettled, type FlowShellProps, navFactsOf, peaksEditable, timingWrittenOf } from './FlowShell';
import { decideNavigation, generateLogGrid } from '@/measurement';
import { fakeFlowView, installShellTestEnvironment, shellElement } from './testing/flowHarness';

installShellTestEnvironment();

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
  return { flow: fakeFlowView(run, extra, { applyPresetFinish }), applyPresetFinish };
}

function shell(flow: GuidedMeasurementFlowView, props: Partial<FlowShellProps> = {}) {
  return render(shellElement(flow, props));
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
    const { flow, applyPresetFinish } = view({
      ...run,
      presetStash: { channels: [{}], savedLayers: ['eq', 'delay', 'polarity'] },
    });
    shell(flow);
    expect(screen.getByTestId('hub-report').textContent).toContain('Measurement complete.');
    // the layers under their names in the user's language, not their ids
    expect(screen.getByTestId('preset-finish-panel').textContent).toContain('Saved layers: EQ, Delay, Polarity');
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
    const notice = i18n.t('rtaSuite.guided.done.savedN', { slot: 2 });
    const { flow } = view({ ...run, presetFinish: { action: 'save', slot: 1 } } as MeasurementRun, { notice });
    shell(flow);
    expect(screen.queryByTestId('preset-finish-panel')).toBeNull();
    expect(screen.getByTestId('hub-notice').textContent).toBe('Die neue Abstimmung ist in Preset 2 gespeichert.');
    expect(screen.getByTestId('hub-report').textContent).toContain('Messung abgeschlossen.');
  });
});

describe('the flow shell header and navigation', () => {
  it('names its actions and hints in German, with the tooltips of export, import and the write plan', async () => {
    await i18n.changeLanguage('de');
    const { flow } = view(atStage(newRun(), 'crossover-plan', 'pre-eq-spatial-ready'));
    shell(flow, { onEditFlow: () => undefined });
    const head = screen.getByTestId('measurement-flow-shell').querySelector('header')!;
    expect(head.textContent).toContain('Abstimmung');
    expect(head.textContent).toContain('Übersicht → EQ (Treiber oder Flanke)');
    expect(screen.getByTestId('hub-write-plan').textContent).toBe('Schreibplan');
    expect(screen.getByTestId('hub-write-plan').getAttribute('title')).toBe(
      'Zeigen, was dieser Durchlauf vorgeschlagen und geschrieben hat',
    );
    expect(screen.getByTestId('hub-shell-flow').getAttribute('title')).toBe('Ablauf dieses Durchlaufs bearbeiten');
    expect(screen.getByTestId('hub-archive-export').textContent).toBe('Exportieren');
    expect(screen.getByTestId('hub-archive-export').getAttribute('title')).toBe(
      'Diesen Durchlauf mit seinen Messungen als Archiv speichern',
    );
    expect(screen.getByTestId('hub-archive-import').textContent).toBe('Importieren');
    expect(screen.getByRole('navigation', { name: 'Navigation des Durchlaufs' })).toBeTruthy();
    expect(screen.getByTestId('hub-hint').textContent).toBe(
      'Prüfen Sie die Übergänge gegen die nutzbaren Bereiche der Treiber und legen Sie dann den Frequenzweichenplan fest.',
    );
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
    expect(screen.getByTestId('hub-override-busy').textContent).toBe(i18n.t('app.rtaSuite.hub.error.overrideBusy'));
    expect(correct.disabled).toBe(true);
    expect((screen.getByTestId('hub-override-keep') as HTMLButtonElement).disabled).toBe(true);
    await act(async () => v.finish());
    expect(screen.queryByTestId('hub-override-busy')).toBeNull();
    const keepButton = screen.getByTestId('hub-override-keep') as HTMLButtonElement;
    expect(keepButton.textContent).toBe(keep);
    await act(async () => void fireEvent.click(keepButton));
    expect(v.ops.acceptOperatorOverride).toHaveBeenCalledTimes(1);
    await act(async () => v.finish());
    await act(async () => void fireEvent.click(screen.getByText(i18n.t('app.rtaSuite.hub.close'))));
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
      shell(flow, { laterStages: { applyLrMatch } });
      expect(screen.getByTestId('match-lr-mismatch').textContent).toBe(
        i18n.t('rtaSuite.guided.matchLr.mismatch', { db: lang === 'de' ? '2,0 dB' : '2.0 dB' }),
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
    expect(screen.getByTestId('hub-not-yet').textContent).toBe(i18n.t('app.rtaSuite.hub.nav.notYet'));
  });
});

describe('the review of the L/R correction in the shell', () => {
  const stages = [...STAGES, 'match-lr', 'write-eq'];
  const GRID = generateLogGrid(20, 20000, undefined, 12);
  const take = (id: string, offset: number) => ({
    id,
    freq: GRID,
    magnitude: GRID.map((f) => offset - 2 * Math.log2(f / 1000)),
  });
  /** A solved correction of both fronts against a flat target, with the takes of each side and of both. */
  const lrMatch = (solutionId: string) => ({
    preview: {
      solutionId,
      channels: Object.fromEntries(
        [
          ['out-1', 'lr-left', 81],
          ['out-2', 'lr-right', 79],
        ].map(([id, recordId, offset]) => [
          id,
          {
            channelIndex: id === 'out-1' ? 0 : 1,
            recordId,
            freq: GRID,
            measurementDb: take('', offset as number).magnitude,
            targetDb: GRID.map(() => 80),
            trustedWindowHz: { minHz: 60, maxHz: 16000 },
            filterSet: { filters: [{ id: `${id}-b`, mode: 'Parametric', freq: 300, gain: -2, q: 1.4 }] },
            levelAdjustmentDb: 0,
          },
        ]),
      ),
      diagnostics: {
        basis: 'matchLr',
        targetToleranceDb: 1,
        targetAnchor: { mode: 'pooled-stereo-target' },
        analysis: { ok: true, targetCurveId: 'flat', metrics: { stereoMismatchRmsDb: 2.04 } },
        matchGoal: { targetCurveId: 'flat' },
        total: {
          ok: true,
          band: { minHz: 25, maxHz: 18000 },
          anchorBand: { minHz: 300, maxHz: 3000 },
          metrics: { excessRmsDb: 2.61, worstExcessDb: 5.2, worstExcessHz: 42.5 },
          ways: [{ way: 'front:Woofer', channelIndexes: [0, 1], window: { minHz: 60, maxHz: 5000 }, levelCutDb: 0 }],
        },
      },
    },
    applied: false,
    records: { left: take('lr-left', 81), right: take('lr-right', 79), all: take('lr-all', 86) },
    analysis: null,
  });
  const speakers = [
    { channelIndex: 0, label: 'Woofer FL', speakerType: 'WooferFL' },
    { channelIndex: 1, label: 'Woofer FR', speakerType: 'WooferFR' },
  ];

  const renderReview = (run: MeasurementRun, laterStages: FlowShellProps['laterStages']) =>
    shell(view(run).flow, { speakers: speakers as never, laterStages });

  it.each(['en', 'de'] as const)(
    'a solved correction opens its review; Continue waits for it; solve again and keep close it (%s)',
    async (lang) => {
      await i18n.changeLanguage(lang);
      let open = true;
      const applyLrMatch = vi.fn(async () => undefined);
      const solveLrMatchAgain = vi.fn(async () => undefined);
      const commitLrMatchEdits = vi.fn(async () => ((open = false), true));
      const ops = {
        applyLrMatch,
        solveLrMatchAgain,
        commitLrMatchEdits,
        reviewOpen: (k: string) => k === 'lr' && open,
      };
      const run = { ...atStage(newRun(), 'match-lr', 'verifying', stages), lrMatch: lrMatch('lr-1') } as MeasurementRun;
      const ui = renderReview(run, ops);
      // the review is open by itself, with the other side, the whole system and its house curve
      expect(screen.getByRole('dialog').textContent).toContain(i18n.t('rtaSuite.eqPreview.lrTitle'));
      for (const [curve, key] of [
        ['compare', 'rtaSuite.eqPreview.compare'],
        ['sum', 'rtaSuite.eqPreview.sum'],
        ['house', 'rtaSuite.eqPreview.houseCurve'],
      ])
        expect(screen.getByTestId(`eq-preview-toggle-${curve}`).textContent).toBe(i18n.t(key));
      expect(screen.queryByTestId('eq-preview-no-curve')).toBeNull();
      // no boost strategy in the L/R review
      expect(screen.queryByTestId('eq-preview-strategy')).toBeNull();
      // Continue offers the review, not the write, while it is required
      const next = screen.getByTestId('hub-next') as HTMLButtonElement;
      expect(next.dataset.action).toBe('review-eq');

      // a gentler tolerance solves again with it
      fireEvent.change(screen.getByTestId('eq-preview-slider'), { target: { value: '2' } });
      await act(async () => void fireEvent.keyUp(screen.getByTestId('eq-preview-slider')));
      expect(solveLrMatchAgain).toHaveBeenCalledWith({ targetToleranceDb: 2 });

      // "later" closes the dialog, the review stays required and Continue opens it again
      fireEvent.click(screen.getByTestId('eq-preview-later'));
      expect(screen.queryByRole('dialog')).toBeNull();
      await act(async () => void fireEvent.click(screen.getByTestId('hub-next')));
      expect(screen.getByRole('dialog').textContent).toContain(i18n.t('rtaSuite.eqPreview.lrTitle'));
      expect(applyLrMatch).not.toHaveBeenCalled();

      // keeping it commits the edits and closes the review; Continue then writes
      await act(async () => void fireEvent.click(screen.getByTestId('eq-preview-keep')));
      expect(commitLrMatchEdits).toHaveBeenCalledTimes(1);
      expect(commitLrMatchEdits.mock.calls[0]).toEqual([
        expect.objectContaining({ draftsByChannelId: expect.objectContaining({ 'out-1': expect.any(Array) }) }),
      ]);
      expect(screen.queryByRole('dialog')).toBeNull();
      const edited = { ...run, lrMatch: lrMatch('lr-1:operator-5') } as MeasurementRun;
      ui.unmount();
      renderReview(edited, ops);
      expect(screen.queryByRole('dialog')).toBeNull();
      const write = screen.getByTestId('hub-next') as HTMLButtonElement;
      expect(write.dataset.action).toBe('apply-lr-match');
      await act(async () => void fireEvent.click(write));
      expect(applyLrMatch).toHaveBeenCalledTimes(1);
    },
  );

  it('a failed new solve shows its message in the review', async () => {
    await i18n.changeLanguage('de');
    const solveLrMatchAgain = vi.fn(async () => {
      throw new Error(i18n.t('app.rtaSuite.guided.error.lrMatchFailed', { message: 'x' }));
    });
    const run = { ...atStage(newRun(), 'match-lr', 'verifying', stages), lrMatch: lrMatch('lr-1') } as MeasurementRun;
    renderReview(run, { solveLrMatchAgain, reviewOpen: (k: string) => k === 'lr' });
    fireEvent.change(screen.getByTestId('eq-preview-slider'), { target: { value: '0.5' } });
    await act(async () => void fireEvent.keyUp(screen.getByTestId('eq-preview-slider')));
    expect(screen.getByTestId('eq-preview-error').textContent).toBe(
      'Der L/R-Abgleich konnte nicht berechnet werden: x',
    );
  });
});

describe('flow shell: the timing analysis', () => {
  const TIMING = ['speakers', 'safety', 'timing', 'write-timing', 'report'];
  const transition = (id: string, low: number, high: number) => ({
    transitionId: id,
    lowChannelIndex: low,
    highChannelIndex: high,
    delayCorrectionMs: 0.25,
    polarityToggle: false,
    score: { value: 80, phaseAgreement: { p90AbsDeg: 30 } },
  });
  const withSolution = (phase: string) => {
    const run = atStage(newRun(), 'write-timing', phase, TIMING);
    return {
      ...run,
      timing: {
        ...run.timing,
        solution: {
          solutionId: 's1',
          channels: [{ channelIndex: 0 }],
          diagnostics: { explanation: { transitionAnalyses: [transition('0:1', 0, 1), transition('2:3', 2, 3)] } },
        },
      },
    } as MeasurementRun;
  };

  it('names the outputs by their speakers and pairs the mirrored transitions as left and right', () => {
    const { flow } = view(withSolution('timing-preview'));
    shell(flow, {
      speakers: [
        { channelIndex: 0, label: 'Woofer L', speakerType: 'WooferFL' },
        { channelIndex: 1, label: 'Tweeter L', speakerType: 'TweeterFL' },
        { channelIndex: 2, label: 'Woofer R', speakerType: 'WooferFR' },
        { channelIndex: 3, label: 'Tweeter R', speakerType: 'TweeterFR' },
      ],
    });
    fireEvent.click(screen.getByRole('button', { name: 'More' }));
    fireEvent.click(screen.getByText('Open the timing analysis'));
    expect(screen.getAllByRole('tab').map((tab) => tab.textContent)).toEqual([
      'Woofer L → Tweeter L · 80 %',
      'Woofer R → Tweeter R · 80 %',
    ]);
    expect(screen.getByTestId('timing-side-right').textContent).toContain('Woofer R → Tweeter R');
  });

  it.each([
    ['timing-ready', false, null, 0, true, false],
    ['timing-preview', false, null, 0, true, false],
    ['complete', false, { id: 'tx' }, 1, true, false],
    ['complete', true, null, 0, false, false],
    ['timing-applying', false, null, 0, false, false],
    ['timing-applying', false, { id: 'tx' }, 0, false, true],
    ['verifying', false, null, 2, false, true],
  ] as const)(
    '%s (imported %s, transaction %j, applied %d): peaks editable %s, written %s',
    (phase, imported, tx, applied, editable, written) => {
      const run = {
        ...newRun(),
        phase,
        timing: { solution: null, transaction: tx, invalidatedBy: null, appliedCount: applied },
      } as MeasurementRun;
      expect(peaksEditable(run, imported)).toBe(editable);
      expect(timingWrittenOf(run)).toBe(written);
    },
  );
});
