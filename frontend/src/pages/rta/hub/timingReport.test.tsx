// @vitest-environment jsdom
/**
 * The timing analysis of a running flow: the hub's stages over the real flow
 * controller, with a solver that reports its steps when the test says so.
 */
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import type { TimingSolvers } from '@/measurement';
import { CHANNELS, runToTimingReady, timingSolution } from '@/measurement/spine/runFixtures';
import type { MeasurementRun, Obj } from '@/measurement/spine/runTypes';
import { installShellTestEnvironment, renderLiveHub, SPEAKERS } from './testing/flowHarness';

installShellTestEnvironment();

const RECORDS = CHANNELS.map((c, i) => ({ id: `t-${c.id}`, channelIndex: i, speakerType: SPEAKERS[i].speakerType }));
/** One search over every channel at once, so that one solver call is one quality gate. */
const DRAFT = {
  pipeline: { recipeId: 'timing-probe', stages: ['spatial', 'sweep', 'phase', 'write-timing'] },
  workshop: { subTimingLast: false },
};

interface Call {
  input: Obj;
  step(fraction: number, label: string, step: Obj): void;
  answer(result: Obj): void;
}

/** A complete search that answers each call when the test says so, after reporting the steps it is given. */
function heldSolver() {
  const calls: Call[] = [];
  const solvers: TimingSolvers = {
    solveImpulse: () => ({ ok: false, reason: 'not-used' }),
    attachSubwoofers: () => ({ ok: false, reason: 'not-used' }),
    solveComplete: (input, onProgress) =>
      new Promise<Obj>((resolve) =>
        calls.push({ input, step: (f, label, step) => onProgress(f, label, step), answer: resolve }),
      ),
  };
  return { calls, solvers };
}

/** The hub over a flow whose run has its timing captures in, at the phase search. */
function hubAtTiming() {
  const held = heldSolver();
  let clock = 0;
  const fixture: MeasurementRun = runToTimingReady(DRAFT).run;
  const { controller } = renderLiveHub(fixture, DRAFT, RECORDS, {
    timingSolvers: held.solvers,
    // each progress step comes later than the throttle's 40 ms
    now: () => (clock += 50),
  });
  expect(controller.getState().run).toMatchObject({ phase: 'timing-ready' });
  return { ...held, controller };
}

const answer = (run: MeasurementRun, ok: boolean): Obj => ({ ...timingSolution(run), ok, reason: ok ? null : 'x' });
const live = () => screen.getByTestId('timing-live');
const traceLines = () => Array.from(live().querySelectorAll('li')).map((li) => li.textContent);
const footer = () => screen.getByTestId('timing-modal-close');

const TEXTS = {
  en: {
    open: 'Open the timing analysis',
    more: 'More',
    preparing: 'Preparing the crossover search…',
    gate: '0 % · Solve at score · Whole system: quality gate 65 % (strict) · Gate 65 %',
    plan: '40 % · Filter plan · Filter plan 2/5… · 2/5 · Gate 65 %',
    computing: 'Calculation running …',
    autoNote: 'Automation continues after you close this.',
    viewOnly: 'This view does not change DSP values.',
    goOn: 'Got it · keep going',
    close: 'Close',
    solved: 'Solution calculated',
    done: '100 % · Complete · Whole chain solved',
    fallback: '100 % · Complete · Candidate found at the 55 % quality gate',
    summary: 'Timing & polarity · stage results',
  },
  de: {
    open: 'Laufzeitanalyse öffnen',
    more: 'Mehr',
    preparing: 'Weichensuche wird vorbereitet…',
    gate: '0 % · Lösung bei Wertung · Gesamtsystem: Qualitätsschwelle 65 % (streng) · Schwelle 65 %',
    plan: '40 % · Filterplan · Filterplan 2/5… · 2/5 · Schwelle 65 %',
    computing: 'Berechnung läuft …',
    autoNote: 'Die Automatik läuft weiter, wenn Sie dies schließen.',
    viewOnly: 'Diese Ansicht ändert keine DSP-Werte.',
    goOn: 'Verstanden · weiter',
    close: 'Schließen',
    solved: 'Lösung berechnet',
    done: '100 % · Abgeschlossen · Gesamte Kette gelöst',
    fallback: '100 % · Abgeschlossen · Kandidat bei der Qualitätsschwelle 55 % gefunden',
    summary: 'Laufzeit & Polarität · Ergebnisse der Stufe',
  },
} as const;

