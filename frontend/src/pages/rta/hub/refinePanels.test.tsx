// @vitest-environment jsdom
/**
 * The hub's panels that take a step again over the real flow controller and
 * the hub's stages: the re-measure after the EQ write and its refinement,
 * and the timing solve's offer to measure unreliable speakers again.
 */
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { i18n } from '@/i18n';
import { generateLogGrid, type EqStageSolver, type TimingSolvers } from '@/measurement';
import {
  CHANNELS,
  eqSnapshot,
  runToPlanReady,
  runToTimingReady,
  timingSolution,
} from '@/measurement/spine/runFixtures';
import type { Obj } from '@/measurement/spine/runTypes';
import { buildProtectionProfile, solveEqStage } from '@/tuning';
import { installShellTestEnvironment, renderLiveHub, SPEAKERS } from './testing/flowHarness';

installShellTestEnvironment();

// ── the re-measure after the EQ write ───────────────────────────────────────

const freq = generateLogGrid(100, 10000, undefined, 24);
const bump = freq.map((f) => 6 * Math.exp(-((Math.log2(f / 1000) / 0.3) ** 2)));

/** A protected survey capture of an output: flat with a 6 dB bump at 1 kHz. */
function survey(channelIndex: number): Obj {
  // a midrange's protection leaves the whole 100 Hz – 10 kHz grid to the EQ
  const speakerType = 'MidrangeFL';
  const protection = buildProtectionProfile({ speakerType, stimulusKind: 'pink-noise' }).crossoverLayers!.protection!;
  return {
    id: `pre-${CHANNELS[channelIndex].id}`,
    kind: 'wedeln',
    channelIndex,
    speakerType,
    freq,
    magnitude: bump.map((b) => b),
    measurementProtection: true,
    protectionMode: 'dsp-crossover',
    channelState: { xoverBypass: false, hpf: protection.hpf, lpf: protection.lpf, gainDb: -6, eqsBypass: true },
    loopbackNormalizedLevelDb: 0,
  };
}

/** The re-measure of a survey: `realised` of the predicted EQ effect came true. */
function remeasure(pre: Obj, proposal: Obj, realised: number): Obj {
  const predicted = proposal.predictedDb as number[];
  const measured = proposal.measurementDb as number[];
  return {
    ...pre,
    id: String(pre.id).replace('pre-', 'post-'),
    magnitude: (pre.magnitude as number[]).map((m, i) => m + realised * (predicted[i] - measured[i])),
  };
}

/**
 * The hub after the re-measure of a written EQ (solved by the real EQ stage
 * from the surveys): the woofers' EQ came true, the sub's came out inverted.
 */
function hubAfterRemeasure(solveEq: EqStageSolver) {
  const pres = CHANNELS.map((_, i) => survey(i));
  const solved = solveEqStage({
    records: pres,
    targetCurveId: 'flat',
    targetCurvePoints: [
      { freq: 20, db: 0 },
      { freq: 20000, db: 0 },
    ],
  }).channels as Record<string, Obj>;
  const proposals = Object.fromEntries(CHANNELS.map((c) => [c.id, solved[`pre-${c.id}`]]));
  const posts = CHANNELS.map((c, i) => remeasure(pres[i], proposals[c.id], c.id === 'out-3' ? -1 : 1));
  const draft = {
    pipeline: { recipeId: 'refine-probe', stages: ['spatial', 'eq', 'write-eq', 'spatial', 'eq-freeze'] },
  };
  const fixture = runToPlanReady(draft).run;
  const hub = renderLiveHub(fixture, draft, [...pres, ...posts], { solveEq });
  const { controller, stages } = hub;
  let n = 0;
  const ids = () => ({ operationId: `op-post-${++n}`, attemptId: `att-post-${n}` });
  act(() => {
    controller.send('eq-solution-previewed', {
      solution: {
        solutionId: 'eq-1',
        scope: 'eq-only',
        protectionRevision: controller.run!.capability.protectionRevision,
        channels: proposals,
        diagnostics: { basis: 'preEq', refinementRound: 0, targetToleranceDb: 1 },
      },
    });
    const eq = ids();
    controller.send('eq-apply-started', { transactionId: 'tx-eq', beforeSnapshotId: 'before-eq' }, eq);
    controller.send(
      'eq-apply-succeeded',
      {
        transactionId: 'tx-eq',
        appliedSnapshotId: 'a',
        readbackSnapshotId: 'r',
        readbackMatches: true,
      },
      eq,
    );
    // each re-measure is judged as the flow judges its capture: by the hub's stages
    CHANNELS.forEach((c, i) => {
      const e = ids();
      controller.send('spatial-capture-started', { stage: 'post-eq', channelId: c.id }, e);
      const channel = controller.run!.requiredChannels.find((x) => x.id === c.id)!;
      const validation = stages.validatePostEq(controller.run!, channel, posts[i]);
      controller.send(
        'spatial-capture-accepted',
        { result: { measurementId: posts[i].id, protectionRevision: 'prot-1', validation } },
        e,
      );
    });
  });
  return { ...hub, proposals };
}

