import { describe, expect, it, vi } from 'vitest';
import { eqSnapshot, runToPostEqReady, runToTimingReady } from '@/measurement/spine/runFixtures';
import type { EqHardwareSnapshot } from '@/measurement/spine/safety';
import {
  channelText,
  createGuidedWrites,
  type GuidedWritePort,
  needsLevelTarget,
  nextRefinementRound,
  readbackWithRetries,
  timingReadbackDetail,
} from './guidedWrites';

describe('guided write rules', () => {
  it('succeeds when the read-back matches only at the second re-read, 300 ms later', async () => {
    let now = 0;
    const reads = [false, false, true];
    const sleep = vi.fn(async (ms: number) => void (now += ms));
    const r = await readbackWithRetries(
      async () => reads.shift(),
      (ok) => (ok ? null : 'differs'),
      sleep,
    );
    expect(r.mismatch).toBeNull();
    expect(now).toBe(300);
    const never = await readbackWithRetries(
      async () => false,
      (ok) => (ok ? null : 'differs'),
      sleep,
    );
    expect(never.mismatch).toBe('differs');
  });

  it.each([
    [0.2, null, false],
    [0.3, null, true],
    [-0.25, null, true],
    [0.3, -3, false],
  ])('a level change of %s dB with target %s needs a target: %s', (change, target, needed) => {
    expect(needsLevelTarget(change, target)).toBe(needed);
  });

  it('refuses a fourth EQ refinement', () => {
    expect(nextRefinementRound(2)).toBe(3);
    expect(() => nextRefinementRound(3)).toThrow(
      expect.objectContaining({ i18nKey: 'rtaSuite.guided.error.maxEqRefine', i18nParams: { max: 3 } }),
    );
  });

  it('describes what a channel reads back against what was written', () => {
    const run = runToTimingReady().run;
    const lr = (freq: number) => ({ freq, slope: 24, filterType: 'LinkwitzRiley', bypass: false });
    const detail = timingReadbackDetail(
      {
        channelIndex: 0,
        delaySamples: 95,
        polarityInverted: true,
        outputLevelDb: -3,
        hpf: lr(80),
        lpf: lr(2000),
        xoverBypassDirections: { hpf: false, lpf: false },
      },
      { channelIndex: 0, delayMs: 1, inverted: false, gainDb: -3.26, hpf: lr(80), lpf: lr(2500) },
      run,
    );
    expect(detail).toBe(
      'delay 95≠96 · phase 180≠0 · gain -3≠-3.5 · lpf 2000Hz/24/LinkwitzRiley≠2500Hz/24/LinkwitzRiley',
    );
    expect(channelText(1, 'Woofer FR')).toBe('Woofer FR (OUT 2)');
  });

  it('refuses an EQ change of 0.3 dB without a level target before anything is written', async () => {
    const d = runToTimingReady();
    const port = { writeTargets: vi.fn() } as unknown as GuidedWritePort;
    const writes = createGuidedWrites({
      run: () => d.run,
      send: vi.fn(),
      next: () => 1,
      port,
      sleep: async () => undefined,
      now: () => '',
    });
    await expect(
      writes.applyEqualization([{ channelIndex: 0, label: 'Woofer FL', bands: [], requestedLevelChangeDb: 0.3 }]),
    ).rejects.toMatchObject({ i18nKey: 'rtaSuite.guided.error.eqLevelTargetMissing' });
    expect(port.writeTargets).not.toHaveBeenCalled();
  });

  it('freezes the EQ only once every output reads back the preview, then starts the timing captures', async () => {
    const d = runToPostEqReady();
    expect(d.run.phase).toBe('post-eq-spatial-ready');
    // The amplifier holds flat bands only; a preview with a band-pass is not on it, a flat preview is.
    let reads = 0;
    const port = {
      readEq: async (channels: readonly number[]) => {
        reads += 1;
        return new Map(channels.map((ch) => [ch, eqSnapshot(ch) as unknown as EqHardwareSnapshot]));
      },
    } as unknown as GuidedWritePort;
    const writes = createGuidedWrites({
      run: () => d.run,
      send: (type, payload) => d.send(type, payload),
      next: () => 1,
      port,
      sleep: async () => undefined,
      now: () => '',
    });
    const target = (bands: { freq: number; gain: number; q: number; mode: string }[]) =>
      [0, 1, 2].map((ch) => ({ channelIndex: ch, label: `OUT ${ch + 1}`, bands }));
    await expect(writes.freezeAndStartTiming(target([]), { allowed: false, channels: ['Sub'] })).rejects.toMatchObject({
      i18nKey: 'rtaSuite.guided.error.eqOutOfTolerance',
    });
    await expect(
      writes.freezeAndStartTiming(target([{ freq: 100, gain: 0, q: 1, mode: 'Bandpass' }]), { allowed: true }),
    ).rejects.toMatchObject({ i18nKey: 'rtaSuite.guided.error.eqHardwareMismatchBeforeTiming' });
    expect(reads).toBe(3);
    expect(d.run.phase).toBe('post-eq-spatial-ready');
    await writes.freezeAndStartTiming(target([]), { allowed: true });
    expect(d.run.eq.frozenSnapshot).toMatchObject({ snapshotId: `${d.run.runId}-eq-frozen-${d.run.generation}` });
    expect(d.run.phase).toBe('timing-capture');
  });
});
