/**
 * Morvik frames: two sync bytes (A5 5A towards the amplifier, 5A A5 from it),
 * LEN = payload + 3, command, id, payload, 8-bit sum of command, id and
 * payload. The stream parser cuts frames out of arbitrary byte chunks.
 */
import { frameName } from './params';

export const SYNC_1 = 0xa5;
export const SYNC_2 = 0x5a;
export const OFFSET_SYNC_1 = 0;
export const OFFSET_SYNC_2 = 1;
export const OFFSET_LENGTH = 2;
export const OFFSET_COMMAND = 3;
export const OFFSET_ID = 4;
export const OFFSET_PAYLOAD = 5;
export const MIN_FRAME = 6;
export const MAX_PAYLOAD = 252;

export interface MorvikPacket {
  cmd: number;
  id: number;
  payload: Uint8Array;
  fromDevice: boolean;
}

export interface ParsedFrame {
  packet: MorvikPacket;
  bytesConsumed: number;
}

/** Sum of the bytes modulo 256. */
export function morvikChecksum(bytes: ArrayLike<number>): number {
  let sum = 0;
  for (let i = 0; i < bytes.length; i++) sum = (sum + bytes[i]) & 0xff;
  return sum;
}

/** A frame in the direction towards the amplifier (A5 5A). */
export function buildMorvikFrame(cmd: number, id: number, payload: ArrayLike<number> = []): Uint8Array {
  return encodeFrame(SYNC_1, SYNC_2, cmd, id, payload);
}

/** A frame in the direction from the amplifier (5A A5), as the simulated device and share files carry them. */
export function buildDeviceFrame(cmd: number, id: number, payload: ArrayLike<number> = []): Uint8Array {
  return encodeFrame(SYNC_2, SYNC_1, cmd, id, payload);
}

function encodeFrame(s1: number, s2: number, cmd: number, id: number, payload: ArrayLike<number>): Uint8Array {
  const n = payload.length;
  // eslint-disable-next-line zuno/no-literal-text -- a caller's fault: every command builds a payload within the frame limit
  if (n > MAX_PAYLOAD) throw new Error(`Morvik payload ${n} B exceeds max ${MAX_PAYLOAD}`);
  const frame = new Uint8Array(n + MIN_FRAME);
  frame[OFFSET_SYNC_1] = s1;
  frame[OFFSET_SYNC_2] = s2;
  frame[OFFSET_LENGTH] = n + 3;
  frame[OFFSET_COMMAND] = cmd & 0xff;
  frame[OFFSET_ID] = id & 0xff;
  for (let i = 0; i < n; i++) frame[OFFSET_PAYLOAD + i] = payload[i] & 0xff;
  frame[OFFSET_PAYLOAD + n] = morvikChecksum(frame.subarray(OFFSET_COMMAND, OFFSET_PAYLOAD + n));
  return frame;
}

export function isSyncPair(a: number, b: number): boolean {
  return (a === SYNC_1 && b === SYNC_2) || (a === SYNC_2 && b === SYNC_1);
}

export type CodecWarn = (message: string) => void;

const defaultWarn: CodecWarn = (message) => console.warn(message);

/** The frame at the start of `bytes`, or null when there is none (yet). */
export function parseMorvikFrame(bytes: Uint8Array, warn: CodecWarn = defaultWarn): ParsedFrame | null {
  if (bytes.length < MIN_FRAME) return null;
  if (!isSyncPair(bytes[0], bytes[1])) return null;
  const len = bytes[OFFSET_LENGTH];
  const total = 3 + len;
  if (bytes.length < total) return null;
  const n = len - 3;
  if (n < 0 || n > MAX_PAYLOAD) return null;
  const cmd = bytes[OFFSET_COMMAND];
  const id = bytes[OFFSET_ID];
  const want = morvikChecksum(bytes.subarray(OFFSET_COMMAND, OFFSET_PAYLOAD + n));
  const got = bytes[OFFSET_PAYLOAD + n];
  if (want !== got) {
    warn(`[Morvik.codec] CHK mismatch on ${frameName(cmd, id)}: want=${want.toString(16)} got=${got.toString(16)}`);
    return null;
  }
  return {
    packet: { cmd, id, payload: bytes.slice(OFFSET_PAYLOAD, OFFSET_PAYLOAD + n), fromDevice: true },
    bytesConsumed: total,
  };
}

/**
 * Stream parser. Resynchronises on the next sync pair after foreign bytes or
 * a bad frame. A header whose length byte is corrupt (so that the frame it
 * announces never completes) does not hold back the frames behind it: when
 * a later sync pair in the buffer already starts a complete, valid frame,
 * the bytes before it are dropped.
 */
export class MorvikFrameParser {
  private buffer: Uint8Array = new Uint8Array(0);

  constructor(
    private readonly onFrame: (packet: MorvikPacket) => void,
    private readonly warn: CodecWarn = defaultWarn,
  ) {}

  /** Bytes waiting for the rest of a frame. */
  get pending(): number {
    return this.buffer.length;
  }

  reset(): void {
    this.buffer = new Uint8Array(0);
  }

  /** Index of the next sync pair (either order) at or after `start`, or −1. */
  findHeader(start = 0): number {
    const b = this.buffer;
    for (let i = Math.max(0, start); i + 1 < b.length; i++) if (isSyncPair(b[i], b[i + 1])) return i;
    return -1;
  }

  feed(chunk: ArrayLike<number>): void {
    const next = new Uint8Array(this.buffer.length + chunk.length);
    next.set(this.buffer, 0);
    next.set(chunk instanceof Uint8Array ? chunk : Uint8Array.from(chunk), this.buffer.length);
    this.buffer = next;

    while (this.buffer.length >= MIN_FRAME) {
      if (!isSyncPair(this.buffer[0], this.buffer[1])) {
        const at = this.findHeader(1);
        if (at < 0) {
          this.buffer = this.buffer.slice(this.buffer.length - 1);
          break;
        }
        this.buffer = this.buffer.slice(at);
        continue;
      }
      const parsed = parseMorvikFrame(this.buffer, this.warn);
      if (parsed) {
        this.buffer = this.buffer.slice(parsed.bytesConsumed);
        this.deliver(parsed.packet);
        continue;
      }
      if (this.buffer.length >= 3 + this.buffer[OFFSET_LENGTH]) {
        // Complete but invalid: skip this sync pair and search again.
        this.buffer = this.buffer.slice(2);
        continue;
      }
      // Incomplete. If a later header already starts a valid frame, the
      // length byte of this one was corrupt: resume there.
      const later = this.laterValidFrame();
      if (later < 0) break;
      this.buffer = this.buffer.slice(later);
    }
  }

  private laterValidFrame(): number {
    for (let at = this.findHeader(1); at >= 0; at = this.findHeader(at + 1)) {
      if (parseMorvikFrame(this.buffer.subarray(at), () => {})) return at;
    }
    return -1;
  }

  private deliver(packet: MorvikPacket): void {
    try {
      this.onFrame(packet);
    } catch (error) {
      console.error('[Morvik.codec] frame handler threw:', error);
    }
  }
}
