// @vitest-environment jsdom
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import {
  buildPipelineRecord,
  builtinRecipes,
  currentStageId,
  decideNavigation,
  IDLE_TIMING_SOLVE,
} from '@/measurement';
import {
  capabilityReport,
  driver,
  eqSnapshot,
  eqSolution,
  runToPlanReady,
  newRun,
  runToTimingReady,
  runToVerifying,
  timingSolution,
  CHANNELS,
} from '@/measurement/spine/runFixtures';
import type { MeasurementRun, Obj } from '@/measurement/spine/runTypes';
import type { GuidedMeasurementFlowView } from '@/measurement/guided/flow/useGuidedMeasurementFlow';
import { navFactsOf, type FlowShellProps } from './FlowShell';
import { fakeFlowView, installShellTestEnvironment, shellElement as shellOf } from './testing/flowHarness';

installShellTestEnvironment();

function view(run: MeasurementRun, extra: Partial<GuidedMeasurementFlowView> = {}) {
  return fakeFlowView(run, {
    capture: { runner: {}, state: { busy: false }, busy: false, progress: {} },
    rerunStep: vi.fn(async () => true),
    ...extra,
  });
}

function shell(flow: GuidedMeasurementFlowView, props: Partial<FlowShellProps> = {}) {
  return render(shellElement(flow, props));
}

function shellElement(flow: GuidedMeasurementFlowView, props: Partial<FlowShellProps> = {}) {
  return shellOf(flow, {
    speakers: [
      { channelIndex: 0, speakerType: 'woofer', label: 'Woofer FL' },
      { channelIndex: 1, speakerType: 'tweeter', label: 'Tweeter FL' },
    ],
    ...props,
  });
}

/** A stage-less run in its start check with `recipe` as its workflow. */
const draftWith = (recipe?: unknown) => ({ ...newRun(recipe === undefined ? {} : { pipeline: recipe }) });

describe('the start check of a run', () => {
  it.each([
    ['en', 'Vehicle: Profile in use: Golf 8', 'OEM radio as measurement source', 'Play it in a loop for delay, phase'],
    [
      'de',
      'Fahrzeug: Verwendetes Profil: Golf 8',
      'Werksradio als Messquelle',
      'In Schleife abspielen für Verzögerung',
    ],
  ])(
    '%s: names the vehicle; with the head unit as source it guides to the signals and their bundle',
    async (lang, vehicle, oem, sweep) => {
      await i18n.changeLanguage(lang);
      const { unmount } = shell(view(draftWith()));
      expect(screen.getByTestId('hub-setup-vehicle').textContent).toBe(vehicle);
      expect(screen.queryByTestId('hub-oem-guide')).toBeNull();
      unmount();
      shell(view(draftWith()), { headUnit: true });
      const guide = screen.getByTestId('hub-oem-guide');
      expect(guide.textContent).toContain(oem);
      expect(guide.textContent).toContain(sweep);
      // the whole bundle (ZIP or folder) and one row per signal
      expect(within(guide).getByTestId('test-signal-bundle-zip')).toBeTruthy();
      expect(within(guide).getByTestId('test-signal-bundle-folder')).toBeTruthy();
      expect(within(guide).getByTestId('test-signal-pink')).toBeTruthy();
    },
  );

  it.each([
    ['en', 'No vehicle selected'],
    ['de', 'Kein Fahrzeug gewählt'],
  ])('%s: a run without a vehicle says so', async (lang, text) => {
    await i18n.changeLanguage(lang);
    shell(view(draftWith()), { vehicleName: null });
    expect(screen.getByTestId('hub-setup-vehicle').textContent).toContain(text);
  });

  it.each([
    ['en', 'The workflow cannot start', 'Set at least one stage', 'The selected workflow has errors.'],
    ['de', 'Der Ablauf kann nicht starten', 'Mindestens eine Stufe setzen', 'Der gewählte Ablauf enthält Fehler.'],
  ])('%s: a workflow with errors lists them and keeps Start disabled', async (lang, title, error, hint) => {
    await i18n.changeLanguage(lang);
    shell(view(draftWith({ recipeId: 'broken', label: 'Broken', stages: [] })));
    const errors = screen.getByTestId('hub-setup-errors');
    expect(errors.textContent).toContain(title);
    expect([...errors.querySelectorAll('li')].map((li) => li.textContent)).toEqual([error]);
    const next = screen.getByTestId('hub-next') as HTMLButtonElement;
    expect(next.getAttribute('data-action')).toBe('start-measurement');
    expect(next.disabled).toBe(true);
    expect(screen.getByTestId('hub-hint').textContent).toContain(hint);
  });

  it('a sound workflow starts', () => {
    shell(view(draftWith(builtinRecipes().find((r) => r.recipeId === 'production-workshop'))));
    expect(screen.queryByTestId('hub-setup-errors')).toBeNull();
    expect((screen.getByTestId('hub-next') as HTMLButtonElement).disabled).toBe(false);
  });
});

