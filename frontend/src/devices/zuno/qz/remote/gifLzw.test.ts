import { lzw as referenceLzw } from 'gifuct-js/lib/lzw';
import { describe, expect, it } from 'vitest';
import { decodeGif } from './gifLogo';
import { decodeLzw, deinterlaceRows, GifDataError } from './gifLzw';
import { BLUE, gif, GREEN, RED, WHITE } from './testing/gifFixture';

/** Packs LZW codes of the given widths, least significant bit first, as GIF image data does. */
function pack(codes: Array<[code: number, width: number]>): Uint8Array {
  const out: number[] = [];
  let acc = 0;
  let bits = 0;
  for (const [code, width] of codes) {
    acc |= code << bits;
    bits += width;
    while (bits >= 8) {
      out.push(acc & 0xff);
      acc >>>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) out.push(acc & 0xff);
  return Uint8Array.from(out);
}

/** The textbook GIF LZW encoder (table up to 4,096 entries, then a clear code). */
function encode(minCodeSize: number, pixels: number[]): Uint8Array {
  const clear = 1 << minCodeSize;
  const codes: Array<[number, number]> = [];
  let width = minCodeSize + 1;
  let table = new Map<string, number>();
  let next = clear + 2;
  codes.push([clear, width]);
  const codeOf = (s: string) => (s.includes(',') ? table.get(s)! : Number(s));
  let current = String(pixels[0]);
  for (const p of pixels.slice(1)) {
    const joined = `${current},${p}`;
    if (table.has(joined)) {
      current = joined;
      continue;
    }
    codes.push([codeOf(current), width]);
    if (next < 4096) {
      table.set(joined, next++);
      if (next > 1 << width && width < 12) width++;
    } else {
      codes.push([clear, width]);
      table = new Map();
      next = clear + 2;
      width = minCodeSize + 1;
    }
    current = String(p);
  }
  codes.push([codeOf(current), width]);
  codes.push([clear + 1, width]);
  return pack(codes);
}

/** The start of an 8 × 8 GIF89a with the four-colour table of the fixtures; frames follow. */
const GIF_HEAD = [
  ...Array.from('GIF89a', (c) => c.charCodeAt(0)),
  8,
  0,
  8,
  0,
  0x91,
  0,
  0,
  ...RED,
  ...GREEN,
  ...BLUE,
  ...WHITE,
];

/** A fixed-seed generator, so every run sees the same pictures. */
function random(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

describe('GIF image data', () => {
  it('decodes textbook streams as the reference decoder does: growing codes, a full table, repeated runs', () => {
    const next = random(7);
    for (const [minCodeSize, count, colours] of [
      [2, 50, 4],
      [2, 20000, 3],
      [8, 40000, 256],
      [4, 30000, 2],
      [11, 5000, 2048],
    ]) {
      const pixels = Array.from({ length: count }, () => Math.floor(next() * colours) % 256);
      const data = encode(minCodeSize, pixels);
      const ours = decodeLzw(minCodeSize, data, count);
      expect(Array.from(ours)).toEqual(pixels);
      expect(referenceLzw(minCodeSize, Array.from(data), count).map((v: number) => v & 0xff)).toEqual(pixels);
    }
  });

  it('ends a stream whose code table would point at itself, with no more output than the frame holds', () => {
    // After a clear, a first code that names the entry being defined: a careless
    // decoder links that entry to itself and then follows the chain forever.
    const data = pack([
      [4, 3],
      [6, 3],
      [6, 3],
      [6, 3],
      [6, 3],
    ]);
    const out = decodeLzw(2, data, 1000);
    expect(out.length).toBe(1000);
    expect(out.every((v) => v === 0)).toBe(true);
    // A whole picture of such frames is decoded (the missing pixels take colour 0), not grown without end.
    const frameOf = (d: Uint8Array) => [0x2c, 0, 0, 0, 0, 8, 0, 8, 0, 0, 2, d.length, ...d, 0];
    const picture = decodeGif(Uint8Array.from([...GIF_HEAD, ...frameOf(data), ...frameOf(data), 0x3b]));
    expect(picture.frames.map((f) => f.patch.length)).toEqual([256, 256]);
    expect(Array.from(picture.frames[1].patch.subarray(252))).toEqual([...RED, 255]);
    // More codes than pixels: the output stops at the frame's area.
    const long = encode(2, new Array(5000).fill(1));
    expect(decodeLzw(2, long, 64)).toEqual(new Uint8Array(64).fill(1));
  });

  it('refuses minimum code sizes a 12-bit table cannot hold', () => {
    for (const size of [0, 12, 13, 28, 2.5]) {
      expect(() => decodeLzw(size, Uint8Array.of(0), 4)).toThrow(GifDataError);
    }
    // Through the logo decoder it is the usual refusal.
    const bytes = gif(2, 2, 0, [frame(), frame()]);
    // Header and colour table (25 bytes), control block (8), image descriptor (10), then the size.
    const minCodeSizeAt = 25 + 8 + 10;
    expect([bytes[25 + 8], bytes[minCodeSizeAt]]).toEqual([0x2c, 2]);
    expect(decodeGif(bytes).frames).toHaveLength(2);
    bytes[minCodeSizeAt] = 28;
    expect(() => decodeGif(bytes)).toThrow('The selected GIF could not be decoded');
  });

  it('refuses a file whose last frame lost its size, whatever the others say', () => {
    // Found by the fuzzer: a cut descriptor made the total area NaN, and huge frames passed the check.
    const huge = [0x2c, 0, 0, 0, 0, 0x45, 0x51, 0x14, 0x45, 0, 5, 0];
    const cut = [0x2c, 0, 0];
    expect(() => decodeGif(Uint8Array.from([...GIF_HEAD, ...huge, ...huge, ...cut]))).toThrow(
      'The selected GIF could not be decoded',
    );
  });

  it('puts interlaced rows in order', () => {
    const rows = 10;
    // Rows as stored: 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    const stored = [0, 8, 4, 2, 6, 1, 3, 5, 7, 9].flatMap((r) => [r, r]);
    expect(Array.from(deinterlaceRows(Uint8Array.from(stored), 2))).toEqual(
      Array.from({ length: rows }, (_, r) => [r, r]).flat(),
    );
  });
});

function frame() {
  return { left: 0, top: 0, width: 2, height: 2, pixels: [1, 2, 3, 0], delayCs: 10, disposal: 1 };
}
