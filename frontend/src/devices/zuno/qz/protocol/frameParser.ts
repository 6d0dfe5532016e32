/**
 * Cuts QZ frames out of a byte stream that arrives in arbitrary chunks.
 * Corrupt or misaligned input costs a logged warning and the dropped bytes;
 * it never reaches `onFrame`.
 */
import { crc16Xmodem } from './crc16';
import {
  FRAME_CMD_HI,
  FRAME_DLC,
  FRAME_MIN_SIZE,
  FRAME_PAYLOAD,
  type Packet,
  parseFrame,
  SYNC_HI,
  SYNC_LO,
} from './frame';

export interface FrameParserOptions {
  /** Clock for the stall mark of a partial frame (milliseconds). */
  now?: () => number;
  warn?: (message: string) => void;
}

export class FrameParser {
  static readonly INCOMPLETE_FLUSH_MS = 500;

  private buf = new Uint8Array(1024);
  private start = 0;
  private end = 0;
  private stallMark: number | null = null;
  private feeding = false;
  private generation = 0;
  private readonly now: () => number;
  private readonly warn: (message: string) => void;

  constructor(
    private readonly onFrame: (packet: Packet) => void,
    options: FrameParserOptions = {},
  ) {
    this.now = options.now ?? Date.now;
    this.warn = options.warn ?? ((m) => console.warn(m));
  }

  /** Bytes waiting for the rest of a frame. */
  get buffered(): number {
    return this.end - this.start;
  }

  reset(): void {
    this.generation++;
    this.start = 0;
    this.end = 0;
    this.stallMark = null;
  }

  feed(chunk: ArrayLike<number>): void {
    this.append(chunk);
    // A chunk fed from inside onFrame is picked up by the running loop.
    if (this.feeding) return;
    this.feeding = true;
    try {
      this.drain();
    } finally {
      this.feeding = false;
    }
  }

  private append(chunk: ArrayLike<number>): void {
    const n = chunk.length;
    if (n === 0) return;
    if (this.end + n > this.buf.length) {
      const live = this.end - this.start;
      if (live + n > this.buf.length) {
        const grown = new Uint8Array(Math.max(this.buf.length * 2, live + n));
        grown.set(this.buf.subarray(this.start, this.end));
        this.buf = grown;
      } else {
        this.buf.copyWithin(0, this.start, this.end);
      }
      this.start = 0;
      this.end = live;
    }
    this.buf.set(chunk, this.end);
    this.end += n;
  }

  private drop(n: number): void {
    this.start += n;
    if (this.start >= this.end) {
      this.start = 0;
      this.end = 0;
    }
  }

  private drain(): void {
    while (this.end - this.start >= FRAME_MIN_SIZE) {
      const buf = this.buf;
      const s = this.start;
      const len = this.end - s;
      if (buf[s] !== SYNC_HI || buf[s + 1] !== SYNC_LO) {
        this.stallMark = null;
        let found = -1;
        for (let i = 1; i < len - 1; i++) {
          if (buf[s + i] === SYNC_HI && buf[s + i + 1] === SYNC_LO) {
            found = i;
            break;
          }
        }
        if (found < 0) {
          // The last byte may be the first half of a sync pair split across chunks.
          this.drop(len - 1);
          break;
        }
        this.warn(`[FrameParser] Skipping ${found}B to find sync`);
        this.drop(found);
        continue;
      }
      const view = buf.subarray(s, this.end);
      const parsed = parseFrame(view);
      if (parsed) {
        this.stallMark = null;
        this.drop(parsed.bytesConsumed);
        const generation = this.generation;
        this.onFrame(parsed.packet);
        if (generation !== this.generation) return;
        continue;
      }
      const dlc = buf[s + FRAME_DLC];
      if (len >= 5 + dlc) {
        this.stallMark = null;
        const crcAt = FRAME_PAYLOAD + Math.max(0, dlc - 5);
        const computed = crc16Xmodem(view, FRAME_CMD_HI, crcAt);
        const received = (view[crcAt] << 8) | view[crcAt + 1];
        this.warn(`[FrameParser] CRC FAIL: expected=0x${computed.toString(16)} got=0x${received.toString(16)}`);
        this.drop(2);
        continue;
      }
      const now = this.now();
      if (this.stallMark === null) {
        this.stallMark = now;
        break;
      }
      if (now - this.stallMark > FrameParser.INCOMPLETE_FLUSH_MS) {
        this.warn(`[FrameParser] Incomplete frame stalled >500ms (dlc=${dlc}, have=${len}B) — dropping false sync`);
        this.stallMark = null;
        this.drop(2);
        continue;
      }
      break;
    }
    if (this.end - this.start < FRAME_MIN_SIZE) this.stallMark = null;
  }
}
