/**
 * The test-signal catalogue. Each signal renders through a source that hands
 * out its samples piece by piece, so the 10-minute files are produced and
 * encoded without ever holding the whole signal (the long ones are one short
 * period repeated).
 */
import {
  leftRightIdentify,
  oemCycle,
  oemProgramLayout,
  OemSweepProgram,
  pinkNoise,
  polarityPulses,
  roundCount,
  tone,
} from './signals';

/** Samples of a signal, read piece by piece. */
export interface SignalSource {
  readonly sampleRate: number;
  readonly channelCount: number;
  /** Frames per channel. */
  readonly length: number;
  /** Frames [start, start + count) of every channel (cut at the end). */
  read(start: number, count: number): Float32Array[];
}

export type TestSignalFormat = 'mp3' | 'wav';

export interface TestSignal {
  id: string;
  baseName: string;
  /** Preferred format first. */
  formats: readonly TestSignalFormat[];
  sampleRate?: number;
  mp3Kbps?: number;
  displayLevelDbfs?: number;
  displayDurationS: number;
  labelKey?: string;
  descriptionKey?: string;
  /** The signal, piece by piece, at a rate. */
  source(rate: number): SignalSource;
  /** Every sample of every channel at a rate. */
  channels(rate: number): Float32Array[];
}

/** A source over sample arrays held in memory. */
export function arraySource(channels: readonly Float32Array[], sampleRate: number): SignalSource {
  const length = channels.reduce((n, c) => Math.max(n, c.length), 0);
  return {
    sampleRate,
    channelCount: channels.length,
    length,
    read(start, count) {
      const end = Math.min(length, start + count);
      return channels.map((c) => {
        const out = new Float32Array(Math.max(0, end - start));
        out.set(c.subarray(start, Math.min(end, c.length)));
        return out;
      });
    },
  };
}

/**
 * A period repeated to a length, the same on every channel, with raised-
 * cosine fades only at the outer ends of the whole signal (none inside).
 */
export function repeatSource(
  period: Float32Array,
  length: number,
  channelCount: number,
  sampleRate: number,
  fadeSamples = 0,
): SignalSource {
  const fade = Math.min(Math.floor(fadeSamples), Math.floor(length / 2));
  const gain = (i: number) => {
    const r = Math.min(i, length - 1 - i);
    return r < fade ? 0.5 - 0.5 * Math.cos((Math.PI * r) / fade) : 1;
  };
  return {
    sampleRate,
    channelCount,
    length,
    read(start, count) {
      const end = Math.min(length, start + count);
      const out = new Float32Array(Math.max(0, end - start));
      for (let i = start; i < end; i++) out[i - start] = period[i % period.length] * gain(i);
      return Array.from({ length: channelCount }, (_, k) => (k === 0 ? out : out.slice()));
    },
  };
}

/** Every sample of a source, channel by channel. */
export function readAll(source: SignalSource): Float32Array[] {
  return source.read(0, source.length);
}

/** The 10-minute pink noise and its 60 s loop: one 30 s segment, dual mono. */
export const PINK_TEN_MINUTES = Object.freeze({
  assetId: 'zuno-pink-noise-12dbfs-10min',
  sampleRate: 48000,
  durationS: 600,
  segmentS: 30,
  targetRmsDbfs: -12,
  seed: 1381253456,
  mp3Kbps: 320,
  channels: 2,
  channelMode: 'dual-mono',
});

/** The reference pink noise of the head-unit input measurements (generated elsewhere; descriptor only). */
export const OEM_INPUT_PINK_REFERENCE = Object.freeze({
  assetId: 'zuno-oem-input-pink-12dbfs',
  fileName: 'zuno-oem-input-pink-12dbfs.mp3',
  sampleRate: 48000,
  durationS: 30,
  targetRmsDbfs: -12,
  peakCeilingDbfs: -1.5,
  mp3Kbps: 320,
  channels: 2,
  channelMode: 'dual-mono',
  referenceFrequencyHz: 1000,
  spectralTiltDbPerOctave: -3.0103,
  pcmTruePeakDbfs: -2.8,
  decodedMp3TruePeakDbfs: -2.7,
});

const segmentCache = new Map<number, Float32Array>();

/** The seeded 30 s pink segment at a rate, normalised to −12 dBFS, without fades of its own. */
function pinkSegment(rate: number): Float32Array {
  let segment = segmentCache.get(rate);
  if (!segment) {
    segment = pinkNoise(PINK_TEN_MINUTES.segmentS, rate, {
      seed: PINK_TEN_MINUTES.seed,
      targetRmsDbfs: PINK_TEN_MINUTES.targetRmsDbfs,
      fade: false,
    });
    segmentCache.clear();
    segmentCache.set(rate, segment);
  }
  return segment;
}

