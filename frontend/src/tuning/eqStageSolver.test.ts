import { describe, expect, it } from 'vitest';
import { i18n } from '@/i18n';
import {
  generateLogGrid,
  commitEqualizationEdits,
  createReviewGate,
  proposalBands,
  solveEqualization,
} from '@/measurement';
import { runToPlanReady } from '@/measurement/spine/runFixtures';
import { buildProtectionProfile } from './protectionProfile';
import { createEqStageSolver, eqStageEditCheck } from './eqStageSolver';

type Obj = Record<string, unknown>;
const freq = generateLogGrid(20, 2000, undefined, 24);
const TYPES = ['WooferFL', 'WooferFR', 'SubRureri'];

/** The run's pre-EQ capture of an output: protected, a 6 dB room mode at 150 Hz (or 50 Hz for the sub). */
function capture(i: number, level: number): Obj {
  const type = TYPES[i];
  const protection = buildProtectionProfile({ speakerType: type, stimulusKind: 'pink-noise' }).crossoverLayers!
    .protection!;
  const mode = i === 2 ? 50 : 150;
  return {
    id: `pre-out-${i + 1}`,
    kind: 'wedeln',
    channelIndex: i,
    speakerType: type,
    freq,
    magnitude: freq.map((f) => level + 6 * Math.exp(-((Math.log2(f / mode) / 0.25) ** 2))),
    // as the capture runner stores it: the protection in the record's capture block
    capture: { measurementProtection: true, protectionMode: 'dsp-crossover' },
    channelState: { xoverBypass: false, hpf: protection.hpf, lpf: protection.lpf, eqsBypass: true },
    loopbackNormalizedLevelDb: 0,
  };
}

/** The family's own protective filters: an inactive low-pass of another type than the plan's. */
const familyFilters = (i: number) => {
  const p = buildProtectionProfile({ speakerType: TYPES[i], stimulusKind: 'pink-noise' }).crossoverLayers!.protection!;
  return { hpf: p.hpf, lpf: { ...p.lpf, filterType: 'Butterworth' } };
};

function harness(levels = [0, 2, 0], family = false) {
  const d = runToPlanReady();
  let automatic = true;
  const reviews = createReviewGate({ isAutomatic: () => automatic, setAutomatic: (on) => void (automatic = on) });
  const records = levels.map((l, i) => {
    const r = capture(i, l);
    if (family) r.channelState = { ...(r.channelState as Obj), ...familyFilters(i) };
    return r;
  });
  let n = 0;
  const solve = createEqStageSolver({
    speakers: () =>
      TYPES.map((speakerType, channelIndex) => ({
        channelIndex,
        speakerType,
        label: d.run.requiredChannels[channelIndex].label,
      })),
    settings: () => ({ targetCurveId: 'zuno', workshop: { eqStrategy: 'driver' } }),
    protection: family ? (i: number) => familyFilters(i) : undefined,
    nowMs: () => 42,
  });
  const ctx = {
    run: () => d.run,
    send: (type: string, payload: Obj) => d.send(type, payload),
    workspace: () => ({ records }),
    currentLevelDb: () => -6,
    sequence: () => ++n,
    reviews,
    solve,
  };
  return { d, ctx, reviews };
}

describe('the guided EQ steps with the EQ stage solver', () => {
  it('previews a solution for every required channel that cuts each room mode, anchored on one system level', () => {
    const { d, ctx, reviews } = harness();
    const solution = solveEqualization(ctx);
    expect(d.run.phase).toBe('eq-preview');
    expect(reviews.isOpen('eq')).toBe(true);
    const channels = solution.channels as Record<string, Obj>;
    expect(Object.keys(channels)).toEqual(['out-1', 'out-2', 'out-3']);
    for (const [id, mode] of [
      ['out-1', 150],
      ['out-2', 150],
      ['out-3', 50],
    ] as const) {
      const bands = proposalBands(channels[id]);
      const near = bands.filter((b) => Math.abs(Math.log2(b.freq / mode)) < 0.3);
      expect(Math.min(...near.map((b) => b.gain)), id).toBeLessThan(-3);
    }
    expect((solution.diagnostics as Obj).targetAnchor).toMatchObject({ mode: 'system' });
    // The right woofer is 2 dB louder than the left: its output goes 2 dB further down.
    const l = channels['out-1'].levelCompensationDb as number;
    const r = channels['out-2'].levelCompensationDb as number;
    expect(l - r).toBeCloseTo(2, 1);
  });

  it('refuses an operator edit beyond the per-band boost with the channel named, in German too', async () => {
    const { ctx } = harness();
    solveEqualization(ctx);
    const out1 = (ctx.run().eq.preview!.channels as Record<string, Obj>)['out-1'];
    const edited = [...proposalBands(out1), { mode: 'Parametric', freq: 200, gain: 4, q: 1, enabled: true }];
    const edit = {
      run: ctx.run,
      send: ctx.send,
      nowMs: () => 7,
      checkEdit: eqStageEditCheck,
      labelOf: () => 'Woofer FL',
    };
    let error: (Error & Obj) | null = null;
    try {
      commitEqualizationEdits(edit, { draftsByChannelId: { 'out-1': edited } });
    } catch (e) {
      error = e as Error & Obj;
    }
    expect(error).toMatchObject({ code: 'RTA_EQ_EDIT_LIMIT', limit: 'band-boost-cap' });
    expect(error!.message).toContain('Woofer FL: one band boosts more than allowed here.');
    expect(error!.message).toContain('one band may boost at most +3 dB here');
    await i18n.changeLanguage('de');
    try {
      expect(i18n.t(error!.i18nKey as string, error!.i18nParams as Obj)).toContain(
        'Woofer FL: Ein Band hebt stärker an',
      );
    } finally {
      await i18n.changeLanguage('en');
    }
    // A deeper cut is accepted and previewed as the operator's solution.
    const deeper = proposalBands(out1).map((b) => (b.gain < 0 ? { ...b, gain: b.gain - 1 } : b));
    const accepted = commitEqualizationEdits(edit, { draftsByChannelId: { 'out-1': deeper } });
    expect(accepted.solutionId).toMatch(/:operator-7$/);
    expect((accepted.channels as Record<string, Obj>)['out-1'].operatorEdited).toBe(true);
  });

  it('checks a capture against the protective crossover the family really played', () => {
    // planned from the speaker type alone, the family's filters do not match and the solve is refused
    const planned = harness([0, 2, 0], true);
    planned.ctx.solve = createEqStageSolver({
      speakers: () => TYPES.map((speakerType, channelIndex) => ({ channelIndex, speakerType })),
      settings: () => ({}),
    });
    expect(() => solveEqualization(planned.ctx)).toThrow(
      'Captured measurement protection does not match the safety plan',
    );
    const { ctx } = harness([0, 2, 0], true);
    expect(Object.keys(solveEqualization(ctx).channels as Obj)).toEqual(['out-1', 'out-2', 'out-3']);
  });
});
