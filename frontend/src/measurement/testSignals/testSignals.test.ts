import { MPEGDecoder } from 'mpg123-decoder';
import { describe, expect, it } from 'vitest';
import { FakeHostBridge } from '@/platform/host/fakeBridge';
import { PINK_SHORT, TEST_SIGNALS, testSignalById, isBuiltOnDevice } from './catalogue';
import { exportTestSignal, inPageProducer, isAbortError } from './exportFile';
import { openPieceSession } from './pieces';
import { OemSweepProgram, oemCycle, oemProgramLayout, pinkNoise, pinkReferenceSlope, syncMarker } from './signals';
import { PIECE_FRAMES, pcm16, renderTestSignal, writeWav } from './writers';

function readWav(bytes: Uint8Array) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const ascii = (at: number, n: number) => String.fromCharCode(...bytes.subarray(at, at + n));
  const channels = view.getUint16(22, true);
  const dataBytes = view.getUint32(40, true);
  const samples = new Int16Array(bytes.slice(44, 44 + dataBytes).buffer);
  const perChannel = Array.from({ length: channels }, (_, c) => samples.filter((_, i) => i % channels === c));
  return {
    riff: ascii(0, 4),
    riffSize: view.getUint32(4, true),
    wave: ascii(8, 4),
    fmt: ascii(12, 4),
    fmtSize: view.getUint32(16, true),
    format: view.getUint16(20, true),
    channels,
    rate: view.getUint32(24, true),
    byteRate: view.getUint32(28, true),
    blockAlign: view.getUint16(32, true),
    bits: view.getUint16(34, true),
    data: ascii(36, 4),
    dataBytes,
    perChannel,
  };
}

const rmsDb = (x: ArrayLike<number>, from = 0, to = x.length) => {
  let s = 0;
  for (let i = from; i < to; i++) s += x[i] * x[i];
  return 10 * Math.log10(s / (to - from));
};
const firstNonZero = (x: ArrayLike<number>) => Array.prototype.findIndex.call(x, (v: number) => v !== 0);

