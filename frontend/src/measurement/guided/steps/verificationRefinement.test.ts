import { describe, expect, it, vi } from 'vitest';
import { coverage, receipt, runToTimingReady, timingSolution } from '@/measurement/spine/runFixtures';
import {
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
