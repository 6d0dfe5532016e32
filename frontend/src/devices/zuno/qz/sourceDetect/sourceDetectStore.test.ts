import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  advance,
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { DEFAULT_WORDS } from './codec';
import { SourceDetectStore, UNSUPPORTED_TEXT } from './sourceDetectStore';

let rig: EngineRig;

beforeEach(async () => {
  vi.useFakeTimers();
  rig = await openEngineRig();
  await attachAndSettle(rig, true);
});

afterEach(async () => {
  await closeEngineRig(rig);
  vi.useRealTimers();
});

const settle = async <T>(work: Promise<T>): Promise<T> => {
  await advance(300);
  return work;
};

describe('Source Detect store on the simulated amplifier', () => {
  it('writes an edited source and reads it back in a fresh store', async () => {
    const store = new SourceDetectStore(rig.engine);
    await settle(store.refresh());
    store.edit(1, { thresholdDbfs: -60, holdMs: 60001, decayValue: 0 });
    expect(store.snapshot().dirty).toEqual([false, true, false, false]);
    await settle(store.apply(1));
    expect(store.snapshot().dirty[1]).toBe(false);
    expect(rig.sim.global.sourceDetect[1]).toEqual([...[0x00, 0x00, 0x41, 0x89], 0x00, 0x57, 0xe4, 0x00, 0, 0, 0, 2]);

    const again = new SourceDetectStore(rig.engine);
    await settle(again.refresh());
    expect(again.snapshot().values[1]).toEqual({ thresholdDbfs: expect.closeTo(-60, 3), holdMs: 60000, decayValue: 1 });
    store.dispose();
    again.dispose();
  });

  it('writes the factory words with Default and keeps a failed write dirty', async () => {
    const store = new SourceDetectStore(rig.engine);
    await settle(store.refresh());
    await settle(store.resetToDefault(3));
    expect(rig.sim.global.sourceDetect[3]).toEqual([
      ...DEFAULT_WORDS.threshold,
      ...DEFAULT_WORDS.hold,
      ...DEFAULT_WORDS.decay,
    ]);

    store.edit(0, { holdMs: 500 });
    const spy = vi
      .spyOn(rig.engine, 'runCommandAsync')
      .mockRejectedValueOnce(new Error('SourceDetect(0) failed: device returned status 0x05'));
    await settle(store.apply(0));
    const snap = store.snapshot();
    expect(snap.dirty[0]).toBe(true);
    expect(snap.applying[0]).toBe(false);
    expect(snap.error).toContain('status 0x05');
    spy.mockRestore();
    store.dispose();
  });

  it('marks old firmware as unsupported', async () => {
    vi.spyOn(rig.engine, 'runCommandAsync').mockRejectedValueOnce(new Error('getSourceDetect: status 0xAE'));
    const store = new SourceDetectStore(rig.engine);
    await settle(store.refresh());
    expect(store.snapshot()).toMatchObject({ unsupported: true, error: UNSUPPORTED_TEXT, loading: false });
    store.dispose();
  });
});
