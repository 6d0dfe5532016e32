// Runs the shared analysis fixtures (reference values from numpy/scipy, made by
// tests/fixtures/analysis/make_fixtures.py) through the front-end copy.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import {
  BAND_INTEGRATION,
  type BandEnergy,
  accumulateSpectra,
  aWeighting,
  amplitudeEtcDb,
  applyWeighting,
  complexSum,
  cWeighting,
  dbToPow,
  decayT60Ms,
  energyTimeCurveDb,
  fdwSmooth,
  fftReal,
  findFirstArrival,
  findIrPeak,
  findOptimalDelay,
  fractionalOctaveBandEnergy,
  fractionalOctaveSmooth,
  freqsForFftBins,
  generateLogGrid,
  groupDelayMs,
  hannPeriodic,
  hannSymmetric,
  ifftReal,
  interpolateLog,
  nextPowerOf2,
  octaveSmooth,
  powToDb,
  preToPostRatioDb,
  spectrumFromImpulse,
  tukey,
  unwrapPhase,
  type ResponsePair,
} from './index';

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
type Req = Record<string, Json>;

interface FixtureCase {
  name: string;
  request: Json;
  expect?: Json;
  error?: string;
  tol?: { rel: number; abs: number };
  frontend?: { skip?: string; expect?: Json; error?: string };
}

const FIXTURE_DIR = new URL('../../../../tests/fixtures/analysis/', import.meta.url);

function load(file: string): FixtureCase[] {
  return (JSON.parse(readFileSync(new URL(file, FIXTURE_DIR), 'utf8')) as { cases: FixtureCase[] }).cases;
}

function expand(v: Json): Json {
  if (Array.isArray(v)) return v.map(expand);
  if (v !== null && typeof v === 'object') {
    const keys = Object.keys(v);
    if (keys.length === 1 && keys[0] === '$linspace') {
      const [start, step, count] = v.$linspace as number[];
      return Array.from({ length: count }, (_, i) => start + i * step);
    }
    if (keys.length === 1 && keys[0] === '$fill') {
      const [value, count] = v.$fill as number[];
      return new Array<number>(count).fill(value);
    }
    return Object.fromEntries(keys.map((k) => [k, expand(v[k])]));
  }
  return v;
}

// How the front end's callers hand values over: null elements as NaN, options
// absent when not numbers, counts truncated and never negative.
const arr = (v: Json): number[] => (v as (number | null)[]).map((x) => (x === null ? NaN : x));
const opt = (v: Json): number | undefined => (typeof v === 'number' ? v : undefined);
const count = (v: Json): number => (typeof v === 'number' && v > 0 ? Math.floor(v) : 0);
const pair = (r: Req): ResponsePair => ({
  frequencies: arr(r.frequencies),
  magnitudeADb: arr(r.magnitudeADb),
  phaseADeg: arr(r.phaseADeg),
  magnitudeBDb: arr(r.magnitudeBDb),
  phaseBDeg: arr(r.phaseBDeg),
});

