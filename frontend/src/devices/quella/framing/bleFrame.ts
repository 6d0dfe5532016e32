/**
 * The Bluetooth LE packets of a Quella processor: mark 0xFC, direction,
 * 0x01, LEN, fragment flags, up to 63 payload bytes and a checksum that makes
 * all bytes sum to zero; and the reassembly of fragmented messages.
 */
import { QuellaBleFrameError, QuellaBleTransportError, QuellaCode } from '@/devices/quella/errors';

export const QUELLA_BLE_MARK = 0xfc;
export const QUELLA_BLE_TO_DEVICE = 4;
export const QUELLA_BLE_FROM_DEVICE = 3;
export const QUELLA_BLE_MAX_FRAGMENT = 63;
export const QUELLA_BLE_MAX_PACKET = 69;
export const QUELLA_BLE_MAX_TEXT = 3968;
export const QUELLA_BLE_RX_CAPACITY = 10240;
export const QUELLA_BLE_STALE_MS = 500;
export const QUELLA_BLE_FLAG_FIRST = 0x80;
export const QUELLA_BLE_FLAG_BINARY = 0x40;
export const QUELLA_BLE_SERVICE = '00001802-0000-1000-8000-00805f9b34fb';
export const QUELLA_BLE_CHARACTERISTIC = '00002a06-0000-1000-8000-00805f9b34fb';

export interface QuellaBlePacket {
  direction: number;
  first: boolean;
  binary: boolean;
  /** In a first fragment the total number of fragments, otherwise this fragment's number (2..n). */
  counter: number;
  payload: Uint8Array;
}

const hex = (n: number) => n.toString(16).padStart(2, '0');

export function buildQuellaBlePacket(direction: number, flags: number, payload: Uint8Array): Uint8Array {
  if (payload.length > QUELLA_BLE_MAX_FRAGMENT) {
    throw new QuellaBleTransportError(
      QuellaCode.payloadTooLong,
      `Quella BLE fragment ${payload.length} B exceeds ${QUELLA_BLE_MAX_FRAGMENT}`,
    );
  }
  const packet = new Uint8Array(6 + payload.length);
  packet[0] = QUELLA_BLE_MARK;
  packet[1] = direction;
  packet[2] = 0x01;
  packet[3] = payload.length + 1;
  packet[4] = flags & 0xff;
  packet.set(payload, 5);
  let sum = 0;
  for (let i = 0; i < packet.length - 1; i++) sum += packet[i];
  packet[packet.length - 1] = (256 - (sum & 0xff)) & 0xff;
  return packet;
}

/** Splits a text (or binary message) into packets towards the device. */
export function fragmentQuellaBleText(
  bytes: Uint8Array,
  binary = false,
  direction = QUELLA_BLE_TO_DEVICE,
): Uint8Array[] {
  if (bytes.length > QUELLA_BLE_MAX_TEXT) {
    throw new QuellaBleTransportError(
      QuellaCode.payloadTooLong,
      `Quella BLE payload ${bytes.length} B exceeds ${QUELLA_BLE_MAX_TEXT}`,
    );
  }
  const b = binary ? QUELLA_BLE_FLAG_BINARY : 0;
  if (bytes.length <= QUELLA_BLE_MAX_FRAGMENT)
    return [buildQuellaBlePacket(direction, QUELLA_BLE_FLAG_FIRST | b | 1, bytes)];
  // A length that is a multiple of 63 ends with an empty fragment.
  const n = Math.floor(bytes.length / QUELLA_BLE_MAX_FRAGMENT) + 1;
  const packets: Uint8Array[] = [];
  for (let k = 0; k < n; k++) {
    const chunk = bytes.subarray(k * QUELLA_BLE_MAX_FRAGMENT, (k + 1) * QUELLA_BLE_MAX_FRAGMENT);
    packets.push(buildQuellaBlePacket(direction, k === 0 ? QUELLA_BLE_FLAG_FIRST | b | n : b | (k + 1), chunk));
  }
  return packets;
}

