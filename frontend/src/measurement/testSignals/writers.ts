/**
 * 16-bit PCM WAV and constant-bit-rate MP3 writers. Both encode a signal
 * source piece by piece: each piece of the file is yielded as soon as it is
 * ready, so a caller can write it out and let it go.
 */
import { arraySource, type SignalSource, type TestSignal, type TestSignalFormat } from './catalogue';

/** One sample as 16-bit PCM: not a number → 0, clamped, negative × 32768, positive × 32767, rounded. */
export function pcm16(value: number): number {
  if (Number.isNaN(value)) return 0;
  const v = Math.max(-1, Math.min(1, value));
  return Math.round(v < 0 ? v * 32768 : v * 32767);
}

/** The 44-byte RIFF/WAVE header of 16-bit PCM. */
export function wavHeader(channelCount: number, sampleRate: number, dataBytes: number): Uint8Array {
  const header = new Uint8Array(44);
  const view = new DataView(header.buffer);
  const ascii = (at: number, text: string) => {
    for (let i = 0; i < text.length; i++) header[at + i] = text.charCodeAt(i);
  };
  ascii(0, 'RIFF');
  view.setUint32(4, 36 + dataBytes, true);
  ascii(8, 'WAVE');
  ascii(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, channelCount, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * channelCount * 2, true);
  view.setUint16(32, channelCount * 2, true);
  view.setUint16(34, 16, true);
  ascii(36, 'data');
  view.setUint32(40, dataBytes, true);
  return header;
}

function interleavedPcm16(channels: readonly Float32Array[]): Uint8Array {
  const frames = channels.length ? channels[0].length : 0;
  const out = new Int16Array(frames * channels.length);
  for (let i = 0, k = 0; i < frames; i++) {
    for (const c of channels) out[k++] = pcm16(c[i]);
  }
  return new Uint8Array(out.buffer);
}

function toInt16(samples: Float32Array): Int16Array {
  const out = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; i++) out[i] = pcm16(samples[i]);
  return out;
}

/** Frames per MP3 encoder call. */
export const MP3_FRAME = 1152;
/** Frames encoded per yielded piece: a multiple of the MP3 frame, about 10 s at 48 kHz. */
export const PIECE_FRAMES = MP3_FRAME * 420;

export interface EncodeOptions {
  /** Frames per piece (default PIECE_FRAMES). */
  pieceFrames?: number;
}

/** The WAV file of a source: the header, then the interleaved samples piece by piece. */
export async function* wavPieces(source: SignalSource, options: EncodeOptions = {}): AsyncGenerator<Uint8Array> {
  const piece = Math.max(1, options.pieceFrames ?? PIECE_FRAMES);
  yield wavHeader(source.channelCount, source.sampleRate, source.length * source.channelCount * 2);
  for (let start = 0; start < source.length; start += piece) yield interleavedPcm16(source.read(start, piece));
}

type Mp3EncoderClass = typeof import('@breezystack/lamejs').Mp3Encoder;
let encoderClass: Promise<Mp3EncoderClass> | null = null;

/** The MP3 encoder, loaded on first use. */
function loadMp3Encoder(): Promise<Mp3EncoderClass> {
  encoderClass ??= import('@breezystack/lamejs').then((m) => m.Mp3Encoder);
  return encoderClass;
}

/** The MP3 file of a source (at most two channels), encoded in 1152-frame steps and flushed at the end. */
export async function* mp3Pieces(
  source: SignalSource,
  kbps: number,
  options: EncodeOptions = {},
): AsyncGenerator<Uint8Array> {
  // eslint-disable-next-line zuno/no-literal-text -- a fault of the catalogue: its signals are mono or stereo
  if (source.channelCount < 1 || source.channelCount > 2) throw new Error('MP3 files hold one or two channels');
  const Encoder = await loadMp3Encoder();
  const encoder = new Encoder(source.channelCount, source.sampleRate, kbps);
  const piece = Math.max(MP3_FRAME, Math.floor((options.pieceFrames ?? PIECE_FRAMES) / MP3_FRAME) * MP3_FRAME);
  for (let start = 0; start < source.length; start += piece) {
    const pcm = source.read(start, piece).map(toInt16);
    const parts: Uint8Array[] = [];
    for (let at = 0; at < pcm[0].length; at += MP3_FRAME) {
      const left = pcm[0].subarray(at, at + MP3_FRAME);
      const encoded =
        pcm.length === 2 ? encoder.encodeBuffer(left, pcm[1].subarray(at, at + MP3_FRAME)) : encoder.encodeBuffer(left);
      if (encoded.length) parts.push(encoded.slice());
    }
    yield concatBytes(parts);
  }
  const tail = encoder.flush();
  if (tail.length) yield tail.slice();
}

export function concatBytes(parts: readonly Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

/** The bit rate of a signal's MP3: its own, else 192 kbit/s. */
export function mp3KbpsOf(signal: Pick<TestSignal, 'mp3Kbps'>): number {
  return signal.mp3Kbps ?? 192;
}

/** The pieces of a source's file in a format: MP3 at the given bit rate, else WAV. */
export function filePieces(
  source: SignalSource,
  format: TestSignalFormat,
  kbps: number,
  options: EncodeOptions = {},
): AsyncGenerator<Uint8Array> {
  return format === 'mp3' ? mp3Pieces(source, kbps, options) : wavPieces(source, options);
}

/**
 * The whole file of a signal: MP3 at its bit rate, else WAV. Precomputed
 * channels, when given, are encoded instead of rendering the signal again.
 */
export async function renderTestSignal(
  signal: TestSignal,
  format: TestSignalFormat,
  rate = 48000,
  channels?: readonly Float32Array[],
): Promise<Uint8Array> {
  const sampleRate = signal.sampleRate ?? rate;
  const source = channels ? arraySource(channels, sampleRate) : signal.source(sampleRate);
  const parts: Uint8Array[] = [];
  for await (const piece of filePieces(source, format, mp3KbpsOf(signal))) parts.push(piece);
  return concatBytes(parts);
}

/** The WAV file of sample arrays. */
export async function writeWav(channels: readonly Float32Array[], rate: number): Promise<Uint8Array> {
  const parts: Uint8Array[] = [];
  for await (const piece of wavPieces(arraySource(channels, rate))) parts.push(piece);
  return concatBytes(parts);
}
