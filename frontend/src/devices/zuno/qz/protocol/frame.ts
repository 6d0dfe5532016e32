/**
 * QZ frame layout: AA 55 | cmdHi | cmdLo | DLC | node | seqHi | seqLo |
 * payload (0..250) | crcHi | crcLo. DLC counts the bytes after itself
 * (payload + 5); the CRC covers offsets 2 up to the end of the payload.
 */
import { crc16Xmodem } from './crc16';

export const SYNC_HI = 0xaa;
export const SYNC_LO = 0x55;
export const FRAME_CMD_HI = 2;
export const FRAME_CMD_LO = 3;
export const FRAME_DLC = 4;
export const FRAME_NODE_ID = 5;
export const FRAME_SEQ_HI = 6;
export const FRAME_SEQ_LO = 7;
export const FRAME_PAYLOAD = 8;
export const FRAME_MIN_SIZE = 10;
export const MAX_PAYLOAD = 250;

/** One decoded frame. The payload belongs to the packet (never a view of a receive buffer). */
export interface Packet {
  cmdHi: number;
  cmdLo: number;
  nodeId: number;
  seqId: number;
  payload: Uint8Array;
}

/** Input of `buildFrame`: the payload may be any list of byte values. */
export interface PacketInit {
  cmdHi: number;
  cmdLo: number;
  nodeId: number;
  seqId: number;
  payload?: ArrayLike<number>;
}

export interface ParsedFrame {
  packet: Packet;
  bytesConsumed: number;
}

export function buildFrame(packet: PacketInit): Uint8Array {
  const payload = packet.payload ?? [];
  const n = payload.length;
  if (n > MAX_PAYLOAD) {
    // eslint-disable-next-line zuno/no-literal-text -- a programming error: every command builder keeps its payload within one frame
    throw new Error(`buildFrame: payload too large (${n} > ${MAX_PAYLOAD} bytes) — DLC is a single byte`);
  }
  const frame = new Uint8Array(FRAME_MIN_SIZE + n);
  frame[0] = SYNC_HI;
  frame[1] = SYNC_LO;
  frame[FRAME_CMD_HI] = packet.cmdHi & 0xff;
  frame[FRAME_CMD_LO] = packet.cmdLo & 0xff;
  frame[FRAME_DLC] = n + 5;
  frame[FRAME_NODE_ID] = packet.nodeId & 0xff;
  frame[FRAME_SEQ_HI] = (packet.seqId >> 8) & 0xff;
  frame[FRAME_SEQ_LO] = packet.seqId & 0xff;
  for (let i = 0; i < n; i++) frame[FRAME_PAYLOAD + i] = payload[i] & 0xff;
  const crc = crc16Xmodem(frame, FRAME_CMD_HI, FRAME_PAYLOAD + n);
  frame[FRAME_PAYLOAD + n] = crc >> 8;
  frame[FRAME_PAYLOAD + n + 1] = crc & 0xff;
  return frame;
}

/**
 * Checks one frame at the start of `bytes` (the first `length` bytes count).
 * Returns undefined for anything short, misaligned, with a DLC below 5 or a
 * CRC mismatch. Bytes after the frame are ignored.
 */
export function parseFrame(bytes: Uint8Array, length = bytes.length): ParsedFrame | undefined {
  if (length < FRAME_MIN_SIZE || bytes[0] !== SYNC_HI || bytes[1] !== SYNC_LO) return undefined;
  const dlc = bytes[FRAME_DLC];
  const total = 5 + dlc;
  if (dlc < 5 || length < total) return undefined;
  const payloadEnd = FRAME_PAYLOAD + dlc - 5;
  const crc = crc16Xmodem(bytes, FRAME_CMD_HI, payloadEnd);
  if (crc !== ((bytes[payloadEnd] << 8) | bytes[payloadEnd + 1])) return undefined;
  return {
    packet: {
      cmdHi: bytes[FRAME_CMD_HI],
      cmdLo: bytes[FRAME_CMD_LO],
      nodeId: bytes[FRAME_NODE_ID],
      seqId: (bytes[FRAME_SEQ_HI] << 8) | bytes[FRAME_SEQ_LO],
      payload: bytes.slice(FRAME_PAYLOAD, payloadEnd),
    },
    bytesConsumed: total,
  };
}
