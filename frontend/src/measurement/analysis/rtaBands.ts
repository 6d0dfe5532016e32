import { MAX_BANDS_PER_OCTAVE } from './limits';

export const DEFAULT_BANDS_PER_OCTAVE = 24;
export const DEFAULT_BAND_ANCHOR_HZ = 1000;
/** Equivalent noise bandwidth of the periodic Hann window, in bins. */
export const DEFAULT_WINDOW_ENBW_BINS = 1.5;
export const BAND_LEVEL_DOMAIN = 'fractional-octave-band-level';
/** How band levels are integrated: bin powers summed by their share of the band. */
export const BAND_INTEGRATION = 'linear-power-partial-bin-sum';
/** The integration records made before carried (power-law density); still read. */
export const LEGACY_BAND_INTEGRATION = 'log-psd-power-law-partial-bin';
export type BandIntegration = typeof BAND_INTEGRATION | typeof LEGACY_BAND_INTEGRATION;

/** Whether a stored analysis record names a band integration this version reads. */
export function isKnownBandIntegration(value: unknown): value is BandIntegration {
  return value === BAND_INTEGRATION || value === LEGACY_BAND_INTEGRATION;
}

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
  integration: BandIntegration;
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

function clampI32(v: number): number {
  if (Number.isNaN(v)) return 0;
  return Math.min(Math.max(v, -2147483648), 2147483647);
}

/**
 * Fractional-octave band levels of a linear FFT spectrum: the energy in every
 * complete band inside the measurement window, each bin's power spread evenly
 * over its span (halfway to its neighbours) and summed by its share of the
 * band, so a tone or noise reads the power it has and the levels do not depend
 * on the FFT size. Bands narrower than the window's noise bandwidth are left out. Throws a TypeError for malformed data and a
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
  if (bands > MAX_BANDS_PER_OCTAVE)
    throw new RangeError(`RTA bands per octave must not exceed ${MAX_BANDS_PER_OCTAVE}`);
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

  // Bin powers and the bins' spans (edges halfway between bin centres). The
  // first and last bins with power bound the bands that can be formed.
  const edge = new Float64Array(n + 1);
  const power = new Float64Array(n);
  edge[0] = Math.max(f[0] - delta / 2, 0);
  for (let k = 0; k + 1 < n; k++) edge[k + 1] = (f[k] + f[k + 1]) / 2;
  edge[n] = f[n - 1] + (f[n - 1] - f[n - 2]) / 2;
  const dbToLn = Math.LN10 / 10;
  let usable = 0;
  let firstUsable = 0;
  let lastUsable = 0;
  for (let k = 0; k < n; k++) {
    let p = Math.exp(levels[k] * dbToLn);
    if (!(f[k] > 0) || !(edge[k + 1] > edge[k]) || !Number.isFinite(p)) p = 0;
    power[k] = p;
    if (p > 0) {
      if (usable++ === 0) firstUsable = f[k];
      lastUsable = f[k];
    }
  }
  if (usable < 2) throw new RangeError('RTA spectrum needs at least two positive FFT bins');

  const halfBand = Math.pow(2, 1 / (2 * bands));
  const jFirst = clampI32(Math.ceil(bands * Math.log2((minHz * halfBand) / anchor)));
  const jLast = clampI32(Math.floor(bands * Math.log2(maxHz / halfBand / anchor)));
  const narrowest = enbw * delta;
  const centres: number[] = [];
  const out: number[] = [];
  // Band energy = Σ P_k · |span_k ∩ band| / |span_k|: whole bins inside the band
  // add their power, the two edge bins the linear share of theirs. Bands only
  // move upward, so one pass over the bins serves them all.
  let k = 0;
  for (let j = jFirst; j <= jLast; j++) {
    const centre = anchor * Math.pow(2, j / bands);
    const lo = centre / halfBand;
    const hi = centre * halfBand;
    if (hi - lo < narrowest || lo < firstUsable || hi > lastUsable) continue;
    while (k + 1 < n && edge[k + 1] <= lo) k++;
    let total = 0;
    for (let i = k; i < n && edge[i] < hi; i++) {
      const from = Math.max(lo, edge[i]);
      const to = Math.min(hi, edge[i + 1]);
      if (from <= edge[i] && to >= edge[i + 1]) total += power[i];
      else if (to > from) total += (power[i] * (to - from)) / (edge[i + 1] - edge[i]);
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
      integration: BAND_INTEGRATION,
      inputDomain: 'linear-fft-bin-level',
      outputDomain: 'constant-percentage-band-level',
      sourceCompensation: 'none',
      fftBinWidthHz: delta,
      fftWindow: {
        kind: 'hann-periodic',
        equivalentNoiseBandwidthBins: enbw,
        equivalentNoiseBandwidthHz: enbw * delta,
      },
      resolutionPolicy: 'full-bandwidth-at-least-window-enbw',
      measurementWindowHz: { minHz, maxHz },
      rawBinCount: n,
      bandCount: centres.length,
    },
  };
}

/** Text of the error when a window holds no complete band. */
const NO_BAND = 'RTA measurement window contains no complete fractional-octave band';

