/**
 * The spatial pink-noise capture ("Wedeln"): pink noise plays while the user
 * moves the microphone, and the usable live spectra are averaged until the
 * standard error of the mean is small and stays small. A capture that
 * delivers nothing is revived a few times; whatever was started is stopped
 * again on every exit, in the order stimulus, spectrum stream, capture.
 */
import { makeError } from '@/i18n/errors';
import { BAND_LEVEL_DOMAIN, fractionalOctaveBandEnergy, SpectrumAccumulator } from '@/measurement/analysis';
import { acquireMeasurementResources, type MeasurementResourceLease } from '@/measurement/host/measurementResources';
import type { MicrophoneLease } from '@/measurement/spine/safety';
import type { AudioService, FftData, SignalService, SignalType } from '@/platform';

export interface SpatialCaptureResult {
  magnitude: number[];
  freqs: number[];
  sampleRate: number;
  binCount: number;
  blockCount: number;
  semDb: number | null;
  usableFrameCount: number;
  signalDynamicRangeDb: number;
  signalPeakDb: number;
  cancelled: boolean;
  spectrumDomain?: typeof BAND_LEVEL_DOMAIN;
}

export interface SpatialTick {
  elapsedS: number;
  semDb: number | null;
  blocks: number;
  freqs?: number[];
  meanDb?: number[];
  liveDb?: number[];
  stddevDb?: number[];
}

export interface SpatialCaptureServices {
  audio: Pick<AudioService, 'start' | 'stop' | 'getSampleRate' | 'onFft' | 'offFft' | 'setFftEnabled'>;
  signal: Pick<SignalService, 'start' | 'stop'>;
}

export interface SpatialClock {
  now(): number;
  sleep(ms: number): Promise<void>;
}

export interface CaptureSpatialAverageOptions {
  inputDevice?: string | null;
  outputDevice?: string | null;
  micChannel?: number;
  loopbackChannel?: number;
  nominalDurationS?: number;
  /** The stimulus; null plays nothing (the user plays the noise). */
  signal?: SignalType | null;
  levelDbfs?: number;
  tickMs?: number;
  settleMs?: number;
  minDurationS?: number;
  maxDurationS?: number;
  semDoneDb?: number;
  semHoldS?: number;
  bandLo?: number;
  bandHi?: number;
  reviveAfterS?: number;
  reviveMax?: number;
  reviveWaitMs?: number;
  isCancelled?: () => boolean;
  onTick?: (tick: SpatialTick) => void;
  /** With a reference output: routes the amplifier's microphone for it. */
  dspTarget?: { acquireMic?(output: number): Promise<MicrophoneLease> } | null;
  zunoMicReferenceOutput?: number | null;
  services: SpatialCaptureServices;
  resourceLease?: MeasurementResourceLease | null;
  retainResourceLease?: boolean;
  clock?: SpatialClock;
}

const USABLE_RANGE_DB = 6;
const USABLE_FLOOR_DB = -90;

const dbToPow = (db: number) => Math.pow(10, db / 10);
const powToDb = (p: number) => (p > 0 ? 10 * Math.log10(p) : -120);

/** The spectrum of one channel: mic 0 left, 1 right, ≥ 2 that channel; automatic: away from the loopback. */
export function channelSpectrumOf(event: FftData, micChannel: number, loopbackChannel: number): number[] | null {
  const pick = (c: number): number[] | null => {
    if (c === 0) return Array.isArray(event.left) ? event.left : null;
    if (c === 1) return Array.isArray(event.right) ? event.right : null;
    const list = event.channels?.[c];
    return Array.isArray(list) ? list : null;
  };
  if (micChannel >= 0) return pick(micChannel);
  if (loopbackChannel === 0) return pick(1);
  if (loopbackChannel === 1) return pick(0);
  const l = pick(0);
  const r = pick(1);
  if (!l || !r) return l ?? r;
  const n = Math.min(l.length, r.length);
  const out = new Array<number>(n);
  for (let i = 0; i < n; i++) out[i] = powToDb((dbToPow(l[i]) + dbToPow(r[i])) / 2);
  return out;
}

/** Whether an event carries band levels rather than a linear FFT spectrum. */
export function isBandLevelSpectrum(event: FftData): boolean {
  if (event.spectrum_domain === BAND_LEVEL_DOMAIN) return true;
  const f = event.frequencies;
  if (!Array.isArray(f) || f.length < 3) return false;
  const d = f[1] - f[0];
  for (let i = 2; i < f.length; i++)
    if (Math.abs(f[i] - f[i - 1] - d) > Math.max(Math.abs(d) * 1e-6, 1e-9)) return true;
  return false;
}

const binFrequencies = (n: number, sampleRate: number) =>
  n <= 1 ? [0] : Array.from({ length: n }, (_, i) => (i * (sampleRate / 2)) / (n - 1));

