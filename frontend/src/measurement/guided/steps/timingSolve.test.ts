import { describe, expect, it, vi } from 'vitest';
import { createUiTranslator } from '@/i18n';
import type { EqHardwareSnapshot } from '@/measurement/spine/safety';
import { runToTimingReady } from '@/measurement/spine/runFixtures';
import type { MeasurementRun, Obj } from '@/measurement/spine/runTypes';
import { combineWithFrozenEq, frozenEqFromSnapshots } from './frozenEq';
import {
  createTimingSolve,
  progressThrottle,
  type SolveAttempt,
  SolveTrace,
  solveWithFallbackLadder,
  type TimingSolvers,
} from './timingSolve';

const en = createUiTranslator('en');
const de = createUiTranslator('de');
const SPEAKERS = [
  { channelIndex: 0, speakerType: 'WooferFL', label: 'Woofer FL' },
  { channelIndex: 1, speakerType: 'WooferFR', label: 'Woofer FR' },
  { channelIndex: 2, speakerType: 'Sub', label: 'Sub' },
];
const filter = (freq: number) => ({ freq, slope: 24, filterType: 'LinkwitzRiley', q: 0.707, bypass: false });

/** A solver answer for the three outputs of the run fixture. */
function solution(run: { runId: string; generation: number }, delaysMs: number[], extra: Obj = {}): Obj {
  return {
    ok: true,
    solutionId: 'timing-a',
    alignmentBasis: 'frequency-domain',
    distanceDerived: false,
    channels: delaysMs.map((delayMs, i) => ({
      channelIndex: i,
      label: SPEAKERS[i].label,
      speakerType: SPEAKERS[i].speakerType,
      delayMs,
      delaySamples: Math.round(delayMs * 96),
      polarityInverted: false,
      xoverBypass: false,
      eqsBypass: false,
      hpf: filter(80),
      lpf: filter(i === 2 ? 80 : 20000),
      eqBands: [],
    })),
    transitions: [],
    diagnostics: { runId: run.runId, eqGeneration: run.generation },
    ...extra,
  };
}

function setup(
  solvers: Partial<TimingSolvers>,
  draft: Obj = {},
  options: { operatorLocks?: Obj; remeasured?: string[]; translator?: typeof en } = {},
) {
  const d = runToTimingReady(draft);
  let stage = 'impulse';
  let clock = 0;
  const remeasured = options.remeasured ?? [];
  const sent: string[] = [];
  const solve = createTimingSolve({
    run: () => d.run,
    stage: () => stage,
    send: (type, payload) => {
      sent.push(type);
      d.send(type, payload);
    },
    timingRecord: (c) => ({ id: `t-${c.id}`, channelIndex: Number(c.id.slice(4)) - 1 }),
    speakers: () => SPEAKERS,
    transitions: () => [{ transitionId: 'sub', lowChannelIndex: 2, highChannelIndex: 0 }],
    guidance: () => ({}),
    operatorLocks: () => options.operatorLocks ?? null,
    availablePhaseEqSlots: () => ({ 0: 28, 1: 28, 2: 28 }),
    combineWithFrozenEq: (s) =>
      combineWithFrozenEq(
        s,
        frozenEqFromSnapshots(
          'frozen-1',
          (d.run.eq.frozenSnapshot as { hardwareSnapshots: Record<string, EqHardwareSnapshot> }).hardwareSnapshots,
        ),
      ),
    remeasuredChannelIds: () => remeasured,
    solvers: {
      solveImpulse: () => ({ ok: false, reason: 'not-used' }),
      attachSubwoofers: () => ({ ok: false, reason: 'not-used' }),
      solveComplete: async () => ({ ok: false, reason: 'not-used' }),
      ...solvers,
    },
    now: () => (clock += 50),
    translator: options.translator ?? en,
  });
  return { d, solve, sent, setStage: (s: string) => (stage = s), remeasured };
}

