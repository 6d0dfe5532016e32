import { describe, expect, it, vi } from 'vitest';
import { buildMorvikFrame, MorvikFrameParser, parseMorvikFrame, type MorvikPacket } from './frame';
import { frameName, paramName, MorvikParam, channelsToMask, maskToChannels } from './params';
import {
  decodeBulkDelayDistance,
  decodeEqPayload,
  decodeRtaValuePayload,
  encodeEqBand,
  slopeByteFor,
} from './payloads';

const hex = (s: string): Uint8Array =>
  Uint8Array.from(
    s
      .trim()
      .split(/\s+/)
      .map((h) => parseInt(h, 16)),
  );
const toHex = (b: Uint8Array): string => Array.from(b, (x) => x.toString(16).toUpperCase().padStart(2, '0')).join(' ');

// Golden frames, each written by hand from the frame layout (sum of command, id and payload).
const GOLDEN: Array<[string, number, number, number[], string]> = [
  ['MainVolume 0,42', 0, 0, [0, 42], 'A5 5A 05 00 00 00 2A 2A'],
  ['McuVersion request', 0, 39, [], 'A5 5A 03 00 27 27'],
  [
    'output EQ band 3, 1 kHz, +3.5 dB, Q 1.4',
    0,
    16,
    [0x01, 0x03, 0x03, 0xe8, 0x00, 0x9b, 0x0e, 0x0e, 0x01],
    'A5 5A 0C 00 10 01 03 03 E8 00 9B 0E 0E 01 B7',
  ],
  ['firmware chunk 1', 4, 27, [0x00, 0x01, 0xaa, 0x55], 'A5 5A 07 04 1B 00 01 AA 55 1F'],
  ['cmd and id taken modulo 256', 256, 256 + 39, [], 'A5 5A 03 00 27 27'],
];

describe('Morvik frame codec', () => {
  it.each(GOLDEN)('builds %s', (_name, cmd, id, payload, want) => {
    expect(toHex(buildMorvikFrame(cmd, id, payload))).toBe(want);
  });

  it('encodes the EQ record of a band write the same way as the golden frame', () => {
    const payload = encodeEqBand(0x01, { index: 3, freqHz: 1000, gainDb: 3.5, q: 1.4 });
    expect(toHex(buildMorvikFrame(0, MorvikParam.ChEqState, payload))).toBe(GOLDEN[2][4]);
    // gain is clamped to ±12 dB before it is coded
    expect(encodeEqBand(1, { index: 1, freqHz: 50, gainDb: 30, q: 1 })[5]).toBe(240);
  });

  it('refuses an over-long payload before building', () => {
    expect(() => buildMorvikFrame(0, 1, new Uint8Array(253))).toThrow('Morvik payload 253 B exceeds max 252');
    expect(buildMorvikFrame(0, 1, new Uint8Array(252)).length).toBe(258);
  });

  it('parses a device frame and reports it as from the device', () => {
    const parsed = parseMorvikFrame(hex('5A A5 05 00 27 00 3E 65'));
    expect(parsed?.bytesConsumed).toBe(8);
    expect(parsed?.packet).toMatchObject({ cmd: 0, id: 39, fromDevice: true });
    expect(Array.from(parsed!.packet.payload)).toEqual([0, 62]);
  });

  it('warns once on a checksum mismatch and returns nothing', () => {
    const warn = vi.fn();
    expect(parseMorvikFrame(hex('5A A5 05 00 27 00 3E 66'), warn)).toBeNull();
    expect(warn).toHaveBeenCalledWith('[Morvik.codec] CHK mismatch on McuVersion: want=65 got=66');
  });

  it('names parameters and firmware frames for logs', () => {
    expect(paramName(25)).toBe('Phase180');
    expect(paramName(40)).toBe('0x28');
    expect(frameName(4, 138)).toBe('Fw.ChunkRequest');
    expect(frameName(4, 0xab)).toBe('Fw.0xAB');
    expect(channelsToMask([1, 3, 9, 0])).toBe(0x05);
    expect(maskToChannels(0x81)).toEqual([1, 8]);
  });

  it('decodes EQ, bulk delay and RTA payloads', () => {
    // shelf type (2): Q from the shelf byte
    const eq = decodeEqPayload([0x02, 4, 0x00, 0x64, 0x00, 0x6e, 7, 30, 2]);
    expect(eq).toEqual({
      chMask: 2,
      band: { index: 4, freqHz: 100, gainDb: -1, q: 0.7, type: 2, data8: 2, shelfQRaw: 7, peakQRaw: 30 },
    });
    // type byte missing: peaking, Q from the peak byte
    expect(decodeEqPayload([1, 1, 0, 100, 0, 120, 7, 30]).band).toMatchObject({ type: 1, q: 3 });
    // reply without mask byte
    expect(decodeBulkDelayDistance([0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xf4])).toEqual({
      mode: 0,
      values: [1, 2, 0, 0, 0, 0, 0, 500],
    });
    expect(decodeRtaValuePayload([9, 10, 130, 128])).toEqual([10, -2, -0]);
  });

  it.each([
    [6, 1],
    [48, 8],
    [24, 4],
    [9, 1], // tie between 6 and 12: the first
    [100, 8],
    [0, 1],
  ])('slopeByteFor(%i) = %i', (db, index) => {
    expect(slopeByteFor(db)).toBe(index);
  });
});

