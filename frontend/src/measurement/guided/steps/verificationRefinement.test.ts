import { describe, expect, it, vi } from 'vitest';
import { coverage, receipt, runToTimingReady, timingSolution } from '@/measurement/spine/runFixtures';
import {
  allpassHarmAnalysis,
  correctVerificationOverride,
  refineTimingFromVerification,
  type RefinementAnalysis,
  type RefinementPorts,
} from './verificationRefinement';

import type { MeasurementRun } from '@/measurement/spine/runTypes';

type Obj = Record<string, unknown>;

const allpass = { freq: 300, gain: 0, q: 0.7, mode: 'AllPass' };

function setup(opts: { solve?: (locked: boolean) => Obj | null; analysis?: RefinementAnalysis | null } = {}) {
  const d = runToTimingReady();
  const initial = timingSolution(d.run);
  // the first channel carries an all-pass band so its removal can be seen
  (initial.channels as Obj[])[0].eqBands = [allpass, { freq: 100, gain: -3, q: 2, mode: 'Parametric' }];
  d.send('timing-solution-previewed', { solution: initial });
  const ids = d.start('timing-apply-started', { transactionId: 'tx-t', beforeSnapshotId: 'before-t' });
  d.send('timing-apply-succeeded', receipt('tx-t', { eqHardwareTargets: coverage(d.run) }), ids);
  const stored = d.run.timing.solution as Obj;
  const moved = (delays: number[], keepFilters = false): Obj => ({
    alignmentBasis: 'frequency-domain',
    distanceDerived: false,
    ok: true,
    channels: (stored.channels as Obj[]).map((c, i) => ({
      ...c,
      delayMs: delays[i],
      ...(keepFilters ? {} : { hpf: { ...(c.hpf as Obj), freq: 90 } }),
    })),
    transitions: [],
  });
  const solve = vi.fn(async (_r: readonly Obj[], o: { filtersLocked: boolean }) =>
    opts.solve ? opts.solve(o.filtersLocked) : moved([1.5, 2, 0]),
  );
  const sent: string[] = [];
  const ports: RefinementPorts = {
    run: () => d.run,
    send: (type, payload) => {
      sent.push(type);
      d.send(type, payload);
    },
    analyse: () =>
      opts.analysis === undefined ? { removedPhaseEqChannels: [], phaseEqRemovalQuality: null } : opts.analysis,
    solve,
    directCorrection: () => null,
    combineWithFrozenEq: (s) => s,
  };
  const records = d.run.requiredChannels.map((c) => ({ id: `verify-${c.id}` }));
  return { d, ports, records, solve, sent, moved, stored };
}

/** The run as if its solution came from an earlier refinement round. */
function withRound(run: MeasurementRun, round: number): MeasurementRun {
  const solution = run.timing.solution as Obj;
  const diagnostics = { ...(solution.diagnostics as Obj), verificationRefinement: { round } };
  return { ...run, timing: { ...run.timing, solution: { ...solution, diagnostics } } } as MeasurementRun;
}

