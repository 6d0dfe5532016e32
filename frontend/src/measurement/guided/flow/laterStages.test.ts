import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { CHANNELS, runToPlanReady, runToVerifying } from '@/measurement/spine/runFixtures';
import { createReviewGate, type EqStageSolver, type GuidedWrites, type TimingSolve } from '@/measurement/guided/steps';
import type { GuidedFlowController } from './guidedFlow';
import { createLaterStages } from './laterStages';

type Obj = Record<string, unknown>;

afterEach(() => i18n.changeLanguage('en'));

function later(
  options: {
    rerun?: boolean;
    rerunError?: string | null;
    d?: ReturnType<typeof runToPlanReady>;
    timing?: Partial<TimingSolve>;
  } = {},
) {
  const d = options.d ?? runToPlanReady();
  const written: string[] = [];
  const checked: string[] = [];
  const tolerances: number[] = [];
  let automatic = false;
  const reviews = createReviewGate({ isAutomatic: () => automatic, setAutomatic: (on) => void (automatic = on) });
  const solveEq: EqStageSolver = ({ channels, targetToleranceDb }) => {
    tolerances.push(targetToleranceDb);
    return {
      channels: Object.fromEntries(
        channels.map((c, i) => [
          c.channel.id,
          { channelIndex: i, filters: [{ mode: 'Parametric', freq: 200, gain: -3, q: 1.4 }] },
        ]),
      ),
    };
  };
  const flow = {
    get run() {
      return d.run;
    },
    send: (type: string, payload: Obj) => d.send(type, payload),
    rerunStep: async () => options.rerun ?? true,
    getState: () => ({ error: options.rerunError ?? null }),
  } as unknown as GuidedFlowController;
  const stages = createLaterStages({
    flow,
    writes: {
      applyLrMatch: async (targets: { channelIndex: number }[]) =>
        void written.push(targets.map((t) => t.channelIndex).join(',')),
    } as unknown as GuidedWrites,
    timing: (options.timing ?? {}) as TimingSolve,
    reviews,
    solveEq,
    workspace: () => ({ records: CHANNELS.map((c) => ({ id: `pre-${c.id}`, kind: 'spatial' })) }),
    currentLevelDb: () => 0,
    nowMs: () => 1000,
    // the solver's limit: no band may boost
    checkEdit: (proposal, id, bands) => {
      checked.push(id);
      if (bands.some((b) => b.gain > 0)) throw Object.assign(new Error('boost 4.0 dB'), { limit: 'band-boost-cap' });
      return { ...proposal, filters: bands };
    },
  });
  return { d, stages, tolerances, reviews, written, checked };
}

describe('the later-stage operations of the hub', () => {
  it('solves the EQ with the operator’s tolerance, and takes an edit the solver allows', async () => {
    const { d, stages, tolerances, reviews } = later();
    await stages.solveEqualization({ targetToleranceDb: 0.5 });
    expect(tolerances).toEqual([0.5]);
    expect(d.run.phase).toBe('eq-preview');
    reviews.beginEqualizationReview();
    const edited = [{ mode: 'Parametric', freq: 250, gain: -2, q: 1 }];
    await expect(
      stages.commitEqualizationEdits({ draftsByChannelId: { 'out-1': edited }, targetToleranceDb: 0.5 }),
    ).resolves.toBe(true);
    const channels = d.run.eq.preview!.channels as Record<string, Obj>;
    expect(channels['out-1']).toMatchObject({ operatorEdited: true, filters: edited });
    expect(channels['out-2'].operatorEdited).toBeUndefined();
    expect(reviews.isOpen('eq')).toBe(false);
  });

  it('refuses an edit past the solver’s limit with the channel and the limit, in German too, and keeps the proposal', async () => {
    const { d, stages } = later();
    await stages.solveEqualization();
    const before = d.run.eq.preview;
    const boost = { draftsByChannelId: { 'out-2': [{ mode: 'Parametric', freq: 200, gain: 4, q: 1 }] } };
    await expect(stages.commitEqualizationEdits({ ...boost, targetToleranceDb: 1 })).rejects.toThrow(
      'Woofer FR: one band boosts more than allowed here. boost 4.0 dB',
    );
    await i18n.changeLanguage('de');
    await expect(stages.commitEqualizationEdits({ ...boost, targetToleranceDb: 1 })).rejects.toThrow(
      'Woofer FR: Ein Band hebt stärker an, als hier erlaubt ist. boost 4.0 dB',
    );
    expect(d.run.eq.preview).toBe(before);
  });

  it.each([
    [true, null, 'resolves'],
    [false, 'Capture refused', 'resolves'],
    [false, null, 'rejects'],
  ] as const)('takes the survey again (moved %s, flow error %s): %s', async (rerun, rerunError, outcome) => {
    const { stages } = later({ rerun, rerunError });
    if (outcome === 'resolves') await expect(stages.rerunSurvey()).resolves.toBeUndefined();
    else await expect(stages.rerunSurvey()).rejects.toThrow();
  });
});

