import { describe, expect, it } from 'vitest';
import { crc16Xmodem } from './crc16';
import { buildFrame, parseFrame } from './frame';
import { shortDlcFrame } from '@/devices/zuno/qz/testing/frames';

// Golden bytes below were computed outside this code base (an independent
// CRC-16/XMODEM implementation) and are written out literally.

describe('crc16Xmodem', () => {
  it('gives the standard check value for "123456789"', () => {
    expect(crc16Xmodem(new TextEncoder().encode('123456789'))).toBe(0x31c3);
  });

  it('covers only the given range', () => {
    const bytes = new TextEncoder().encode('xx123456789yy');
    expect(crc16Xmodem(bytes, 2, 11)).toBe(0x31c3);
    expect(crc16Xmodem([])).toBe(0);
  });
});

describe('buildFrame', () => {
  it('builds a keep-alive with an empty payload as 10 bytes with DLC 5', () => {
    const f = buildFrame({ cmdHi: 0x00, cmdLo: 0xff, nodeId: 0xff, seqId: 1 });
    expect(Array.from(f)).toEqual([0xaa, 0x55, 0x00, 0xff, 0x05, 0xff, 0x00, 0x01, 0x39, 0xa8]);
  });

  it('lays out a SET with payload, big-endian sequence id and CRC', () => {
    const f = buildFrame({
      cmdHi: 1,
      cmdLo: 64,
      nodeId: 1,
      seqId: 0x1234,
      payload: [0, 3, 0, 5, 0xe8, 3, 0xdd, 0xff, 25, 0],
    });
    expect(Array.from(f)).toEqual([
      0xaa, 0x55, 0x01, 0x40, 0x0f, 0x01, 0x12, 0x34, 0x00, 0x03, 0x00, 0x05, 0xe8, 0x03, 0xdd, 0xff, 0x19, 0x00, 0x18,
      0xdf,
    ]);
  });

  it('builds a 250-byte payload into a 260-byte frame with DLC 255', () => {
    const payload = Array.from({ length: 250 }, (_, i) => i);
    const f = buildFrame({ cmdHi: 0, cmdLo: 40, nodeId: 2, seqId: 0xfffe, payload });
    expect(f.length).toBe(260);
    expect(Array.from(f.subarray(0, 8))).toEqual([0xaa, 0x55, 0x00, 0x28, 0xff, 0x02, 0xff, 0xfe]);
    expect(Array.from(f.subarray(8, 258))).toEqual(payload);
    expect(Array.from(f.subarray(258))).toEqual([0x19, 0xcf]);
  });

  it('refuses 251 bytes with the DLC message', () => {
    expect(() => buildFrame({ cmdHi: 1, cmdLo: 1, nodeId: 0, seqId: 1, payload: new Uint8Array(251) })).toThrow(
      'buildFrame: payload too large (251 > 250 bytes) — DLC is a single byte',
    );
  });
});

describe('parseFrame', () => {
  const ntf = [0xaa, 0x55, 0xf0, 0xd3, 0x0a, 0x01, 0x00, 0x00, 0x01, 0x40, 0x00, 0x03, 0x00, 0xb8, 0x9a];

  it('decodes a hand-built notification and ignores trailing bytes', () => {
    const r = parseFrame(Uint8Array.from([...ntf, 0xaa, 0x55, 0x01]));
    expect(r?.bytesConsumed).toBe(15);
    expect(r?.packet).toEqual({
      cmdHi: 0xf0,
      cmdLo: 211,
      nodeId: 1,
      seqId: 0,
      payload: Uint8Array.from([1, 64, 0, 3, 0]),
    });
  });

  it('copies the payload out of the input buffer', () => {
    const input = Uint8Array.from(ntf);
    const r = parseFrame(input);
    input[8] = 99;
    expect(r?.packet.payload[0]).toBe(1);
  });

  it.each([
    ['shorter than 10 bytes', ntf.slice(0, 9)],
    ['no sync', [0xab, ...ntf.slice(1)]],
    ['shorter than 5 + DLC', ntf.slice(0, 14)],
    ['DLC below 5', [0xaa, 0x55, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0]],
    ['DLC 4 with a CRC that matches its span', shortDlcFrame(4)],
    ['DLC 3 with a CRC that matches its span', shortDlcFrame(3)],
    ['DLC 2 with a CRC that matches its span', shortDlcFrame(2)],
    ['a flipped payload bit', ntf.map((b, i) => (i === 9 ? b ^ 0x01 : b))],
    ['a wrong CRC byte', ntf.map((b, i) => (i === 14 ? b ^ 0x80 : b))],
  ])('rejects %s', (_name, bytes) => {
    expect(parseFrame(Uint8Array.from(bytes))).toBeUndefined();
  });

  it('round-trips any payload length', () => {
    for (const n of [0, 1, 7, 128, 249, 250]) {
      const payload = Array.from({ length: n }, (_, i) => (i * 37 + n) & 0xff);
      const f = buildFrame({ cmdHi: 0xf0, cmdLo: 10, nodeId: 5, seqId: n * 251, payload });
      const r = parseFrame(f);
      expect(r?.bytesConsumed).toBe(10 + n);
      expect(Array.from(r!.packet.payload)).toEqual(payload);
      expect(r?.packet.seqId).toBe(n * 251);
    }
  });
});
