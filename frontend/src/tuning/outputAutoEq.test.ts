/** The passband-safe output band fit: basis, free slots, budget, slot placement and the regression guard. */
import type { EqTypeCodes } from '@/measurement';
import { describe, expect, it } from 'vitest';
import { EqMode } from '@/catalog';
import { peqResponseDb } from './peqSolver';
import {
  OutputAutoEqPlanError,
  SPATIAL_CAPTURE_SECONDS,
  SPATIAL_MIN_BLOCKS,
  assignSlots,
  checkAutoEqMeasurement,
  hostSpectrumFrames,
  outputChannelSignature,
  tweeterUnprotected,
  autoEqBasis,
  isNeutralSlot,
  planOutputAutoEq,
  type OutputEqHardware,
} from './outputAutoEq';

const GRID = Array.from({ length: 400 }, (_, i) => 20 * 1000 ** (i / 399));
const xover = {
  hpf: { freq: 80, slope: 24, q: 0.71, filterType: 'LinkwitzRiley', bypass: false },
  lpf: { freq: 5000, slope: 24, q: 0.71, filterType: 'LinkwitzRiley', bypass: false },
};
/** A midrange in its crossover with a 6 dB resonance at 1 kHz. */
const response = GRID.map((f) => {
  const hp = -10 * Math.log10(1 + (80 / f) ** 8);
  const lp = -10 * Math.log10(1 + (f / 5000) ** 8);
  return 80 + hp + lp + peqResponseDb([{ f0: 1000, gainDb: 6, Q: 2 }], [f])[0];
});
/** Band type codes as an amplifier family stores them (0–2 parametric and shelves, 8–11 the others). */
const CODES: Record<string, number> = {
  [EqMode.Parametric]: 0,
  [EqMode.LowShelf]: 1,
  [EqMode.HighShelf]: 2,
  [EqMode.Allpass]: 8,
  [EqMode.Notch]: 9,
  [EqMode.Bandpass]: 10,
  [EqMode.Tilt]: 11,
};
const types: EqTypeCodes = {
  codeOf: (mode) => CODES[mode] ?? 0,
  modeOf: (code) => Object.keys(CODES).find((m) => CODES[m] === code) ?? EqMode.Parametric,
};
const empty = (): OutputEqHardware => ({
  types,
  mask: 0,
  bands: Array.from({ length: 30 }, () => ({ freq: 1000, gain: 0, q: 1, wireType: 0 })),
  bypass: false,
});
const occupy = (hw: OutputEqHardware, slots: number[]) => {
  for (const s of slots) {
    hw.mask |= 1 << s;
    (hw.bands as Array<{ freq: number; gain: number; q: number; wireType: number }>)[s] = {
      freq: 500,
      gain: -3,
      q: 2,
      wireType: 0,
    };
  }
  return hw;
};
const fail = (fn: () => unknown) => {
  try {
    fn();
  } catch (error) {
    return error instanceof OutputAutoEqPlanError ? error.code : String(error);
  }
  return null;
};