/** Drives a run through its final check with each channel's validation `validation`. */
function completeRun(validation: Obj): MeasurementRun {
  const d = runToVerifying();
  CHANNELS.forEach((c, i) => {
    const ids = d.start('verification-channel-started', { channelId: c.id });
    d.send(
      'verification-channel-accepted',
      {
        result: {
          measurementId: `v-${c.id}`,
          eqHardwareSnapshot: eqSnapshot(i),
          validation: { ok: true, passed: true, solutionId: 'timing-1', ...validation },
        },
      },
      ids,
    );
  });
  return d.run;
}

const transitions = [
  {
    transitionId: 't1',
    lowChannelIndex: 0,
    highChannelIndex: 1,
    passed: true,
    strictPassed: true,
    score: { value: 82.5 },
  },
  {
    transitionId: 't2',
    lowChannelIndex: 2,
    highChannelIndex: 0,
    passed: true,
    acceptedByBestEffort: true,
    score: { value: 61.25 },
  },
];

describe('the completion card', () => {
  it.each([
    ['en', 'strict', 'full', 'Full quality', 'Every transition passed the full quality gate.'],
    ['en', 'relaxed-quality-gate', 'relaxed', 'Relaxed quality gate', 'The solution passed a relaxed quality gate.'],
    ['en', 'best-effort', 'best-effort', 'Best effort', 'the best one found was written.'],
    ['en', 'measured-limit', 'limit', 'Acoustic limit reached', 'a better sum is not reachable by filters.'],
    ['de', 'strict', 'full', 'Volle Qualität', ''],
    ['de', 'best-effort', 'best-effort', 'Bestmöglich', ''],
  ])('%s: a final check passed as %s reads as %s', async (lang, mode, kind, title, hint) => {
    await i18n.changeLanguage(lang);
    shell(view(completeRun({ acceptanceMode: mode, transitions })));
    const card = screen.getByTestId('hub-completion');
    expect(card.getAttribute('data-kind')).toBe(kind);
    expect(card.querySelector('h4')!.textContent).toBe(i18n.t(`rtaSuite.guided.done.${kindKey(kind)}`));
    expect(card.textContent).toContain(title);
    expect(card.textContent).toContain(hint);
  });

  it.each([
    ['en', 'Score 71.9 %', 'Woofer FL ↔ Tweeter FL', 'OUT 3 ↔ Woofer FL', 'best effort'],
    ['de', 'Wertung 71,9 %', 'Woofer FL ↔ Tweeter FL', 'OUT 3 ↔ Woofer FL', 'bestmöglich'],
  ])('%s: shows the average and weakest transition in the language’s numbers', async (lang, average, t1, t2, tag) => {
    await i18n.changeLanguage(lang);
    shell(view(completeRun({ acceptanceMode: 'best-effort', transitions })));
    const quality = screen.getByTestId('hub-completion-quality');
    expect(quality.textContent).toContain(average);
    expect(quality.textContent).toContain(t2); // the weakest, 61.25
    const list = screen.getByTestId('hub-completion-transitions').textContent!;
    expect(list).toContain(t1);
    expect(list).toContain(tag);
  });

  it('marks a transition that passed only within the measured limits', () => {
    const limited = [{ ...transitions[0], passed: false, strictPassed: false, measuredLimitPassed: true }];
    shell(view(completeRun({ acceptanceMode: 'measured-limit', transitions: limited })));
    expect(screen.getByTestId('hub-completion-transitions').textContent).toBe(
      'Woofer FL ↔ Tweeter FLScore 82.5 % · Acoustic limit reached',
    );
  });

  it.each([
    ['operator-override', 'kept', 'Kept by the operator'],
    ['operator-skip-verification', 'skipped', 'Final check skipped'],
    ['pipeline-skip-verification', 'no-verify', 'No final check in this workflow'],
  ])('a result the operator accepted with reason %s reads as %s', (reason, kind, title) => {
    const d = runToVerifying();
    d.send('operator-result-accepted', { reason });
    shell(view(d.run));
    const card = screen.getByTestId('hub-completion');
    expect(card.getAttribute('data-kind')).toBe(kind);
    expect(card.querySelector('h4')!.textContent).toBe(title);
  });

  it('measures a step again through the flow, and opens the timing analysis on the impulse peaks', async () => {
    const run = completeRun({ acceptanceMode: 'strict', transitions });
    const flow = view(run);
    shell(flow);
    await act(async () => void fireEvent.click(screen.getByTestId('hub-completion-rerun-timing')));
    expect(flow.rerunStep).toHaveBeenCalledWith('timing');
    await act(async () => void fireEvent.click(screen.getByTestId('hub-completion-rerun-verification')));
    expect(flow.rerunStep).toHaveBeenLastCalledWith('verification');
    fireEvent.click(screen.getByTestId('hub-completion-peaks'));
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it.each([
    ['en', 'Post-EQ rerun requires an applied EQ snapshot'],
    ['de', 'Eine neue Kontrollmessung braucht einen geschriebenen EQ'],
  ])('%s: a step that cannot be measured again is disabled with its reason', async (lang, reason) => {
    await i18n.changeLanguage(lang);
    const run = completeRun({ acceptanceMode: 'strict' });
    shell(view({ ...run, eq: { ...run.eq, appliedSnapshot: null } }));
    const post = screen.getByTestId('hub-completion-rerun-post-eq') as HTMLButtonElement;
    expect(post.disabled).toBe(true);
    expect(post.title).toBe(reason);
    expect((screen.getByTestId('hub-completion-rerun-pre-eq') as HTMLButtonElement).disabled).toBe(false);
  });
});

describe.each([
  ['en', 'Re-run the L/R match', 'L/R match rerun requires an applied timing solution'],
  ['de', 'L/R-Abgleich wiederholen', 'Ein neuer L/R-Abgleich braucht eine geschriebene Laufzeitlösung'],
])('%s: the completion card’s new L/R match', (lang, label, blocked) => {
  const STAGES = ['spatial', 'match-lr', 'write-eq', 'report'];
  /** A complete run of a workflow with an L/R match, its cursor past the last stage. */
  const withMatch = (run: MeasurementRun, stages = STAGES): MeasurementRun => ({
    ...run,
    pipeline: buildPipelineRecord(run, { recipeId: 'lr-probe', stages }, { cursor: stages.length }),
  });

  it('takes the run back to the L/R match through the flow, the reducer moving it there', async () => {
    await i18n.changeLanguage(lang);
    const d = driver(withMatch(completeRun({ acceptanceMode: 'strict', transitions })));
    expect(d.run.phase).toBe('complete');
    const flow = view(d.run, {
      rerunStep: vi.fn(async (step: string) => {
        d.send('step-rerun-requested', { step });
        return true;
      }),
    } as Partial<GuidedMeasurementFlowView>);
    shell(flow);
    const button = screen.getByTestId('hub-completion-rerun-lr-match') as HTMLButtonElement;
    expect(button.textContent).toBe(label);
    expect(button.disabled).toBe(false);
    await act(async () => void fireEvent.click(button));
    expect(flow.rerunStep).toHaveBeenCalledWith('lr-match');
    expect(d.run.phase).toBe('verifying');
    expect(currentStageId(d.run.pipeline)).toBe('match-lr');
    expect(d.run.lrMatch.preview).toBeNull();
  });

  it('is disabled with its reason while the timing is not written, and absent from a workflow without one', async () => {
    await i18n.changeLanguage(lang);
    const run = withMatch(completeRun({ acceptanceMode: 'strict' }));
    const { unmount } = shell(view({ ...run, timing: { ...run.timing, transaction: null } }));
    const button = screen.getByTestId('hub-completion-rerun-lr-match') as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.title).toBe(blocked);
    unmount();
    shell(view(withMatch(completeRun({ acceptanceMode: 'strict' }), ['spatial', 'write-eq', 'report'])));
    expect(screen.queryByTestId('hub-completion-rerun-lr-match')).toBeNull();
  });
});

const kindKey = (kind: string) =>
  ({ full: 'full', relaxed: 'relaxed', 'best-effort': 'bestEffort', limit: 'limit' })[kind]!;

/** A run whose timing solve previewed `delays` (the sub inverted) with the transition scores and gate given. */
function timingPreview(scores: number[], gate: Obj | null = null): MeasurementRun {
  const d = runToTimingReady();
  const base = timingSolution(d.run, [1.234, 0.5, 3.5]);
  const solution = {
    ...base,
    channels: (base.channels as Obj[]).map((c, i) => (i === 2 ? { ...c, polarityInverted: true } : c)),
    transitions: scores.map((value, i) => ({
      transitionId: `t${i}`,
      lowChannelIndex: i === 0 ? 2 : 0,
      highChannelIndex: i === 0 ? 0 : 1,
      score: { value },
    })),
    diagnostics: { ...(base.diagnostics as Obj), ...(gate ? { qualityGate: gate } : {}) },
  };
  d.send('timing-solution-previewed', { solution });
  return d.run;
}

describe('the timing panel', () => {
  it.each([
    [
      'en',
      'Delay and phase',
      'Woofer FL',
      '1.23 ms · normal',
      '3.50 ms · inverted',
      'Subwoofer delay 3.50 ms',
      'Score 62 %',
    ],
    [
      'de',
      'Verzögerung und Phase',
      'Woofer FL',
      '1,23 ms · normal',
      '3,50 ms · invertiert',
      'Subwoofer-Verzögerung 3,50 ms',
      'Wertung 62 %',
    ],
  ])(
    '%s: shows each output’s delay and polarity, the sub’s delay and the weakest score',
    async (lang, title, label, first, sub, subLine, score) => {
      await i18n.changeLanguage(lang);
      const run = timingPreview([62.4, 80]);
      expect(run.phase).toBe('timing-preview');
      shell(view(run));
      const panel = screen.getByTestId('hub-timing');
      expect(panel.querySelector('h3')!.textContent).toBe(title);
      const rows = [...screen.getByTestId('hub-timing-channels').querySelectorAll('li')].map((li) => li.textContent);
      expect(rows[0]).toBe(`${label}${first}`);
      expect(rows[2]).toBe(`OUT 3${sub}`);
      expect(screen.getByTestId('hub-timing-sub').textContent).toBe(subLine);
      expect(screen.getByTestId('hub-timing-quality').textContent).toContain(score);
      // Woofer FL ↔ Tweeter FL scored 80: the weakest is the sub's handoff
      expect(screen.getByTestId('hub-timing-quality').textContent).toContain('OUT 3 ↔ Woofer FL');
      expect(screen.queryByTestId('hub-timing-baseline')).toBeNull();
    },
  );

  it('says when the solution stays below the baseline and was found at a lower gate', () => {
    shell(view(timingPreview([40, 80], { requestedMinimumScore: 65, acceptedMinimumScore: 45 })));
    expect(screen.getByTestId('hub-timing-baseline').textContent).toContain('Baseline quality not reached');
    expect(screen.getByTestId('hub-timing-lower-gate').textContent).toContain('Solution below the usual quality gate');
  });
});

describe('the StageFocus card', () => {
  const focused = (result: Obj, applied: boolean) => {
    const d = runToVerifying();
    d.send('stage-focus-recorded', { result, applied, skipped: false });
    return d.run;
  };
  const improve = {
    valid: true,
    verdict: 'improve',
    side: 'L',
    allpass: { freq: 1187, q: 0.7 },
    phaseRmsBeforeDeg: 42.25,
    phaseRmsAfterDeg: 12.5,
    basis: 'predicted-timing-ir-sum',
  };

  it.each([
    ['en', true, 'All-pass on Left · 1187 Hz · Q 0.7', 'Phase RMS 42.3° → Phase RMS 12.5°', 'Written'],
    ['en', false, 'All-pass on Left · 1187 Hz · Q 0.7', 'Phase RMS 42.3° → Phase RMS 12.5°', 'Not written'],
    ['de', true, 'Allpass auf Links · 1187 Hz · Q 0,7', 'Phasen-RMS 42,3° → Phasen-RMS 12,5°', 'Geschrieben'],
  ])(
    '%s, written %s: names the all-pass, the phase before and after, and whether it was written',
    async (lang, applied, allpass, phase, written) => {
      await i18n.changeLanguage(lang);
      shell(view(focused(improve, applied)));
      expect(screen.getByTestId('hub-stage-focus').textContent).toContain(
        lang === 'en' ? 'From the impulse responses' : 'Aus den Impulsantworten',
      );
      expect(screen.getByTestId('hub-stage-focus-allpass').textContent).toBe(allpass);
      expect(screen.getByTestId('hub-stage-focus-phase').textContent).toBe(phase);
      expect(screen.getByTestId('hub-stage-focus-written').textContent).toBe(written);
    },
  );

  it('a focused front needs no all-pass and stays unchanged; an invalid analysis says so', () => {
    const { unmount } = shell(
      view(focused({ valid: true, verdict: 'focused', side: null, allpass: null, basis: 'lr-phase' }, false)),
    );
    const card = screen.getByTestId('hub-stage-focus');
    expect(card.textContent).toContain('From the L/R match');
    expect(card.textContent).toContain('No all-pass needed');
    expect(screen.getByTestId('hub-stage-focus-written').textContent).toBe('Unchanged');
    unmount();
    shell(view(focused({ valid: false, verdict: 'invalid', side: null, allpass: null }, false)));
    expect(screen.getByTestId('hub-stage-focus').textContent).toContain(
      'The all-pass analysis is not valid for this run.',
    );
  });
});

describe('the EQ panel of a run', () => {
  const previewed = (draft: Obj, phase?: string) => {
    const d = runToPlanReady(draft);
    d.send('eq-solution-previewed', { solution: { ...eqSolution(), diagnostics: { targetToleranceDb: 1.5 } } });
    return phase ? ({ ...d.run, phase } as MeasurementRun) : d.run;
  };

  it.each([
    [
      'en',
      'driver',
      'One EQ per driver over its whole usable range.',
      'within 1.5 dB RMS of the target',
      'No band needed',
    ],
    ['en', 'flank', 'EQ on the crossover flanks', 'within 1.5 dB RMS of the target', 'No band needed'],
    ['de', 'flank', 'EQ an den Trennflanken', 'innerhalb von 1,5 dB RMS', 'Kein Band nötig'],
  ])(
    '%s, %s EQ: explains the method and the tolerance of the proposal',
    async (lang, eqStrategy, method, tolerance, none) => {
      await i18n.changeLanguage(lang);
      const run = previewed({ eqStrategy });
      expect(run.phase).toBe('eq-preview');
      shell(view(run));
      expect(screen.getByTestId('eq-method-hint').textContent).toContain(method);
      expect(screen.getByTestId('eq-tolerance-hint').textContent).toContain(tolerance);
      expect(screen.getByTestId('eq-proposal').textContent).toContain(none);
      expect(screen.queryByTestId('eq-writing')).toBeNull();
    },
  );

  it('says that the EQ is being written while the run writes it', () => {
    shell(view(previewed({}, 'eq-applying')));
    expect(screen.getByTestId('eq-writing').textContent).toBe('Writing the EQ …');
  });
});

describe('the capture panel of a run', () => {
  /** A run in its survey whose third channel's protection allows at most `subMax` dBFS. */
  function survey(levelDbfs: number, subMax: number) {
    const d = driver(newRun({ levelDbfs }));
    const ids = d.start('capability-check-started');
    const report = capabilityReport(d.run);
    (report.channels as Record<string, Obj>)['out-3'] = {
      ...(report.channels as Record<string, Obj>)['out-3'],
      protection: { safe: true, lowHz: 20, highHz: 200, maxStimulusDbfs: subMax },
    };
    d.send('capability-check-succeeded', { report }, ids);
    d.send('pre-eq-spatial-capture-started');
    return d.run;
  }

  it.each([
    ['en', -3, -9, 'Effective level: -9 to -6 dBFS (by driver)'],
    ['en', -12, -9, 'Effective level: -12 dBFS'],
    ['de', -3, -7.5, 'Wirksamer Pegel: -7,5 bis -6 dBFS (je Treiber)'],
  ])('%s: requested %s dBFS with a limit of %s reads "%s"', async (lang, level, subMax, text) => {
    await i18n.changeLanguage(lang);
    const run = survey(level, subMax);
    expect(run.phase).toBe('pre-eq-spatial-capture');
    shell(view(run));
    expect(screen.getByTestId('capture-level-effective').textContent).toBe(text);
    expect(screen.getByTestId('capture-hints').textContent).toContain(
      i18n.t('rtaSuite.guided.setup.wedelnDurationHint'),
    );
  });
});

describe('a run whose outputs could not be put back', () => {
  it.each([
    ['en', 'The outputs could not be put back. Check the mutes on the amplifier.', 'Retry restore'],
    [
      'de',
      'Die Ausgänge konnten nicht zurückgestellt werden. Prüfen Sie die Stummschaltungen am Verstärker.',
      'Zurückstellen wiederholen',
    ],
  ])('%s: says so, tells what to check and offers the retry', async (lang, hint, retry) => {
    await i18n.changeLanguage(lang);
    const failed = { ...newRun(), phase: 'failed', restore: { attemptedAt: '2026-01-01T00:00:09Z' } } as MeasurementRun;
    const flow = view(failed, { error: 'mute write timed out', retryRestore: vi.fn(async () => undefined) });
    shell(flow);
    const block = screen.getByTestId('hub-restore-failed');
    expect(block.textContent).toContain('mute write timed out');
    expect(block.textContent).toContain(hint);
    fireEvent.click(within(block).getByRole('button', { name: retry }));
    expect(flow.retryRestore).toHaveBeenCalledTimes(1);
  });
});

describe('the navigation at the polarity check', () => {
  it('offers the polarity takes until the check has a result, then no longer', () => {
    const d = runToVerifying();
    const at = (run: MeasurementRun) =>
      ({
        ...run,
        pipeline: {
          recipeId: 'probe',
          label: 'Probe',
          stages: [{ id: 'polarity-check' }],
          cursor: 0,
          history: [],
          graph: null,
          choices: {},
          pendingChoice: null,
        },
      }) as MeasurementRun;
    const next = (run: MeasurementRun) =>
      decideNavigation(navFactsOf(at(run), { busy: false, measurementTaskBusy: false }, 'driver', true)).next?.action;
    expect(next(d.run)).toBe('run-capture');
    expect(next({ ...d.run, polarityCheck: { ...d.run.polarityCheck, result: { handoffs: [] } } })).toBeUndefined();
  });
});

describe('timing proposals that wait for the operator', () => {
  /** The later stages' operations on the timing solve's proposals. */
  const timingStages = () => ({
    acceptTimingFallback: vi.fn(async () => undefined),
    confirmTimingEstimate: vi.fn(async () => undefined),
  });
  const report = (fields: Obj) => ({ ...IDLE_TIMING_SOLVE, ...fields }) as GuidedMeasurementFlowView['timingSolve'];

  it.each([
    ['en', 'Crossover and timing solved · 42 %'],
    ['de', 'Weiche und Laufzeit gelöst · 42 %'],
  ])('%s: shows the solve’s progress while it runs', async (lang, text) => {
    await i18n.changeLanguage(lang);
    const run = runToTimingReady().run;
    const progress = { percent: 42, label: 'rtaSuite.guided.solve.crossoverDone' };
    const { rerender } = shell(view(run, { timingSolve: report({ solving: true, progress }) }));
    expect(screen.getByTestId('hub-timing-progress').textContent).toBe(` ${text}`);
    // once the solve ends its progress goes
    rerender(shellElement(view(run, { timingSolve: report({ solving: false, progress }) })));
    expect(screen.queryByTestId('hub-timing-progress')).toBeNull();
  });

  it.each([
    ['en', 'No solution reached the quality gate. Decide how to continue.', 'Continue at 41 %', '1.23 ms · normal'],
    ['de', 'Keine Lösung', 'Bei 41 % weitermachen', '1,23 ms · normal'],
  ])('%s: a fallback arriving after the solve shows its solution and Next keeps it', async (lang, decide, at, row) => {
    await i18n.changeLanguage(lang);
    const run = runToTimingReady().run;
    const stages = timingStages();
    const { rerender } = shell(view(run), { laterStages: stages as never });
    expect(screen.queryByTestId('hub-timing-fallback')).toBeNull();
    expect(screen.getByTestId('hub-next').getAttribute('data-action')).toBe('solve-timing');
    const solution = timingSolution(run, [1.234, 0.5, 3.5]);
    const fallback = { runId: run.runId, generation: run.generation, qualityGate: { qualityPercent: 41 }, solution };
    rerender(shellElement(view(run, { timingSolve: report({ fallback }) }), { laterStages: stages as never }));
    expect(screen.getByTestId('hub-timing-fallback').textContent).toContain(decide);
    expect(screen.getByTestId('hub-timing-fallback').textContent).toContain(at);
    expect(screen.getByTestId('hub-timing-channels').textContent).toContain(row);
    const next = screen.getByTestId('hub-next') as HTMLButtonElement;
    expect(next.getAttribute('data-action')).toBe('accept-timing-fallback');
    await act(async () => void fireEvent.click(next));
    expect(stages.acceptTimingFallback).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['en', 'Estimated delays', 'Tweeter FL: 0.48 ms · low confidence', 'Use the estimates'],
    ['de', 'Geschätzte Verzögerungen', 'Tweeter FL: 0,48 ms · geringe Sicherheit', 'Schätzwerte verwenden'],
  ])('%s: estimated delays are listed and confirmed through the timing solve', async (lang, title, line, confirm) => {
    await i18n.changeLanguage(lang);
    const run = runToTimingReady().run;
    const estimate = {
      runId: run.runId,
      generation: run.generation,
      solution: timingSolution(run),
      estimates: [{ channelIndex: 1, label: 'Tweeter FL', confidence: 'low', delayMs: 0.475 }],
    };
    const stages = timingStages();
    shell(view(run, { timingSolve: report({ estimate }) }), { laterStages: stages as never });
    const card = screen.getByTestId('hub-timing-estimate');
    expect(card.textContent).toContain(title);
    expect(card.textContent).toContain(line);
    await act(async () => void fireEvent.click(within(card).getByRole('button', { name: confirm })));
    expect(stages.confirmTimingEstimate).toHaveBeenCalledTimes(1);
  });
});