/** Whether the frequencies form a linear FFT grid (at least 3 points, equal positive spacing). */
export function isLinearFrequencyAxis(frequencies: ArrayLike<number>): boolean {
  if (frequencies.length < 3) return false;
  const step = Number(frequencies[1]) - Number(frequencies[0]);
  if (!Number.isFinite(step) || !(step > 0)) return false;
  const tolerance = Math.max(1e-9, Math.abs(step) * 1e-6);
  for (let i = 2; i < frequencies.length; i++) {
    if (!(Math.abs(Number(frequencies[i]) - Number(frequencies[i - 1]) - step) <= tolerance)) return false;
  }
  return true;
}

export interface SpectrumFrameLike {
  left?: ArrayLike<number> | null;
  frequencies?: ArrayLike<number> | null;
  sample_rate?: number | null;
  bin_count?: number | null;
  spectrum_domain?: string | null;
}

/** Whether a live frame already carries band levels. */
export function isBandDomainFrame(frame: SpectrumFrameLike | null | undefined): boolean {
  if (!frame) return false;
  if (frame.spectrum_domain === BAND_LEVEL_DOMAIN) return true;
  const f = frame.frequencies;
  return !!f && f.length >= 3 && !isLinearFrequencyAxis(f);
}

const positiveInteger = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v > 0;

/** The frequency of every point of a frame: its own list when it fits, else the FFT bins of its rate. */
export function fftFrequencyAxis(frame: SpectrumFrameLike, count?: number): number[] {
  const n = positiveInteger(count)
    ? count
    : positiveInteger(frame.bin_count)
      ? frame.bin_count
      : (frame.left?.length ?? 0);
  if (frame.frequencies && frame.frequencies.length === n) return Array.from(frame.frequencies, Number);
  const rate = frame.sample_rate;
  if (typeof rate !== 'number' || !Number.isFinite(rate) || !(rate > 0) || n < 1) return [];
  if (n === 1) return [0];
  const out = new Array<number>(n);
  for (let i = 0; i < n; i++) out[i] = (i * rate) / (2 * (n - 1));
  return out;
}

/** "1/N" with a positive integer N gives N; anything else the default. */
export function parseOctaveFraction(text: unknown, fallback = DEFAULT_BANDS_PER_OCTAVE): number {
  const m = typeof text === 'string' ? /^1\/(\d+)$/.exec(text.trim()) : null;
  const n = m ? Number(m[1]) : 0;
  return Number.isInteger(n) && n > 0 ? n : fallback;
}

/** Plain mean of the levels of bins 1 … n−1 whose frequency lies within [lowHz, highHz]; NaN when none. */
export function meanLevelInBand(
  levels: ArrayLike<number>,
  sampleRate: number,
  binCount: number,
  lowHz: number,
  highHz: number,
): number {
  if (!levels || levels.length === 0 || !(binCount > 1)) return NaN;
  const delta = sampleRate / 2 / (binCount - 1);
  let sum = 0;
  let count = 0;
  for (let i = 1; i < Math.min(binCount, levels.length); i++) {
    const f = i * delta;
    if (f >= lowHz && f <= highHz) {
      sum += levels[i];
      count++;
    }
  }
  return count > 0 ? sum / count : NaN;
}

export interface RtaBandsRequest {
  frequencies: ArrayLike<number>;
  magnitudeDb: ArrayLike<number>;
  sampleRate?: number | null;
  measurementWindowHz?: { minHz: number; maxHz: number } | null;
  bandsPerOctave?: number;
}

/**
 * Band levels of a live spectrum in either domain. Linear FFT bins are
 * integrated into bands; an input that is already banded keeps its bands
 * inside the window, and when it is finer than the bands asked for (the host
 * sends 1/24 octave) its band powers are summed into the coarser bands so the
 * chosen resolution applies to it too.
 */