function collect(): { parser: MorvikFrameParser; got: MorvikPacket[]; warn: ReturnType<typeof vi.fn> } {
  const got: MorvikPacket[] = [];
  const warn = vi.fn();
  return { parser: new MorvikFrameParser((p) => got.push(p), warn), got, warn };
}

const ids = (got: MorvikPacket[]): number[] => got.map((p) => p.id);

describe('MorvikFrameParser', () => {
  const a = hex('5A A5 05 00 27 00 3E 65'); // McuVersion reply
  const b = hex('5A A5 05 00 1D 01 00 1E'); // CH2Level 0
  const stream = new Uint8Array([...a, ...b]);

  it('delivers two frames once each for a split at every position', () => {
    for (let i = 0; i <= stream.length; i++) {
      for (let j = i; j <= stream.length; j++) {
        const { parser, got } = collect();
        parser.feed(stream.subarray(0, i));
        parser.feed(stream.subarray(i, j));
        parser.feed(stream.subarray(j));
        expect(ids(got), `split at ${i}/${j}`).toEqual([39, 29]);
      }
    }
  });

  it('delivers a frame split over three chunks only after the last chunk', () => {
    const { parser, got } = collect();
    parser.feed(a.subarray(0, 2));
    parser.feed(a.subarray(2, 5));
    expect(got).toHaveLength(0);
    parser.feed(a.subarray(5));
    expect(ids(got)).toEqual([39]);
  });

  it('drops a frame with a wrong checksum with one warning and delivers the next', () => {
    const bad = a.slice();
    bad[7] ^= 0xff;
    const { parser, got, warn } = collect();
    parser.feed(new Uint8Array([...bad, ...b]));
    expect(ids(got)).toEqual([29]);
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it('keeps a lone 0x5A at the end of a chunk for the next chunk', () => {
    const { parser, got } = collect();
    parser.feed(hex('00 11 22 33 44 5A'));
    expect(parser.pending).toBe(1);
    parser.feed(a.subarray(1));
    expect(ids(got)).toEqual([39]);
  });

  it('skips a sync pair with LEN below 3 as soon as six bytes are buffered', () => {
    const { parser, got } = collect();
    parser.feed(hex('5A A5 02 00 00 00'));
    expect(parser.pending).toBeLessThan(6);
    parser.feed(a);
    expect(ids(got)).toEqual([39]);
  });

  it('holds a large-LEN header with nothing valid behind it until it is complete, then drops it', () => {
    const { parser, got } = collect();
    parser.feed(hex('5A A5 20 00 01 02 03 04'));
    expect(parser.pending).toBe(8);
    parser.feed(new Uint8Array(27)); // 35 = 3 + 0x20 bytes now: complete, bad checksum
    expect(got).toHaveLength(0);
    parser.feed(a);
    expect(ids(got)).toEqual([39]);
  });

  it('does not stall behind a corrupt length byte when a later frame is already complete', () => {
    const corrupt = hex('5A A5 FF 00 01'); // a header whose length byte was hit
    const { parser, got } = collect();
    parser.feed(new Uint8Array([...corrupt, ...a, ...b]));
    expect(ids(got)).toEqual([39, 29]);
    expect(parser.pending).toBe(0);
  });

  it('recovers the same way when the frames behind the corrupt header arrive byte by byte', () => {
    const { parser, got } = collect();
    for (const byte of [...hex('5A A5 FF 00 01'), ...a, ...b]) parser.feed([byte]);
    expect(ids(got)).toEqual([39, 29]);
  });

  it('waits for the rest of a genuine long frame while only partial frames follow', () => {
    const long = buildMorvikFrame(0, MorvikParam.SpeakerAssign, new Array(16).fill(3));
    const { parser, got } = collect();
    parser.feed(long.subarray(0, 10));
    parser.feed(long.subarray(10));
    expect(ids(got)).toEqual([13]);
  });

  it('delivers exactly the valid frames, in order, from garbage interleaved with frames', () => {
    let seed = 7;
    const rnd = (): number => {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      return seed;
    };
    const want: number[] = [];
    const bytes: number[] = [];
    for (let k = 0; k < 200; k++) {
      // garbage never contains a sync byte, so it cannot form a frame by chance
      const garbageLength = rnd() % 5;
      for (let g = 0; g < garbageLength; g++) {
        let v = rnd() & 0xff;
        if (v === 0x5a || v === 0xa5) v = 0x11;
        bytes.push(v);
      }
      const id = rnd() % 90;
      const payload = Array.from({ length: rnd() % 12 }, () => rnd() & 0x3f);
      bytes.push(...buildMorvikFrame(0, id, payload));
      want.push(id);
    }
    const { parser, got } = collect();
    let at = 0;
    while (at < bytes.length) {
      const n = 1 + (rnd() % 40);
      parser.feed(bytes.slice(at, at + n));
      at += n;
    }
    expect(ids(got)).toEqual(want);
  });
});