const ops: Record<string, (r: Req) => unknown> = {
  tukey: (r) => tukey(count(r.length), opt(r.alpha)),
  hannPeriodic: (r) => hannPeriodic(count(r.length)),
  hannSymmetric: (r) => hannSymmetric(count(r.length)),
  dbToPow: (r) => dbToPow(r.db as number),
  powToDb: (r) => powToDb(r.power as number),
  nextPowerOf2: (r) => nextPowerOf2(r.n as number),
  fftReal: (r) => fftReal(arr(r.input)),
  ifftReal: (r) => ifftReal(arr(r.re), arr(r.im), count(r.n)),
  freqsForFftBins: (r) => freqsForFftBins(r.sampleRate as number, count(r.binCount)),
  generateLogGrid: (r) => generateLogGrid(r.fMin as number, r.fMax as number, opt(r.count), opt(r.perOctave)),
  spectrumFromImpulse: (r) => spectrumFromImpulse(arr(r.impulse), r.sampleRate as number, opt(r.maxSamples)),
  fdwSmooth: (r) =>
    fdwSmooth(arr(r.valuesDb), arr(r.frequencies), {
      lowFreq: opt(r.lowFreq),
      highFreq: opt(r.highFreq),
      lowCycles: opt(r.lowCycles),
      highCycles: opt(r.highCycles),
    }),
  octaveSmooth: (r) => octaveSmooth(arr(r.valuesDb), arr(r.frequencies), r.bandsPerOctave as number),
  fractionalOctaveSmooth: (r) =>
    fractionalOctaveSmooth(
      arr(r.frequencies),
      arr(r.magnitudeDb),
      typeof r.fraction === 'string' ? r.fraction : undefined,
      r.bandLevel === true,
    ),
  interpolateLog: (r) => interpolateLog(arr(r.sourceFrequencies), arr(r.sourceValues), arr(r.targetFrequencies)),
  accumulateSpectra: (r) => accumulateSpectra((r.framesDb as Json[]).map(arr)),
  fractionalOctaveBandEnergy: (r) =>
    fractionalOctaveBandEnergy({
      frequencies: arr(r.frequencies),
      magnitudeDb: arr(r.magnitudeDb),
      measurementWindowHz: r.measurementWindowHz as { minHz: number; maxHz: number },
      bandsPerOctave: opt(r.bandsPerOctave),
      rureriAnchorHz: opt(r.rureriAnchorHz),
      windowEquivalentNoiseBandwidthBins: opt(r.windowEquivalentNoiseBandwidthBins),
    }),
  aWeighting: (r) => aWeighting(r.hz as number),
  cWeighting: (r) => cWeighting(r.hz as number),
  applyWeighting: (r) =>
    applyWeighting(arr(r.frequencies), arr(r.magnitudeDb), typeof r.weighting === 'string' ? r.weighting : 'flat'),
  findIrPeak: (r) => findIrPeak(arr(r.impulse)),
  findFirstArrival: (r) => findFirstArrival(arr(r.impulse), opt(r.floorFrac), opt(r.maxLookbackSamples)),
  amplitudeEtcDb: (r) => amplitudeEtcDb(arr(r.impulse)),
  energyTimeCurveDb: (r) =>
    energyTimeCurveDb(
      arr(r.impulse),
      r.peakAbs as number,
      r.startSample as number,
      count(r.length),
      opt(r.windowSamples),
    ),
  decayT60Ms: (r) => decayT60Ms(arr(r.etcDb), r.etcStartSample as number, r.peakIdx as number, r.sampleRate as number),
  preToPostRatioDb: (r) =>
    preToPostRatioDb(arr(r.impulse), count(r.peakIdx), r.sampleRate as number, opt(r.preMs), opt(r.postMs)),
  unwrapPhase: (r) => unwrapPhase(arr(r.phase)),
  groupDelayMs: (r) => groupDelayMs(arr(r.phaseRad), arr(r.frequencies)),
  complexSum: (r) =>
    complexSum(pair(r), {
      delayAMs: opt(r.delayAMs),
      delayBMs: opt(r.delayBMs),
      invertA: r.invertA === true,
      invertB: r.invertB === true,
    }),
  findOptimalDelay: (r) =>
    findOptimalDelay(pair(r), {
      delayAMs: opt(r.delayAMs),
      invertA: r.invertA === true,
      invertB: r.invertB === true,
      subtract: r.mode === 'sub',
      freqFrom: opt(r.freqFrom),
      freqTo: opt(r.freqTo),
    }),
};

/** Numbers that are not finite become null, as the host writes them. */
function normalise(v: unknown): Json {
  if (typeof v === 'number') return Number.isFinite(v) ? v : null;
  if (Array.isArray(v)) return v.map(normalise);
  if (v !== null && typeof v === 'object') {
    return Object.fromEntries(Object.entries(v as Record<string, unknown>).map(([k, x]) => [k, normalise(x)]));
  }
  return v as Json;
}

