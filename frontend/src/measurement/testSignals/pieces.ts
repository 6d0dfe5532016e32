/** One file being encoded: hands out its pieces one at a time with the progress reached. */
import { testSignalById, testSignalFileName, type SignalSource, type TestSignalFormat } from './catalogue';
import { filePieces, mp3KbpsOf, type EncodeOptions } from './writers';

export interface FilePiece {
  bytes: Uint8Array;
  /** Share of the signal encoded so far, 0..1. */
  progress: number;
}

export interface PieceSession {
  fileName: string;
  frames: number;
  /** The next piece, or null after the last. */
  next(): Promise<FilePiece | null>;
}

/** Opens the file of a catalogue signal in a format, at the signal's rate (else 48000). */
export function openPieceSession(id: string, format: TestSignalFormat, options: EncodeOptions = {}): PieceSession {
  const signal = testSignalById(id);
  // eslint-disable-next-line zuno/no-literal-text -- a caller's fault: the pages offer only the catalogue's signals
  if (!signal) throw new Error(`Unknown test signal "${id}"`);
  const source = signal.source(signal.sampleRate ?? 48000);
  // The writers read the source in order; progress is the end of the last read.
  let framesRead = 0;
  const counted: SignalSource = {
    sampleRate: source.sampleRate,
    channelCount: source.channelCount,
    length: source.length,
    read(start, count) {
      framesRead = Math.min(source.length, start + count);
      return source.read(start, count);
    },
  };
  const pieces = filePieces(counted, format, mp3KbpsOf(signal), options);
  return {
    fileName: testSignalFileName(signal, format),
    frames: source.length,
    async next() {
      const step = await pieces.next();
      if (step.done) return null;
      return { bytes: step.value, progress: source.length ? framesRead / source.length : 1 };
    },
  };
}