export function parseQuellaBlePacket(bytes: Uint8Array): QuellaBlePacket {
  const n = bytes.length;
  if (n < 6) throw new QuellaBleFrameError(QuellaCode.badLength, `Quella BLE frame is ${n} B, minimum 6`);
  if (n > QUELLA_BLE_MAX_PACKET)
    throw new QuellaBleFrameError(QuellaCode.badLength, `Quella BLE frame is ${n} B, maximum ${QUELLA_BLE_MAX_PACKET}`);
  if (bytes[0] !== QUELLA_BLE_MARK)
    throw new QuellaBleFrameError(QuellaCode.wrongMark, `Quella BLE frame starts 0x${hex(bytes[0])}, expected 0xFC`);
  if (bytes[1] !== QUELLA_BLE_FROM_DEVICE && bytes[1] !== QUELLA_BLE_TO_DEVICE) {
    throw new QuellaBleFrameError(QuellaCode.wrongMark, `Quella BLE direction byte 0x${hex(bytes[1])}`);
  }
  const len = bytes[3];
  if (len < 1 || 5 + len !== n)
    throw new QuellaBleFrameError(QuellaCode.badLength, `declared ${len} does not match a ${n} B frame`);
  let sum = 0;
  for (const b of bytes) sum += b;
  if ((sum & 0xff) !== 0)
    throw new QuellaBleFrameError(QuellaCode.csFail, `Quella BLE frame sums to 0x${hex(sum & 0xff)}, expected 0`);
  const flags = bytes[4];
  return {
    direction: bytes[1],
    first: (flags & QUELLA_BLE_FLAG_FIRST) !== 0,
    binary: (flags & QUELLA_BLE_FLAG_BINARY) !== 0,
    counter: flags & 0x3f,
    payload: bytes.slice(5, n - 1),
  };
}

export interface QuellaBleMessage {
  binary: boolean;
  payload: Uint8Array;
}

/** Joins fragments into messages; an unfinished message older than 500 ms is dropped. */
export class QuellaBleReassembler {
  private open: { total: number; next: number; binary: boolean; parts: Uint8Array[]; size: number; at: number } | null =
    null;

  constructor(
    private readonly now: () => number = Date.now,
    private readonly capacity = QUELLA_BLE_RX_CAPACITY,
    private readonly staleMs = QUELLA_BLE_STALE_MS,
  ) {}

  reset(): void {
    this.open = null;
  }

  push(packet: QuellaBlePacket): QuellaBleMessage | null {
    const now = this.now();
    if (this.open && now - this.open.at > this.staleMs) this.open = null;
    if (packet.first) {
      this.open = null;
      if (packet.counter === 0)
        throw new QuellaBleFrameError(QuellaCode.badSequence, 'first fragment declares a total of 0');
      this.open = { total: packet.counter, next: 2, binary: packet.binary, parts: [], size: 0, at: now };
      return this.add(packet.payload, now);
    }
    const open = this.open;
    if (!open) {
      if (packet.payload.length === 0) return null;
      throw new QuellaBleFrameError(QuellaCode.badSequence, `continuation ${packet.counter} with no message open`);
    }
    if (packet.counter === open.next - 1) return null; // a repeat of the last fragment
    if (packet.counter !== open.next) {
      this.open = null;
      throw new QuellaBleFrameError(QuellaCode.badSequence, `expected fragment ${open.next}, got ${packet.counter}`);
    }
    if (packet.binary !== open.binary) {
      this.open = null;
      throw new QuellaBleFrameError(QuellaCode.badSequence, 'fragment switches between text and binary');
    }
    open.next++;
    return this.add(packet.payload, now);
  }

  private add(payload: Uint8Array, now: number): QuellaBleMessage | null {
    const open = this.open!;
    if (open.size + payload.length > this.capacity) {
      this.open = null;
      throw new QuellaBleFrameError(QuellaCode.bufferOverflow, `message exceeds ${this.capacity} B`);
    }
    open.parts.push(payload);
    open.size += payload.length;
    open.at = now;
    if (open.next <= open.total) return null;
    const out = new Uint8Array(open.size);
    let at = 0;
    for (const p of open.parts) {
      out.set(p, at);
      at += p.length;
    }
    this.open = null;
    return { binary: open.binary, payload: out };
  }
}