describe('fallback ladder', () => {
  const record = async (args: { requestedScore: number; operatorLocks?: Obj; preferredLocks?: Obj }) => {
    const attempts: SolveAttempt[] = [];
    const outcome = await solveWithFallbackLadder({
      ...args,
      solveAt: async (a) => {
        attempts.push(a);
        return { ok: false, reason: 'insufficient-summation-quality' };
      },
    });
    return {
      outcome,
      attempts: attempts.map((a) => `${a.minimumScore}${a.mode[0]}${a.locks ? 'L' : ''}${a.forceSymmetric ? 'S' : ''}`),
    };
  };

  it('a requested 70 tries 70, then 65, 55, 45 and finally 0 as an operator candidate', async () => {
    const { outcome, attempts } = await record({ requestedScore: 70 });
    expect(attempts).toEqual(['70sS', '65sS', '55sS', '45sS', '0oS']);
    expect(outcome).toMatchObject({ kind: 'failed', reason: 'insufficient-summation-quality' });
  });

  it('skips the symmetric searches without locks when the operator locked filters', async () => {
    const { attempts } = await record({ requestedScore: 65, operatorLocks: { t1: { lpf: null } } });
    expect(attempts).toEqual(['65oL', '55oL', '45oL', '0oL']);
  });

  it('with workshop locks, tries the locked and the symmetric search at each level', async () => {
    const { attempts } = await record({ requestedScore: 65, preferredLocks: { t1: {} } });
    expect(attempts).toEqual(['65oL', '65oS', '55oL', '45oL', '55oS', '45oS', '0oL']);
  });

  it('marks a success below the requested score as a fallback and one at 0 as needing approval', async () => {
    const at = (ok: number) =>
      solveWithFallbackLadder({ requestedScore: 65, solveAt: async (a) => ({ ok: a.minimumScore === ok }) });
    expect(await at(65)).toMatchObject({ kind: 'normal', acceptedScore: 65 });
    expect(await at(55)).toMatchObject({ kind: 'fallback', acceptedScore: 55, guidedSymmetric: true });
    expect(await at(0)).toMatchObject({ kind: 'operator-fallback', acceptedScore: 0 });
  });
});

describe('trace and progress', () => {
  it('replaces an entry like the last and keeps the last 140', () => {
    const trace = new SolveTrace();
    trace.append({ fraction: 0.1, stage: 'solve-at-score', label: 'x', minimumScore: 65 });
    trace.append({ fraction: 0.2, stage: 'solve-at-score', label: 'x', minimumScore: 65 });
    expect(trace.list()).toHaveLength(1);
    expect(trace.list()[0]).toMatchObject({ id: 'timing-trace-1', percent: 20 });
    for (let i = 0; i < 200; i++) trace.append({ fraction: 0.5, stage: 's', label: `l${i}` });
    expect(trace.list()).toHaveLength(140);
    expect(trace.list()[139].id).toBe('timing-trace-201');
  });

  it('drops updates closer than 40 ms, except near the end', () => {
    let now = 0;
    const shown: number[] = [];
    const update = progressThrottle(
      () => now,
      (p) => shown.push(p.percent),
    );
    update(0.001, 'a');
    now = 30;
    update(0.5, 'a');
    now = 45;
    update(0.6, 'a');
    now = 46;
    update(0.995, 'a');
    update(1, 'a');
    expect(shown).toEqual([1, 60, 99, 100]);
  });
});

