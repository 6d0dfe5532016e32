import { describe, expect, it } from 'vitest';
import type { KeyedError } from '@/i18n/errors';
import { FakeWritePort } from './testing/fakeWritePort';
import { eqOutputLevel, eqRollbackSet, saveActivePreset } from './writeBlocks';

function thrown(fn: () => unknown): KeyedError {
  try {
    fn();
  } catch (e) {
    return e as KeyedError;
  }
  throw new Error('expected a failure');
}

describe('EQ write levels and rollback', () => {
  it.each([
    [{ channelIndex: 0, outputLevelTargetDb: 13.2 }, 12],
    [{ channelIndex: 0, outputLevelTargetDb: -3.26 }, -3.5],
    [{ channelIndex: 0, levelAdjustmentDb: 0.2 }, null],
  ])('%j writes %s', (t, level) => {
    expect(eqOutputLevel(t)).toBe(level);
  });

  it('a 0.3 dB change without a target fails', () => {
    const e = thrown(() => eqOutputLevel({ channelIndex: 2, levelAdjustmentDb: 0.3 }));
    expect(e.code).toBe('RTA_EQ_LEVEL_TARGET_MISSING');
    expect(e.message).toBe(
      'OUT 3: a level change of +0.3 dB has no absolute output-level target; solve again before writing',
    );
  });

  it('the rollback set keeps cuts as well as boosts and the current level', () => {
    const port = new FakeWritePort();
    port.channels[1].eqBands[0] = { freq: 40, gain: -6, q: 3, mode: 'Parametric' };
    port.channels[1].eqBands[1] = { freq: 80, gain: 2, q: 1, mode: 'Parametric' };
    port.channels[1].eqBands[2] = { freq: 100, gain: 0, q: 0.7, mode: 'Allpass' };
    port.channels[1].outputLevel = -4.5;
    const [set] = eqRollbackSet(port, [{ channelIndex: 1, label: 'Woofer L' }]);
    expect(set.bands.map((b) => b.freq)).toEqual([40, 80, 100]);
    expect(set).toMatchObject({ label: 'Woofer L rollback', outputLevelTargetDb: -4.5, origin: 'eq-apply-rollback' });
    expect(thrown(() => eqRollbackSet(port, [{ channelIndex: 30 }])).code).toBe('RTA_EQ_ROLLBACK_UNAVAILABLE');
  });
});

describe('saving the active preset', () => {
  const saver = (port: FakeWritePort, save?: (slot: number) => Promise<void>) =>
    Object.assign(port, { savePresetSlot: save });

  it("saves the selected slot through the device's save and leaves the outputs' mutes alone", async () => {
    const saved: number[] = [];
    const port = saver(new FakeWritePort(), async (slot) => void saved.push(slot));
    port.state.selectedPreset = 2;
    port.channels[1].muted = true;
    expect(await saveActivePreset(port)).toEqual({ slot: 2 });
    expect(saved).toEqual([2]);
    expect(port.applied).toEqual([]);
    expect([port.channels[0].muted, port.channels[1].muted]).toEqual([false, true]);
  });

  it.each([
    ['no active slot', (p: FakeWritePort) => (p.state.selectedPreset = null), 'no active preset slot'],
    ['disconnected', (p: FakeWritePort) => (p.state.connected = false), 'the DSP is not connected'],
    ['a device without a save', (p: FakeWritePort) => void p, 'the device cannot save presets'],
  ])('fails with %s and sends nothing', async (name, change, reason) => {
    const saved: number[] = [];
    const port = saver(
      new FakeWritePort(),
      name === 'a device without a save' ? undefined : async (slot) => void saved.push(slot),
    );
    change(port);
    await expect(saveActivePreset(port)).rejects.toThrow(`Preset save failed: ${reason}`);
    expect(saved).toEqual([]);
  });

  it("a save the device refuses fails with the device's error", async () => {
    const port = saver(new FakeWritePort(), async () => {
      throw new Error('Preset 1 not saved (device)');
    });
    await expect(saveActivePreset(port)).rejects.toThrow('Preset 1 not saved (device)');
  });
});
