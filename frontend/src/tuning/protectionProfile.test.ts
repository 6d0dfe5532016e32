import { describe, expect, it } from 'vitest';
import { buildProtectionProfile, eqPermission } from './protectionProfile';

describe('measurement-protection profile', () => {
  it.each([
    [{ speakerType: 'NotConnected', stimulusKind: 'sweep' }, 'unknown-speaker-type'],
    [{ speakerType: 'WooferFL', stimulusKind: 'white-noise' }, 'unsupported-stimulus'],
    [
      { speakerType: 'WooferFL', stimulusKind: 'sweep', upperHandoff: { speakerType: 'TweeterFL' } },
      'direct-two-way-woofer-size-required',
    ],
    [
      { speakerType: 'WooferFL', stimulusKind: 'sweep', requestedMeasurementWindowHz: { minHz: 500, maxHz: 100 } },
      'invalid-measurement-window',
    ],
    [
      { speakerType: 'WooferFL', stimulusKind: 'sweep', requestedCorrectionWindowHz: { minHz: 0, maxHz: 100 } },
      'invalid-correction-window',
    ],
    [
      { speakerType: 'TweeterFL', stimulusKind: 'sweep', requestedMeasurementWindowHz: { minHz: 20, maxHz: 200 } },
      'measurement-window-outside-safe-band',
    ],
  ])('%j is not ready: %s', (request, reason) => {
    const p = buildProtectionProfile(request);
    expect(p).toMatchObject({ version: 4, ready: false, reason, measurementWindowHz: null });
    expect(p.eqPolicy).toEqual({ boost: 'blocked', cut: 'blocked', outsideTrustedCorrectionWindow: 'blocked' });
    expect(eqPermission(p, { frequencyHz: 1000, gainDb: -3 })).toEqual({
      allowed: false,
      reason: 'measurement-protection-not-ready',
      operation: 'cut',
    });
  });

  it('a 25 mm tweeter measured by sweep behind its 2121 Hz protective high-pass', () => {
    const p = buildProtectionProfile({ speakerType: 'TweeterFL', stimulusKind: 'sweep', driverSizeId: '25mm' });
    expect(p).toMatchObject({
      ready: true,
      speaker: { baseType: 'Tweeter', declaredMinimumCrossoverHz: 3000, measurementBandProfile: 'natural-passband' },
      crossoverLayers: { protection: { hpf: { freq: 2121, slope: 24 } } },
      measurementWindowHz: { minHz: 2121, maxHz: 16000 },
      trustedCorrectionWindowHz: { minHz: 2121, maxHz: 16000 },
      trustedBoostWindowHz: { minHz: 2121, maxHz: 16000 },
    });
    expect(Object.isFrozen(p)).toBe(true);
  });

  it('a 16 cm woofer crossing straight into a tweeter is measured and corrected up to the hand-off', () => {
    const p = buildProtectionProfile({
      speakerType: 'WooferFL',
      stimulusKind: 'pink-noise',
      driverSizeId: '16cm',
      upperHandoff: { speakerType: 'TweeterFL', driverSizeId: '25mm' },
    });
    expect(p).toMatchObject({
      ready: true,
      speaker: { measurementBandProfile: 'direct-woofer-to-tweeter', upperHandoff: { minimumCrossoverHz: 3000 } },
      measurementWindowHz: { maxHz: 4050 },
      trustedCorrectionWindowHz: { maxHz: 3000 },
    });
  });

  it.each([
    [
      { frequencyHz: 3000, gainDb: 3 },
      { allowed: true, reason: null, operation: 'boost' },
    ],
    [
      { frequencyHz: 1000, gainDb: -3 },
      { allowed: false, reason: 'outside-trusted-correction-window', operation: 'cut' },
    ],
    [
      { frequencyHz: NaN, gainDb: 3 },
      { allowed: false, reason: 'invalid-eq-request', operation: 'boost' },
    ],
    [
      { frequencyHz: 2200, gainDb: 2 },
      { allowed: false, reason: 'outside-trusted-boost-window', operation: 'boost' },
    ],
    [
      { frequencyHz: 2200, gainDb: -2 },
      { allowed: true, reason: null, operation: 'cut' },
    ],
  ])('permission %j', (request, result) => {
    const p = {
      ...buildProtectionProfile({ speakerType: 'TweeterFL', stimulusKind: 'sweep', driverSizeId: '25mm' }),
      trustedBoostWindowHz: { minHz: 2500, maxHz: 16000 },
    };
    expect(eqPermission(p, request)).toEqual(result);
  });
});
