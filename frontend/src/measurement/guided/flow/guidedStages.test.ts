import { describe, expect, it } from 'vitest';
import {
  capabilityReport,
  CHANNELS,
  driver,
  newRun,
  runToPlanReady,
  runToPostEqCapture,
  runToPostEqReady,
  runToTimingReady,
  runToVerifying,
  timingSolution,
} from '@/measurement/spine/runFixtures';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import type { GuidanceSpeaker } from '@/measurement/guided/rules/crossoverGuidance';
import { createReviewGate, type GuidedWrites, type TimingSolve } from '@/measurement/guided/steps';
import type { GuidedFlowController } from './guidedFlow';
import { createWorkspaceStore } from '@/measurement/spine/workspace';
import { createGuidedStages, crossoverWriteTargets, eqWriteTargets } from './guidedStages';

type Obj = Record<string, unknown>;

function stagesFor(run: () => MeasurementRun, options: { fallback?: boolean; timingError?: boolean } = {}) {
  const calls: string[] = [];
  let automatic = true;
  const reviews = createReviewGate({ isAutomatic: () => automatic, setAutomatic: (on) => void (automatic = on) });
  const writes = {
    applyEqualization: async (targets: unknown[]) => void calls.push(`eq ${targets.length}`),
    freezeAndStartTiming: async (targets: unknown[], acceptance: Obj) =>
      void calls.push(`freeze ${targets.length} ${String(acceptance.allowed)}`),
    applyTiming: async () => void calls.push('timing'),
    applyLrMatch: async (targets: { channelIndex: number; bands: unknown[] }[]) =>
      void calls.push(`lr ${targets.map((t) => `${t.channelIndex}:${t.bands.length}`).join(',')}`),
  } as unknown as GuidedWrites;
  const timing = {
    solveTiming: async () => void calls.push('solve'),
    state: () => ({
      fallback: options.fallback ? {} : null,
      error: options.timingError ? { key: 'rtaSuite.guided.error.timingIncomplete', text: 'x' } : null,
    }),
  } as unknown as TimingSolve;
  const flow = {
    get run() {
      return run();
    },
    send: () => run(),
  } as unknown as GuidedFlowController;
  const stages = createGuidedStages({
    flow,
    writes,
    timing,
    reviews,
    solveEq: () => ({ channels: {} }),
    workspace: () => ({ records: [] }),
    currentLevelDb: () => null,
  });
  return { stages, calls, reviews };
}