const stopError = (key: string, code: string, error: unknown) =>
  makeError(key, { detail: error instanceof Error ? error.message : String(error) }, { code, cause: error });

const realClock: SpatialClock = {
  now: () => (typeof performance !== 'undefined' ? performance.now() : Date.now()),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

export async function captureSpatialAverage(
  options: CaptureSpatialAverageOptions,
): Promise<SpatialCaptureResult | { cancelled: true } | null> {
  const {
    inputDevice = null,
    outputDevice = '__zuno__',
    micChannel = -1,
    loopbackChannel = -1,
    nominalDurationS = 25,
    signal = { type: 'pink_noise' },
    levelDbfs = -12,
    tickMs = 200,
    settleMs = 250,
    minDurationS = 8,
    maxDurationS = 60,
    semDoneDb = 0.3,
    semHoldS = 2,
    bandLo = 20,
    bandHi = 20000,
    reviveAfterS = 4.5,
    reviveMax = 3,
    reviveWaitMs = 400,
    isCancelled = () => false,
    onTick,
    dspTarget = null,
    zunoMicReferenceOutput = null,
    services,
    retainResourceLease = false,
  } = options;
  const clock = options.clock ?? realClock;
  const lease = options.resourceLease ?? acquireMeasurementResources('rta-capture');
  const { audio, signal: generator } = services;

  let micLease: MicrophoneLease | null = null;
  let captureStarted = false;
  let fftStarted = false;
  let stimulusStarted = false;
  let subscribed = false;

  let sampleRate = 48000;
  const blocks = new SpectrumAccumulator();
  let blockCount = 0;
  let usableFrameCount = 0;
  let dynamicRange = 0;
  let peak = -Infinity;
  let lastBinCount = 0;
  const bands = new SpectrumAccumulator();
  let bandFreqs: number[] = [];
  let bandKey = '';
  let liveBand: number[] | null = null;

  const resetAccumulations = () => {
    blocks.reset(0);
    blockCount = 0;
    usableFrameCount = 0;
    dynamicRange = 0;
    peak = -Infinity;
    bands.reset(0);
    bandFreqs = [];
    bandKey = '';
    liveBand = null;
  };

  const onFft = (event: FftData) => {
    const levels = channelSpectrumOf(event, micChannel, loopbackChannel);
    if (!levels || levels.length === 0) return;
    let max = -Infinity;
    let min = Infinity;
    for (const v of levels) {
      if (!Number.isFinite(v)) continue;
      if (v > max) max = v;
      if (v < min) min = v;
    }
    if (!(max - min > USABLE_RANGE_DB && max > USABLE_FLOOR_DB)) return;
    blocks.push(levels);
    blockCount += 1;
    usableFrameCount += 1;
    dynamicRange = Math.max(dynamicRange, max - min);
    peak = Math.max(peak, max);
    if (Number.isFinite(event.sample_rate) && event.sample_rate > 0) sampleRate = event.sample_rate;
    lastBinCount = Number.isInteger(event.bin_count) && event.bin_count > 0 ? event.bin_count : levels.length;
    const lo = Math.max(20, bandLo);
    const hi = Math.min(sampleRate / 2, bandHi);
    if (!(hi > lo) || levels.length < 2) return;
    let freqs: number[];
    let bandLevels: number[];
    const banded = isBandLevelSpectrum(event);
    try {
      if (banded) {
        freqs = Array.isArray(event.frequencies) ? event.frequencies.slice(0, levels.length) : [];
        if (freqs.length !== levels.length) return;
        bandLevels = levels;
      } else {
        const energy = fractionalOctaveBandEnergy({
          frequencies: binFrequencies(levels.length, sampleRate),
          magnitudeDb: levels,
          measurementWindowHz: { minHz: lo, maxHz: hi },
        });
        freqs = energy.frequencies;
        bandLevels = energy.magnitude;
      }
    } catch {
      return;
    }
    if (bandLevels.length === 0) return;
    const key = `${sampleRate}:${lastBinCount}:${banded ? 'band' : 'fft'}`;
    if (key !== bandKey) {
      bands.reset(bandLevels.length);
      bandKey = key;
    }
    bandFreqs = freqs;
    bands.push(bandLevels);
    liveBand = bandLevels;
  };

  const cleanupOnce = (() => {
    let done: Promise<void> | null = null;
    return () =>
      (done ??= (async () => {
        if (subscribed) audio.offFft(onFft);
        subscribed = false;
        const mic = micLease;
        micLease = null;
        await mic?.release().catch(() => undefined);
        let first: unknown = null;
        if (stimulusStarted) {
          try {
            await generator.stop();
            stimulusStarted = false;
          } catch (error) {
            first ??= stopError('rtaSuite.errors.capture.signalStopUnconfirmed', 'RTA_SIGNAL_STOP_UNCONFIRMED', error);
          }
        }
        if (fftStarted) {
          try {
            await audio.setFftEnabled(false);
            fftStarted = false;
          } catch (error) {
            first ??= stopError('rtaSuite.errors.capture.fftStopUnconfirmed', 'RTA_RESOURCE_STOP_UNCONFIRMED', error);
          }
        }
        if (captureStarted) {
          try {
            await audio.stop();
            captureStarted = false;
          } catch (error) {
            first ??= stopError('rtaSuite.errors.capture.audioStopUnconfirmed', 'RTA_RESOURCE_STOP_UNCONFIRMED', error);
          }
        }
        if (first) throw first;
      })());
  })();

  const acquireMic = async () => {
    if (!dspTarget || !Number.isInteger(zunoMicReferenceOutput) || !dspTarget.acquireMic) return;
    const previous = micLease;
    micLease = null;
    await previous?.release().catch(() => undefined);
    micLease = await dspTarget.acquireMic(zunoMicReferenceOutput as number);
  };

  const convergence = (): number | null => {
    if (bands.count >= 2) {
      const sd = bands.stddevDb();
      if (sd.length === 0) return null;
      return sd.reduce((a, b) => a + b, 0) / sd.length / Math.sqrt(bands.count);
    }
    if (blockCount < 2) return null;
    const sd = blocks.stddevDb();
    const n = sd.length;
    if (n < 2) return null;
    let sum = 0;
    let count = 0;
    for (let i = 1; i < n; i++) {
      const f = (i * (sampleRate / 2)) / (n - 1);
      if (f >= bandLo && f <= bandHi) {
        sum += sd[i];
        count += 1;
      }
    }
    return count ? sum / count / Math.sqrt(blockCount) : null;
  };

  try {
    await lease.ready;
    const startSteps: (() => Promise<void>)[] = [
      acquireMic,
      async () => {
        await audio.start(inputDevice);
        captureStarted = true;
      },
      async () => {
        const rate = await audio.getSampleRate().catch(() => 48000);
        sampleRate = Number.isFinite(rate) && rate > 0 ? rate : 48000;
      },
      () => clock.sleep(settleMs),
      async () => {
        if (!signal) return;
        await generator.start(signal, levelDbfs, outputDevice);
        stimulusStarted = true;
      },
      async () => {
        audio.onFft(onFft);
        subscribed = true;
        await audio.setFftEnabled(true);
        fftStarted = true;
      },
    ];
    for (const step of startSteps) {
      if (isCancelled()) return { cancelled: true };
      await step();
    }
    if (isCancelled()) return { cancelled: true };

    const stopAtS = Math.min(maxDurationS, nominalDurationS);
    let started = clock.now();
    let revivals = 0;
    let belowSince: number | null = null;
    let sem: number | null = null;
    for (;;) {
      await clock.sleep(tickMs);
      if (isCancelled()) break;
      const elapsedS = (clock.now() - started) / 1000;
      if (blockCount === 0 && revivals < reviveMax && elapsedS > reviveAfterS) {
        revivals += 1;
        try {
          await audio.setFftEnabled(false);
          await audio.stop();
          await clock.sleep(reviveWaitMs);
          await acquireMic();
          await audio.start(inputDevice);
          await audio.setFftEnabled(true);
        } catch {
          // a failed revival leaves the capture as it was; the next tick decides
        }
        resetAccumulations();
        started = clock.now();
        belowSince = null;
        continue;
      }
      sem = convergence();
      const tick: SpatialTick = { elapsedS, semDb: sem, blocks: blockCount };
      if (bands.count > 0) {
        tick.freqs = bandFreqs;
        tick.meanDb = bands.meanDb();
        if (liveBand) tick.liveDb = liveBand;
        if (bands.count >= 2) tick.stddevDb = bands.stddevDb();
      }
      onTick?.(tick);
      if (sem !== null && sem < semDoneDb && elapsedS >= minDurationS) {
        belowSince ??= elapsedS;
        if (elapsedS - belowSince >= semHoldS) break;
      } else {
        belowSince = null;
      }
      if (elapsedS >= stopAtS) break;
    }
    if (blockCount === 0) return null;
    const useBands = bands.count > 0;
    const magnitude = useBands ? bands.meanDb() : blocks.meanDb();
    const binCount = lastBinCount || magnitude.length;
    const freqs = useBands && bandFreqs.length === magnitude.length ? bandFreqs : binFrequencies(binCount, sampleRate);
    const out: SpatialCaptureResult = {
      magnitude,
      freqs,
      sampleRate,
      binCount,
      blockCount,
      semDb: sem,
      usableFrameCount,
      signalDynamicRangeDb: dynamicRange,
      signalPeakDb: peak,
      cancelled: isCancelled(),
    };
    if (useBands && bandKey.endsWith(':band')) out.spectrumDomain = BAND_LEVEL_DOMAIN;
    return out;
  } finally {
    if (retainResourceLease) await cleanupOnce();
    else await lease.cleanup(cleanupOnce);
  }
}