describe.each(['en', 'de'] as const)('the timing analysis of a running flow (%s)', (language) => {
  const x = TEXTS[language];
  const openAnalysis = () => {
    fireEvent.click(screen.getByRole('button', { name: x.more }));
    fireEvent.click(screen.getByText(x.open));
  };

  it('shows the solve live as it reports, then its solution; the run goes on by itself once it is closed', async () => {
    await i18n.changeLanguage(language);
    const { calls, controller } = hubAtTiming();
    // the automatic progression starts the solve; the operator opens the analysis while it runs
    act(() => controller.setAutomatic(true));
    await waitFor(() => expect(calls).toHaveLength(1));
    openAnalysis();
    expect(controller.getState().automatic).toBe(false);
    expect(live().textContent).toContain(x.preparing);
    expect(traceLines()).toContain(x.gate);
    expect(footer().textContent).toBe(x.computing);
    expect(footer()).toHaveProperty('disabled', true);
    expect(screen.getByText(x.autoNote)).toBeTruthy();

    act(() =>
      calls[0].step(0.4, 'rtaSuite.guided.solve.filterPlan', { stage: 'filter-plan', planIndex: 2, planTotal: 5 }),
    );
    expect(traceLines()).toContain(x.plan);
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('40');

    await act(async () => calls[0].answer(answer(controller.getState().run!, true)));
    await waitFor(() => expect(live().textContent).toContain(x.solved));
    expect(traceLines()).toContain(x.done);
    expect(controller.getState().run!.phase).toBe('timing-preview');
    expect(footer().textContent).toBe(x.goOn);
    expect(screen.getByText(x.autoNote)).toBeTruthy();

    fireEvent.click(footer());
    expect(screen.queryByTestId('timing-live')).toBeNull();
    expect(controller.getState().automatic).toBe(true);
  });

  it('shows the fallback proposal of a solve that fell back, which waits for approval', async () => {
    await i18n.changeLanguage(language);
    const { calls, controller } = hubAtTiming();
    act(() => controller.setAutomatic(true));
    await waitFor(() => expect(calls).toHaveLength(1));
    openAnalysis();
    // the requested gate finds nothing; the next level of the ladder does
    await act(async () => calls[0].answer(answer(controller.getState().run!, false)));
    await waitFor(() => expect(calls).toHaveLength(2));
    expect(calls[1].input.minimumScore).toBe(55);
    await act(async () => calls[1].answer(answer(controller.getState().run!, true)));
    await waitFor(() => expect(traceLines()).toContain(x.fallback));
    expect(screen.getByText(x.summary)).toBeTruthy();
    expect(live().textContent).toContain(x.solved);
    // nothing was previewed: the proposal waits, and the run does not go on by itself
    expect(controller.getState().run!.phase).toBe('timing-ready');
    expect(screen.getByText(x.viewOnly)).toBeTruthy();
    expect(footer().textContent).toBe(x.close);
    fireEvent.click(footer());
    expect(controller.getState().automatic).toBe(false);
    // Continue approves the proposal
    expect(screen.getByTestId('hub-next').getAttribute('data-action')).toBe('accept-timing-fallback');
    fireEvent.click(screen.getByTestId('hub-next'));
    await waitFor(() => expect(controller.getState().run!.phase).toBe('timing-preview'));
    expect(controller.getState().run!.timing.solution).toMatchObject({
      diagnostics: { qualityGate: { requestedMinimumScore: 65, acceptedMinimumScore: 55 } },
    });
  });
});
