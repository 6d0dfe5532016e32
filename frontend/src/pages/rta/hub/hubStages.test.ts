import { describe, expect, it } from 'vitest';
import { fakeCaptureDsp } from '@/measurement/guided/capture/testing/fakeCaptureDsp';
import type { CaptureRunner, GuidedFlowController } from '@/measurement';
import { newRun } from '@/measurement/spine/runFixtures';
import { FakeWritePort } from '@/tuning/testing/fakeWritePort';
import { createHubStages } from './hubStages';

const SPEAKERS = [
  { channelIndex: 0, label: 'Woofer FL', speakerType: 'WooferFL' },
  { channelIndex: 1, label: 'Woofer FR', speakerType: 'WooferFR' },
];

function hubStages(tuning: FakeWritePort | null) {
  const run = newRun();
  const flow = { run, getState: () => ({ automatic: false }) } as unknown as GuidedFlowController;
  return createHubStages({
    flow,
    runner: {} as CaptureRunner,
    dsp: fakeCaptureDsp(2),
    tuning,
    speakers: () => SPEAKERS,
    records: () => [],
  });
}

describe('the hub’s later stages', () => {
  it('are not offered without an amplifier that takes guided writes', () => {
    expect(hubStages(null)).toBeNull();
  });

  it('finish the preset on the amplifier: the stash put back with read-back, or the active slot saved', async () => {
    const saved: number[] = [];
    const tuning = Object.assign(new FakeWritePort(2, 10), {
      savePresetSlot: async (slot: number) => void saved.push(slot),
    });
    tuning.state.selectedPreset = 1;
    tuning.channels[0].outputLevel = -4;
    const stages = hubStages(tuning)!;
    const run = newRun();
    const stash = stages.presets.stash(
      run,
      [0, 1].map((c) => ({ ...tuning.getOutputChannel(c)! })),
      {},
    );
    expect(stash).toMatchObject({ snapshotId: 'run-1-preset-stash' });
    // the run changes the outputs; restoring puts the stashed level back and reads it
    tuning.channels[0].outputLevel = 2;
    expect(await stages.presets.finish(run, 'restore', stash)).toEqual({ slot: null });
    expect(tuning.getOutputChannel(0)!.outputLevel).toBe(-4);
    expect(await stages.presets.finish(run, 'save', null)).toEqual({ slot: 1 });
    expect(saved).toEqual([1]);
    // a device that cannot save says so in words
    const plain = hubStages(new FakeWritePort(2, 10))!;
    await expect(plain.presets.finish(run, 'save', null)).rejects.toThrow(
      'Preset save failed: the device cannot save presets',
    );
  });
});