describe('timing refinement from a final-check set', () => {
  it('proposes a locked refinement that keeps every filter and EQ band and marks its round', async () => {
    const { d, ports, records, sent, stored } = setup();
    const out = await refineTimingFromVerification(ports, records);
    expect(out).toMatchObject({
      kind: 'refined',
      notice: { key: 'rtaSuite.guided.verify.refinementTiming', values: { round: 1, max: 3 } },
    });
    expect(sent).toEqual(['timing-solution-previewed']);
    const solution = d.run.timing.solution as Obj;
    const first = (solution.channels as Obj[])[0];
    expect(first.delayMs).toBe(1.5);
    expect(first.hpf).toEqual((stored.channels as Obj[])[0].hpf);
    expect(first.eqBands).toEqual((stored.channels as Obj[])[0].eqBands);
    expect((solution.diagnostics as Obj).verificationRefinement).toMatchObject({
      round: 1,
      sourceSolutionId: 'timing-1',
      source: 'final-verification-cohort',
      filtersLocked: true,
      correctionBootstrap: false,
    });
    expect(d.run.phase).toBe('timing-preview');
  });

  it('drops the all-pass bands of the harmful phase-EQ channels, which the run accepts', async () => {
    const { d, ports, records } = setup({
      analysis: {
        removedPhaseEqChannels: [0],
        phaseEqRemovalQuality: { before: { measuredLimitCount: 2 }, after: { measuredLimitCount: 4 } },
      },
    });
    const out = await refineTimingFromVerification(ports, records);
    expect(out).toMatchObject({
      notice: { key: 'rtaSuite.guided.verify.refinementRemovedPhaseEq', values: { channels: 'OUT 1' } },
    });
    expect(((d.run.timing.solution as Obj).channels as Obj[])[0].eqBands).toEqual([
      { freq: 100, gain: -3, q: 2, mode: 'Parametric' },
    ]);
  });

  it.each([
    ['a structural solve', (l: boolean) => (l ? null : 'moved'), false, 'refinementStructural', [true, false]],
    ['a direct correction', () => null, true, 'refinementTiming', [true, false]],
    ['nothing', () => null, false, 'noTimingCorrection', [true, false]],
    ['no new setting', () => 'same', false, 'noNewSetting', [true]],
  ] as const)('falls back to %s', async (_name, result, direct, key, calls) => {
    const ctx = setup();
    const pick = (r: string | null) =>
      r === 'moved' ? ctx.moved([1, 2.5, 0], true) : r === 'same' ? ctx.moved([1, 2, 0]) : null;
    ctx.solve.mockImplementation(async (_r, o) => pick(result(o.filtersLocked)));
    if (direct) ctx.ports.directCorrection = () => ctx.moved([1, 2, 0.5]);
    const out = await refineTimingFromVerification(ctx.ports, ctx.records);
    expect(out).toMatchObject({ notice: { key: `rtaSuite.guided.verify.${key}` } });
    expect(ctx.solve.mock.calls.map((c) => c[1].filtersLocked)).toEqual(calls);
    expect(ctx.d.run.phase).toBe(out.kind === 'refined' ? 'timing-preview' : 'verifying');
  });

  it.each([
    ['an incomplete set', (r: Obj[]) => r.slice(1), 0, 'incomplete-set'],
    ['a solution at the round limit', (r: Obj[]) => r, 3, 'round-limit'],
  ] as const)('refuses %s without solving', async (_name, cut, round, reason) => {
    const ctx = setup();
    ctx.ports.run = () => withRound(ctx.d.run, round);
    const out = await refineTimingFromVerification(ctx.ports, cut(ctx.records));
    expect(out).toEqual({ kind: 'refused', reason });
    expect(ctx.solve).not.toHaveBeenCalled();
  });
});

describe('manual correction after a failed final check', () => {
  const override = (run: { runId: string; generation: number }) => ({
    runId: run.runId,
    generation: run.generation,
    solutionId: 'timing-1',
  });

  it.each([
    [
      'confirms a write that returns the run to verifying',
      true,
      'resolves',
      'rtaSuite.guided.verify.correctionApplied',
    ],
    [
      'says so when the write leaves the run elsewhere',
      false,
      'rejects',
      'rtaSuite.guided.verify.correctionApplyFailed',
    ],
  ] as const)('refines from the newest set (a fourth round allowed), writes it and %s', async (_n, ok, how, key) => {
    const ctx = setup();
    const real = ctx.ports.run;
    ctx.ports.run = () => withRound(real(), 3);
    const applyTiming = vi.fn(async () => {
      if (!ok) return;
      const ids = ctx.d.start('timing-apply-started', { transactionId: 'tx-c', beforeSnapshotId: 'before-c' });
      ctx.d.send('timing-apply-succeeded', receipt('tx-c', { eqHardwareTargets: coverage(ctx.d.run) }), ids);
    });
    const done = correctVerificationOverride(
      { ...ctx.ports, newestVerificationSet: () => ctx.records, applyTiming },
      override(ctx.d.run),
    );
    if (how === 'resolves') await expect(done).resolves.toBe(key);
    else await expect(done).rejects.toMatchObject({ i18nKey: key });
    expect(applyTiming).toHaveBeenCalledTimes(1);
    const refinement = ((real().timing.solution as Obj).diagnostics as Obj).verificationRefinement as Obj;
    expect(refinement.round).toBe(4);
  });

  it.each([
    ['no set', false, true, 'rtaSuite.guided.verify.correctionRecordsMissing'],
    ['no correction', true, false, 'rtaSuite.guided.verify.correctionUnavailable'],
  ] as const)('refuses with %s and writes nothing', async (_name, set, solves, key) => {
    const ctx = setup({ solve: () => (solves ? ctx.moved([2, 2, 0]) : null) });
    const applyTiming = vi.fn(async () => {});
    await expect(
      correctVerificationOverride(
        { ...ctx.ports, newestVerificationSet: () => (set ? ctx.records : null), applyTiming },
        override(ctx.d.run),
      ),
    ).rejects.toMatchObject({ i18nKey: key });
    expect(applyTiming).not.toHaveBeenCalled();
    expect(ctx.d.run.phase).toBe('verifying');
  });
});

