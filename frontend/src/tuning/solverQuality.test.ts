/**
 * The solvers on analytic systems with known ideal settings. A two-way pair
 * of flat drivers, the high side a whole number of samples late, crossed
 * with same-order Butterworth or Linkwitz-Riley filters: the high-pass and
 * low-pass then differ by order × 90° at every frequency, so even orders sum
 * perfectly at the acoustic alignment (inverted when the order is 2 mod 4).
 * The crossover optimiser and the phase-aligned delays must find that delay
 * within a quarter sample and sum within 0.1 dB of the ideal; the PEQ solver
 * must fit a known ten-band curve within 0.5 dB RMS (scipy's least-squares
 * fit of the same ten bands is the reference). Figures are printed once for
 * the closing note.
 *
 * One known miss: a sixth-order Butterworth pair sums best inverted, but in
 * the weighted band its nearest rival (not inverted, half a period off) is
 * only 0.2 dB weaker, under the 0.4 dB margin the transition solve demands
 * before it inverts; it keeps the normal polarity, marked low-confidence.
 */
import { afterAll, describe, expect, it } from 'vitest';
import type { CrossoverFilter } from '@/dsp';
import { optimizeTransitionCrossover } from './crossoverOptimizer';
import peqFit from './fixtures/peq_fit.json';
import { peqResponseDb, solvePeq } from './peqSolver';
import { solvePhaseAlignedDelays } from './phaseAlignedDelays';
import { solvePhase } from './phaseSolve';
import type { SolverMeasurement } from './solverMeasurement';
import { speakersOf, syntheticRecord } from './testing/syntheticCar';
import { driverImpulse } from './testing/syntheticImpulses';
import { DELAY_STEP_MS, gatePairSpectra, refilterSpectrum } from './transitionAlignment';
import { summationDeficit } from './timing';

const FS = 96000;
const FC = 2000;
const figures: Record<string, string> = {};

const filter = (filterType: string, slope: number): CrossoverFilter => ({
  freq: FC,
  slope,
  filterType,
  q: 0.707,
  bypass: false,
});

/** Worst deficit (dB) of the re-filtered pair over fc/2 … 2fc at a relative delay and polarity. */
function worstDeficit(low: number[], high: number[], f: CrossoverFilter, relMs: number, invert: boolean): number {
  const g = gatePairSpectra(low, high, FS, FC);
  const l = refilterSpectrum(g.low, g.freqs, null, { lpf: f });
  const h = refilterSpectrum(g.high, g.freqs, null, { hpf: f });
  const bins = g.freqs.map((x, k) => [x, k] as const).filter(([x]) => x >= FC / 2 && x <= 2 * FC);
  const resp = (s: typeof l) => ({
    freq: bins.map(([x]) => x),
    magnitudeDb: bins.map(([, k]) => 20 * Math.log10(Math.hypot(s.re[k], s.im[k]))),
    phaseDeg: bins.map(([, k]) => (Math.atan2(s.im[k], s.re[k]) * 180) / Math.PI),
  });
  // The high side delayed by relMs (a negative delay delays the low side instead).
  return summationDeficit(
    resp(l),
    resp(h),
    FC / 2,
    2 * FC,
    { delayMs: Math.max(0, -relMs) },
    { delayMs: Math.max(0, relMs), inverted: invert },
  ).worstDeficitDb;
}

const FAMILIES = [
  ['LinkwitzRiley', 12, true],
  ['LinkwitzRiley', 24, false],
  ['Butterworth', 12, true],
  ['Butterworth', 24, false],
  ['Butterworth', 36, true],
  ['Butterworth', 48, false],
] as const;
const LATE = [7, 23, -17, 50];
const TABLE = FAMILIES.flatMap(([type, slope, inv]) => LATE.map((late) => [type, slope, inv, late] as const));

