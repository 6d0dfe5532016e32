import { describe, expect, it } from 'vitest';
import { findIrPeak } from '@/measurement/analysis';
import { assessSpatialCapture, assessSweepCapture } from '@/measurement/guided/capture/assess';
import {
  runWorkspaceSpatialCapture,
  runWorkspaceSweepCapture,
  type EqProcessing,
} from '@/measurement/guided/capture/captureRoutines';
import { normalizeSweepResult, relativeArrivalOf } from '@/measurement/guided/capture/sweepData';
import { fakeCaptureDsp } from '@/measurement/guided/capture/testing/fakeCaptureDsp';
import type { SweepResult } from '@/platform';
import { simulatedCaptureSource, SIM_LOOPBACK_AT } from './simulatedCapture';
import { SIM_SAMPLE_RATE, simulateImpulse } from './simulatedCar';

type Obj = Record<string, unknown>;

function rig() {
  const dsp = fakeCaptureDsp(4);
  const source = simulatedCaptureSource(() => dsp);
  const sweep = async (channel: number, eqProcessing: EqProcessing = 'bypass') =>
    (await runWorkspaceSweepCapture({
      channelIndex: channel,
      params: { startFreq: 20, endFreq: 20000, loopbackChannel: 1 },
      dspApi: dsp,
      expectedBinding: null,
      eqProcessing,
      services: source.services,
    })) as SweepResult;
  return { dsp, source, sweep };
}

/** The level of a sweep result at the bin nearest to `hz`, dB. */
const levelAt = (r: SweepResult, hz: number) => {
  let best = 0;
  r.frequencies.forEach((f, i) => {
    if (Math.abs(f - hz) < Math.abs(r.frequencies[best] - hz)) best = i;
  });
  return r.magnitude[best];
};

describe('simulated capture source', () => {
  it('answers a sweep with the soloed speaker after its loopback, as the workspace stores a timing capture', async () => {
    const { dsp, source, sweep } = rig();
    const result = await sweep(1);
    expect(source.log.sweeps).toEqual([[1]]);
    expect(findIrPeak(result.loopback_impulse as number[]).peakIdx).toBe(SIM_LOOPBACK_AT);
    const data = normalizeSweepResult(result as unknown as Obj, { range: [20, 20000], loopbackChannel: 1 });
    expect(data.timingReference).toMatchObject({ kind: 'electrical-loopback', loopbackSignalVerified: true });
    expect(assessSweepCapture(data).snrDb).toBeGreaterThan(40);
    // the speaker's own arrival in the car, within the few samples its band limits take to rise
    const own = simulateImpulse({ outputIndex: 1, label: 'OUT 2', speakerType: 'TweeterFR' }).arrivalSamples;
    const arrival = relativeArrivalOf(result as unknown as Obj, SIM_SAMPLE_RATE)!;
    expect(arrival - own).toBeGreaterThanOrEqual(0);
    expect(arrival - own).toBeLessThan(24);
    // the amplifier is put back after the capture
    expect(dsp.mutes()).toEqual([false, false, false, false]);
  });

  it.each([
    ['a delay moves the arrival by its samples', { delay: 96 }, 96, 1, 0],
    ['an inverted polarity turns the impulse over', { phase: 180 as const }, 0, -1, 0],
    ['a level lowers the capture', { outputLevel: -6 }, 0, 1, -6],
    ['a bypassed delay plays none', { delay: 96, delayBypass: true }, 0, 1, 0],
  ])('%s', async (_name, change, shift, sign, levelDb) => {
    const { dsp, sweep } = rig();
    const before = await sweep(0);
    Object.assign(dsp.outputs[0], change);
    const after = await sweep(0);
    expect(
      relativeArrivalOf(after as unknown as Obj, SIM_SAMPLE_RATE)! -
        relativeArrivalOf(before as unknown as Obj, SIM_SAMPLE_RATE)!,
    ).toBe(shift);
    const peak = (r: SweepResult) => findIrPeak(r.impulse_response);
    const [a, b] = [peak(before), peak(after)];
    expect(Math.sign(after.impulse_response[b.peakIdx])).toBe(sign * Math.sign(before.impulse_response[a.peakIdx]));
    expect(20 * Math.log10(b.peakAbs / a.peakAbs)).toBeCloseTo(levelDb, 1);
  });

  it('hears the EQ only where the capture keeps it, and the crossover it protects with', async () => {
    const { dsp, sweep } = rig();
    dsp.outputs[0].eqBands = [{ freq: 6000, gain: 6, q: 2, mode: 'Parametric' }];
    const bypassed = await sweep(0, 'bypass');
    const active = await sweep(0, 'active');
    expect(levelAt(active, 6000) - levelAt(bypassed, 6000)).toBeCloseTo(6, 0);
    expect(Math.abs(levelAt(active, 15000) - levelAt(bypassed, 15000))).toBeLessThan(0.5);
    // the protective high-pass at 1.8 kHz (24 dB/oct) takes the tweeter's low end away
    expect(levelAt(bypassed, 6000) - levelAt(bypassed, 300)).toBeGreaterThan(30);
  });

  it('a muted amplifier answers with its noise floor only', async () => {
    const { dsp, source } = rig();
    for (const o of dsp.outputs) o.mute = true;
    const result = await source.services.signal.runSweep({ operationId: 'x' });
    expect(source.log.sweeps).toEqual([[]]);
    const data = normalizeSweepResult(result as unknown as Obj, { range: [20, 20000] });
    expect(() => assessSweepCapture(data)).toThrow();
  });

  it('a pink-noise capture averages the positions of the soloed speaker into a usable spatial spectrum', async () => {
    const { dsp, source } = rig();
    const ticks: number[] = [];
    const result = (await runWorkspaceSpatialCapture({
      channelIndex: 2,
      audioConfig: { inputDevice: 'mic', outputDevice: 'car', micChannel: 0, sourceMode: 'pc' },
      durationS: 10,
      dspApi: dsp,
      expectedBinding: null,
      onTick: (t) => ticks.push(t.blocks),
      services: source.services,
    }))!;
    expect(source.log.spatial).toEqual([[2]]);
    expect(assessSpatialCapture(result).accepted).toBe(true);
    expect(ticks.length).toBeGreaterThan(10);
    expect(result.semDb).not.toBeNull();
    const at = (hz: number) => result.magnitude[result.freqs.findIndex((f) => f >= hz)];
    // a tweeter behind its protective high-pass: loud above, quiet far below
    expect(at(5000) - at(200)).toBeGreaterThan(40);
    expect(dsp.mutes()).toEqual([false, false, false, false]);
  });
});
