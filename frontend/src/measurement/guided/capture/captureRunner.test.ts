import { describe, expect, it } from 'vitest';
import { createWorkspaceStore } from '@/measurement/spine/workspace';
import type { SweepResult } from '@/platform';
import { CaptureRunner } from './captureRunner';
import { fakeCaptureDsp, type FakeCaptureDsp } from './testing/fakeCaptureDsp';
import { fakeCaptureServices, PC_AUDIO } from './testing/fakeCaptureServices';

const impulse = (at: number) => Array.from({ length: 512 }, (_, i) => (i === at ? 1 : 0));
const RESULT = {
  impulse_response: impulse(60),
  loopback_impulse: impulse(10),
  frequencies: [0, 100, 1000, 10000],
  magnitude: [0, -6, 0, -3],
  phase: [0, 0.1, 0.2, 0.3],
  sample_rate: 48000,
  bin_count: 4,
} as unknown as SweepResult;

function runner(dsp: FakeCaptureDsp, sweep: () => Promise<SweepResult> = async () => RESULT) {
  const workspace = createWorkspaceStore();
  const rig = fakeCaptureServices(dsp, sweep);
  const r = new CaptureRunner({
    workspace,
    audioConfig: () => PC_AUDIO,
    speakers: () => [
      { channelIndex: 0, label: 'Tweeter left', speakerType: 'TweeterFL' },
      { channelIndex: 1, label: 'Sub', speakerType: 'Subwoofer' },
    ],
    dspApi: () => dsp,
    services: rig.s,
  });
  return { r, workspace, rig };
}

describe('CaptureRunner', () => {
  it('stores a PC sweep with its loopback reference and shows its result', async () => {
    const dsp = fakeCaptureDsp(2);
    const { r, workspace } = runner(dsp);
    const record = await r.runCapture({ channelIndex: 0, expectedBinding: dsp.binding() as never });
    expect(record).toMatchObject({
      id: 'm1',
      kind: 'sweep',
      name: 'Tweeter left Sweep 1',
      magnitude: [-6, 0, -3],
      peakLevelDb: 0,
      timingReference: { kind: 'electrical-loopback', loopbackSignalVerified: true },
    });
    expect(workspace.getState().workspace.records).toHaveLength(1);
    expect(r.getState()).toMatchObject({ busy: false, phase: 'idle', progress: { stage: 'done', progress: 1 } });
    // the record keeps the output as it played: the protective crossover on, the EQ bypassed,
    // while the amplifier holds its own filters again afterwards
    const played = dsp.measurementProtection!(0, null);
    expect(record!.channelState).toMatchObject({
      xoverBypass: false,
      eqsBypass: true,
      hpf: played.hpf,
      lpf: played.lpf,
    });
    expect(dsp.outputs[0].hpf).not.toEqual(played.hpf);
  });

  it('a phase-only subwoofer sweep keeps its reference but no impulse data', async () => {
    const dsp = fakeCaptureDsp(2);
    const { r } = runner(
      dsp,
      async () =>
        ({ ...RESULT, timing_reference: { kind: 'electrical-loopback', relativeArrivalSamples: 50 } }) as never,
    );
    const record = await r.runCapture({ channelIndex: 1, phaseOnly: true });
    expect(record).toMatchObject({
      impulse: null,
      loopbackImpulse: null,
      timingReference: { kind: 'electrical-loopback' },
    });
    expect(record!.timingReference as object).not.toHaveProperty('relativeArrivalSamples');
  });

  it('refuses a second capture while one runs, and a device other than the planned one', async () => {
    const dsp = fakeCaptureDsp(2);
    let finish: (v: SweepResult) => void = () => undefined;
    const { r } = runner(dsp, () => new Promise((resolve) => (finish = resolve)));
    const first = r.runCapture({ channelIndex: 0 });
    await expect(r.runCapture({ channelIndex: 0, throwOnError: true })).rejects.toMatchObject({
      code: 'RTA_CAPTURE_BUSY',
    });
    expect(await r.runCapture({ channelIndex: 0 })).toBeNull();
    while (!r.getState().busy || dsp.mutes().every((m) => !m)) await new Promise((res) => setTimeout(res, 1));
    await new Promise((res) => setTimeout(res, 5));
    finish(RESULT);
    expect(await first).not.toBeNull();
    await expect(
      r.runCapture({
        channelIndex: 0,
        expectedBinding: { ...dsp.binding(), presetSlot: 3 } as never,
        throwOnError: true,
      }),
    ).rejects.toMatchObject({ code: 'RTA_CAPTURE_DEVICE_MISMATCH' });
    expect(r.getState().phase).toBe('error');
  });

  it('a live plot reset during the capture leaves the progress empty', async () => {
    const dsp = fakeCaptureDsp(2);
    const box: { r?: CaptureRunner } = {};
    const { r } = runner(dsp, async () => {
      box.r!.resetLivePlot();
      return RESULT;
    });
    box.r = r;
    expect(await r.runCapture({ channelIndex: 0 })).not.toBeNull();
    expect(r.getState().progress).toEqual({ stage: '', progress: 0 });
  });

  it('a failed restore is kept apart so the user learns the amplifier may still be soloed', async () => {
    const dsp = fakeCaptureDsp(2);
    const { r } = runner(dsp, async () => {
      dsp.failNextGroup = new Error('write refused');
      return RESULT;
    });
    expect(await r.runCapture({ channelIndex: 0 })).toBeNull();
    expect(r.getState()).toMatchObject({ phase: 'error', restoreFailure: 'write refused', busy: false });
    expect(r.getState().error).toBe('The measurement could not restore the amplifier: write refused');
    expect(await r.cancelAndWait()).toBe('write refused');
    expect(r.getState().restoreFailure).toBeNull();
  });

  it('a missing speaker is refused before anything is played', async () => {
    const dsp = fakeCaptureDsp(4);
    const { r, rig } = runner(dsp);
    await expect(r.runCapture({ channelIndex: 3, throwOnError: true })).rejects.toMatchObject({
      code: 'RTA_CAPTURE_SPEAKER_MISSING',
    });
    expect(rig.during).toEqual([]);
  });
});
