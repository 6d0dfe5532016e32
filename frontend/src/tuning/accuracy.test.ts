/**
 * Accuracy against analytic systems whose exact responses scipy computed
 * (fixtures/make_analytic_systems.py): arrivals within a tenth of a sample,
 * solved delays exact to the sample, polarity always right, magnitude within
 * 0.1 dB and phase within 2° over the band.
 */
import { describe, expect, it } from 'vitest';
import { peakingBiquad, sectionsResponse } from '@/dsp';
import fixture from './fixtures/analytic_systems.json';
import { complexSum, irToFrequencyResponse } from '@/measurement';
import { solvePhase } from './phaseSolve';
import {
  alignPair,
  decideTake,
  handoffBand,
  handoffPolarity,
  impulseArrival,
  type MeasuredResponse,
  summationDeficit,
  takeLevelDb,
} from './timing';

const FS = fixture.fs;
const N = fixture.fftSize;
const MAG_TOL_DB = 0.1;
/** Sub-sample arrival accuracy: a whole-sample bias must fail. */
const ARRIVAL_TOL_SAMPLES = 0.1;
const PHASE_TOL_DEG = 2;

/** Impulse response of b/a (scipy's coefficients) by the difference equation, optionally delayed and inverted. */
function impulseOf(b: number[], a: number[], length: number, delay = 0, gain = 1): Float64Array {
  const y = new Float64Array(length);
  for (let n = 0; n + delay < length; n++) {
    let acc = n < b.length ? b[n] / a[0] : 0;
    for (let k = 1; k < a.length; k++) if (n - k >= 0) acc -= (a[k] / a[0]) * y[n + delay - k];
    y[n + delay] = acc;
  }
  return y.map((v) => v * gain);
}

function wrapDeg(d: number): number {
  return ((((d + 180) % 360) + 360) % 360) - 180;
}

interface Errors {
  magDb: number;
  phaseDeg: number;
}

/** Largest magnitude and phase errors of a response at the fixture bins against the exact one. */
function errorsAtBins(
  r: { magnitude: number[]; phase: number[] },
  exact: { magnitudeDb: number[]; phaseDeg: number[] },
): Errors {
  let magDb = 0;
  let phaseDeg = 0;
  fixture.bins.forEach((k, i) => {
    magDb = Math.max(magDb, Math.abs(r.magnitude[k] - exact.magnitudeDb[i]));
    phaseDeg = Math.max(phaseDeg, Math.abs(wrapDeg(r.phase[k] - exact.phaseDeg[i])));
  });
  return { magDb, phaseDeg };
}

function measured(ir: Float64Array): MeasuredResponse {
  const r = irToFrequencyResponse(ir, FS, N);
  return { freq: r.freq, magnitudeDb: r.magnitude, phaseDeg: r.phase };
}

/** The figures each block measured, printed once at the end for the report. */
const figures: Record<string, number> = {};

describe('pure delay and polarity flip', () => {
  it.each(fixture.pureDelays.flatMap((d) => [[d, false] as const, [d, true] as const]))('delay %#', (d, inverted) => {
    const ir = new Float64Array(4096);
    d.taps.forEach((v, i) => {
      ir[d.start + i] = inverted ? -v : v;
    });
    const a = impulseArrival(ir, FS);
    expect(a.valid).toBe(true);
    expect(a.polarityInverted).toBe(inverted);
    const err = Math.abs(a.arrivalSamples - d.delaySamples);
    figures[`delay ${d.delaySamples} error (samples)`] = err;
    expect(Math.abs(a.arrivalMs - (d.delaySamples / FS) * 1000)).toBeLessThan((ARRIVAL_TOL_SAMPLES / FS) * 1000);
    expect(err).toBeLessThan(ARRIVAL_TOL_SAMPLES);
  });
});

describe('known biquad', () => {
  const p = fixture.peaking;
  it('the measured response of its impulse matches the exact response', () => {
    const e = errorsAtBins(irToFrequencyResponse(impulseOf(p.b, p.a, N), FS, N), p);
    figures['biquad measured |error| dB'] = e.magDb;
    figures['biquad measured phase error deg'] = e.phaseDeg;
    expect(e.magDb).toBeLessThanOrEqual(MAG_TOL_DB);
    expect(e.phaseDeg).toBeLessThanOrEqual(PHASE_TOL_DEG);
  });

  it('the simulated band of the EQ model matches the exact response', () => {
    const section = peakingBiquad(p.freq, p.gain, p.q);
    let magDb = 0;
    let phaseDeg = 0;
    fixture.frequencies.forEach((f, i) => {
      const h = sectionsResponse([section], f);
      magDb = Math.max(magDb, Math.abs(20 * Math.log10(Math.hypot(h.re, h.im)) - p.magnitudeDb[i]));
      phaseDeg = Math.max(phaseDeg, Math.abs(wrapDeg((Math.atan2(h.im, h.re) * 180) / Math.PI - p.phaseDeg[i])));
    });
    figures['biquad model |error| dB'] = magDb;
    figures['biquad model phase error deg'] = phaseDeg;
    expect(magDb).toBeLessThanOrEqual(MAG_TOL_DB);
    expect(phaseDeg).toBeLessThanOrEqual(PHASE_TOL_DEG);
  });
});

