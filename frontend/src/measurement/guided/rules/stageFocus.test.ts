import { describe, expect, it, vi } from 'vitest';
import { fftReal } from '@/measurement/analysis/fft';
import {
  analyzeFrontPair,
  analyzeStageFocus,
  type PairGate,
  planStageFocusWrite,
  predictStageFocus,
  STAGE_FOCUS_FREQUENCIES,
  stageFocusRecommends,
} from './stageFocus';

const N = 8192;
const FS = 48000;
/** An ungated pair spectrum on an 8192-point grid: enough for the rules, which only need one shared grid. */
const plainGate: PairGate = (low, high, sampleRate) => {
  const pad = (x: ArrayLike<number>) => Float64Array.from({ length: N }, (_, i) => (i < x.length ? x[i] : 0));
  const L = fftReal(pad(low));
  const H = fftReal(pad(high));
  return { freqs: Array.from({ length: N / 2 + 1 }, (_, k) => (k * sampleRate) / N), low: L, high: H };
};
const spike = (at: number, gain = 1) => Float64Array.from({ length: 2048 }, (_, i) => (i === at ? gain : 0));

describe('StageFocus analysis', () => {
  it('searches these candidate frequencies', () => {
    expect(STAGE_FOCUS_FREQUENCIES).toEqual([300, 363, 440, 533, 646, 783, 949, 1149, 1392, 1687, 2044, 2476, 3000]);
  });

  it.each([
    [
      '0.4 dB and 16° less phase RMS',
      { energyGainDb: 0.4, phaseDropDeg: 16, rippleBeforeDb: 3, rippleAfterDb: 3 },
      true,
    ],
    [
      '2 dB with the ripple up 0.6 dB',
      { energyGainDb: 2, phaseDropDeg: 0, rippleBeforeDb: 3, rippleAfterDb: 3.6 },
      false,
    ],
    ['0.5 dB exactly', { energyGainDb: 0.5, phaseDropDeg: 0, rippleBeforeDb: 3, rippleAfterDb: 3.5 }, true],
    ['0.4 dB and 14°', { energyGainDb: 0.4, phaseDropDeg: 14, rippleBeforeDb: 3, rippleAfterDb: 3 }, false],
  ])('%s → recommended %s', (_, c, expected) => {
    expect(stageFocusRecommends(c)).toBe(expected);
  });

  it('keeps two identical halves as they are', () => {
    const r = analyzeFrontPair({ impulse: spike(10) }, { impulse: spike(10) }, FS, { gatePairSpectra: plainGate });
    expect(r).toMatchObject({ valid: true, verdict: 'focused', applyRecommended: false, side: null, allpass: null });
    expect(r.phaseRmsBeforeDeg).toBe(0);
  });

  it('recommends an all-pass when one half lags so far that the halves cancel in the band', () => {
    // 19 samples (0.4 ms) between the halves: 180° near 1260 Hz, in the middle of the band
    const r = analyzeFrontPair({ impulse: spike(10) }, { impulse: spike(10 + 19) }, FS, {
      gatePairSpectra: plainGate,
    });
    expect(r.valid).toBe(true);
    expect(r.applyRecommended).toBe(true);
    expect(r.side === 'L' || r.side === 'R').toBe(true);
    expect(STAGE_FOCUS_FREQUENCIES).toContain(r.allpass!.freq);
    expect(r.energyGainDb! >= 0.5 || r.phaseRmsBeforeDeg! - r.phaseRmsAfterDeg! >= 15).toBe(true);
    expect(r.diagnostics!.phaseDiffAfterDeg).not.toEqual(r.diagnostics!.phaseDiffBeforeDeg);
  });

  it('is invalid without impulses or a sample rate', () => {
    expect(analyzeFrontPair({ impulse: [] }, { impulse: spike(1) }, FS, { gatePairSpectra: plainGate }).verdict).toBe(
      'invalid',
    );
    expect(
      analyzeFrontPair({ impulse: spike(1) }, { impulse: spike(1) }, 0, { gatePairSpectra: plainGate }).valid,
    ).toBe(false);
  });
});

