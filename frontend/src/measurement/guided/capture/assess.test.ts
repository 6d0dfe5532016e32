import { describe, expect, it } from 'vitest';
import {
  assessSpatialCapture,
  assessSweepCapture,
  impulseSnrDb,
  isRetryableCaptureError,
  measurementOutputs,
} from './assess';
import { fakeCaptureDsp } from './testing/fakeCaptureDsp';

/** 100 samples: a peak of 1, and a tail whose RMS is 0.01. */
const impulse = (() => {
  const ir = new Array<number>(100).fill(0);
  ir[10] = 1;
  for (let i = 80; i < 100; i++) ir[i] = i % 2 ? 0.01 : -0.01;
  return ir;
})();

const fr = { freq: [100, 200, 300], magnitude: [0, -1, -2], phase: [0, 0.1, 0.2] };

describe('assessSweepCapture', () => {
  it('measures the impulse SNR on the last fifth of the samples', () => {
    expect(impulseSnrDb(impulse)).toBe(40);
    expect(impulseSnrDb([0, 0, 0])).toBe(0);
    expect(impulseSnrDb([1, 0, 0, 0, 0])).toBe(99);
  });
  it.each([
    [12, true, true],
    [12, false, false],
    [30, false, true],
  ])('an SNR of %i dB (subwoofer %s) passes: %s', (snr, subwoofer, passes) => {
    const ir = impulse.map((v, i) => (i >= 80 ? v * 10 ** ((40 - snr) / 20) : v));
    const run = () => assessSweepCapture({ frequencyResponse: fr, impulseResponse: ir, subwoofer });
    if (passes) expect(run()).toMatchObject({ accepted: true, snrDb: snr });
    else expect(run).toThrow(expect.objectContaining({ code: 'RTA_SWEEP_LOW_SNR', minimumSnrDb: 25 }));
  });
  it.each([
    [{ frequencyResponse: { ...fr, phase: [0, 0] } }, 'RTA_SWEEP_INVALID'],
    [{ frequencyResponse: { ...fr, magnitude: [0, NaN, 1] } }, 'RTA_SWEEP_INVALID'],
    [{ frequencyResponse: fr, peakLevelDb: -100 }, 'RTA_SWEEP_LOW_SNR'],
  ])('refuses %o with %s', (input, code) =>
    expect(() => assessSweepCapture(input)).toThrow(expect.objectContaining({ code })),
  );
});

describe('assessSpatialCapture', () => {
  const freqs = [50, 100, 200, 400, 800, 1600, 3200, 6400];
  const magnitude = [-30, -28, -27, -29, -30, -31, -33, -36];
  it('accepts a plausible spectrum', () =>
    expect(
      assessSpatialCapture({ freqs, magnitude, blockCount: 20, usableFrameCount: 20, signalPeakDb: -20 }),
    ).toMatchObject({
      accepted: true,
      frequencies: 8,
      dynamicRangeDb: 9,
    }));
  it.each([
    [{ freqs: freqs.slice(1), magnitude: magnitude.slice(1) }, 'rtaSuite.errors.capture.wedelnNoSpectrum'],
    [{ freqs, magnitude, blockCount: 1 }, 'rtaSuite.errors.capture.wedelnTooFewBlocks'],
    [{ freqs, magnitude, usableFrameCount: 1 }, 'rtaSuite.errors.capture.wedelnSingleBlock'],
    [{ freqs, magnitude, signalPeakDb: -90 }, 'rtaSuite.errors.capture.wedelnNoiseFloor'],
    [{ freqs, magnitude: magnitude.map(() => -30.1) }, 'rtaSuite.errors.capture.wedelnFlat'],
  ])('refuses %o', (input, key) =>
    expect(() => assessSpatialCapture(input)).toThrow(
      expect.objectContaining({ i18nKey: key, code: 'RTA_SIGNAL_UNPLAUSIBLE' }),
    ),
  );
});

describe('capture retry codes and measurable outputs', () => {
  it('retries implausible captures, not a cancel or a busy runner', () => {
    expect(isRetryableCaptureError({ code: 'RTA_SWEEP_LOW_SNR' })).toBe(true);
    expect(isRetryableCaptureError({ code: 'RTA_CAPTURE_CANCELLED' })).toBe(false);
    expect(isRetryableCaptureError(new Error('x'))).toBe(false);
  });
  it('lists outputs with a speaker, a bridged pair once', () => {
    const dsp = fakeCaptureDsp(4);
    dsp.outputs[0].bridgedPartner = 1;
    dsp.outputs[1].bridgedSecond = true;
    dsp.outputs[2].speakerType = 'NotConnected';
    dsp.outputs[3].label = '';
    expect(measurementOutputs(dsp, { 0: 'd165' })).toEqual([
      { channelIndex: 0, channelIndexes: [0, 1], label: 'OUT 1', speakerType: 'TweeterFL', driverSizeId: 'd165' },
      { channelIndex: 3, channelIndexes: [3], label: 'OUT 4', speakerType: 'TweeterFR' },
    ]);
  });
});