export function rtaBandsFromSpectrum(request: RtaBandsRequest): BandEnergy {
  const f = Array.from(request.frequencies, Number);
  const bands = request.bandsPerOctave ?? DEFAULT_BANDS_PER_OCTAVE;
  let top = 0;
  for (let i = f.length - 1; i >= 0; i--) {
    if (f[i] > 0) {
      top = f[i];
      break;
    }
  }
  const rate = request.sampleRate;
  const nyquist = typeof rate === 'number' && rate > 0 ? rate / 2 : top;
  const maxHz = Math.min(request.measurementWindowHz?.maxHz ?? 20000, nyquist, top);
  const minHz = request.measurementWindowHz?.minHz ?? 20;
  if (isLinearFrequencyAxis(f)) {
    return fractionalOctaveBandEnergy({
      frequencies: f,
      magnitudeDb: request.magnitudeDb,
      measurementWindowHz: { minHz, maxHz },
      bandsPerOctave: bands,
    });
  }
  const kept: number[] = [];
  const levels: number[] = [];
  for (let i = 0; i < f.length; i++) {
    if (f[i] >= minHz && f[i] <= maxHz) {
      kept.push(f[i]);
      levels.push(Number(request.magnitudeDb[i]));
    }
  }
  if (kept.length < 2) throw new RangeError(NO_BAND);
  const inputBands = Math.round(1 / Math.log2(kept[1] / kept[0]));
  const merged = inputBands > bands && inputBands % bands === 0 ? mergeBands(kept, levels, bands) : null;
  const frequencies = merged?.frequencies ?? kept;
  const magnitude = merged?.magnitude ?? levels;
  return {
    frequencies,
    magnitude,
    analysis: {
      kind: 'fractional-octave-band-energy',
      bandsPerOctave: bands,
      rureriAnchorHz: DEFAULT_BAND_ANCHOR_HZ,
      integration: BAND_INTEGRATION,
      inputDomain: 'linear-fft-bin-level',
      outputDomain: 'constant-percentage-band-level',
      sourceCompensation: 'none',
      fftBinWidthHz: 0,
      fftWindow: {
        kind: 'hann-periodic',
        equivalentNoiseBandwidthBins: DEFAULT_WINDOW_ENBW_BINS,
        equivalentNoiseBandwidthHz: 0,
      },
      resolutionPolicy: 'full-bandwidth-at-least-window-enbw',
      measurementWindowHz: { minHz, maxHz },
      rawBinCount: f.length,
      bandCount: frequencies.length,
    },
  };
}

/**
 * Sums fine band powers into the coarse bands (anchored at 1 kHz). With an
 * even number of fine bands per coarse band the coarse edges fall on fine
 * centres: such a fine band gives half its power to each side. Only complete
 * coarse bands are kept.
 */
function mergeBands(
  frequencies: number[],
  levels: number[],
  bands: number,
): { frequencies: number[]; magnitude: number[] } {
  const fine = Math.round(1 / Math.log2(frequencies[1] / frequencies[0]));
  const perCoarse = fine / bands;
  const sums = new Map<number, { power: number; weight: number }>();
  const add = (j: number, power: number, weight: number) => {
    const entry = sums.get(j) ?? { power: 0, weight: 0 };
    entry.power += power * weight;
    entry.weight += weight;
    sums.set(j + 0, entry);
  };
  for (let i = 0; i < frequencies.length; i++) {
    const position = (fine * Math.log2(frequencies[i] / DEFAULT_BAND_ANCHOR_HZ)) / perCoarse;
    const power = Math.pow(10, levels[i] / 10);
    const below = Math.floor(position);
    if (Math.abs(position - below - 0.5) < 1e-6) {
      add(below, power, 0.5);
      add(below + 1, power, 0.5);
    } else {
      add(Math.round(position), power, 1);
    }
  }
  const out = { frequencies: [] as number[], magnitude: [] as number[] };
  for (const [j, { power, weight }] of [...sums].sort((a, b) => a[0] - b[0])) {
    if (weight < perCoarse - 1e-6 || !(power > 0)) continue;
    out.frequencies.push(DEFAULT_BAND_ANCHOR_HZ * Math.pow(2, j / bands));
    out.magnitude.push(10 * Math.log10(power));
  }
  if (out.frequencies.length === 0) throw new RangeError(NO_BAND);
  return out;
}

// ── The amplifier's analyser ────────────────────────────────────────────────

/** The third-octave centres of the amplifier analyser's 31 bands. */
export const FIRMWARE_BANDS_HZ = [
  20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150,
  4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000,
] as const;

/**
 * The analyser route of a channel: outputs 1, inputs 0, the pair starting at
 * the channel with its lowest bit cleared; when the pair's second channel is
 * not among the source's channels, the route's right side is the channel itself.
 */
export function analyserRoute(
  direction: 'in' | 'out',
  channel: number,
  sourceChannels?: readonly number[],
): { sourceCode: 0 | 1; left: number; right: number; readRight: boolean } {
  const left = channel & ~1;
  const right = !sourceChannels || sourceChannels.includes(left + 1) ? left + 1 : left;
  return { sourceCode: direction === 'in' ? 0 : 1, left, right, readRight: (channel & 1) === 1 };
}

/** Where the analyser curves come from: "auto" (the serial link), "usb" or "serial"; stored under this key. */
export type RtaSourcePreference = 'auto' | 'usb' | 'serial';
export const RTA_SOURCE_KEY = 'revedi.rtaSource';

/** A stored analyser source; anything else reads as "auto". */
export const rtaSourceOf = (raw: string | null | undefined): RtaSourcePreference =>
  raw === 'usb' || raw === 'serial' ? raw : 'auto';