describe('predictStageFocus', () => {
  const speakers = [
    { channelIndex: 0, speakerType: 'WooferFL' },
    { channelIndex: 1, speakerType: 'TweeterFL' },
    { channelIndex: 2, speakerType: 'WooferFR' },
    { channelIndex: 3, speakerType: 'TweeterFR' },
    { channelIndex: 4, speakerType: 'Sub' },
    { channelIndex: 5, speakerType: 'CoaxRL' },
  ];
  const record = (channelIndex: number, at: number) => ({ channelIndex, impulse: spike(at), sampleRate: FS });

  it('sums the front-left and front-right impulses, ignoring the subwoofer and the rear', () => {
    const gate = vi.fn(plainGate);
    const records = [record(0, 10), record(1, 20), record(2, 30), record(3, 40), record(4, 50), record(5, 60)];
    const r = predictStageFocus(records, speakers, { gatePairSpectra: gate });
    expect(r.basis).toBe('predicted-timing-ir-sum');
    const [low, high] = gate.mock.calls[0];
    const nonZero = (x: ArrayLike<number>) => Array.from(x).flatMap((v, i) => (v !== 0 ? [i] : []));
    expect(nonZero(low)).toEqual([10, 20]);
    expect(nonZero(high)).toEqual([30, 40]);
  });

  it('reports a missing side', () => {
    const r = predictStageFocus([record(0, 10), record(1, 20)], speakers, { gatePairSpectra: plainGate });
    expect(r).toMatchObject({ valid: false, verdict: 'invalid', reason: 'missing-side-ir' });
  });

  it('runs only when the recipe has the StageFocus stage', () => {
    const records = [record(0, 10), record(2, 10)];
    expect(
      analyzeStageFocus({ recipe: { stages: ['impulse'] }, records, speakers }, { gatePairSpectra: plainGate }),
    ).toBe(null);
    expect(
      analyzeStageFocus({ recipe: { stages: ['stage-focus'] }, records, speakers }, { gatePairSpectra: plainGate }),
    ).toMatchObject({ valid: true });
  });
});

describe('planStageFocusWrite', () => {
  const speakers = [
    { channelIndex: 0, speakerType: 'WooferFR' },
    { channelIndex: 1, speakerType: 'TweeterFR' },
    { channelIndex: 2, speakerType: 'WooferFL' },
  ];
  const result = { applyRecommended: true, side: 'R', allpass: { freq: 949, q: 1 } };
  const band = (freq: number) => ({ freq, gain: -2, q: 1, mode: 'Parametric' });

  it('adds one all-pass after the active bands of every front output on that side', () => {
    const plan = planStageFocusWrite(result, speakers, (ch) => ({
      eqBands: ch === 0 ? [band(100), { freq: 200, gain: 0, q: 1, mode: 'Parametric' }] : [],
      delay: 12,
      phase: 180,
      outputLevel: -3,
    }));
    expect(plan.ok).toBe(true);
    expect(plan.targets.map((t) => t.channelIndex)).toEqual([0, 1]);
    expect(plan.targets[0]).toMatchObject({ delaySamples: 12, inverted: true, gainDb: -3, replaceEq: true });
    expect(plan.targets[0].eqBands).toEqual([band(100), { freq: 949, gain: 0, q: 1, mode: 'Allpass' }]);
    expect(plan.bands[1]).toEqual([{ freq: 949, gain: 0, q: 1, mode: 'Allpass' }]);
  });

  it('refuses when an output holds 30 active bands', () => {
    const full = Array.from({ length: 30 }, (_, i) => band(100 + i));
    const plan = planStageFocusWrite(result, speakers, (ch) => ({ eqBands: ch === 1 ? full : [] }));
    expect(plan).toEqual({ ok: false, reason: 'no-slots', channelIndex: 1, targets: [], bands: {} });
  });

  it('writes nothing without a recommendation or without outputs on that side', () => {
    expect(planStageFocusWrite({ applyRecommended: false }, speakers, () => null).reason).toBe('not-recommended');
    expect(planStageFocusWrite({ ...result, side: 'L' }, speakers.slice(0, 2), () => null).reason).toBe(
      'no-side-channels',
    );
  });
});
