import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import { CHANNELS, runToPlanReady } from '@/measurement/spine/runFixtures';
import { createReviewGate, type EqStageSolver, type GuidedWrites, type TimingSolve } from '@/measurement/guided/steps';
import type { GuidedFlowController } from './guidedFlow';
import { createLaterStages } from './laterStages';

type Obj = Record<string, unknown>;

afterEach(() => i18n.changeLanguage('en'));

function later(options: { rerun?: boolean; rerunError?: string | null } = {}) {
  const d = runToPlanReady();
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
    writes: {} as GuidedWrites,
    timing: {} as TimingSolve,
    reviews,
    solveEq,
    workspace: () => ({ records: CHANNELS.map((c) => ({ id: `pre-${c.id}`, kind: 'spatial' })) }),
    currentLevelDb: () => 0,
    nowMs: () => 1000,
    // the solver's limit: no band may boost
    checkEdit: (proposal, _id, bands) => {
      if (bands.some((b) => b.gain > 0)) throw Object.assign(new Error('boost 4.0 dB'), { limit: 'band-boost-cap' });
      return { ...proposal, filters: bands };
    },
  });
  return { d, stages, tolerances, reviews };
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