describe('output Auto EQ plan', () => {
  it.each<[string, { mask: number; band?: OutputEqHardware['bands'][number] }, boolean]>([
    ['mask bit clear', { mask: 0 }, true],
    ['flat parametric', { mask: 1, band: { freq: 1000, gain: 0.05, q: 1, wireType: 0 } }, true],
    ['flat, type code 11', { mask: 1, band: { freq: 1000, gain: 0, q: 1, wireType: 11 } }, true],
    ['flat notch-like type', { mask: 1, band: { freq: 1000, gain: 0, q: 1, wireType: 5 } }, false],
    ['0.06 dB', { mask: 1, band: { freq: 1000, gain: 0.06, q: 1, wireType: 0 } }, false],
    ['no frequency', { mask: 1, band: { freq: 0, gain: 0, q: 1, wireType: 0 } }, false],
    ['mode name only', { mask: 1, band: { freq: 100, gain: 0, q: 1, mode: EqMode.Notch } }, false],
    ['a low shelf by its mode name', { mask: 1, band: { freq: 100, gain: 0, q: 1, mode: EqMode.LowShelf } }, true],
    ['an all-pass by its mode name', { mask: 1, band: { freq: 100, gain: 0, q: 1, mode: EqMode.Allpass } }, false],
    ['a mode name it does not know', { mask: 1, band: { freq: 100, gain: 0, q: 1, mode: 'Wobble' } }, true],
  ])('slot with %s is neutral: %s', (_, { mask, band }, neutral) => {
    expect(isNeutralSlot({ mask, bands: band ? [band] : [], bypass: false, types }, 0)).toBe(neutral);
  });

  it('fits a cut at the resonance into free slots inside the crossover and leaves occupied slots alone', () => {
    const hw = occupy(empty(), [16]);
    const plan = planOutputAutoEq({ frequencies: GRID, magnitude: response, crossover: xover, hardware: hw });
    expect(plan.regressionGuard).toBe(false);
    expect(plan.range.fMin).toBeGreaterThanOrEqual(80);
    expect(plan.range.fMax).toBeLessThanOrEqual(5000);
    const cut = plan.bands.find((b) => b.gain < -3);
    expect(cut && Math.abs(Math.log2(cut.freq / 1000))).toBeLessThan(0.25);
    expect(plan.summary.rmsAfter).toBeLessThan(plan.summary.rmsBefore / 2);
    expect(plan.assignments.every((a) => a.slot !== 16)).toBe(true);
    expect(new Set(plan.assignments.map((a) => a.slot)).size).toBe(plan.assignments.length);
    for (const b of plan.bands) {
      expect(Number.isInteger(b.freq)).toBe(true);
      expect(Math.round(b.gain * 10) / 10).toBe(b.gain);
      expect(b.mode).toBe(EqMode.Parametric);
    }
  });

  it('an output with 25 active slots gets at most 5 bands; a full or bypassed one is refused', () => {
    const plan = planOutputAutoEq({
      frequencies: GRID,
      magnitude: response,
      crossover: xover,
      hardware: occupy(
        empty(),
        Array.from({ length: 25 }, (_, i) => i),
      ),
    });
    expect(plan.freeSlots).toBe(5);
    expect(plan.bandBudget).toBe(5);
    expect(plan.bands.length).toBeLessThanOrEqual(5);
    expect(plan.assignments.every((a) => a.slot >= 25)).toBe(true);
    const full = occupy(
      empty(),
      Array.from({ length: 30 }, (_, i) => i),
    );
    expect(
      fail(() => planOutputAutoEq({ frequencies: GRID, magnitude: response, crossover: xover, hardware: full })),
    ).toBe('allSlotsOccupied');
    const bypassed = { ...occupy(empty(), [3]), bypass: true };
    expect(
      fail(() => planOutputAutoEq({ frequencies: GRID, magnitude: response, crossover: xover, hardware: bypassed })),
    ).toBe('bypassedWithFilters');
  });

  it('a band at 1000 Hz with slot 17 taken goes to slot 16, else 18; none free fails', () => {
    const band = { freq: 1000, gain: -3, q: 2, mode: EqMode.Parametric };
    expect(assignSlots([band], (s) => s !== 16)[0].slot).toBe(15);
    expect(assignSlots([band], (s) => s !== 16 && s !== 15)[0].slot).toBe(17);
    expect(assignSlots([band, band], (s) => s >= 15 && s <= 17).map((a) => a.slot)).toEqual([16, 15]);
    expect(fail(() => assignSlots([band], () => false))).toBe('noFreeSlot');
  });

  it('builds the basis from three buckets by interpolation and refuses fewer', () => {
    const basis = autoEqBasis([100, 1000, 10000], [0, 10, 0]);
    expect(basis.frequencies).toHaveLength(384);
    expect(basis.levels.every(Number.isFinite)).toBe(true);
    const at = (f: number) => basis.levels[basis.frequencies.findIndex((x) => x >= f)];
    expect(at(1000)).toBeGreaterThan(at(200));
    expect(at(1000)).toBeGreaterThan(at(5000));
    expect(fail(() => autoEqBasis([100, 1000], [0, 0]))).toBe('tooFewBuckets');
    expect(fail(() => autoEqBasis([5, 30000, Number.NaN], [0, 0, 0]))).toBe('tooFewBuckets');
  });

  it('drops a set of bands that makes the response worse (regression guard)', () => {
    const flat = GRID.map((f) => 80 - 10 * Math.log10(1 + (80 / f) ** 8) - 10 * Math.log10(1 + (f / 5000) ** 8));
    const plan = planOutputAutoEq({
      frequencies: GRID,
      magnitude: flat,
      crossover: xover,
      hardware: empty(),
      fit: () => [{ f0: 700, gainDb: 5, Q: 1 }],
    });
    expect(plan.regressionGuard).toBe(true);
    expect(plan.bands).toEqual([]);
    expect(plan.assignments).toEqual([]);
    expect(plan.summary.rmsAfter).toBe(plan.summary.rmsBefore);
  });
});

