/**
 * The reliable Bluetooth layouts byte for byte, both sides: the client and
 * the simulated amplifier each meet fixed bytes worked out by hand from the
 * layouts (big-endian numbers; fragments packed seven bits at a time, least
 * significant first), so a misreading they share cannot pass.
 *
 * Session nonce 0x1234ABCD, transfer 1, an inner frame of 40 bytes in
 * fragments of 16:
 *   capability query   12 34 AB CD                          to node 255
 *   capability reply   01 10 40 01 00 12 34 AB CD           version, maxChunk 16, maxFrame 64, flags, node 0, nonce
 *   fragment header    12 34 AB CD 01 00 00 00 01 00 28     nonce, version, transfer, offset 0, total 40
 *     packed           12 68 2C 6D 1C 00 00 00 00 02 00 40  (the first twelve bytes depend on the header alone)
 *   second fragment    … 01 10 28 (offset 16), packed … 02 40 40
 *   progress reply     01 00 00 00 00 01 10                 version, status OK, transfer, next offset 16
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SimReliablePeer } from '@/devices/zuno/qz/sim/simReliable';
import { CMD_GET, GetCmd } from '@/devices/zuno/qz/protocol/constants';
import { buildFrame, parseFrame, type Packet } from '@/devices/zuno/qz/protocol/frame';
import { BleReliableTransfer } from './bleReliable';

const NONCE = 0x1234abcd;
const CAPABILITY_QUERY = [0x12, 0x34, 0xab, 0xcd];
const CAPABILITY_REPLY = [0x01, 0x10, 0x40, 0x01, 0x00, 0x12, 0x34, 0xab, 0xcd];
const FIRST_HEADER_PACKED = [0x12, 0x68, 0x2c, 0x6d, 0x1c, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x40];
const SECOND_HEADER_PACKED = [0x12, 0x68, 0x2c, 0x6d, 0x1c, 0x00, 0x00, 0x00, 0x00, 0x02, 0x40, 0x40];
const PROGRESS_16 = [0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x10];
/** The first fragment whole, with sixteen sync bytes (0xAA) as its share of the inner frame. */
const FIRST_FRAGMENT_OF_SYNC_BYTES = [
  0x12, 0x68, 0x2c, 0x6d, 0x1c, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x40, 0x22, 0x55, 0x2a, 0x55, 0x2a, 0x55, 0x2a,
  0x55, 0x2a, 0x55, 0x2a, 0x55, 0x2a, 0x55, 0x2a, 0x55, 0x2a, 0x55, 0x2a,
];

const packet = (cmdHi: number, cmdLo: number, nodeId: number, seqId: number, payload: number[]): Packet => ({
  cmdHi,
  cmdLo,
  nodeId,
  seqId,
  payload: Uint8Array.from(payload),
});

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('reliable Bluetooth layouts, client side', () => {
  it('asks for the capabilities, sends fragments with the header laid out byte for byte, and takes the progress reply', async () => {
    const written: Packet[] = [];
    let seq = 100;
    const transfer = new BleReliableTransfer({
      write: async (bytes) => void written.push(parseFrame(bytes)!.packet),
      nextSeqId: () => seq++,
      nonce: () => NONCE,
      now: () => Date.now(),
    });
    // GET Version to the standalone amplifier with 30 payload bytes: a 40-byte frame.
    const inner = buildFrame({
      cmdHi: CMD_GET,
      cmdLo: GetCmd.Version,
      nodeId: 0,
      seqId: 7,
      payload: new Array(30).fill(1),
    });
    expect(inner.length).toBe(40);
    const reply = transfer.send(inner, 2000).catch((e: unknown) => e);

    await vi.advanceTimersByTimeAsync(0);
    const query = written[0];
    expect([query.cmdHi, query.cmdLo, query.nodeId, Array.from(query.payload)]).toEqual([
      0,
      210,
      255,
      CAPABILITY_QUERY,
    ]);
    expect(transfer.handlePacket(packet(0, 210, 0, query.seqId, CAPABILITY_REPLY))).toBe(true);

    await vi.advanceTimersByTimeAsync(0);
    const first = written[1];
    expect([first.cmdHi, first.cmdLo, first.nodeId]).toEqual([2, 210, 0]);
    expect(Array.from(first.payload.subarray(0, 12))).toEqual(FIRST_HEADER_PACKED);
    expect(transfer.capability).toEqual({ maxChunk: 16, maxFrame: 64, standalone: false, localNode: 0, nonce: NONCE });
    expect(transfer.handlePacket(packet(2, 210, 0, first.seqId, PROGRESS_16))).toBe(true);

    await vi.advanceTimersByTimeAsync(0);
    expect(Array.from(written[2].payload.subarray(0, 12))).toEqual(SECOND_HEADER_PACKED);
    transfer.reset();
    await reply;
  });
});

describe('reliable Bluetooth layouts, simulated amplifier', () => {
  it('answers the capability query and a fragment with the replies laid out byte for byte', () => {
    const peer = new SimReliablePeer(
      () => 0,
      () => false,
      () => [],
      { maxChunk: 16, maxFrame: 64 },
    );
    const [capabilities] = peer.handle(packet(0, 210, 255, 5, CAPABILITY_QUERY))!;
    expect([capabilities.cmdHi, capabilities.cmdLo, capabilities.nodeId, capabilities.seqId]).toEqual([0, 210, 0, 5]);
    expect(Array.from(capabilities.payload)).toEqual(CAPABILITY_REPLY);

    const [progress] = peer.handle(packet(2, 210, 0, 6, FIRST_FRAGMENT_OF_SYNC_BYTES))!;
    expect([progress.cmdHi, progress.cmdLo, progress.nodeId, progress.seqId]).toEqual([2, 210, 0, 6]);
    expect(Array.from(progress.payload)).toEqual(PROGRESS_16);
    expect(peer.fragmentLog).toEqual([{ transferId: 1, offset: 0, total: 40, length: 16 }]);
  });
});