const POST_EQ = {
  en: {
    title: 'EQ needs refining',
    exact: 'exact',
    refine: 'needs refining',
    button: 'Refine (round 1)',
    frozen: 'The EQ is not yet within tolerance on: Sub. Refine the EQ or measure again.',
  },
  de: {
    title: 'EQ muss verfeinert werden',
    exact: 'genau',
    refine: 'muss verfeinert werden',
    button: 'Verfeinern (Runde 1)',
    frozen: 'Der EQ ist noch nicht in der Toleranz bei: Sub. EQ verfeinern oder erneut messen.',
  },
} as const;

describe.each(['en', 'de'] as const)('the re-measure after the EQ write (%s)', (language) => {
  const text = POST_EQ[language];
  const dB = (v: number) => `${language === 'de' ? v.toFixed(1).replace('.', ',') : v.toFixed(1)} dB`;

  it('judges each channel against its survey; the EQ is not frozen while one needs refining', async () => {
    await i18n.changeLanguage(language);
    const { controller } = hubAfterRemeasure(vi.fn());
    const run = controller.run!;
    expect(run.phase).toBe('post-eq-spatial-ready');
    const panel = screen.getByTestId('hub-post-eq');
    expect(panel.getAttribute('data-status')).toBe('refine');
    expect(within(panel).getByRole('heading').textContent).toBe(text.title);
    const rows = within(screen.getByTestId('hub-post-eq-channels')).getAllByRole('row').slice(1);
    expect(rows.map((r) => r.getAttribute('data-verdict'))).toEqual(['passed', 'passed', 'refine']);
    const metrics = (id: string) => ((run.captures.postEq[id] as Obj).validation as Obj).metrics as Obj;
    rows.forEach((row, i) => {
      const cells = within(row)
        .getAllByRole('cell')
        .map((c) => c.textContent);
      const m = metrics(CHANNELS[i].id);
      expect(cells[0]).toBe(CHANNELS[i].label);
      expect(cells[1]).toBe(i < 2 ? text.exact : text.refine);
      expect(cells[2]).toBe(dB(m.improvementDb as number));
      expect(cells[3]).toBe(dB(m.realizationRmsDb as number));
    });
    // the woofers' EQ came true, so they came closer to the target; the sub moved away from it
    expect(metrics('out-1').improvementDb as number).toBeGreaterThan(1);
    expect(metrics('out-3').improvementDb as number).toBeLessThan(-0.5);
    // freezing is refused with the channel that needs refining
    const next = screen.getByTestId('hub-next');
    expect(next.getAttribute('data-action')).toBe('freeze-eq');
    await act(async () => void fireEvent.click(next));
    await waitFor(() => expect(screen.getByTestId('hub-error-summary').textContent).toBe(text.frozen));
    expect(controller.run!.phase).toBe('post-eq-spatial-ready');
  });

  it('refines the EQ from the re-measure: the next round is solved on the post-EQ captures and previewed', async () => {
    await i18n.changeLanguage(language);
    const solveEq = vi.fn<EqStageSolver>((input) => ({
      channels: Object.fromEntries(
        input.channels.map((c) => [c.channel.id, { ...c.previous, eqBands: [], refinedFrom: c.record.id }]),
      ),
    }));
    const { controller } = hubAfterRemeasure(solveEq);
    const button = screen.getByTestId('hub-post-eq-refine');
    expect(button.textContent).toBe(text.button);
    await act(async () => void fireEvent.click(button));
    await waitFor(() => expect(controller.run!.phase).toBe('eq-preview'));
    expect(solveEq).toHaveBeenCalledTimes(1);
    expect(solveEq.mock.calls[0][0].basis).toBe('postEq');
    const preview = controller.run!.eq.preview!;
    expect(preview.diagnostics).toMatchObject({ basis: 'postEq', refinementRound: 1 });
    expect((preview.channels as Record<string, Obj>)['out-3'].refinedFrom).toBe('post-out-3');
  });
});