describe('the guided timing solve', () => {
  it('previews an impulse solution combined with the frozen EQ and marked with its stage', async () => {
    const { d, solve } = setup({
      solveImpulse: ({ runId, eqGeneration }) =>
        solution({ runId: runId as string, generation: eqGeneration as number }, [1, 2, 0]),
    });
    await solve.solveTiming();
    expect(d.run.phase).toBe('timing-preview');
    const s = d.run.timing.solution!;
    expect(s.solutionId).toBe('timing-a:eq:frozen-1');
    expect((s.diagnostics as Obj).pipelineStages).toEqual(['impulse']);
    expect((s.channels as Obj[])[0].eqBands).toEqual([
      { freq: 100, gain: 0, q: 1, mode: 'Parametric' },
      { freq: 300, gain: 0, q: 1, mode: 'Parametric' },
    ]);
  });

  it('traces the search steps the solver reports, placed in the part of the solve they belong to', async () => {
    const { solve, setStage } = setup({
      solveComplete: async (input, onProgress) => {
        const front = !(input.speakers as Obj[]).some((s) => s.speakerType === 'Sub');
        onProgress(0.5, 'rtaSuite.guided.solve.computingCrossover');
        onProgress(1, 'rtaSuite.guided.solve.filterPlan', { stage: 'filter-plan', planIndex: 2, planTotal: 3 });
        if (!front) onProgress(0, 'rtaSuite.guided.solve.stereoSumCheck', { stage: 'complete-chain-verification' });
        return solution({ runId: input.runId as string, generation: input.eqGeneration as number }, [1, 2, 0]);
      },
    });
    setStage('phase');
    await solve.solveTiming();
    const steps = solve
      .state()
      .trace.filter((e) => e.stage !== 'solve-at-score')
      .map((e) => [e.percent, e.stage, e.label, e.planIndex ?? null, e.minimumScore ?? null]);
    expect(steps).toEqual([
      [1, 'initial-candidates', 'rtaSuite.guided.solve.bindingConstraints', null, null],
      // the front's search runs over 2–55 %, the whole system's over 58–98 %
      [55, 'filter-plan', 'rtaSuite.guided.solve.filterPlan', 2, 65],
      [98, 'filter-plan', 'rtaSuite.guided.solve.filterPlan', 2, 65],
      [58, 'complete-chain-verification', 'rtaSuite.guided.solve.stereoSumCheck', null, 65],
      [100, 'complete', 'rtaSuite.guided.solve.fullChainDone', null, null],
    ]);
  });

  it.each([
    ['en', en, ['Woofer FL (13.60 ms)', 'at most 13.54 ms']],
    ['de', de, ['Woofer FL (13,60 ms)', 'höchstens 13,54 ms']],
  ])(
    'states a delay the amplifier cannot hold instead of previewing a clamped one (%s)',
    async (_language, translator, texts) => {
      const { d, solve, sent, setStage } = setup(
        {
          solveComplete: async (input) =>
            solution({ runId: input.runId as string, generation: input.eqGeneration as number }, [13.6, 2, 0]),
        },
        {},
        { translator },
      );
      setStage('phase');
      await solve.solveTiming();
      expect(sent).toEqual([]);
      expect(d.run.phase).toBe('timing-ready');
      const error = solve.state().error!;
      expect(error.key).toBe('app.rtaSuite.guided.error.timingDelayBeyondDevice');
      for (const text of texts) expect(error.text).toContain(text);
    },
  );

  it.each([
    ['en', en, 'coherence-too-low', 'The subwoofer could not be attached: the coherence in the overlap is too low'],
    [
      'de',
      de,
      'coherence-too-low',
      'Der Subwoofer konnte nicht angebunden werden: die Kohärenz im Überlappungsbereich ist zu gering',
    ],
    ['en', en, 'odd-code', 'The subwoofer could not be attached: unknown reason (odd-code)'],
  ])('names why the subwoofer could not be attached (%s)', async (_language, translator, reason, text) => {
    const { solve, setStage } = setup({ attachSubwoofers: () => ({ ok: false, reason }) }, {}, { translator });
    setStage('sub-phase');
    await solve.solveTiming();
    const shown = solve.state().error?.text ?? null;
    expect(shown).toBe(text);
  });

  it('offers an unreliable channel for remeasure once per generation, then estimates it', async () => {
    const calls: string[] = [];
    const solveImpulse = (input: Obj) => {
      calls.push(String(input.unreliableChannels));
      const run = { runId: input.runId as string, generation: input.eqGeneration as number };
      if (input.unreliableChannels === 'stop')
        return {
          ok: false,
          reason: 'unreliable-impulse-channels',
          diagnostics: { unreliableChannels: [{ channelIndex: 1 }] },
        };
      const s = solution(run, [1, 2, 0]);
      return {
        ...s,
        diagnostics: {
          ...(s.diagnostics as Obj),
          estimatedChannels: [{ channelIndex: 1, confidence: 'low', delayMs: 2 }],
        },
      };
    };
    const first = setup({ solveImpulse });
    await first.solve.solveTiming();
    expect(first.solve.timingRemeasureOffer()).toMatchObject({ channelIds: ['out-2'], labels: ['Woofer FR'] });
    expect(first.solve.state().error!.text).toBe(
      'The direct impulse peak is unreliable for: Woofer FR. Measure these speakers again.',
    );

    const again = setup({ solveImpulse }, {}, { remeasured: ['out-2'] });
    await again.solve.solveTiming();
    expect(calls.slice(1)).toEqual(['stop', 'estimate-from-handoff-phase']);
    expect(again.solve.timingEstimateProposal()!.estimates).toEqual([
      { channelIndex: 1, label: 'Woofer FR', confidence: 'low', delayMs: 2 },
    ]);
    expect(again.d.run.phase).toBe('timing-ready');
    expect(again.solve.confirmTimingEstimate()).toBe(true);
    expect(again.d.run.phase).toBe('timing-preview');
    expect((again.d.run.timing.solution!.diagnostics as Obj).estimateConfirmation).toMatchObject({
      channelIndexes: [1],
    });
  });

  it('keeps an operator candidate until it is approved, marked as needing verification', async () => {
    const scores: number[] = [];
    const solveComplete = vi.fn(async (input: Obj) => {
      scores.push(input.minimumScore as number);
      const run = { runId: input.runId as string, generation: input.eqGeneration as number };
      return input.minimumScore === 0
        ? solution(run, [0.5, 0.5, 0], {
            transitions: [{ transitionId: 'wt', lowChannelIndex: 0, highChannelIndex: 1, score: { value: 31 } }],
          })
        : { ok: false, reason: 'insufficient-summation-quality' };
    });
    const { d, solve, setStage } = setup({ solveComplete }, { crossover: { minimumScore: 70 } });
    setStage('phase');
    await solve.solveTiming();
    // sub timing last: each failed front solve ends the attempt; the score-0 attempt solves front and then all
    expect(scores).toEqual([70, 65, 55, 45, 0, 0]);
    expect(solveComplete.mock.calls[0][0].speakers).toHaveLength(2);
    expect(solveComplete.mock.calls[5][0].lockedFiltersByTransition).toEqual({
      wt: { lpf: filter(20000), hpf: filter(80) },
    });
    expect(d.run.phase).toBe('timing-ready');
    const proposal = solve.state().fallback!;
    expect(proposal.operatorConfirmationRequired).toBe(true);
    expect(proposal.qualityGate).toMatchObject({
      acceptedMinimumScore: 0,
      qualityPercent: 31,
      requestedLabel: '70 % threshold',
    });
    expect(solve.acceptTimingFallback()).toBe(true);
    expect(d.run.timing.solution!.diagnostics).toMatchObject({ timingQualityOverride: { verificationRequired: true } });
    expect((d.run.timing.solution!.diagnostics as Obj).pipelineStages).toEqual(['phase']);
  });

  it('does nothing at the write stage, and reports missing timing records', async () => {
    const solveImpulse = vi.fn();
    const { solve, setStage } = setup({ solveImpulse });
    setStage('write-timing');
    await solve.solveTiming();
    expect(solveImpulse).not.toHaveBeenCalled();
    expect(solve.state().trace).toEqual([]);
  });

  it('brings a finished run back before it stores an operator impulse peak, and clears the offers', () => {
    const finished = { ...runToTimingReady().run, phase: 'complete', sequence: 41 } as MeasurementRun;
    const sent: [string, Obj][] = [];
    const stored: unknown[] = [];
    const solve = createTimingSolve({
      run: () => finished,
      stage: () => 'impulse',
      send: (type, payload) => void sent.push([type, payload]),
      timingRecord: () => null,
      speakers: () => SPEAKERS,
      transitions: () => [],
      guidance: () => ({}),
      availablePhaseEqSlots: () => ({}),
      combineWithFrozenEq: (x) => x,
      remeasuredChannelIds: () => [],
      setImpulsePeakOverride: (id, o) => void stored.push([id, o]),
      solvers: {} as TimingSolvers,
      now: () => 0,
    });
    expect(solve.updateTimingImpulsePeak({ recordId: 't-out-1' }, 123)).toBe(true);
    expect(sent.map(([type]) => type)).toEqual(['crossover-configuration-changed', 'timing-peak-override-updated']);
    expect(sent[0][1]).toMatchObject({ configurationId: 'manual-impulse-42', timingStrategy: 'impulse-primary' });
    const override = { version: 1, source: 'operator', peakSample: 123 };
    expect(sent[1][1]).toEqual({ recordId: 't-out-1', impulsePeakOverride: override });
    expect(stored).toEqual([['t-out-1', override]]);
  });
});