describe('harm analysis of the phase EQ', () => {
  /** A set whose first two channels played through an all-pass band; the quality a removal gives comes from `quality`. */
  function harmSetup(quality: (removed: number[]) => { limit: number; strict?: number; min?: number }) {
    const ctx = setup();
    const freq = [100, 300, 1000];
    const records = ctx.d.run.requiredChannels.map((c, i) => ({
      id: `verify-${c.id}`,
      channelIndex: i,
      freq,
      phase: [0, 0, 0],
      channelState: { eqBands: i < 2 ? [allpass] : [] },
      capture: { measurementRun: { stage: 'verification', runId: ctx.d.run.runId } },
    }));
    const validate = vi.fn((recs: readonly Obj[], solution: Obj, _transitions?: unknown, _options?: Obj) => {
      const removed = recs
        .filter((r) => !((r.channelState as Obj).eqBands as Obj[]).length && (r.channelIndex as number) < 2)
        .map((r) => r.channelIndex as number);
      const q = quality(removed);
      const count = (solution.transitions as Obj[]).length;
      return {
        ok: true,
        transitions: Array.from({ length: count }, (_, k) => ({
          measuredLimitPassed: k < q.limit,
          strictPassed: k < (q.strict ?? 0),
          passed: k < q.limit,
          score: { value: q.min ?? 50 },
        })),
      };
    });
    const stored = ctx.d.run.timing.solution as Obj;
    const solution = {
      ...stored,
      transitions: [{ transitionId: 'a' }, { transitionId: 'b' }, { transitionId: 'c' }],
      channels: (stored.channels as Obj[]).map((c, i) => (i === 1 ? { ...c, eqBands: [allpass] } : c)),
    };
    return { ...ctx, records, validate, solution };
  }

  it.each<[string, (r: number[]) => { limit: number; strict?: number; min?: number }, number[]]>([
    ['a removal that raises the measured-limit passes', (r) => ({ limit: r.join() === '1' ? 3 : 2 }), [1]],
    ['a removal that only raises the lowest score by 2.9', (r) => ({ limit: 2, min: r.length ? 52.9 : 50 }), []],
    ['a removal that raises the strict passes', (r) => ({ limit: 2, strict: r.length === 2 ? 2 : 1 }), [0, 1]],
  ])('with %s removes the all-pass of %j', async (_name, quality, removed) => {
    const { records, validate, solution } = harmSetup(quality);
    const harm = allpassHarmAnalysis(validate, () => ({ minimumScore: 65 }));
    const analysis = await harm.analyse(records, solution, { pointsPerOctave: 48 });
    expect(analysis?.removedPhaseEqChannels).toEqual(removed);
    // the baseline and every subset of the two channels, with the set's score and points per octave
    expect(validate).toHaveBeenCalledTimes(4);
    expect(validate.mock.calls[0][3]).toMatchObject({
      minimumScore: 65,
      analysisPointsPerOctave: 48,
      bestEffort: true,
      allowQualityWarning: true,
    });
  });

  it('hands the locked solve the set without the harmful all-pass and the structural solve without any', async () => {
    const { ports, records, validate, solution, solve, d } = harmSetup((r) => ({ limit: r.join() === '0' ? 3 : 2 }));
    solve.mockResolvedValue(null);
    Object.assign(ports, allpassHarmAnalysis(validate));
    const run = d.run;
    ports.run = () => ({ ...run, timing: { ...run.timing, solution } }) as MeasurementRun;
    await refineTimingFromVerification(ports, records);
    const bands = (call: number) =>
      (solve.mock.calls[call][0] as Obj[]).map((r) => ((r.channelState as Obj).eqBands as Obj[]).length);
    expect(bands(0)).toEqual([0, 1, 0]);
    expect(bands(1)).toEqual([0, 0, 0]);
    for (const call of [0, 1])
      expect((solve.mock.calls[call][0] as Obj[])[0].capture).toMatchObject({
        measurementProtection: true,
        protectionMode: 'dsp-crossover',
        measurementRun: { stage: 'timing' },
      });
  });

  it('without a solve drops the harmful all-pass from the written solution as the direct correction', async () => {
    const { ports, records, validate, solution, solve, d } = harmSetup((r) => ({ limit: r.join() === '1' ? 3 : 2 }));
    solve.mockResolvedValue(null);
    Object.assign(ports, allpassHarmAnalysis(validate));
    const run = { ...d.run, timing: { ...d.run.timing, solution: { ...solution, ok: true } } } as MeasurementRun;
    ports.run = () => run;
    ports.send = vi.fn();
    const out = await refineTimingFromVerification(ports, records);
    expect(out).toMatchObject({ kind: 'refined', notice: { key: 'rtaSuite.guided.verify.refinementRemovedPhaseEq' } });
    const refined = (out as { solution: Obj }).solution;
    expect(refined.solutionId).toBe('timing-1:verified-allpass-removal-1');
    expect((refined.channels as Obj[])[1].eqBands).toEqual([]);
    expect((refined.diagnostics as Obj).verificationRefinement).toMatchObject({
      correctionBootstrap: true,
      filtersLocked: true,
      removedPhaseEqChannels: [1],
      phaseEqRemovalQuality: { before: { measuredLimitCount: 2 }, after: { measuredLimitCount: 3 } },
    });
  });
});