// ── the timing solve's offer to measure unreliable speakers again ────────────

const TIMING_RECORDS = CHANNELS.map((c, i) => ({
  id: `t-${c.id}`,
  channelIndex: i,
  speakerType: SPEAKERS[i].speakerType,
}));
const IMPULSE_DRAFT = {
  pipeline: { recipeId: 'impulse-probe', stages: ['spatial', 'sweep', 'impulse', 'write-timing'] },
};

const REMEASURE = {
  en: {
    title: 'Measure unreliable speakers again',
    hint: 'The direct impulse peak of these speakers is unreliable: Woofer FR.',
    button: 'Measure again',
  },
  de: {
    title: 'Unsichere Lautsprecher neu messen',
    hint: 'Die direkte Impulsspitze dieser Lautsprecher ist unsicher: Woofer FR.',
    button: 'Neu messen',
  },
} as const;

describe.each(['en', 'de'] as const)('the timing solve’s remeasure offer (%s)', (language) => {
  const text = REMEASURE[language];

  it('measures the unreliable speaker again through the run’s timing sequence, then solves anew', async () => {
    await i18n.changeLanguage(language);
    const solveImpulse = vi.fn<TimingSolvers['solveImpulse']>();
    const solvers: TimingSolvers = {
      solveImpulse,
      attachSubwoofers: () => ({ ok: false, reason: 'not-used' }),
      solveComplete: async () => ({ ok: false, reason: 'not-used' }),
    };
    const fixture = runToTimingReady(IMPULSE_DRAFT).run;
    const { controller } = renderLiveHub(fixture, IMPULSE_DRAFT, TIMING_RECORDS, { timingSolvers: solvers });
    expect(controller.run).toMatchObject({ phase: 'timing-ready' });
    // the woofer on the right has no reliable direct peak until it is measured again
    solveImpulse.mockImplementationOnce(() => ({
      ok: false,
      reason: 'unreliable-impulse-channels',
      diagnostics: { unreliableChannels: [{ channelIndex: 1 }] },
    }));
    solveImpulse.mockImplementationOnce(() => ({ ...timingSolution(controller.run!), ok: true }));
    // the run's own timing sequence, here taking the cleared channel's sweep again
    let m = 0;
    const sequence = vi.spyOn(controller, 'runStageSequence').mockImplementation(async (bucket) => {
      const run = controller.run!;
      for (const c of run.requiredChannels) {
        if (run.captures.timing[c.id]) continue;
        const i = CHANNELS.findIndex((x) => x.id === c.id);
        const ids = { operationId: `op-again-${++m}`, attemptId: `att-again-${m}` };
        controller.send('timing-channel-started', { channelId: c.id }, ids);
        controller.send(
          'timing-channel-accepted',
          {
            result: {
              measurementId: `t-${c.id}`,
              method: 'ir-arrival',
              eqHardwareSnapshot: eqSnapshot(i),
              protectionRevision: 'prot-1',
            },
          },
          ids,
        );
      }
      return bucket === 'timing';
    });
    const next = screen.getByTestId('hub-next');
    expect(next.getAttribute('data-action')).toBe('solve-timing');
    await act(async () => void fireEvent.click(next));
    const offer = await screen.findByTestId('hub-timing-remeasure');
    expect(offer.querySelector('strong')!.textContent).toBe(text.title);
    expect(offer.querySelector('p')!.textContent).toBe(text.hint);
    const again = within(offer).getByRole('button');
    expect(again.textContent).toBe(text.button);
    await act(async () => void fireEvent.click(again));
    await waitFor(() => expect(controller.run!.phase).toBe('timing-preview'));
    expect(sequence).toHaveBeenCalledWith('timing');
    const asked = controller.run!.history.filter((e) => e.type === 'timing-channels-remeasure-requested');
    expect(asked.map((e) => e.payload)).toEqual([{ channelIds: ['out-2'] }]);
    expect(controller.run!.timing.remeasuredChannelIds).toEqual(['out-2']);
    expect(solveImpulse).toHaveBeenCalledTimes(2);
    expect(screen.queryByTestId('hub-timing-remeasure')).toBeNull();
  });
});