describe('test signals', () => {
  it('lists the catalogue in order with its file names and bit rates', () => {
    expect(TEST_SIGNALS.map((s) => [s.id, s.baseName, s.formats.join(','), s.mp3Kbps ?? 192])).toEqual([
      ['sweep', 'zuno-logsweep-20-20k-auto-10min44s', 'mp3,wav', 320],
      ['preflightTone', 'zuno-preflight-1khz-minus12dbfs', 'mp3,wav', 192],
      ['pink', 'zuno-pink-noise-12dbfs-10min', 'mp3,wav', 320],
      ['lr', 'zuno-lr-identify', 'wav,mp3', 192],
      ['polarity', 'zuno-polarity-test', 'wav,mp3', 192],
    ]);
    expect(isBuiltOnDevice(testSignalById('pink')!, true)).toBe(false);
    expect(isBuiltOnDevice(PINK_SHORT, true)).toBe(true);
    expect(isBuiltOnDevice(testSignalById('sweep')!, false)).toBe(true);
  });

  it.each([
    [1.2, 32767],
    [-1.3, -32768],
    [Number.NaN, 0],
    [1, 32767],
    [-1, -32768],
    [0.5, 16384],
    [0, 0],
  ])('writes the sample %s as %s', (value, code) => {
    expect(pcm16(value)).toBe(code);
  });

  it('writes the WAV header of 16-bit PCM and the same bytes for the same seed', async () => {
    const a = await writeWav([pinkNoise(0.5, 48000, { seed: 7, targetRmsDbfs: -12 })], 48000);
    const b = await writeWav([pinkNoise(0.5, 48000, { seed: 7, targetRmsDbfs: -12 })], 48000);
    expect(Buffer.from(a).equals(Buffer.from(b))).toBe(true);
    const c = await writeWav([pinkNoise(0.5, 48000, { seed: 8, targetRmsDbfs: -12 })], 48000);
    expect(Buffer.from(a).equals(Buffer.from(c))).toBe(false);
    const wav = readWav(a);
    expect(wav).toMatchObject({
      riff: 'RIFF',
      riffSize: 36 + 48000,
      wave: 'WAVE',
      fmt: 'fmt ',
      fmtSize: 16,
      format: 1,
      channels: 1,
      rate: 48000,
      byteRate: 96000,
      blockAlign: 2,
      bits: 16,
      data: 'data',
      dataBytes: 48000,
    });
    // −12 dBFS RMS once normalised
    expect(rmsDb(Array.from(wav.perChannel[0], (v) => v / 32768))).toBeCloseTo(-12, 1);
  });

  it('beeps left first and right 0.65 s later', async () => {
    const lr = testSignalById('lr')!;
    const wav = readWav(await renderTestSignal(lr, 'wav'));
    expect(wav.channels).toBe(2);
    expect(wav.perChannel[0].length).toBe(Math.round(3.9 * 48000));
    const left = firstNonZero(wav.perChannel[0]);
    const right = firstNonZero(wav.perChannel[1]);
    expect(left).toBeLessThan(2);
    expect((right - left) / 48000).toBeCloseTo(0.65, 3);
  });

  it('lays out the head-unit program: markers, sweep and 28 cycles', () => {
    const layout = oemProgramLayout(48000);
    expect(layout).toEqual({
      markerLength: 28800,
      sweepStart: 48000,
      sweepLength: 576000,
      cycleLength: 1104000,
      programLength: 30912000,
    });
    expect(OemSweepProgram.peakAmplitude).toBeCloseTo(0.35523, 5);
    expect(Object.isFrozen(OemSweepProgram)).toBe(true);
    const marker = syncMarker(48000);
    const bursts: [number, number][] = [];
    for (let i = 0; i < marker.length; i++) {
      const on = Math.abs(marker[i]) > 0;
      if (on && (i === 0 || marker[i - 1] === 0) && (bursts.length === 0 || i - bursts[bursts.length - 1][1] > 100))
        bursts.push([i, i + 1]);
      if (on) bursts[bursts.length - 1][1] = i + 1;
    }
    // The ramps hold the edge samples at 0: sample b and sample e−1 are silent.
    expect(bursts).toEqual([
      [1, 4799],
      [8641, 17279],
      [21121, 25919],
    ]);
    const cycle = oemCycle(48000);
    expect(cycle.subarray(28800, 48000).every((v) => v === 0)).toBe(true);
    expect(cycle.subarray(48000 + 576000).every((v) => v === 0)).toBe(true);
    let peak = 0;
    for (let i = 48000; i < 48000 + 576000; i++) peak = Math.max(peak, Math.abs(cycle[i]));
    expect(peak).toBeCloseTo(OemSweepProgram.peakAmplitude, 3);
    const program = testSignalById('sweep')!.source(48000);
    expect(program.length).toBe(30912000);
    expect(program.channelCount).toBe(1);
    const [last] = program.read(27 * 1104000, 1104000);
    expect(Array.from(last.subarray(0, 30000))).toEqual(Array.from(cycle.subarray(0, 30000)));
  });

  it('gives the pink reference slope relative to 1 kHz', () => {
    expect(pinkReferenceSlope(1000)).toBeCloseTo(0, 12);
    expect(pinkReferenceSlope(2000)).toBeCloseTo(-3.0103, 4);
    expect(pinkReferenceSlope(0)).toBeUndefined();
  });

  it('starts the 60 s loop and the 10-minute file with the same samples, without level dips inside', () => {
    const ten = testSignalById('pink')!.source(48000);
    const loop = PINK_SHORT.source(48000);
    expect(ten.length).toBe(600 * 48000);
    expect(loop.length).toBe(60 * 48000);
    expect(Array.from(ten.read(0, 48000)[0])).toEqual(Array.from(loop.read(0, 48000)[0]));
    const [left, right] = ten.read(29 * 48000, 2 * 48000);
    expect(Array.from(left)).toEqual(Array.from(right));
    // 40 ms around the joint of two segments keep the level of the noise.
    const joint = 48000;
    expect(Math.abs(rmsDb(left, joint - 960, joint + 960) - rmsDb(left))).toBeLessThan(3);
    expect(rmsDb(left)).toBeCloseTo(-12, 0);
    // The outer ends still fade.
    expect(ten.read(0, 1)[0][0]).toBe(0);
  });

  it('streams the 10-minute stereo WAV in pieces of at most one piece of frames', async () => {
    const session = openPieceSession('pink', 'wav');
    expect(session.fileName).toBe('zuno-pink-noise-12dbfs-10min.wav');
    let total = 0;
    let largest = 0;
    let progress = 0;
    let pieces = 0;
    for (let piece = await session.next(); piece; piece = await session.next()) {
      total += piece.bytes.length;
      largest = Math.max(largest, piece.bytes.length);
      expect(piece.progress).toBeGreaterThanOrEqual(progress);
      progress = piece.progress;
      pieces++;
    }
    expect(total).toBe(44 + 600 * 48000 * 2 * 2);
    expect(largest).toBeLessThanOrEqual(PIECE_FRAMES * 4);
    expect(pieces).toBeGreaterThan(50);
    expect(progress).toBe(1);
  }, 60000);
});

