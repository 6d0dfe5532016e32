import { MAX_BANDS_PER_OCTAVE } from './limits';

export const DEFAULT_BANDS_PER_OCTAVE = 24;
export const DEFAULT_BAND_ANCHOR_HZ = 1000;
/** Equivalent noise bandwidth of the periodic Hann window, in bins. */
export const DEFAULT_WINDOW_ENBW_BINS = 1.5;
export const BAND_LEVEL_DOMAIN = 'fractional-octave-band-level';

export interface BandEnergyRequest {
  frequencies: ArrayLike<number>;
  magnitudeDb: ArrayLike<number>;
  measurementWindowHz: { minHz: number; maxHz: number };
  bandsPerOctave?: number;
  rureriAnchorHz?: number;
  windowEquivalentNoiseBandwidthBins?: number;
}

export interface BandEnergyAnalysis {
  kind: 'fractional-octave-band-energy';
  bandsPerOctave: number;
  rureriAnchorHz: number;
  integration: 'log-psd-power-law-partial-bin';
  inputDomain: 'linear-fft-bin-level';
  outputDomain: 'constant-percentage-band-level';
  sourceCompensation: 'none';
  fftBinWidthHz: number;
  fftWindow: { kind: 'hann-periodic'; equivalentNoiseBandwidthBins: number; equivalentNoiseBandwidthHz: number };
  resolutionPolicy: 'full-bandwidth-at-least-window-enbw';
  measurementWindowHz: { minHz: number; maxHz: number };
  rawBinCount: number;
  bandCount: number;
}

export interface BandEnergy {
  frequencies: number[]; // band centres, Hz
  magnitude: number[]; // band levels, dB
  analysis: BandEnergyAnalysis;
}

// ∫ p1·(f/g1)^(s−1) df from x to y: the power law through (g1, p1), (g2, p2).
function segmentEnergy(g1: number, p1: number, g2: number, p2: number, x: number, y: number): number {
  if (!(g1 > 0) || !(g2 > g1) || !(p1 > 0) || !(p2 > 0)) return 0;
  const s = Math.log(p2 / p1) / Math.log(g2 / g1) + 1;
  if (Math.abs(s) < 1e-10) return p1 * g1 * Math.log(y / x);
  return ((p1 * g1) / s) * (Math.pow(y / g1, s) - Math.pow(x / g1, s));
}

function clampI32(v: number): number {
  if (Number.isNaN(v)) return 0;
  return Math.min(Math.max(v, -2147483648), 2147483647);
}

/**
 * Fractional-octave band levels of a linear FFT spectrum: the power density is
 * integrated over every complete band inside the measurement window, assuming
 * a power law between neighbouring bins, so pink noise reads flat and the
 * levels do not depend on the FFT size. Bands narrower than the window's noise
 * bandwidth are left out. Throws a TypeError for malformed data and a
 * RangeError for unusable values.
 */
