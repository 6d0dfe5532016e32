import { describe, expect, it, vi } from 'vitest';
import {
  eqSnapshot,
  newRun,
  runToPostEqCapture,
  runToPostEqReady,
  runToTimingReady,
} from '@/measurement/spine/runFixtures';
import type { DeviceBinding } from '@/measurement/spine/workspace';
import type { MeasurementRun, Obj } from '@/measurement/spine/runTypes';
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

  const flatRead = async (channels: readonly number[]) =>
    new Map(channels.map((ch) => [ch, eqSnapshot(ch) as unknown as EqHardwareSnapshot]));
  const bound: DeviceBinding = {
    model: 'DSP-8',
    deviceId: null,
    nodeId: null,
    serialNumber: 'ZX123',
    presetSlot: 0,
    connectionGeneration: 1,
  };
  const writesOn = (d: { run: MeasurementRun; send: (t: string, p: Obj) => MeasurementRun }, port: object) =>
    createGuidedWrites({
      run: () => d.run,
      send: (type, payload) => d.send(type, payload),
      next: () => 1,
      port: port as GuidedWritePort,
      sleep: async () => undefined,
      now: () => '',
    });

  it.each([
    ['a run without a fixed preset slot', 'none', 'rtaSuite.guided.error.noFixedTarget', 0],
    ['the preset changed before the read', 'before', 'rtaSuite.guided.error.bindingChanged', 0],
    ['the amplifier changed during the read', 'during', 'rtaSuite.guided.error.bindingChangedReadback', 1],
    ['the run still bound to its amplifier and slot', 'same', null, 1],
  ])('reads the run EQ: %s', async (_name, when, key, reads) => {
    const d = when === 'none' ? { run: newRun(), send: vi.fn() } : runToPostEqReady();
    let current: DeviceBinding = when === 'before' ? { ...bound, presetSlot: 2 } : bound;
    const readEq = vi.fn(async (channels: readonly number[]) => {
      if (when === 'during') current = { ...bound, serialNumber: 'OTHER' };
      return flatRead(channels);
    });
    const writes = writesOn(d, { readEq, binding: () => current });
    const read = writes.readRunEqHardware([0, 1]);
    if (key)
      await expect(read).rejects.toMatchObject({
        i18nKey: key,
        ...(when === 'none' ? {} : { code: 'RTA_CAPTURE_DEVICE_MISMATCH' }),
      });
    else expect([...(await read).keys()]).toEqual([0, 1]);
    expect(readEq).toHaveBeenCalledTimes(reads);
  });

  it('skips the post-EQ captures: automatically, or by the operator with the EQ frozen at once', async () => {
    const auto = runToPostEqCapture();
    writesOn(auto, { readEq: flatRead }).skipPostEqSpatial();
    expect(auto.run.phase).toBe('post-eq-spatial-ready');
    expect(auto.run.eq.postEqSkipped).toBe(true);
    expect(auto.run.captures.postEq['out-1']).toMatchObject({ measurementId: 'pre-out-1', skipped: true });
    expect(() => writesOn(auto, { readEq: flatRead }).skipPostEqSpatial()).toThrow(
      expect.objectContaining({ i18nKey: 'rtaSuite.errors.run.operationActive' }),
    );

    const operator = runToPostEqCapture();
    const sent: string[] = [];
    const writes = writesOn(
      {
        get run() {
          return operator.run;
        },
        send: (type, p) => (sent.push(`${type}:${String(p.reason ?? '')}`), operator.send(type, p)),
      },
      { readEq: flatRead },
    );
    const targets = [0, 1, 2].map((ch) => ({ channelIndex: ch, label: `OUT ${ch + 1}`, bands: [] }));
    await writes.skipPostEqAndStartTiming(targets, { allowed: true });
    expect(sent).toEqual(['post-eq-skipped:operator-skip-post-eq-validation', 'eq-frozen:', 'timing-capture-started:']);
    expect(operator.run.phase).toBe('timing-capture');
  });

  it('reruns the previewed EQ only when every output has a proposal and reads its bands back', async () => {
    const bands = [{ freq: 100, gain: 0, q: 1, mode: 'Parametric' }];
    const all = [0, 1, 2].map((ch) => ({ channelIndex: ch, label: `OUT ${ch + 1}`, bands, levelTargetDb: -2 }));
    const cases: [string, typeof all, { skipped: number[] }, boolean, string | null][] = [
      ['a missing proposal', all.slice(0, 2), { skipped: [] }, true, 'rtaSuite.guided.error.eqPreviewIncomplete'],
      ['a skipped output', all, { skipped: [2] }, true, 'rtaSuite.guided.error.peqRerunNotConfirmed'],
      ['bands not read back', all, { skipped: [] }, false, 'rtaSuite.guided.error.peqRerunNotConfirmed'],
      ['every output confirmed', all, { skipped: [] }, true, null],
    ];
    for (const [name, targets, result, holds, key] of cases) {
      const d = runToPostEqReady();
      const writeTargets = vi.fn(async () => ({ written: targets.map((tg) => tg.channelIndex), ...result }));
      const readEq = async (channels: readonly number[]) =>
        holds ? flatRead(channels) : new Map<number, EqHardwareSnapshot>();
      const rerun = writesOn(d, { writeTargets, readEq }).applyPreviewEqHardware(targets);
      if (key) await expect(rerun, name).rejects.toMatchObject({ i18nKey: key });
      else await rerun;
      expect(writeTargets.mock.calls.length, name).toBe(name === 'a missing proposal' ? 0 : 1);
      if (!key)
        expect(writeTargets.mock.calls[0]).toEqual([
          'EQ rerun',
          all.map((tg) =>
            expect.objectContaining({
              label: `${tg.label} EQ-Rerun`,
              replaceEq: true,
              eqsBypass: false,
              eqBands: bands,
              gainDb: -2,
            }),
          ),
        ]);
    }
  });
});