function difference(actual: Json, expected: Json, tol: { rel: number; abs: number }, path = '$'): string | null {
  if (expected === null || typeof expected !== 'object') {
    if (typeof expected === 'number' && typeof actual === 'number') {
      return Math.abs(actual - expected) <= tol.abs + tol.rel * Math.abs(expected)
        ? null
        : `${path}: ${actual} vs expected ${expected}`;
    }
    return actual === expected ? null : `${path}: ${JSON.stringify(actual)} vs expected ${JSON.stringify(expected)}`;
  }
  if (Array.isArray(expected)) {
    if (!Array.isArray(actual) || actual.length !== expected.length) {
      return `${path}: expected ${expected.length} elements, got ${Array.isArray(actual) ? actual.length : JSON.stringify(actual)}`;
    }
    for (let i = 0; i < expected.length; i++) {
      const d = difference(actual[i], expected[i], tol, `${path}[${i}]`);
      if (d) return d;
    }
    return null;
  }
  if (actual === null || typeof actual !== 'object' || Array.isArray(actual)) return `${path}: expected an object`;
  const keys = Object.keys(expected).sort();
  const got = Object.keys(actual).sort();
  if (keys.join(',') !== got.join(',')) return `${path}: keys ${got.join(',')} vs expected ${keys.join(',')}`;
  for (const k of keys) {
    const d = difference(actual[k], expected[k], tol, `${path}.${k}`);
    if (d) return d;
  }
  return null;
}

const FILES = ['fft_windows.json', 'smoothing.json', 'bands.json', 'weighting_impulse.json'];

describe.each(FILES)('analysis fixtures %s', (file) => {
  const cases = load(file).filter((c) => !c.frontend?.skip);
  it('has cases for the front end', () => {
    expect(cases.length).toBeGreaterThan(5);
  });
  it.each(cases.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    const request = expand(c.request) as Req;
    const op = ops[request.op as string];
    expect(op, `no front-end routine for ${String(request.op)}`).toBeDefined();
    const want = { expect: c.expect, error: c.error, ...(c.frontend ?? {}) };
    if (c.frontend && 'expect' in c.frontend) delete want.error;
    if (c.frontend && 'error' in c.frontend) delete want.expect;
    if (want.error !== undefined) {
      expect(() => op(request)).toThrow(want.error);
      let message = '';
      try {
        op(request);
      } catch (e) {
        message = (e as Error).message;
      }
      expect(message).toBe(want.error);
      return;
    }
    const d = difference(normalise(op(request)), expand(want.expect as Json), c.tol ?? { rel: 1e-10, abs: 1e-10 });
    expect(d).toBeNull();
  });
});

describe('analysis fixtures that only the host command reads', () => {
  it('are all marked as such', () => {
    const hostOnly = load('command.json');
    expect(hostOnly.length).toBeGreaterThan(0);
    expect(hostOnly.every((c) => c.frontend?.skip)).toBe(true);
  });
});

describe('band levels read what was played (band_accuracy.json)', () => {
  const cases = load('band_accuracy.json') as (FixtureCase & {
    checks: { hz: number; levelDb: number; tolDb: number }[];
  })[];
  it('has the tone, noise and 1/f cases', () => expect(cases.length).toBeGreaterThanOrEqual(8));
  it.each(cases.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    const result = ops.fractionalOctaveBandEnergy(expand(c.request) as Req) as BandEnergy;
    expect(result.analysis.integration).toBe(BAND_INTEGRATION);
    expect(c.checks.length).toBeGreaterThan(0);
    for (const check of c.checks) {
      const i = result.frequencies.findIndex((f) => Math.abs(f / check.hz - 1) <= 1e-12);
      expect(i, `band at ${check.hz} Hz`).toBeGreaterThanOrEqual(0);
      expect(Math.abs(result.magnitude[i] - check.levelDb), `${check.hz} Hz`).toBeLessThanOrEqual(check.tolDb);
    }
  });
});