export function fractionalOctaveBandEnergy(request: BandEnergyRequest): BandEnergy {
  const f = request.frequencies;
  const levels = request.magnitudeDb;
  const anchor = request.rureriAnchorHz ?? DEFAULT_BAND_ANCHOR_HZ;
  const enbw = request.windowEquivalentNoiseBandwidthBins ?? DEFAULT_WINDOW_ENBW_BINS;
  const bands = request.bandsPerOctave ?? DEFAULT_BANDS_PER_OCTAVE;
  const minHz = request.measurementWindowHz.minHz;
  const maxHz = request.measurementWindowHz.maxHz;
  if (!Number.isFinite(anchor) || !(anchor > 0)) throw new RangeError('RTA center-frequency anchor must be positive');
  if (!Number.isFinite(enbw) || !(enbw > 0)) throw new RangeError('RTA FFT window ENBW must be positive');
  if (f.length !== levels.length) throw new TypeError('RTA frequencies and magnitudes must have equal lengths');
  const n = f.length;
  if (n < 2) throw new RangeError('RTA spectrum needs at least two FFT bins');
  if (!Number.isFinite(minHz) || !(minHz > 0) || !Number.isFinite(maxHz) || !(maxHz > minHz)) {
    throw new RangeError('RTA measurement window must be finite and positive');
  }
  if (!Number.isInteger(bands) || bands <= 0) throw new RangeError('RTA bands per octave must be a positive integer');
  if (bands > MAX_BANDS_PER_OCTAVE) throw new RangeError(`RTA bands per octave must not exceed ${MAX_BANDS_PER_OCTAVE}`);
  for (let k = 0; k < n; k++) {
    if (!Number.isFinite(f[k]) || f[k] < 0 || (k > 0 && !(f[k] > f[k - 1]))) {
      throw new TypeError('RTA FFT frequencies must be finite and strictly increasing');
    }
    if (!Number.isFinite(levels[k])) throw new TypeError('RTA FFT levels must be finite');
  }
  const delta = f[1] - f[0];
  const tolerance = Math.max(Math.abs(delta) * 1e-6, 1e-9);
  for (let k = 2; k < n; k++) {
    if (Math.abs(f[k] - f[k - 1] - delta) > tolerance) {
      throw new TypeError('RTA spectrum must use a linear FFT frequency grid');
    }
  }

  // Usable bins and their power densities; edges halfway between bins.
  const g: number[] = [];
  const p: number[] = [];
  let lowerEdge = Math.max(f[0] - delta / 2, 0);
  for (let k = 0; k < n; k++) {
    const upperEdge = k + 1 < n ? (f[k] + f[k + 1]) / 2 : f[n - 1] + (f[n - 1] - f[n - 2]) / 2;
    const width = upperEdge - lowerEdge;
    lowerEdge = upperEdge;
    if (!(f[k] > 0) || !(width > 0)) continue;
    const power = Math.pow(10, levels[k] / 10);
    if (!Number.isFinite(power) || power === 0) continue;
    g.push(f[k]);
    p.push(power / width);
  }
  const m = g.length;
  if (m < 2) throw new RangeError('RTA spectrum needs at least two positive FFT bins');

  const halfBand = Math.pow(2, 1 / (2 * bands));
  const jFirst = clampI32(Math.ceil(bands * Math.log2((minHz * halfBand) / anchor)));
  const jLast = clampI32(Math.floor(bands * Math.log2(maxHz / halfBand / anchor)));
  const narrowest = enbw * delta;
  const centres: number[] = [];
  const out: number[] = [];
  let pos = 0;
  for (let j = jFirst; j <= jLast; j++) {
    const centre = anchor * Math.pow(2, j / bands);
    const lo = centre / halfBand;
    const hi = centre * halfBand;
    if (hi - lo < narrowest || lo < g[0] || hi > g[m - 1]) continue;
    while (pos + 1 < m && g[pos + 1] <= lo) pos++;
    let total = 0;
    let x = lo;
    for (let s = pos; s + 1 < m; s++) {
      const y = Math.min(hi, g[s + 1]);
      total += segmentEnergy(g[s], p[s], g[s + 1], p[s + 1], x, y);
      if (y < g[s + 1]) break;
      x = y;
      if (x >= hi) break;
    }
    if (Number.isFinite(total) && total > 0) {
      centres.push(centre);
      out.push(10 * Math.log10(total));
    }
  }
  if (centres.length === 0) throw new RangeError('RTA measurement window contains no complete fractional-octave band');

  return {
    frequencies: centres,
    magnitude: out,
    analysis: {
      kind: 'fractional-octave-band-energy',
      bandsPerOctave: bands,
      rureriAnchorHz: anchor,
      integration: 'log-psd-power-law-partial-bin',
      inputDomain: 'linear-fft-bin-level',
      outputDomain: 'constant-percentage-band-level',
      sourceCompensation: 'none',
      fftBinWidthHz: delta,
      fftWindow: { kind: 'hann-periodic', equivalentNoiseBandwidthBins: enbw, equivalentNoiseBandwidthHz: enbw * delta },
      resolutionPolicy: 'full-bandwidth-at-least-window-enbw',
      measurementWindowHz: { minHz, maxHz },
      rawBinCount: n,
      bandCount: centres.length,
    },
  };
}