describe('the review of the L/R correction', () => {
  const band = (freq: number, gain: number) => ({ mode: 'Parametric', freq, gain, q: 1.4 });
  /** A verifying run with a solved L/R correction on both front outputs, its review open. */
  function solved() {
    const d = runToVerifying();
    d.send('lr-match-previewed', {
      solution: {
        solutionId: 'lr-1',
        channels: {
          'out-1': { channelIndex: 0, filters: [band(300, -2)] },
          'out-2': { channelIndex: 1, filters: [band(300, -1)] },
        },
        diagnostics: { targetToleranceDb: 1, analysis: { ok: true } },
      },
      records: { left: { id: 'lr-left' }, right: { id: 'lr-right' } },
    });
    const l = later({ d });
    l.reviews.beginLrMatchReview();
    return l;
  }

  it.each([
    // name, drafts, new solution id, channels edited
    ['kept as proposed', { 'out-1': [band(300.4, -2.04)] }, 'lr-1', []],
    ['out-1 edited', { 'out-1': [band(280, -2)], 'out-2': [band(300, -1)] }, 'lr-1:operator-1000', ['out-1']],
  ] as const)('takes the review (%s): the write waits for it, then writes', async (_name, drafts, id, edited) => {
    const { d, stages, reviews, written, checked } = solved();
    expect(stages.reviewOpen('lr')).toBe(true);
    // Continue while the review is still required writes nothing
    await stages.applyLrMatch();
    expect(written).toEqual([]);
    await expect(
      stages.commitLrMatchEdits({ draftsByChannelId: drafts as never, targetToleranceDb: 1.5 }),
    ).resolves.toBe(true);
    expect(reviews.isOpen('lr')).toBe(false);
    expect(checked).toEqual(edited);
    const preview = d.run.lrMatch.preview!;
    expect(preview.solutionId).toBe(id);
    const channels = preview.channels as Record<string, Obj>;
    expect(Object.keys(channels).filter((c) => channels[c].operatorEdited)).toEqual(edited);
    // the takes stay with the edited correction
    expect(d.run.lrMatch.records).toEqual({ left: { id: 'lr-left' }, right: { id: 'lr-right' } });
    if (edited.length) expect((preview.diagnostics as Obj).targetToleranceDb).toBe(1.5);
    await stages.applyLrMatch();
    expect(written).toEqual(['0,1']);
  });

  it.each(['en', 'de'] as const)(
    'refuses an edit past the L/R limit with the channel and the limit, and keeps the review open (%s)',
    async (lang) => {
      await i18n.changeLanguage(lang);
      const { d, stages, reviews } = solved();
      const before = d.run.lrMatch.preview;
      const drafts = { 'out-2': [band(300, -1), band(800, 4)] };
      await expect(stages.commitLrMatchEdits({ draftsByChannelId: drafts, targetToleranceDb: 1 })).rejects.toThrow(
        i18n.t('rtaSuite.eqPreview.editLimit.bandBoostCap', { label: 'Woofer FR', detail: 'boost 4.0 dB' }),
      );
      expect(d.run.lrMatch.preview).toBe(before);
      expect(reviews.isOpen('lr')).toBe(true);
    },
  );

  it('refuses edits once the correction is written', async () => {
    const { d } = solved();
    const applied = { ...d.run, lrMatch: { ...d.run.lrMatch, applied: true } };
    const { stages } = later({ d: { ...d, run: applied } });
    await expect(stages.commitLrMatchEdits({ draftsByChannelId: {}, targetToleranceDb: 1 })).rejects.toThrow(
      i18n.t('rtaSuite.errors.run.operationActive'),
    );
  });
});

describe('the timing proposals the operator takes', () => {
  it.each([
    [
      'the solve’s own refusal',
      { key: 'rtaSuite.guided.error.unreliableImpulseChannels', values: { channels: 'OUT 2' } },
    ],
    ['a run that moved on', null],
  ])('a fallback or estimate it no longer takes is refused with %s', async (_, error) => {
    const taken: string[] = [];
    const { stages } = later({
      timing: {
        acceptTimingFallback: () => taken.push('fallback') < 0,
        confirmTimingEstimate: () => taken.push('estimate') < 0,
        state: () => ({ error: error && { ...error, text: '' } }) as ReturnType<TimingSolve['state']>,
      },
    });
    const expected = i18n.t(error?.key ?? 'rtaSuite.errors.run.operationActive', error?.values);
    await expect(stages.acceptTimingFallback()).rejects.toThrow(expected);
    await expect(stages.confirmTimingEstimate()).rejects.toThrow(expected);
    expect(taken).toEqual(['fallback', 'estimate']);
  });

  it('a proposal the solve takes resolves', async () => {
    const { stages } = later({ timing: { acceptTimingFallback: () => true, confirmTimingEstimate: () => true } });
    await expect(stages.acceptTimingFallback()).resolves.toBeUndefined();
    await expect(stages.confirmTimingEstimate()).resolves.toBeUndefined();
  });
});
