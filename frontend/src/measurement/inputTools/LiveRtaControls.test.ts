import { describe, expect, it } from 'vitest';
import { FIRMWARE_BANDS_HZ, FIRMWARE_DOMAIN } from './parameterRtaModel';
import { smoothLiveCurve } from './LiveRtaControls';
import { stepOffset } from './ParameterRtaPanel';

/** The analyser's 31 bands, flat at −20 dB with one band 12 dB up at 1 kHz. */
const peak = () => ({
  frequencies: [...FIRMWARE_BANDS_HZ],
  magnitudes: FIRMWARE_BANDS_HZ.map((f) => (f === 1000 ? -8 : -20)),
  spectrumDomain: FIRMWARE_DOMAIN,
});
const at1k = FIRMWARE_BANDS_HZ.indexOf(1000);

describe('live RTA display', () => {
  it('keeps the native bands with "none" and spreads a peak over its neighbours with 1/1', () => {
    const native = smoothLiveCurve(peak(), 'none')!;
    expect(native.magnitudes[at1k] - native.magnitudes[0]).toBeCloseTo(12, 9);
    const octave = smoothLiveCurve(peak(), '1/1')!;
    const rise = octave.magnitudes[at1k] - octave.magnitudes[0];
    expect(rise).toBeGreaterThan(3);
    expect(rise).toBeLessThan(10);
    expect(octave.magnitudes[at1k + 1]).toBeGreaterThan(-19);
    expect(octave.magnitudes[0]).toBeCloseTo(-20, 6);
  });

  it('has no curve to smooth before the first frame', () => {
    expect(smoothLiveCurve(null, '1/3')).toBeNull();
  });

  it.each([
    [0, 1, 1],
    [0.5, -1, -0.5],
    [23.5, 1, 24],
    [-24, -1, -24],
    [0.26, 1, 1.5],
  ])('display offset %s dB stepped by %s is %s dB', (from, by, to) => {
    expect(stepOffset(from, by)).toBe(to);
  });
});
