/** Small GIF files written byte by byte for tests (a clear code before every pixel keeps the LZW codes 3 bits wide). */
export interface TestFrame {
  left: number;
  top: number;
  width: number;
  height: number;
  /** Colour indices, row by row. */
  pixels: number[];
  delayCs: number;
  disposal: number;
  transparent?: number;
}

export const RED = [255, 0, 0];
export const GREEN = [0, 255, 0];
export const BLUE = [0, 0, 255];
export const WHITE = [255, 255, 255];

const le16 = (v: number) => [v & 0xff, v >> 8];

/** A GIF89a with a 4-colour global table; image data coded with a clear code before every pixel. */
export function gif(width: number, height: number, bg: number, frames: TestFrame[]): Uint8Array {
  const out = [...Array.from('GIF89a', (c) => c.charCodeAt(0)), ...le16(width), ...le16(height), 0x91, bg, 0];
  out.push(...RED, ...GREEN, ...BLUE, ...WHITE);
  for (const f of frames) {
    const flag = f.transparent === undefined ? 0 : 1;
    out.push(0x21, 0xf9, 4, (f.disposal << 2) | flag, ...le16(f.delayCs), f.transparent ?? 0, 0);
    out.push(0x2c, ...le16(f.left), ...le16(f.top), ...le16(f.width), ...le16(f.height), 0);
    const codes = [...f.pixels.flatMap((p) => [4, p]), 5];
    const data: number[] = [];
    let acc = 0;
    let bits = 0;
    for (const c of codes) {
      acc |= c << bits;
      bits += 3;
      while (bits >= 8) {
        data.push(acc & 0xff);
        acc >>= 8;
        bits -= 8;
      }
    }
    if (bits > 0) data.push(acc & 0xff);
    out.push(2);
    for (let i = 0; i < data.length; i += 255) {
      const block = data.slice(i, i + 255);
      out.push(block.length, ...block);
    }
    out.push(0);
  }
  out.push(0x3b);
  return Uint8Array.from(out);
}