describe('the measurement an output Auto EQ may use', () => {
  const canonical = () => ({
    data: {
      frequencyResponse: {
        freq: GRID.filter((_, i) => i % 20 === 0),
        magnitude: GRID.filter((_, i) => i % 20 === 0).map(() => 70),
      },
    },
    config: {
      parameterRta: true,
      parameterRtaDirection: 'out',
      parameterRtaContext: 'dsp:1',
      analyzerMode: 'output',
      analyzerChannel: 2,
      channel: 2,
      measurementTap: { kind: 'zuno-mic', referenceOutput: 2 },
      captureKind: 'spatial',
      domain: 'acoustic',
      sourceSignal: { kind: 'pink-noise', levelDbfs: -18 },
      sourceCompensationApplied: false,
      spectrumDomain: 'fractional-octave-band-level',
      basisKind: 'fractional-octave-band-energy-acoustic-transfer',
      smoothing: 'none',
      blockCount: 20,
      displayOffsetDb: 0,
      captureDurationSeconds: 30,
      measurementTransfer: { crossover: { hpf: xover.hpf, lpf: xover.lpf } },
      outputChannelSignature: '{"speakerType":"Midrange"}',
    },
  });
  type Rec = ReturnType<typeof canonical>;
  it.each<[string, (r: Rec) => void, string | null]>([
    ['canonical', () => undefined, null],
    ['other context', (r) => (r.config.parameterRtaContext = 'dsp:2'), 'otherContext'],
    ['other channel', (r) => (r.config.analyzerChannel = 3), 'otherChannel'],
    ['electrical tap', (r) => (r.config.measurementTap.kind = 'channel'), 'notAcoustic'],
    ['referenced to another output', (r) => (r.config.measurementTap.referenceOutput = 1), 'otherReference'],
    ['17 blocks', (r) => (r.config.blockCount = 17), 'notSpatial'],
    ['20 s capture', (r) => (r.config.captureDurationSeconds = 20), 'notSpatial'],
    ['display offset', (r) => (r.config.displayOffsetDb = 3), 'notCanonical'],
    ['smoothed', (r) => (r.config.smoothing = '1/3'), 'notCanonical'],
    ['no signature', (r) => (r.config.outputChannelSignature = ''), 'notCanonical'],
    ['7 points', (r) => r.data.frequencyResponse.freq.splice(7), 'invalidResponse'],
    ['grid repeats', (r) => (r.data.frequencyResponse.freq[3] = r.data.frequencyResponse.freq[2]), 'gridNotIncreasing'],
  ])('%s → %s', (_, change, issue) => {
    const r = canonical();
    change(r);
    if (r.data.frequencyResponse.freq.length < 8) r.data.frequencyResponse.magnitude.splice(7);
    expect(checkAutoEqMeasurement(r, 2, 'dsp:1')).toBe(issue);
  });

  it('refuses without a record, channel or context', () => {
    expect(checkAutoEqMeasurement(null, 2, 'dsp:1')).toBe('missing');
    expect(checkAutoEqMeasurement(canonical(), -1, 'dsp:1')).toBe('noChannel');
    expect(checkAutoEqMeasurement(canonical(), 2, '')).toBe('noContext');
  });

  it('the block minimum is reachable in 30 s at the host spectrum rate of every capture rate', () => {
    for (const rate of [44100, 48000, 96000])
      expect(hostSpectrumFrames(SPATIAL_CAPTURE_SECONDS, rate)).toBeGreaterThanOrEqual(SPATIAL_MIN_BLOCKS);
    // 30 blocks could never be met at 44.1 or 48 kHz.
    expect(hostSpectrumFrames(SPATIAL_CAPTURE_SECONDS, 48000)).toBeLessThan(30);
    expect(hostSpectrumFrames(SPATIAL_CAPTURE_SECONDS, 44100)).toBeLessThan(30);
  });
});

describe('the output a moving measurement belongs to', () => {
  const tweeter = () => ({
    speakerType: 'TweeterL',
    outputLevel: -3,
    phase: 0,
    delay: 12,
    xoverBypass: false,
    hpf: { freq: 2500, slope: 24, q: 0.71, filterType: 'LinkwitzRiley', bypass: false },
    lpf: { freq: 20000, slope: 0, q: 0.71, filterType: 'Butterworth', bypass: true },
    eqsBypass: false,
    eqBands: [{ freq: 1000, gain: 0, q: 1, mode: 'Parametric' }],
  });
  it.each<[string, (c: ReturnType<typeof tweeter>) => void, boolean]>([
    ['a 2.5 kHz high-pass', () => undefined, false],
    ['a high-pass at 800 Hz', (c) => (c.hpf.freq = 800), true],
    ['a bypassed high-pass', (c) => (c.hpf.bypass = true), true],
    ['a bypassed crossover', (c) => (c.xoverBypass = true), true],
    ['no slope', (c) => (c.hpf.slope = 0), true],
    ['a woofer without high-pass', (c) => ((c.speakerType = 'WooferL'), (c.hpf.bypass = true)), false],
  ])('a tweeter with %s is unprotected: %s', (_, change, unprotected) => {
    const c = tweeter();
    change(c);
    expect(tweeterUnprotected(c)).toBe(unprotected);
  });

  it('any tuning change changes the signature; missing numbers count as 0', () => {
    const base = outputChannelSignature(tweeter());
    const changed = tweeter();
    changed.eqBands[0].gain = 0.5;
    expect(outputChannelSignature(changed)).not.toBe(base);
    const delayed = tweeter();
    delayed.delay = 13;
    expect(outputChannelSignature(delayed)).not.toBe(base);
    expect(outputChannelSignature(tweeter())).toBe(base);
    expect(JSON.parse(outputChannelSignature({}))).toMatchObject({ outputLevel: 0, delay: 0, hpf: { freq: 0 } });
    expect(Object.keys(JSON.parse(base))).toEqual([
      'speakerType',
      'outputLevel',
      'phase',
      'delay',
      'delayBypass',
      'bridged',
      'linkType',
      'delayGroup',
      'xoverBypass',
      'hpf',
      'lpf',
      'eqsBypass',
      'eqBands',
    ]);
  });
});
