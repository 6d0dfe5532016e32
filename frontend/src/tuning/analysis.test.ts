import { describe, expect, it } from 'vitest';
import minimumPhaseFixture from '@/measurement/analysis/fixtures/minimum_phase.json';
import { analyticEnvelope, bandLimitEdges, bandLimitWeights, detectOnset, envelopePeak } from './impulseAnalysis';
import {
  applyTimeGate,
  autoDetectWindow,
  irToFrequencyResponse,
  mergeResponses,
  minimumPhase,
  tukeyWindow,
} from '@/measurement';
import { formatRewFilterList, formatRewFilterSettings, parseRewFilterSettings } from './rewFilters';
import { decideTake, unifyMirroredTakes } from './timing';

describe('filter settings files', () => {
  it('reads the usual filter lines', () => {
    const r = parseRewFilterSettings(
      [
        'Filter Settings file',
        '',
        'Equaliser: Generic ',
        'Preamp: -4.5 dB',
        'Filter 3: ON PEQ Fc 1000 Hz Gain -3.5 dB BW Oct 1',
        'Filter: ON LSC Fc 80 Hz Gain 4 dB S 0.7',
        'Filter 5: OFF HS Fc 1.2e4 Hz Gain +2 dB Q 0.8',
        'Filter 6: ON None',
        'Filter 7: ON BP Fc 300 Hz Q 2',
        'Filter 8: ON PK Fc 0 Hz Gain 1 dB Q 1',
        '# comment',
      ].join('\r\n'),
    );
    expect(r.preampDb).toBe(-4.5);
    expect(r.equaliser).toBe('Generic');
    expect(r.filters).toHaveLength(3);
    expect(r.filters[0]).toMatchObject({ index: 3, enabled: true, type: 'PK', freq: 1000, gainDb: -3.5 });
    expect(r.filters[0].q).toBeCloseTo(1.4142, 4);
    expect(r.filters[1]).toMatchObject({ index: null, type: 'LSC', slopeDbPerOct: 0.7 });
    expect(r.filters[1].q).toBeCloseTo(0.7071, 4);
    expect(r.filters[2]).toMatchObject({ enabled: false, type: 'HS', freq: 12000, gainDb: 2, q: 0.8 });
    expect(r.unsupported).toEqual([{ line: 'Filter 7: ON BP Fc 300 Hz Q 2', type: 'BP' }]);
  });

  it('writes the aligned full text and the short list, and reads them back', () => {
    const filters = [{ enabled: true, type: 'PK' as const, freq: 1000, gainDb: -3.5, q: 1.414 }];
    const text = formatRewFilterSettings(filters, { notes: ['Golf driver'] });
    expect(text).toBe(
      'Filter Settings file\n\nGolf driver\n\nEqualiser: Generic\nFilter  1: ON  PK         Fc    1000.0 Hz  Gain  -3.50 dB  Q   1.414\n',
    );
    expect(parseRewFilterSettings(text).filters[0]).toMatchObject({
      index: 1,
      type: 'PK',
      freq: 1000,
      gainDb: -3.5,
      q: 1.414,
    });
    expect(formatRewFilterList(filters, -2)).toBe(
      'Preamp: -2.0 dB\nFilter: ON PK Fc 1000.0 Hz Gain -3.50 dB Q 1.414\n',
    );
    expect(formatRewFilterList(filters)).toBe('Filter: ON PK Fc 1000.0 Hz Gain -3.50 dB Q 1.414\n');
  });
});

describe('impulse analysis', () => {
  it('envelope of a cosine burst is flat inside it; the peak has a sub-sample offset', () => {
    const x = Array.from({ length: 256 }, (_, i) => Math.cos((2 * Math.PI * 32 * i) / 256));
    for (const v of analyticEnvelope(x)) expect(v).toBeCloseTo(1, 9);
    const p = envelopePeak([], [0, 1, 3, 2, 0]);
    expect(p.peakIdx).toBe(2);
    expect(p.exactIdx).toBeCloseTo(2 + (0.5 * (1 - 2)) / (1 - 6 + 2), 12);
  });

  it('the onset of a silent impulse is not valid and sits at index 0', () => {
    expect(detectOnset(new Array(16).fill(0))).toMatchObject({ valid: false, peakIdx: 0, startSample: 0 });
  });

  it('band-limit edges of 100 … 1000 Hz', () => {
    const e = bandLimitEdges(100, 1000);
    expect(e.lowZeroHz).toBe(100);
    expect(e.lowFullHz).toBeCloseTo(112.25, 2);
    expect(e.highFullHz).toBeCloseTo(890.9, 1);
    const x = Math.log(106 / 100) / Math.log(e.lowFullHz / 100);
    const w = bandLimitWeights([50, 100, 106, 500, 950, 1000], e);
    expect([w[0], w[1], w[3], w[5]]).toEqual([0, 0, 1, 0]);
    expect(w[2]).toBeCloseTo(0.5 * (1 - Math.cos(Math.PI * x)), 12);
    expect(w[4]).toBeGreaterThan(0);
    expect(w[4]).toBeLessThan(1);
  });
});

