import { describe, expect, it } from 'vitest';
import {
  clipEqWindow,
  type EqWindowProfile,
  findStopbandExcess,
  flankResponseDb,
  flankTarget,
  measuredUsableBand,
  pairSummationGainDb,
  pairSummationWeight,
  refineEqWindow,
  refineProtectionForStrategy,
} from './eqUsableBand';

/** A log grid of n points per octave from f0 to f1. */
const logGrid = (f0: number, f1: number, perOctave: number) => {
  const out: number[] = [];
  for (let f = f0; f <= f1 * 1.0000001; f *= 2 ** (1 / perOctave)) out.push(f);
  return out;
};

describe('pair summation', () => {
  it.each([
    [20, 6.01, 0.997],
    [195, 4.77, 0.5],
    [10000, 3.01, 0],
  ])('at %d Hz the gain is %f dB', (f, db, weight) => {
    expect(pairSummationGainDb(f)).toBeCloseTo(db, 2);
    expect(pairSummationWeight(f)).toBeCloseTo(weight, 3);
  });

  it('lowers the target of a speaker with a mirrored partner only', () => {
    const freqs = [100, 1000];
    const target = [0, 0];
    expect(flankTarget(target, freqs, { speakerType: 'CenterRureri' })).toEqual([0, 0]);
    const fl = flankTarget(target, freqs, { speakerType: 'TweeterFL' });
    expect(fl[0]).toBeCloseTo(-pairSummationGainDb(100), 9);
    expect(flankTarget(target, freqs, { speakerType: 'TweeterFL', stereoSummation: false })).toEqual([0, 0]);
  });

  it('adds the flank filters: an LR24 high-pass is −6 dB at its corner', () => {
    const [at, far] = flankResponseDb([2000, 20000], { hpHz: 2000 });
    expect(at).toBeCloseTo(-6.02, 1);
    expect(Math.abs(far)).toBeLessThan(0.01);
    expect(flankResponseDb([100], null)).toEqual([0]);
  });
});

describe('findStopbandExcess', () => {
  const freqs = [100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200];
  const target = freqs.map(() => 0);
  const correction = { minHz: 100, maxHz: 200 };
  const targetWindow = { minHz: 150, maxHz: 1000 };

  it('splits runs at a gap and at the edge of the knee region, keeps peaks of 2 dB or more, caps cuts at 10 dB', () => {
    // knee lower edge = 150 / 1.35 = 111.1 Hz: 120..140 lie in the knee, 100 and 110 beyond it
    const measured = [14, 3, 1.9, 0, 5, 0, 0, 0, 0, 0, 0];
    const r = findStopbandExcess(measured, target, freqs, correction, targetWindow);
    expect(r.excessIndexes).toEqual([0, 1, 2, 4]);
    expect(r.bands.map((b) => [b.minHz, b.maxHz, b.knee, b.targetCutDb])).toEqual([
      [100, 110, false, 10],
      [140, 140, true, 5],
    ]);
    // the run at 120 Hz peaks at 1.9 dB: counted, not kept
    expect(r.excessDb[2]).toBeCloseTo(1.9, 9);
    expect(r.kneeExcessIndexes).toEqual([2, 4]);
    expect(r.stopbandExcessDb).toBe(14);
    expect(r.stopbandExcessHz).toBe(100);
    // where nothing stands out, the working target follows the measured level; inside the target window it stays
    expect(r.target[3]).toBe(0);
    expect(r.target[0]).toBe(0);
    expect(r.target[6]).toBe(0);
  });

  it('adds at most 6 dB of unrecovered inverse', () => {
    const measured = freqs.map(() => -5);
    const inverse = freqs.map(() => 20);
    const r = findStopbandExcess(measured, target, freqs, correction, targetWindow, { unrecoveredInverseDb: inverse });
    expect(r.excessDb[0]).toBeCloseTo(1, 9);
  });
});

