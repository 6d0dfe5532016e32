import { describe, expect, it } from 'vitest';
import type { SweepOptions, SweepResult } from '@/platform';
import { fakeCaptureServices as services } from './testing/fakeCaptureServices';
import { runWorkspaceSweepCapture } from './captureRoutines';
import { fakeCaptureDsp, type FakeCaptureDsp } from './testing/fakeCaptureDsp';

const RESULT = {
  impulse_response: [1],
  frequencies: [1, 2, 3],
  magnitude: [0, 0, 0],
  phase: [0, 0, 0],
} as unknown as SweepResult;

const before = (dsp: FakeCaptureDsp) => JSON.stringify(dsp.outputs);

describe('runWorkspaceSweepCapture', () => {
  it('solos the measured outputs with protection, sweeps, and puts everything back', async () => {
    const dsp = fakeCaptureDsp(6);
    dsp.outputs[4].mute = true;
    const was = before(dsp);
    let options: SweepOptions | null = null;
    const { s, during } = services(dsp, async (o) => {
      options = o;
      return RESULT;
    });
    const result = await runWorkspaceSweepCapture({
      channelIndex: 1,
      channelIndexes: [1, 3],
      params: { startFreq: 20, endFreq: 20000 },
      dspApi: dsp,
      expectedBinding: dsp.binding(),
      services: s,
    });
    expect(result).toBe(RESULT);
    expect(during).toEqual([[true, false, true, false, true, true]]);
    expect(options).toMatchObject({ outputDevice: '__zuno__', startFreq: 20 });
    expect(String(options!.operationId)).toMatch(/^workspace:/);
    // protection on the measured outputs, EQ bypassed, written as one group; then the restore group
    expect(dsp.log).toContain('hpf 1 1800/24');
    expect(dsp.log).toContain('bypass 3 eq=true xo=false');
    expect(dsp.log.filter((l) => l.startsWith('group '))).toEqual([
      'group RTA capture · activate',
      'group RTA capture · restore',
    ]);
    expect(before(dsp)).toBe(was);
  });

  it('notices a device swap at the next watch tick: the host sweep is cancelled and the outputs restored', async () => {
    const dsp = fakeCaptureDsp(4);
    const was = before(dsp);
    const rig = services(dsp, () => new Promise<SweepResult>(() => undefined));
    const run = runWorkspaceSweepCapture({
      channelIndex: 0,
      params: {},
      dspApi: dsp,
      expectedBinding: dsp.binding(),
      services: rig.s,
    });
    while (rig.during.length === 0) await new Promise((r) => setTimeout(r, 1));
    dsp.live = { ...dsp.live!, presetSlot: 0, connectionGeneration: 2, serialNumber: '1234' };
    rig.probes[0]();
    await expect(run).rejects.toMatchObject({
      code: 'RTA_CAPTURE_DEVICE_MISMATCH',
      message: 'The DSP or preset was changed during the measurement.',
      phase: 'during capture',
    });
    expect(rig.cancelled).toHaveLength(1);
    expect(rig.cancelled[0]).toMatch(/^workspace:/);
    expect(before(dsp)).toBe(was);
  });

  it('a cancel during the sweep ends with null and restores', async () => {
    const dsp = fakeCaptureDsp(4);
    const was = before(dsp);
    let cancel = false;
    const rig = services(dsp, () => new Promise<SweepResult>(() => undefined));
    const run = runWorkspaceSweepCapture({
      channelIndex: 2,
      params: {},
      dspApi: dsp,
      expectedBinding: dsp.binding(),
      isCancelled: () => cancel,
      services: rig.s,
    });
    while (rig.during.length === 0) await new Promise((r) => setTimeout(r, 1));
    cancel = true;
    rig.probes[0]();
    expect(await run).toBeNull();
    expect(rig.cancelled).toHaveLength(1);
    expect(before(dsp)).toBe(was);
  });

  it('plays an output at 180° inverted for a polarity override and restores 180° afterwards', async () => {
    const dsp = fakeCaptureDsp(2);
    dsp.outputs[0].phase = 180;
    const phases: number[] = [];
    const { s } = services(dsp, async () => {
      phases.push(dsp.outputs[0].phase);
      return RESULT;
    });
    await runWorkspaceSweepCapture({
      channelIndex: 0,
      params: {},
      dspApi: dsp,
      expectedBinding: dsp.binding(),
      polarityOverrides: { 0: true },
      services: s,
    });
    expect(phases).toEqual([0]);
    expect(dsp.outputs[0].phase).toBe(180);
  });

  it('a refused restore is reported as a restore failure, with the outputs silenced', async () => {
    const dsp = fakeCaptureDsp(2);
    const { s } = services(dsp, async () => {
      dsp.failNextGroup = new Error('write refused');
      return RESULT;
    });
    await expect(
      runWorkspaceSweepCapture({
        channelIndex: 0,
        params: {},
        dspApi: dsp,
        expectedBinding: dsp.binding(),
        services: s,
      }),
    ).rejects.toMatchObject({
      code: 'RTA_CAPTURE_RESTORE_FAILED',
      restoreFailed: true,
      message: 'The measurement could not restore the amplifier: write refused',
    });
  });

  it('refuses an output without a complete crossover before touching the amplifier', async () => {
    const dsp = fakeCaptureDsp(2);
    dsp.outputs[1].lpf = null;
    const { s, during } = services(dsp, async () => RESULT);
    await expect(
      runWorkspaceSweepCapture({
        channelIndex: 1,
        params: {},
        dspApi: dsp,
        expectedBinding: dsp.binding(),
        services: s,
      }),
    ).rejects.toMatchObject({ message: 'Output 2 has no complete crossover state.' });
    expect(during).toEqual([]);
    expect(dsp.log.filter((l) => !l.startsWith('muteMask'))).toEqual([]);
  });
});