describe('measurement maths', () => {
  it('a 5 ms gate at 48 kHz keeps 240 samples starting 24 before the peak', () => {
    const ir = new Array(1000).fill(1);
    ir[500] = 2;
    const g = applyTimeGate(ir, 48000, { windowMs: 5 });
    const kept = g.map((v, i) => (v !== 0 ? i : -1)).filter((i) => i >= 0);
    expect(kept[0]).toBeGreaterThanOrEqual(476);
    expect(kept[kept.length - 1]).toBeLessThanOrEqual(476 + 239);
    expect(g[476 + 24]).toBe(2);
    expect(tukeyWindow(240, 0.2)[0]).toBe(0);
  });

  it('a 1000-sample impulse gives 2049 bins; an all-zero one gates at 5 ms', () => {
    const r = irToFrequencyResponse(new Array(1000).fill(0), 48000);
    expect(r.freq).toHaveLength(2049);
    expect(r.freq[1]).toBe(48000 / 4096);
    expect(r.magnitude[0]).toBe(-120);
    expect(autoDetectWindow(new Array(100).fill(0), 48000)).toEqual({
      windowMs: 5,
      peakIdx: 0,
      firstReflectionMs: 5,
      lowestFreqHz: 200,
    });
  });

  it('the gate estimate finds a reflection 4 ms after the direct sound', () => {
    const ir = new Array(4800).fill(0);
    ir[100] = 1;
    ir[100 + 192] = 0.5;
    const g = autoDetectWindow(ir, 48000);
    expect(g.firstReflectionMs).toBeCloseTo(4 - 10 / 48, 1);
  });

  it('blends below and above the crossover', () => {
    const a = { freq: [100, 1000, 10000], magnitude: [0, 0, 0], phase: [] };
    const b = { freq: [100, 1000, 10000], magnitude: [6, 6, 6], phase: [10, 10, 10] };
    expect(mergeResponses(a, b, 1000).magnitude).toEqual([0, 3, 6]);
  });

  it('minimum phase of a one-pole low-pass matches its true phase within 2°, on a linear grid and on a log grid', () => {
    // H(z) = (1 − p) / (1 − p z⁻¹) is minimum phase.
    const p = 0.9;
    const fs = 48000;
    const h = (f: number): { mag: number; ph: number } => {
      const w = (2 * Math.PI * f) / fs;
      const re = 1 - p * Math.cos(w);
      const im = p * Math.sin(w);
      return { mag: 20 * Math.log10((1 - p) / Math.hypot(re, im)), ph: (-Math.atan2(im, re) * 180) / Math.PI };
    };
    const lin = Array.from({ length: 4097 }, (_, i) => (i * fs) / 2 / 4096);
    const linPhase = minimumPhase(
      lin,
      lin.map((f) => h(f).mag),
    );
    const log = Array.from({ length: 300 }, (_, i) => 20 * 1200 ** (i / 299));
    const logPhase = minimumPhase(
      log,
      log.map((f) => h(f).mag),
    );
    let linErr = 0;
    lin.forEach((f, i) => {
      if (f > 20 && f < 20000) linErr = Math.max(linErr, Math.abs(linPhase[i] - h(f).ph));
    });
    let logErr = 0;
    log.forEach((f, i) => (logErr = Math.max(logErr, Math.abs(logPhase[i] - h(f).ph))));
    expect(linErr).toBeLessThan(2);
    expect(logErr).toBeLessThan(2);
  });
});

describe('minimum phase of a curve that stops short of half the rate', () => {
  // Butterworth filters of a 48 kHz system on a 20 Hz … 20 kHz grid, exact values from scipy
  // (fixtures/make_minimum_phase.py). Near the grid's ends the levels beyond it are unknown, so the
  // check runs three octaves above the bottom and two below the top.
  const wrapDeg = (d: number) => ((((d + 180) % 360) + 360) % 360) - 180;
  const f = minimumPhaseFixture.frequencies;
  const worst = (mine: number[], truth: number[]) =>
    Math.max(...mine.map((p, i) => (f[i] >= 160 && f[i] <= 5000 ? Math.abs(wrapDeg(p - truth[i])) : 0)));
  it.each(minimumPhaseFixture.cases.map((c) => [c.name, c] as const))(
    '%s: within 10° with the rate given, twice that off without it',
    (_, c) => {
      const withRate = worst(minimumPhase(f, c.magnitudeDb, minimumPhaseFixture.fs), c.phaseDeg);
      expect(withRate).toBeLessThan(10);
      if (c.name.startsWith('lowpass'))
        expect(worst(minimumPhase(f, c.magnitudeDb), c.phaseDeg)).toBeGreaterThan(2 * withRate);
    },
  );
});

describe('polarity takes', () => {
  it.each([
    [2.5, 'flip'],
    [2.3, 'undecided'],
    [-2.4, 'keep'],
  ])('Δ = %s dB → %s', (delta, decision) => {
    expect(decideTake(80, 80 + delta).measured).toBe(decision);
  });
  it('mirrored takes of +1.5 and +1.4 dB both flip by their sum', () => {
    expect(unifyMirroredTakes([1.5, 1.4])).toEqual({
      applied: ['flip', 'flip'],
      unifiedBy: ['pair-sum', 'pair-sum'],
      asymmetric: false,
    });
    expect(unifyMirroredTakes([3, 1])).toMatchObject({ applied: ['flip', 'flip'], unifiedBy: ['measured', 'mirror'] });
    expect(unifyMirroredTakes([3, -3])).toMatchObject({ asymmetric: true });
  });
});