describe('measuredUsableBand', () => {
  const freqs = logGrid(20, 20000, 24);
  /** Flat at 0 dB from 100 Hz up, and a dip to −13 dB over `dipOctaves` above 2 kHz before recovering. */
  const curve = (dipOctaves: number, farOctaves = 0) =>
    freqs.map((f) => {
      if (f < 100) return -40;
      const o = Math.log2(f / 2000);
      if (o > 0 && o <= dipOctaves) return -20;
      if (farOctaves && o > dipOctaves && o <= dipOctaves + farOctaves) return 0;
      if (farOctaves && o > dipOctaves + farOctaves) return -40;
      return o > 0 && farOctaves === 0 && dipOctaves >= 10 ? -20 : 0;
    });

  it('bridges a dip of a sixth of an octave', () => {
    const band = measuredUsableBand({ freq: freqs, magnitude: curve(1 / 6) }, null);
    expect(band!.highHz).toBeGreaterThan(15000);
  });

  it('ends at a dip of a third of an octave that does not recover, and keeps the band past a recovered dip', () => {
    const ending = measuredUsableBand({ freq: freqs, magnitude: curve(10) }, null);
    expect(ending!.highHz).toBeLessThan(2600);
    expect(ending!.highHz).toBeGreaterThan(1900);
    const recovered = measuredUsableBand({ freq: freqs, magnitude: curve(0.5, 1) }, null);
    expect(recovered!.highHz).toBeGreaterThan(5000);
    expect(ending!.method).toBe('measured-broad-reference');
  });

  it('needs eight points', () => {
    expect(measuredUsableBand({ freq: freqs.slice(0, 7), magnitude: freqs.slice(0, 7).map(() => 0) }, null)).toBeNull();
  });
});

describe('EQ windows', () => {
  const profile: EqWindowProfile = {
    ready: true,
    measurementWindowHz: { minHz: 50, maxHz: 10000 },
    trustedCorrectionWindowHz: { minHz: 50, maxHz: 10000 },
    trustedBoostWindowHz: { minHz: 80, maxHz: 5000 },
  };

  it('does not apply a clip that leaves 10 Hz or less', () => {
    expect(clipEqWindow(profile, { minHz: 9995 })).toBe(profile);
    const clipped = clipEqWindow(profile, { minHz: 200, maxHz: 3000 });
    expect(clipped.trustedCorrectionWindowHz).toEqual({ minHz: 200, maxHz: 3000 });
    expect(clipped.trustedBoostWindowHz).toEqual({ minHz: 200, maxHz: 3000 });
  });

  it('narrows the EQ window to the usable band inside the envelope, or marks the profile not ready', () => {
    const freqs = logGrid(20, 20000, 24);
    const record = { freq: freqs, magnitude: freqs.map((f) => (f < 300 || f > 3000 ? -40 : 0)) };
    const refined = refineEqWindow(profile, record);
    expect(refined.ready).toBe(true);
    expect(refined.equalizationWindowHz!.minHz).toBeGreaterThan(200);
    expect(refined.equalizationWindowHz!.maxHz).toBeLessThan(4000);
    expect(refined.trustedCorrectionWindowHz).toEqual(profile.measurementWindowHz);
    expect((refined.eqBandEvidence as { source: string }).source).toBe('measured-response');
    const silent = refineEqWindow(profile, { freq: [1, 2], magnitude: [0, 0] });
    expect(silent).toMatchObject({ ready: false, reason: 'measured-usable-eq-band-unavailable' });
  });
});

describe('EQ window by strategy', () => {
  const speakers = [
    { channelIndex: 0, speakerType: 'WooferFL' },
    { channelIndex: 1, speakerType: 'TweeterFL' },
  ];
  const transitions = [
    {
      key: '0:1',
      lowChannelIndex: 0,
      highChannelIndex: 1,
      lowLabel: 'W',
      highLabel: 'T',
      lowSpeakerType: 'WooferFL',
      highSpeakerType: 'TweeterFL',
    },
  ];
  const guidance = {
    '0:1': {
      strategy: 'range' as const,
      source: 'operator',
      minHz: 2000,
      maxHz: 3000,
      preferredLpHz: 2500,
      preferredHpHz: 2500,
    },
  };
  const freqs = logGrid(20, 20000, 24);
  const record = { freq: freqs, magnitude: freqs.map(() => 0) };
  const profile: EqWindowProfile = {
    ready: true,
    measurementWindowHz: { minHz: 40, maxHz: 16000 },
    trustedCorrectionWindowHz: { minHz: 40, maxHz: 16000 },
  };

  it('clips the woofer to its low-pass under the flank strategy only', () => {
    const flank = refineProtectionForStrategy(
      profile,
      speakers[0],
      transitions,
      guidance,
      { eqStrategy: 'flank' },
      record,
      speakers,
    );
    expect(flank.equalizationWindowHz!.maxHz).toBe(2500);
    const driver = refineProtectionForStrategy(
      profile,
      speakers[0],
      transitions,
      guidance,
      { workshop: { eqStrategy: 'driver' } },
      record,
      speakers,
    );
    expect(driver.equalizationWindowHz!.maxHz).toBeGreaterThan(15000);
  });
});