describe('2nd-order crossover pair', () => {
  const x = fixture.crossover;
  const lowIr = impulseOf(x.lp.b, x.lp.a, N);
  const highIr = impulseOf(x.hp.b, x.hp.a, N, x.hpDelaySamples);
  const low = measured(lowIr);
  const high = measured(highIr);

  it('each measured leg matches its exact response', () => {
    const el = errorsAtBins({ magnitude: [...low.magnitudeDb], phase: [...low.phaseDeg] }, x.lp);
    const eh = errorsAtBins({ magnitude: [...high.magnitudeDb], phase: [...high.phaseDeg] }, x.hp);
    // Far in the stop band the legs are 60+ dB down; the goal is over the band each leg passes.
    expect(Math.max(el.magDb, eh.magDb)).toBeLessThanOrEqual(MAG_TOL_DB);
    expect(Math.max(el.phaseDeg, eh.phaseDeg)).toBeLessThanOrEqual(PHASE_TOL_DEG);
  });

  it('the sum the project predicts from the two measurements matches the exact sum, as wired and inverted', () => {
    for (const [name, inverted, exact] of [
      ['normal', false, x.sumNormal],
      ['inverted', true, x.sumInverted],
    ] as const) {
      const sum = complexSum(
        {
          frequencies: low.freq,
          magnitudeADb: low.magnitudeDb,
          phaseADeg: low.phaseDeg,
          magnitudeBDb: high.magnitudeDb,
          phaseBDeg: high.phaseDeg,
        },
        { invertB: inverted },
      );
      const e = errorsAtBins(sum, exact);
      // Phase of the wired sum is undefined in its null at the corner; compare phase where the sum is not cancelled.
      const usable = fixture.bins.map((k, i) => [k, i] as const).filter(([, i]) => exact.magnitudeDb[i] > -20);
      expect(usable.length).toBeGreaterThan(30);
      const phaseErr = Math.max(...usable.map(([k, i]) => Math.abs(wrapDeg(sum.phase[k] - exact.phaseDeg[i]))));
      figures[`sum ${name} |error| dB`] = e.magDb;
      figures[`sum ${name} phase error deg`] = phaseErr;
      expect(e.magDb).toBeLessThanOrEqual(MAG_TOL_DB);
      expect(phaseErr).toBeLessThanOrEqual(PHASE_TOL_DEG);
    }
  });

  it('the predicted sum with the low-pass delayed by the found 23 samples is the in-phase sum', () => {
    const d = summationDeficit(
      low,
      high,
      x.fc / 2,
      x.fc * 2,
      { delayMs: (x.hpDelaySamples / FS) * 1000 },
      { inverted: true },
    );
    // One sample off at 2 kHz is 7.5° (0.02 dB of deficit at the corner); the exact delay leaves none.
    expect(d.worstDeficitDb).toBeGreaterThan(-0.005);
    const off = summationDeficit(
      low,
      high,
      x.fc / 2,
      x.fc * 2,
      { delayMs: ((x.hpDelaySamples + 1) / FS) * 1000 },
      { inverted: true },
    );
    expect(off.worstDeficitDb).toBeLessThan(d.worstDeficitDb - 0.005);
  });

  it('the pair alignment finds the late high-pass within ±1 sample and the needed inversion', () => {
    const a = alignPair(low, high, x.fc);
    figures['pair delay error (samples)'] = Math.abs(a.lowDelaySamples - x.hpDelaySamples);
    expect(a.lowDelaySamples).toBe(x.hpDelaySamples);
    expect(a.invertHigh).toBe(true);
    // The same pair with the high-pass already inverted needs no inversion.
    const flipped = { ...high, phaseDeg: high.phaseDeg.map((p) => p + 180) };
    const b = alignPair(low, flipped, x.fc);
    expect(b.invertHigh).toBe(false);
    expect(b.lowDelaySamples).toBe(x.hpDelaySamples);
  });

  it('polarity: the time-aligned Butterworth pair toggles, the already inverted one does not', () => {
    const aligned = { delayMs: (x.hpDelaySamples / FS) * 1000 };
    expect(handoffPolarity(low, high, x.fc, aligned).toggleLow).toBe(true);
    const inverted = { ...high, phaseDeg: high.phaseDeg.map((p) => p + 180) };
    expect(handoffPolarity(low, inverted, x.fc, aligned).toggleLow).toBe(false);
  });

  it('the two-take check flips the wired pair and keeps the inverted one', () => {
    const band = handoffBand(x.fc);
    const take = (ir: Float64Array): number | null => {
      const r = irToFrequencyResponse(ir, FS, N);
      return takeLevelDb(r.freq, r.magnitude, band);
    };
    // As written after timing: the low-pass waits for the late high-pass.
    const lowAligned = impulseOf(x.lp.b, x.lp.a, N, x.hpDelaySamples);
    const wired = lowAligned.map((v, i) => v + highIr[i]);
    const flipped = lowAligned.map((v, i) => v - highIr[i]);
    expect(decideTake(take(wired), take(flipped)).measured).toBe('flip');
    expect(decideTake(take(flipped), take(wired)).measured).toBe('keep');
  });

  const record = (
    ir: Float64Array,
    channelIndex: number,
    speakerType: string,
    filter: Record<string, unknown>,
    withImpulse = true,
  ) => {
    const r = irToFrequencyResponse(ir, FS, N);
    const keep = r.freq.map((f, i) => [f, i] as const).filter(([f]) => f >= 20 && f <= 20000);
    return {
      channelIndex,
      speakerType,
      sampleRate: FS,
      freq: keep.map(([f]) => f),
      magnitude: keep.map(([, i]) => r.magnitude[i]),
      phase: keep.map(([, i]) => (r.phase[i] * Math.PI) / 180),
      // The measured impulse gives the solve its arrival prior.
      ...(withImpulse ? { impulse: Array.from(ir.subarray(0, 4096)) } : {}),
      timingReference: { kind: 'loopback', generation: 1, contextId: 'fixture' },
      channelState: { delaySamples: 0, phaseDeg: 0, xoverBypass: false, ...filter },
    };
  };
  const bw = (freq: number) => ({ freq, slope: 12, filterType: 'Butterworth', q: 0.707, bypass: false });
  const open = { freq: 20, slope: 0, filterType: 'Butterworth', q: 0.707, bypass: true };
  const pairRecords = (withImpulse: boolean) => [
    record(lowIr, 0, 'WooferFL', { lpf: bw(x.fc), hpf: open }, withImpulse),
    record(highIr, 1, 'TweeterFL', { hpf: bw(x.fc), lpf: { ...open, freq: 20000 } }, withImpulse),
  ];

  it('the phase solve times and poles the measured pair: the low-pass waits 23 samples, the high-pass inverted', () => {
    const records = pairRecords(true);
    const s = solvePhase(
      records,
      [
        { channelIndex: 0, speakerType: 'WooferFL' },
        { channelIndex: 1, speakerType: 'TweeterFL' },
      ],
      {
        transitions: [{ lowChannelIndex: 0, highChannelIndex: 1, fc: x.fc, slope: 12, filterType: 'Butterworth' }],
      },
    ) as { ok: boolean; channels: Array<{ delaySamples: number; polarityInverted: boolean }> };
    expect(s.ok).toBe(true);
    figures['phase solve delay error (samples)'] = Math.abs(s.channels[0].delaySamples - x.hpDelaySamples);
    expect(s.channels[0].delaySamples).toBe(x.hpDelaySamples);
    expect(s.channels[1].delaySamples).toBe(0);
    expect(s.channels.map((c) => c.polarityInverted)).toEqual([false, true]);
  });

  it('without impulses the filter candidates tell the inversion from half a period of delay', () => {
    type Ch = { delaySamples: number; polarityInverted: boolean; lpf: { slope: number; filterType: string } };
    const s = solvePhase(
      pairRecords(false),
      [
        { channelIndex: 0, speakerType: 'WooferFL' },
        { channelIndex: 1, speakerType: 'TweeterFL' },
      ],
      { transitions: [{ lowChannelIndex: 0, highChannelIndex: 1, fc: x.fc }] },
    ) as { ok: boolean; channels: Ch[] };
    expect(s.ok).toBe(true);
    const [low, high] = s.channels;
    figures['phase solve without impulse, delay error (samples)'] = Math.abs(low.delaySamples - x.hpDelaySamples);
    expect(low.delaySamples).toBe(x.hpDelaySamples);
    expect(high.delaySamples).toBe(0);
    // A second-order pair (12 dB/oct) sums only with one side inverted; a fourth-order one as wired.
    expect(high.polarityInverted).toBe(low.lpf.slope === 12);
    // Locked to the written second-order Butterworth, the shifted compromise stays (nothing tells them apart).
    const locked = solvePhase(
      pairRecords(false),
      [
        { channelIndex: 0, speakerType: 'WooferFL' },
        { channelIndex: 1, speakerType: 'TweeterFL' },
      ],
      {
        transitions: [{ lowChannelIndex: 0, highChannelIndex: 1, fc: x.fc, slope: 12, filterType: 'Butterworth' }],
        lockedFiltersByTransition: true,
      },
    ) as { ok: boolean; channels: Ch[] };
    expect(locked.channels[1].polarityInverted).toBe(false);
  });

  it('reports the figures', () => {
    // Printed for the closing note on the measured accuracy.
    console.info(JSON.stringify(figures, null, 1));
    expect(Object.keys(figures).length).toBeGreaterThan(5);
  });
});