describe('the guided stages after the captures', () => {
  it.each([
    {
      name: "the solver's own filter set",
      proposal: {
        filterSet: { label: 'Automatic EQ', origin: 'measurement', filters: [{ freq: 150, gain: -4, q: 2 }] },
        hardwareFilterSet: { label: 'Hardware EQ', filters: [{ freq: 999, gain: -1, q: 1 }] },
      },
      label: 'Automatic EQ',
      filters: [[150, -4, 2]],
    },
    {
      name: 'only the set to be written',
      proposal: { hardwareFilterSet: { label: 'Hardware EQ', filters: [{ freq: 160, gain: -3, q: 1.5 }] } },
      label: 'Hardware EQ',
      filters: [[160, -3, 1.5]],
    },
    {
      name: 'only bands',
      proposal: { eqBands: [{ freq: 80, gain: 2, q: 0.7, mode: 'LowShelf' }] },
      label: 'EQ',
      filters: [[80, 2, 0.7]],
    },
  ])('a guided EQ solve stores each proposal on the record it was solved from: $name', async (c) => {
    const d = runToPlanReady();
    const store = createWorkspaceStore();
    for (const ch of CHANNELS) store.addRecord({ id: `pre-${ch.id}`, name: ch.label, channelIndex: 0 });
    store.addRecord({ id: 'other', name: 'not solved', channelIndex: 0 });
    const flow = {
      get run() {
        return d.run;
      },
      send: (type: string, payload: Obj) => d.send(type, payload),
    } as unknown as GuidedFlowController;
    const stages = createGuidedStages({
      flow,
      writes: {} as GuidedWrites,
      timing: {} as TimingSolve,
      solveEq: () => ({ channels: { 'out-1': { channelIndex: 0, ...c.proposal } } }),
      workspace: () => ({ records: store.getState().workspace.records as unknown as Obj[] }),
      currentLevelDb: () => null,
      storeFilterSet: (id, set) => store.setFilterSet(id, set),
    });
    await stages.solveEqualization();
    expect(d.run.phase).toBe('eq-preview');
    const sets = Object.fromEntries(
      store
        .getState()
        .workspace.records.map((r) => [r.id, (r.filterSet ?? null) as { label: string; filters: Obj[] } | null]),
    );
    expect(sets['pre-out-1']?.label).toBe(c.label);
    expect(sets['pre-out-1']?.filters.map((f) => [f.freq, f.gain, f.q])).toEqual(c.filters);
    // channels without a proposal, and records of no channel, keep what they had
    expect([sets['pre-out-2'], sets['pre-out-3'], sets.other]).toEqual([null, null, null]);
  });

  it.each([
    ['crossover-plan-ready', () => runToPlanReady().run, 'solveEqualization'],
    ['post-eq-spatial-capture', () => runToPostEqCapture().run, null],
    ['post-eq-spatial-ready', () => runToPostEqReady().run, 'freezeAndStartTiming'],
    ['timing-ready', () => runToTimingReady().run, 'solveTiming'],
    ['verifying', () => runToVerifying().run, null],
  ])('in %s the next action is the one its phase asks for', (_phase, make, key) => {
    const run = make();
    const { stages } = stagesFor(() => run);
    expect(stages.nextAction(run)?.key ?? null).toBe(key);
  });

  it('writes the previewed EQ, then the timing preview, and waits while a review is open or a fallback is offered', async () => {
    const d = runToPlanReady();
    d.send('eq-solution-previewed', {
      solution: {
        solutionId: 'eq-1',
        scope: 'eq-only',
        protectionRevision: 'prot-1',
        channels: {
          'out-1': {
            channelIndex: 0,
            filters: [{ mode: 'Parametric', freq: 150, gain: -4, q: 2 }],
            outputLevelTargetDb: -6.5,
            levelCompensationDeltaDb: -0.5,
          },
          'out-2': { channelIndex: 1, filters: [{ mode: 'Parametric', freq: 160, gain: -3, q: 2 }] },
          'out-3': { channelIndex: 2, filters: [] },
        },
      },
    });
    expect(eqWriteTargets(d.run)).toEqual([
      {
        channelIndex: 0,
        label: 'Woofer FL',
        bands: [{ mode: 'Parametric', freq: 150, gain: -4, q: 2 }],
        requestedLevelChangeDb: -0.5,
        levelTargetDb: -6.5,
      },
      {
        channelIndex: 1,
        label: 'Woofer FR',
        bands: [{ mode: 'Parametric', freq: 160, gain: -3, q: 2 }],
        requestedLevelChangeDb: null,
        levelTargetDb: null,
      },
      { channelIndex: 2, label: 'Sub', bands: [], requestedLevelChangeDb: null, levelTargetDb: null },
    ]);
    const { stages, calls, reviews } = stagesFor(() => d.run);
    reviews.beginEqualizationReview();
    expect(stages.nextAction(d.run)).toBeNull();
    reviews.completeEqualizationReview();
    const action = stages.nextAction(d.run)!;
    expect(action.key).toBe('applyEqualization');
    await action.run();
    expect(calls).toEqual(['eq 3']);

    const t = runToTimingReady();
    expect(stagesFor(() => t.run, { fallback: true }).stages.nextAction(t.run)).toBeNull();
    t.send('timing-solution-previewed', { solution: timingSolution(t.run) });
    const timing = stagesFor(() => t.run);
    const apply = timing.stages.nextAction(t.run)!;
    expect(apply.key).toBe('applyTiming');
    await apply.run();
    expect(timing.calls).toEqual(['timing']);
  });

  it('writes a reviewed L/R match at the write-EQ stage after it, once', async () => {
    const base = runToVerifying().run;
    const preview = {
      solutionId: 'lr-1',
      channels: { 'out-2': { channelIndex: 1, filters: [{ mode: 'Parametric', freq: 300, gain: -2, q: 1.4 }] } },
    };
    const at = (stage: string, applied: boolean): MeasurementRun => ({
      ...base,
      pipeline: { ...base.pipeline!, stages: [{ id: stage }], cursor: 0 },
      lrMatch: { preview, applied, records: null, analysis: null },
    });
    const { stages, calls, reviews } = stagesFor(() => at('write-eq', false));
    // the write waits while the correction's review is open
    reviews.beginLrMatchReview();
    expect(stages.nextAction(at('write-eq', false))).toBeNull();
    reviews.resetLrMatchReview();
    const action = stages.nextAction(at('write-eq', false))!;
    expect(action.key).toBe('applyLrMatch');
    await action.run();
    expect(calls).toEqual(['lr 1:1']);
    expect(stages.nextAction(at('write-eq', true))).toBeNull();
    expect(stages.nextAction(at('match-lr', false))).toBeNull();
  });

  it('a timing solve that ends with its error fails the action with that text', async () => {
    const t = runToTimingReady();
    const { stages } = stagesFor(() => t.run, { timingError: true });
    await expect(stages.nextAction(t.run)!.run()).rejects.toThrow(
      'Every selected speaker needs a timing measurement first',
    );
  });

  describe('the crossover plan', () => {
    const SPEAKERS = [
      { channelIndex: 0, speakerType: 'WooferFL', label: 'Woofer FL' },
      { channelIndex: 1, speakerType: 'WooferFR', label: 'Woofer FR' },
      { channelIndex: 2, speakerType: 'Sub', label: 'Sub' },
    ];
    /** A run with its pre-EQ captures in, and stages whose flow reduces what they send. */
    function preEqReady(draft: Obj = {}, speakers: readonly GuidanceSpeaker[] = SPEAKERS) {
      const d = driver(newRun(draft));
      let ids = d.start('capability-check-started');
      d.send('capability-check-succeeded', { report: capabilityReport(d.run) }, ids);
      d.send('pre-eq-spatial-capture-started');
      for (const c of CHANNELS) {
        ids = d.start('spatial-capture-started', { stage: 'pre-eq', channelId: c.id });
        d.send(
          'spatial-capture-accepted',
          { result: { measurementId: `pre-${c.id}`, protectionRevision: 'prot-1' } },
          ids,
        );
      }
      const written: unknown[] = [];
      const stored: Obj[] = [];
      const flow = {
        get run() {
          return d.run;
        },
        send: (type: string, payload: Obj) => d.send(type, payload),
      } as unknown as GuidedFlowController;
      const stages = createGuidedStages({
        flow,
        writes: {
          applyCrossover: async (targets: unknown[]) => void written.push(...targets),
        } as unknown as GuidedWrites,
        timing: { state: () => ({ fallback: null, error: null }) } as unknown as TimingSolve,
        solveEq: () => ({ channels: {} }),
        workspace: () => ({ records: [] }),
        currentLevelDb: () => null,
        speakers: () => speakers,
        storeGuidance: (guidance) => void stored.push(guidance),
      });
      return { d, stages, written, stored };
    }

    it('with the flank strategy the workshop plan is accepted first, then the EQ solved', async () => {
      const { d, stages, stored } = preEqReady({ workshop: { eqStrategy: 'flank' } });
      expect(d.run.phase).toBe('pre-eq-spatial-ready');
      const action = stages.nextAction(d.run)!;
      expect(action.key).toBe('acceptCrossoverPlan');
      await action.run();
      expect(d.run.phase).toBe('crossover-plan-ready');
      const plan = d.run.crossover.plan as Obj;
      // the subwoofer hands over to both front woofers
      expect(Object.keys(plan.transitionGuidance as Obj).sort()).toEqual(['2:0', '2:1']);
      expect(plan.source).toBe((plan.notes as unknown[]).length ? 'workshop' : 'operator');
      expect(stored).toHaveLength(1);
      expect(stages.nextAction(d.run)!.key).toBe('solveEqualization');
    });

    it('the driver strategy goes straight to the EQ solve', () => {
      const { d, stages } = preEqReady();
      expect(stages.nextAction(d.run)!.key).toBe('solveEqualization');
    });

    it('the crossover write gives the sub a low-pass, the woofers a high-pass and leaves the rest open', async () => {
      const { d, stages } = preEqReady({ workshop: { eqStrategy: 'flank' } });
      await stages.acceptCrossoverPlan();
      const targets = crossoverWriteTargets(d.run, SPEAKERS);
      const [woofer, , sub] = targets;
      expect(sub.lpf).toMatchObject({ bypass: false });
      expect(sub.hpf).toMatchObject({ bypass: true });
      expect(woofer.hpf).toMatchObject({ bypass: false });
      expect(woofer.lpf).toMatchObject({ bypass: true });
      expect((sub.lpf as Obj).freq).toBe((woofer.hpf as Obj).freq);
    });

    it('refuses speakers that form no valid system, in the operator language', async () => {
      const twice = [
        { channelIndex: 0, speakerType: 'WooferFL' },
        { channelIndex: 1, speakerType: 'WooferFL' },
        { channelIndex: 2, speakerType: 'Sub' },
      ];
      const { stages, d } = preEqReady({ workshop: { eqStrategy: 'flank' } }, twice);
      await expect(stages.acceptCrossoverPlan()).rejects.toThrow(
        'Speaker positions or ways are not configured uniquely',
      );
      expect(d.run.phase).toBe('pre-eq-spatial-ready');
    });
  });
});
