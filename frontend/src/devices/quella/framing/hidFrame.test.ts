import { describe, expect, it } from 'vitest';
import { QuellaFrameError, QuellaTransportError } from '@/devices/quella/errors';
import {
  QuellaFrameFlag,
  QuellaReassembler,
  buildQuellaAck,
  buildQuellaFrame,
  buildQuellaStop,
  fragmentQuellaCommand,
  parseQuellaFrame,
} from './hidFrame';

const ascii = (s: string) => Array.from(s, (c) => c.charCodeAt(0));
/** A frame written out by hand from the layout: mark, flags|length, seq, payload padded to 60, sum of bytes 1..62. */
function golden(flagsAndLength: number, seq: number, payload: number[]): number[] {
  const body = [flagsAndLength, seq, ...payload, ...new Array(60 - payload.length).fill(0)];
  return [0x50, ...body, body.reduce((a, b) => a + b, 0) % 256];
}

describe('HID frames', () => {
  it('encodes a one-frame message byte for byte', () => {
    const frame = Array.from(buildQuellaFrame(QuellaFrameFlag.First, 255, Uint8Array.from(ascii('ok'))));
    expect(frame.slice(0, 5)).toEqual([0x50, 0x02, 0xff, 0x6f, 0x6b]);
    expect(frame[63]).toBe(0xdb);
    expect(frame).toEqual(golden(0x02, 0xff, ascii('ok')));
    expect(Array.from(buildQuellaAck(7))).toEqual(golden(0x40, 7, []));
    expect(Array.from(buildQuellaStop(3, 'cs fail'))).toEqual(golden(0xc0 | 7, 3, ascii('cs fail')));
  });

  it.each([
    ['60 bytes', 60, [[0x00 | 60, 255]]],
    [
      '61 bytes',
      61,
      [
        [0x00 | 60, 0],
        [0x80 | 1, 1],
      ],
    ],
    [
      '120 bytes',
      120,
      [
        [0x00 | 60, 0],
        [0x80 | 60, 1],
      ],
    ],
    [
      '121 bytes',
      121,
      [
        [0x00 | 60, 0],
        [0x40 | 60, 1],
        [0x80 | 1, 2],
      ],
    ],
  ])('splits %s into First, Continuation and Final frames', (_name, length, expected) => {
    const text = Array.from({ length }, (_, i) => 0x41 + (i % 26));
    const frames = fragmentQuellaCommand(Uint8Array.from(text)).map((f) => Array.from(f));
    expect(frames.map((f) => [f[1], f[2]])).toEqual(expected);
    let offset = 0;
    frames.forEach((f) => {
      const n = f[1] & 0x3f;
      expect(f).toEqual(golden(f[1], f[2], text.slice(offset, offset + n)));
      offset += n;
    });
    expect(offset).toBe(length);
  });

  it('refuses a command over 3000 bytes before building anything', () => {
    expect(fragmentQuellaCommand(new Uint8Array(3000))).toHaveLength(50);
    expect(() => fragmentQuellaCommand(new Uint8Array(3001))).toThrow(
      expect.objectContaining({
        name: 'QuellaFrameError',
        code: 'cmd too long',
        message: 'cmd too long: 3001 B exceeds 3000',
      }),
    );
    expect(() => buildQuellaFrame(QuellaFrameFlag.First, 0, new Uint8Array(61))).toThrow(
      'Quella chunk 61 B exceeds 60',
    );
  });

  it.each([
    ['a short frame', golden(2, 255, [1, 2]).slice(0, 63), 'bad length', 'Quella frame is 63 B, expected 64'],
    ['a wrong mark', [0x51, ...golden(2, 255, [1, 2]).slice(1)], 'wrong mark', 'wrong mark'],
    ['a bad sum', [...golden(2, 255, [1, 2]).slice(0, 63), 0], 'cs fail', 'cs fail'],
    ['a length over 60', golden(61, 255, []), 'bad length', 'Quella chunk length 61 exceeds 60'],
  ])('refuses %s', (_name, bytes, code, message) => {
    const error = (() => {
      try {
        parseQuellaFrame(Uint8Array.from(bytes));
      } catch (e) {
        return e;
      }
    })();
    expect(error).toBeInstanceOf(QuellaFrameError);
    expect(error).toMatchObject({ code, message });
  });

  it('reassembles fragments and refuses frames out of place', () => {
    const text = Uint8Array.from({ length: 130 }, (_, i) => i);
    const r = new QuellaReassembler();
    const frames = fragmentQuellaCommand(text).map((f) => parseQuellaFrame(f));
    expect(r.push(frames[0])).toBeNull();
    expect(r.push(frames[1])).toBeNull();
    expect(Array.from(r.push(frames[2])!)).toEqual(Array.from(text));
    const stop = parseQuellaFrame(buildQuellaStop(1, 'stop error'));
    expect(() => r.push(stop)).toThrow('Quella RX: control frame must not be reassembled');
    expect(() => r.push(frames[1])).toThrow('Quella RX: unexpected flags 0x40 outside a message');
    r.push(frames[0]);
    expect(() => r.push(frames[0])).toThrow('Quella RX: new message started inside a fragmented response');
    const small = new QuellaReassembler(100);
    small.push(frames[0]);
    expect(() => small.push(frames[1])).toThrow(expect.objectContaining({ code: 'receive buffer not enough' }));
    expect(() => small.push(frames[1])).toThrow(QuellaTransportError);
  });
});