function pinkSource(seconds: number) {
  return (rate: number) =>
    repeatSource(pinkSegment(rate), roundCount(seconds * rate), 2, rate, roundCount(0.02 * rate));
}

function entry(signal: Omit<TestSignal, 'channels'>): TestSignal {
  return Object.freeze({ ...signal, channels: (rate: number) => readAll(signal.source(rate)) });
}

const sweepProgram = entry({
  id: 'sweep',
  baseName: 'zuno-logsweep-20-20k-auto-10min44s',
  formats: ['mp3', 'wav'],
  sampleRate: OemSweepProgram.sampleRate,
  mp3Kbps: 320,
  displayLevelDbfs: OemSweepProgram.targetRmsDbfs,
  displayDurationS: OemSweepProgram.programS,
  source: (rate) => repeatSource(oemCycle(rate), oemProgramLayout(rate).programLength, 1, rate),
});

export const TEST_SIGNALS: readonly TestSignal[] = Object.freeze([
  sweepProgram,
  entry({
    id: 'preflightTone',
    baseName: 'zuno-preflight-1khz-minus12dbfs',
    formats: ['mp3', 'wav'],
    displayLevelDbfs: -12,
    displayDurationS: 30,
    labelKey: 'rtaSuite.preflight.micLevelLabel',
    source: (rate) => {
      const t = tone(rate, 1000, -12, 30);
      return arraySource([t, t.slice()], rate);
    },
  }),
  entry({
    id: 'pink',
    baseName: 'zuno-pink-noise-12dbfs-10min',
    formats: ['mp3', 'wav'],
    sampleRate: PINK_TEN_MINUTES.sampleRate,
    mp3Kbps: 320,
    displayLevelDbfs: -12,
    displayDurationS: 600,
    source: pinkSource(PINK_TEN_MINUTES.durationS),
  }),
  entry({
    id: 'lr',
    baseName: 'zuno-lr-identify',
    formats: ['wav', 'mp3'],
    displayDurationS: 3.9,
    descriptionKey: 'rtaSuite.testSignals.lrDescription',
    source: (rate) => arraySource(leftRightIdentify(rate), rate),
  }),
  entry({
    id: 'polarity',
    baseName: 'zuno-polarity-test',
    formats: ['wav', 'mp3'],
    displayDurationS: 3,
    descriptionKey: 'rtaSuite.testSignals.polarityDescription',
    source: (rate) => arraySource([polarityPulses(rate)], rate),
  }),
]);

/** The 60 s loop of the pink noise, for players that cannot take the 10-minute file. */
export const PINK_SHORT: TestSignal = entry({
  id: 'pinkShort',
  baseName: 'zuno-pink-noise-12dbfs-60s-loop',
  formats: ['mp3', 'wav'],
  sampleRate: 48000,
  mp3Kbps: 320,
  displayLevelDbfs: -12,
  displayDurationS: 60,
  source: pinkSource(60),
});

/** Every signal that can be exported, catalogue first. */
export const ALL_TEST_SIGNALS: readonly TestSignal[] = Object.freeze([...TEST_SIGNALS, PINK_SHORT]);

export function testSignalById(id: string): TestSignal | undefined {
  return ALL_TEST_SIGNALS.find((s) => s.id === id);
}

/** "<baseName>.mp3" or "<baseName>.wav". */
export function testSignalFileName(signal: Pick<TestSignal, 'baseName'>, format: TestSignalFormat): string {
  return `${signal.baseName}.${format === 'mp3' ? 'mp3' : 'wav'}`;
}

const env = ((import.meta as { env?: Record<string, string | undefined> }).env ?? {}) as Record<
  string,
  string | undefined
>;

/**
 * Where the files too long to build on a phone or tablet can be downloaded
 * (build variable VITE_ZUNO_TEST_SIGNAL_DOWNLOADS; the default is a reserved
 * name that never resolves).
 */
export const TEST_SIGNAL_DOWNLOAD_PAGE: string =
  (env.VITE_ZUNO_TEST_SIGNAL_DOWNLOADS ?? '').trim() || 'https://downloads.zuno.invalid/test-signals';

/** On a phone or tablet only signals of at most 60 s are built on the device; on the desktop every one. */
export function isBuiltOnDevice(signal: Pick<TestSignal, 'displayDurationS'>, handheld: boolean): boolean {
  return !handheld || signal.displayDurationS <= 60;
}