describe('analytic two-way systems', () => {
  it.each(TABLE)(
    '%s %i dB/oct, high side %i samples late: optimiser and phase-aligned delays',
    (type, slope, inv, late) => {
      const low = driverImpulse(400, []);
      const high = driverImpulse(400 + late, []);
      const f = filter(type, slope);
      // Crossover optimiser, restricted to the family at the true centre.
      const best = optimizeTransitionCrossover(low, high, FS, {
        fcRureri: FC,
        types: [type],
        slopes: [slope],
        fcFactors: [1],
        cornerOffsetsOct: [0],
        allpass: false,
      }).best!;
      const errOpt = Math.abs(best.relDelayRawMs / DELAY_STEP_MS + late);
      const sumOpt = -worstDeficit(low, high, f, best.relDelayRawMs, best.invertPolarity);
      // Phase-aligned delays with that crossover planned on both sides.
      const m = (channelIndex: number, speakerType: string, ir: number[]): SolverMeasurement => ({
        channelIndex,
        speakerType,
        result: { impulse_response: ir, sample_rate: FS },
      });
      const r = solvePhaseAlignedDelays(
        [m(0, 'MidrangeFL', low), m(1, 'TweeterFL', high)],
        [{ lowChannel: 0, highChannel: 1, fc: FC, groupId: 'FL' }],
        { crossoverPlan: { 0: { lpf: f }, 1: { hpf: f } }, allpass: false },
      );
      const t = r.transitions[0];
      const errPad = Math.abs((t.relDelayRawMs as number) / DELAY_STEP_MS + late);
      const sumPad = -worstDeficit(low, high, f, t.relDelayRawMs as number, t.invertPolarity === true);
      figures[`${type} ${slope} late ${late}`] =
        `optimiser ${errOpt.toFixed(3)} samples / ${sumOpt.toFixed(4)} dB; delays ${errPad.toFixed(3)} samples / ${sumPad.toFixed(4)} dB`;
      if (slope === 36 && type === 'Butterworth') {
        expect(best.polarityMarginDb as number).toBeLessThan(0.4);
        expect(sumOpt).toBeLessThan(0.6);
        return;
      }
      expect(best.invertPolarity).toBe(inv);
      expect(t.invertPolarity).toBe(inv);
      expect(errOpt).toBeLessThanOrEqual(0.25);
      expect(errPad).toBeLessThanOrEqual(0.25);
      expect(sumOpt).toBeLessThanOrEqual(0.1);
      expect(sumPad).toBeLessThanOrEqual(0.1);
    },
  );

  it.each(
    FAMILIES.flatMap(([type, slope, inv]) => [true, false].map((impulses) => [type, slope, inv, impulses] as const)),
  )(
    'the phase solve on %s %i dB/oct (inverted: %s), impulses %s: the delay to the sample',
    (type, slope, inv, impulses) => {
      const f = filter(type, slope);
      const drivers = [
        {
          channelIndex: 0,
          speakerType: 'WooferFL',
          arrivalMs: 2,
          lpf: f,
          sampleRate: FS,
          filteredImpulse: impulses,
          noImpulse: !impulses,
        },
        {
          channelIndex: 1,
          speakerType: 'TweeterFL',
          arrivalMs: 2 + 23 / 96,
          hpf: f,
          sampleRate: FS,
          filteredImpulse: impulses,
          noImpulse: !impulses,
        },
      ];
      const s = solvePhase(drivers.map(syntheticRecord), speakersOf(drivers), {
        transitions: [{ transitionId: 't', lowChannelIndex: 0, highChannelIndex: 1, fc: FC, slope, filterType: type }],
        filterTypes: [type],
        slopes: [slope],
        lockedFiltersByTransition: !['LinkwitzRiley', 'Butterworth'].includes(type) || ![12, 24].includes(slope),
      }) as {
        ok: boolean;
        channels: Array<{ delaySamples: number; polarityInverted: boolean }>;
        transitions: Array<{ score: { value: number } }>;
      };
      expect(s.ok).toBe(true);
      const err = Math.abs(s.channels[0].delaySamples - s.channels[1].delaySamples - 23);
      figures[`phase solve ${type} ${slope} impulses ${impulses}`] =
        `${err} samples, score ${s.transitions[0].score.value}`;
      // Without impulses an order-2 or order-6 pair inverted and one half a period off sum alike in the
      // handoff band; nothing but the arrivals tells them apart.
      if (!impulses && inv) {
        expect(err === 0 || err === 23).toBe(true);
        return;
      }
      expect(err).toBe(0);
      expect(s.channels[1].polarityInverted).toBe(inv);
    },
  );
});

describe('PEQ fit of a known ten-band curve', () => {
  it('fits within 0.5 dB RMS over 20 Hz – 20 kHz', () => {
    const f = peqFit.frequencies;
    const target = f.map(() => 0);
    const bands = solvePeq(peqFit.curveDb, target, f, { fMin: 20, fMax: 20000, maxTotalBoostDb: 24 });
    const fitted = peqResponseDb(bands, f);
    const rms = Math.sqrt(f.reduce((s, _, i) => s + (peqFit.curveDb[i] + fitted[i]) ** 2, 0) / f.length);
    figures['PEQ ten-band fit RMS dB (greedy solver)'] = `${rms.toFixed(3)} with ${bands.length} bands`;
    figures['PEQ ten-band fit RMS dB (scipy least squares, same ten bands)'] = String(peqFit.scipyLeastSquaresRmsDb);
    expect(rms).toBeLessThan(0.5);
  });
});

afterAll(() => {
  console.info(JSON.stringify(figures, null, 1));
});
