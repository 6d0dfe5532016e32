/**
 * The 64-byte frames of the USB-HID carrier: mark 0x50, flags and payload
 * length, sequence number, 60 payload bytes and a sum over bytes 1..62.
 * Long texts are split into First, Continuation and Final frames.
 */
import { QuellaFrameError, QuellaTransportError, QuellaCode } from '@/devices/quella/errors';
import { QUELLA_FRAME_BYTES } from '@/devices/quella/hid/reportIo';

export const QUELLA_FRAME_MARK = 0x50;
export const QUELLA_MAX_PAYLOAD = 60;
/** The sequence number of a message that fits one frame. */
export const QUELLA_SINGLE_SEQ = 255;
export const QUELLA_MAX_COMMAND = 3000;
export const QUELLA_RX_CAPACITY = 3000;
export const QUELLA_FRAGMENT_TIMEOUT_MS = 3000;
export const QUELLA_RESPONSE_TIMEOUT_MS = 30000;
export const QUELLA_RETRIES = 3;
export const QUELLA_STOP_ERROR = 'stop error';
export const QUELLA_STOP_CS_FAIL = 'cs fail';

export enum QuellaFrameFlag {
  First = 0x00,
  Continuation = 0x40,
  Final = 0x80,
  Stop = 0xc0,
}

export interface QuellaFrame {
  flags: QuellaFrameFlag;
  seq: number;
  payload: Uint8Array;
}

function checksum(frame: Uint8Array): number {
  let sum = 0;
  for (let i = 1; i < QUELLA_FRAME_BYTES - 1; i++) sum += frame[i];
  return sum & 0xff;
}

export function buildQuellaFrame(
  flags: QuellaFrameFlag,
  seq: number,
  payload: Uint8Array = new Uint8Array(0),
): Uint8Array {
  if (payload.length > QUELLA_MAX_PAYLOAD) {
    throw new QuellaFrameError(QuellaCode.badLength, `Quella chunk ${payload.length} B exceeds ${QUELLA_MAX_PAYLOAD}`);
  }
  const frame = new Uint8Array(QUELLA_FRAME_BYTES);
  frame[0] = QUELLA_FRAME_MARK;
  frame[1] = (flags & 0xc0) | payload.length;
  frame[2] = seq & 0xff;
  frame.set(payload, 3);
  frame[63] = checksum(frame);
  return frame;
}

export function parseQuellaFrame(bytes: Uint8Array): QuellaFrame {
  if (bytes.length !== QUELLA_FRAME_BYTES) {
    throw new QuellaFrameError(
      QuellaCode.badLength,
      `Quella frame is ${bytes.length} B, expected ${QUELLA_FRAME_BYTES}`,
    );
  }
  if (bytes[0] !== QUELLA_FRAME_MARK) throw new QuellaFrameError(QuellaCode.wrongMark);
  if (checksum(bytes) !== bytes[63]) throw new QuellaFrameError(QuellaCode.csFail);
  const length = bytes[1] & 0x3f;
  if (length > QUELLA_MAX_PAYLOAD) {
    throw new QuellaFrameError(QuellaCode.badLength, `Quella chunk length ${length} exceeds ${QUELLA_MAX_PAYLOAD}`);
  }
  return { flags: (bytes[1] & 0xc0) as QuellaFrameFlag, seq: bytes[2], payload: bytes.slice(3, 3 + length) };
}

export function fragmentQuellaCommand(bytes: Uint8Array): Uint8Array[] {
  if (bytes.length > QUELLA_MAX_COMMAND) {
    throw new QuellaFrameError(QuellaCode.cmdTooLong, `cmd too long: ${bytes.length} B exceeds ${QUELLA_MAX_COMMAND}`);
  }
  if (bytes.length <= QUELLA_MAX_PAYLOAD) return [buildQuellaFrame(QuellaFrameFlag.First, QUELLA_SINGLE_SEQ, bytes)];
  const frames = [buildQuellaFrame(QuellaFrameFlag.First, 0, bytes.subarray(0, QUELLA_MAX_PAYLOAD))];
  let offset = QUELLA_MAX_PAYLOAD;
  let seq = 1;
  while (bytes.length - offset > QUELLA_MAX_PAYLOAD) {
    frames.push(
      buildQuellaFrame(QuellaFrameFlag.Continuation, seq & 0xff, bytes.subarray(offset, offset + QUELLA_MAX_PAYLOAD)),
    );
    offset += QUELLA_MAX_PAYLOAD;
    seq++;
  }
  frames.push(buildQuellaFrame(QuellaFrameFlag.Final, seq & 0xff, bytes.subarray(offset)));
  return frames;
}

/** An acknowledgement: an empty Continuation frame with the acknowledged sequence number. */
export function buildQuellaAck(seq: number): Uint8Array {
  return buildQuellaFrame(QuellaFrameFlag.Continuation, seq);
}

export function buildQuellaStop(seq: number, text: string): Uint8Array {
  return buildQuellaFrame(QuellaFrameFlag.Stop, seq, new TextEncoder().encode(text));
}

export function isQuellaAck(frame: QuellaFrame): boolean {
  return frame.flags === QuellaFrameFlag.Continuation && frame.payload.length === 0;
}

/** Joins the frames of one message (either side of the link). */
export class QuellaReassembler {
  private parts: Uint8Array[] | null = null;
  private size = 0;

  constructor(private readonly capacity = QUELLA_RX_CAPACITY) {}

  get open(): boolean {
    return this.parts !== null;
  }

  reset(): void {
    this.parts = null;
    this.size = 0;
  }

  /** The complete message, or null while more frames are expected. */
  push(frame: QuellaFrame): Uint8Array | null {
    const hex = frame.flags.toString(16).padStart(2, '0');
    if (frame.flags === QuellaFrameFlag.Stop) {
      throw new QuellaTransportError('protocol', 'Quella RX: control frame must not be reassembled');
    }
    if (!this.parts) {
      if (frame.flags !== QuellaFrameFlag.First) {
        throw new QuellaTransportError('protocol', `Quella RX: unexpected flags 0x${hex} outside a message`);
      }
      if (frame.seq === QUELLA_SINGLE_SEQ) {
        this.guard(frame.payload.length);
        return frame.payload.slice();
      }
      this.parts = [];
      this.size = 0;
      this.add(frame.payload);
      return null;
    }
    if (frame.flags === QuellaFrameFlag.First) {
      this.reset();
      throw new QuellaTransportError('protocol', 'Quella RX: new message started inside a fragmented response');
    }
    this.add(frame.payload);
    if (frame.flags !== QuellaFrameFlag.Final) return null;
    const out = new Uint8Array(this.size);
    let at = 0;
    for (const p of this.parts) {
      out.set(p, at);
      at += p.length;
    }
    this.reset();
    return out;
  }

  private guard(extra: number): void {
    if (this.size + extra > this.capacity) {
      this.reset();
      throw new QuellaTransportError(QuellaCode.receiveBufferNotEnough);
    }
  }

  private add(payload: Uint8Array): void {
    this.guard(payload.length);
    this.parts!.push(payload.slice());
    this.size += payload.length;
  }
}
