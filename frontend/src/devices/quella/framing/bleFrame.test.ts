import { describe, expect, it } from 'vitest';
import { QuellaBleFrameError } from '@/devices/quella/errors';
import { QuellaBleReassembler, buildQuellaBlePacket, fragmentQuellaBleText, parseQuellaBlePacket } from './bleFrame';

const ascii = (s: string) => Array.from(s, (c) => c.charCodeAt(0));
/** A packet written out by hand from the layout: the checksum makes all bytes sum to zero. */
function golden(direction: number, flags: number, payload: number[]): number[] {
  const head = [0xfc, direction, 0x01, payload.length + 1, flags, ...payload];
  return [...head, (256 - (head.reduce((a, b) => a + b, 0) % 256)) % 256];
}

describe('BLE packets', () => {
  it('encodes a one-fragment text byte for byte', () => {
    const bytes = Array.from(fragmentQuellaBleText(Uint8Array.from(ascii('1::ok')))[0]);
    expect(bytes).toEqual([0xfc, 0x04, 0x01, 0x06, 0x81, 0x31, 0x3a, 0x3a, 0x6f, 0x6b, 0xf9]);
  });

  it.each([
    ['63 bytes', 63, [0x81], [63]],
    ['64 bytes', 64, [0x82, 0x02], [63, 1]],
    ['126 bytes (ends with an empty fragment)', 126, [0x83, 0x02, 0x03], [63, 63, 0]],
    ['130 bytes', 130, [0x83, 0x02, 0x03], [63, 63, 4]],
  ])('splits %s', (_name, length, flags, sizes) => {
    const text = Array.from({ length }, (_, i) => 0x30 + (i % 40));
    const packets = fragmentQuellaBleText(Uint8Array.from(text)).map((p) => Array.from(p));
    expect(packets.map((p) => p[4])).toEqual(flags);
    let at = 0;
    packets.forEach((p, k) => {
      expect(p).toEqual(golden(4, flags[k], text.slice(at, at + sizes[k])));
      at += sizes[k];
    });
    expect(fragmentQuellaBleText(Uint8Array.from(text), true).map((p) => p[4])).toEqual(flags.map((f) => f | 0x40));
  });

  it('refuses a text over 3968 bytes', () => {
    expect(() => fragmentQuellaBleText(new Uint8Array(3969))).toThrow('Quella BLE payload 3969 B exceeds 3968');
    expect(fragmentQuellaBleText(new Uint8Array(3968))).toHaveLength(63);
  });

  it.each([
    ['5 bytes', [0xfc, 4, 1, 0, 0x80], 'bad length', 'Quella BLE frame is 5 B, minimum 6'],
    ['70 bytes', golden(3, 0x81, new Array(64).fill(0)), 'bad length', 'Quella BLE frame is 70 B, maximum 69'],
    [
      'a wrong mark',
      [0xfd, ...golden(3, 0x81, [1]).slice(1)],
      'wrong mark',
      'Quella BLE frame starts 0xfd, expected 0xFC',
    ],
    ['a wrong direction', golden(5, 0x81, [1]), 'wrong mark', 'Quella BLE direction byte 0x05'],
    ['a wrong LEN', [0xfc, 3, 1, 5, 0x81, 1, 0x7a], 'bad length', 'declared 5 does not match a 7 B frame'],
    ['a bad sum', [...golden(3, 0x81, [1]).slice(0, 6), 0], 'cs fail', expect.stringContaining('expected 0')],
  ])('refuses %s', (_name, bytes, code, message) => {
    expect(() => parseQuellaBlePacket(Uint8Array.from(bytes))).toThrow(expect.objectContaining({ code, message }));
  });

  it('parses both directions', () => {
    const p = parseQuellaBlePacket(Uint8Array.from(golden(3, 0xc2, [9, 8])));
    expect(p).toMatchObject({ direction: 3, first: true, binary: true, counter: 2 });
    expect(Array.from(p.payload)).toEqual([9, 8]);
  });
});

describe('BLE reassembly', () => {
  const packets = (length: number, binary = false) =>
    fragmentQuellaBleText(
      Uint8Array.from({ length }, (_, i) => i % 256),
      binary,
      3,
    ).map(parseQuellaBlePacket);

  it('joins fragments, ignores a repeated one and refuses a skipped one', () => {
    const r = new QuellaBleReassembler(() => 0);
    const [a, b, c] = packets(130);
    expect(r.push(a)).toBeNull();
    expect(r.push(b)).toBeNull();
    expect(r.push(b)).toBeNull();
    expect(r.push(c)!.payload).toHaveLength(130);
    r.push(a);
    expect(() => r.push(c)).toThrow('expected fragment 2, got 3');
    expect(() => r.push(c)).toThrow('continuation 3 with no message open');
    expect(r.push(parseQuellaBlePacket(buildQuellaBlePacket(3, 0x02, new Uint8Array(0))))).toBeNull();
  });

  it('drops a message left unfinished for more than 500 ms', () => {
    let now = 0;
    const r = new QuellaBleReassembler(() => now);
    const [a, b] = packets(130);
    r.push(a);
    now = 501;
    expect(() => r.push(b)).toThrow(expect.objectContaining({ code: 'bad sequence' }));
  });

  it.each([
    [
      'a total of 0',
      () => [parseQuellaBlePacket(buildQuellaBlePacket(3, 0x80, new Uint8Array(1)))],
      'first fragment declares a total of 0',
    ],
    ['a switch to binary', () => [packets(130)[0], packets(130, true)[1]], 'fragment switches between text and binary'],
  ])('refuses %s', (_name, make, message) => {
    const r = new QuellaBleReassembler(() => 0);
    const list = make();
    for (const p of list.slice(0, -1)) r.push(p);
    expect(() => r.push(list[list.length - 1])).toThrow(message);
  });

  it('refuses a message over its capacity', () => {
    const r = new QuellaBleReassembler(() => 0, 100);
    const [a, b] = packets(130);
    r.push(a);
    expect(() => r.push(b)).toThrow(new QuellaBleFrameError('buffer overflow', 'message exceeds 100 B'));
  });
});