describe('MP3 files decoded by another decoder', () => {
  async function decode(bytes: Uint8Array) {
    const decoder = new MPEGDecoder();
    await decoder.ready;
    try {
      return decoder.decode(bytes);
    } finally {
      decoder.free();
    }
  }

  it('keeps the length and level of the 1 kHz tone (stereo, 192 kbit/s)', async () => {
    const tone = testSignalById('preflightTone')!;
    const bytes = await renderTestSignal(tone, 'mp3');
    expect(bytes[3] >> 6).not.toBe(3);
    // 30 s at 192 kbit/s
    expect(Math.abs(bytes.length - (30 * 192000) / 8)).toBeLessThan(4000);
    const decoded = await decode(bytes);
    expect(decoded.errors).toEqual([]);
    expect(decoded.sampleRate).toBe(48000);
    expect(decoded.channelData.length).toBe(2);
    // The encoder adds at most its delay plus a frame of padding.
    expect(decoded.samplesDecoded).toBeGreaterThanOrEqual(30 * 48000);
    expect(decoded.samplesDecoded).toBeLessThan(30 * 48000 + 3 * 1152);
    // Peak −12 dBFS → RMS −15.05 dBFS in the middle of the file; the codec path costs about 0.2 dB.
    expect(Math.abs(rmsDb(decoded.channelData[0], 480000, 960000) + 15.05)).toBeLessThan(0.5);
    expect(Math.abs(rmsDb(decoded.channelData[1], 480000, 960000) + 15.05)).toBeLessThan(0.5);
  });

  it('keeps one channel of the polarity pulses', async () => {
    const bytes = await renderTestSignal(testSignalById('polarity')!, 'mp3');
    // Channel mode "single channel" in the first frame header (the decoder itself always gives two).
    expect(bytes[3] >> 6).toBe(3);
    const decoded = await decode(bytes);
    expect(decoded.errors).toEqual([]);
    expect(decoded.samplesDecoded).toBeGreaterThanOrEqual(3 * 48000);
    expect(decoded.samplesDecoded).toBeLessThan(3 * 48000 + 3 * 1152);
  });
});

describe('saving a test-signal file', () => {
  function bridge(path: string | null) {
    return new FakeHostBridge('main', { 'plugin:dialog|save': path, save_file_chunk: null });
  }

  it('writes the pieces as one save that only the last call completes', async () => {
    const host = bridge('/tmp/out/zuno-lr-identify.wav');
    const progress: number[] = [];
    const path = await exportTestSignal(testSignalById('lr')!, 'wav', {
      bridge: host,
      producer: inPageProducer(),
      onProgress: (p) => progress.push(p),
    });
    expect(path).toBe('/tmp/out/zuno-lr-identify.wav');
    expect(host.callsOf('plugin:dialog|save')[0].args).toMatchObject({
      defaultPath: 'zuno-lr-identify.wav',
      filters: [{ name: 'WAV audio', extensions: ['wav'] }],
    });
    const chunks = host.callsOf('save_file_chunk');
    expect(chunks[0].headers).toMatchObject({ 'x-save-truncate': '1', 'x-save-continues': '1' });
    expect(chunks.slice(1).every((c) => c.headers!['x-save-truncate'] === '0')).toBe(true);
    expect(chunks.slice(0, -1).every((c) => c.headers!['x-save-continues'] === '1')).toBe(true);
    expect(chunks[chunks.length - 1].headers!['x-save-continues']).toBe('0');
    const bytes = Buffer.concat(chunks.map((c) => Buffer.from(c.body!)));
    const expected = await renderTestSignal(testSignalById('lr')!, 'wav');
    expect(bytes.equals(Buffer.from(expected))).toBe(true);
    expect(progress[progress.length - 1]).toBe(1);
  });

  it('writes nothing when the dialog is cancelled', async () => {
    const host = bridge(null);
    expect(
      await exportTestSignal(testSignalById('lr')!, 'wav', { bridge: host, producer: inPageProducer() }),
    ).toBeNull();
    expect(host.callsOf('save_file_chunk')).toEqual([]);
  });

  it('stops on cancel without completing the save', async () => {
    const host = bridge('/tmp/out/pink.wav');
    const abort = new AbortController();
    const run = exportTestSignal(testSignalById('pink')!, 'wav', {
      bridge: host,
      producer: inPageProducer(),
      signal: abort.signal,
      onProgress: (p) => {
        if (p > 0.05) abort.abort();
      },
    });
    const error = await run.catch((e: unknown) => e);
    expect(isAbortError(error)).toBe(true);
    const chunks = host.callsOf('save_file_chunk');
    expect(chunks.length).toBeGreaterThan(0);
    expect(chunks.every((c) => c.headers!['x-save-continues'] === '1')).toBe(true);
  }, 30000);
});
