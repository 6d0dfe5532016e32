import { describe, expect, it, vi } from 'vitest';
import { runToVerifying } from '@/measurement/spine/runFixtures';
import { acceptOperatorOverride, type VerificationOverride } from './operatorOverride';

type Obj = Record<string, unknown>;

describe('operator override after a failed final check', () => {
  const setup = (over: Partial<VerificationOverride> | null, opts: Obj = {}) => {
    const d = runToVerifying(opts.draft as Obj | undefined);
    const override =
      over === null
        ? null
        : {
            runId: d.run.runId,
            generation: d.run.generation,
            solutionId: String(d.run.timing.solution?.solutionId),
            message: 'kept by the installer',
            restored: false,
            ...over,
          };
    const rewriteTiming = vi.fn(async () => opts.rewriteOk !== false);
    const ctx = {
      run: () => d.run,
      send: (type: string, payload: Obj) => d.send(type, payload),
      override,
      rewriteTiming,
      stereoSystemCheck: async () => (opts.stereo === undefined ? { status: 'complete' } : (opts.stereo as Obj | null)),
      deviceState: () => ({ mutes: (opts.mutes as Record<number, boolean>) ?? {} }),
      selectedEntries: () => [
        { label: 'Woofer FL', channelIndex: 0 },
        { label: 'Woofer FR', channelIndex: 1 },
      ],
    };
    return { d, ctx, rewriteTiming };
  };

  it.each([
    ['no override', null, {}, 'rtaSuite.errors.run.overrideNeedsVerification', 0],
    ['an override of another generation', { generation: 99 }, {}, 'rtaSuite.errors.run.overrideNeedsVerification', 0],
    [
      'a restored run whose timing does not confirm',
      { restored: true },
      { rewriteOk: false },
      'rtaSuite.guided.error.mirrorMismatchAfterApply',
      1,
    ],
    ['an incomplete stereo check', {}, { stereo: { status: 'failed' } }, 'rtaSuite.guided.error.lrFinalIncomplete', 0],
    ['a muted selected output', {}, { mutes: { 1: true } }, 'rtaSuite.guided.error.applyBlockedByMuted', 0],
  ] as const)('refuses %s', async (_name, over, opts, key, rewrites) => {
    const { d, ctx, rewriteTiming } = setup(over as Partial<VerificationOverride> | null, opts);
    await expect(acceptOperatorOverride(ctx)).rejects.toMatchObject({ i18nKey: key });
    expect(rewriteTiming).toHaveBeenCalledTimes(rewrites);
    expect(d.run.phase).toBe('verifying');
  });

  it.each([
    ['with the stereo check complete', {}, {}, 0],
    [
      'with the stereo check turned off in the draft',
      {},
      { stereo: null, draft: { stereoSystemVerification: false } },
      0,
    ],
    ['after writing the restored timing again', { restored: true }, {}, 1],
  ] as const)('accepts %s', async (_name, over, opts, rewrites) => {
    const { d, ctx, rewriteTiming } = setup(over, opts);
    await acceptOperatorOverride(ctx);
    expect(rewriteTiming).toHaveBeenCalledTimes(rewrites);
    if (rewrites) expect(rewriteTiming).toHaveBeenCalledWith('Operator override: restore timing solution');
    expect(d.run.phase).toBe('complete');
    expect(d.run.timing.solution?.diagnostics).toMatchObject({
      operatorOverride: { reason: 'operator-override', message: 'kept by the installer' },
    });
  });
});
