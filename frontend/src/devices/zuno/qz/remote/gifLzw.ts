/**
 * The image data of GIF frames, decoded with fixed bounds: LZW codes of at
 * most 12 bits (a minimum code size of at most 11), a code table of 4,096
 * entries whose strings are at most 4,096 pixels, and never more output than
 * the frame's area, which the caller has checked. A stream that breaks these
 * rules ends the frame (the rest stays colour 0) or is refused, but never
 * makes the decoder loop or grow.
 */
/* eslint-disable zuno/no-literal-text -- the decoder's refusals are caught by decodeGif and shown as the GIF that could not be decoded */

export const GIF_MAX_MIN_CODE_SIZE = 11;
const TABLE_SIZE = 4096;
const MAX_CODE_SIZE = 12;

export class GifDataError extends Error {}

/** Decodes one frame's LZW data into `pixelCount` colour indices. */
export function decodeLzw(minCodeSize: number, data: Uint8Array, pixelCount: number): Uint8Array {
  if (!Number.isInteger(minCodeSize) || minCodeSize < 1 || minCodeSize > GIF_MAX_MIN_CODE_SIZE) {
    throw new GifDataError(`LZW minimum code size ${minCodeSize} is outside 1..${GIF_MAX_MIN_CODE_SIZE}`);
  }
  const out = new Uint8Array(pixelCount);
  const prefix = new Int16Array(TABLE_SIZE);
  const suffix = new Uint8Array(TABLE_SIZE);
  const first = new Uint8Array(TABLE_SIZE); // the first pixel of each entry's string
  const stack = new Uint8Array(TABLE_SIZE);
  const clear = 1 << minCodeSize;
  const end = clear + 1;
  for (let c = 0; c < clear; c++) {
    suffix[c] = c & 0xff;
    first[c] = c & 0xff;
  }
  let codeSize = minCodeSize + 1;
  let available = clear + 2;
  let old = -1;
  let datum = 0;
  let bits = 0;
  let at = 0;
  let written = 0;
  while (written < pixelCount) {
    while (bits < codeSize) {
      if (at >= data.length) return out;
      datum |= data[at++] << bits;
      bits += 8;
    }
    const code = datum & ((1 << codeSize) - 1);
    datum >>>= codeSize;
    bits -= codeSize;
    if (code === clear) {
      codeSize = minCodeSize + 1;
      available = clear + 2;
      old = -1;
      continue;
    }
    if (code === end) break;
    if (old === -1) {
      // The first code after a clear names a single pixel.
      if (code > clear) break;
      out[written++] = suffix[code];
      old = code;
      continue;
    }
    if (code > available) break;
    // The string of `code` (for the one being defined: the old string and its first pixel), read backwards.
    let top = 0;
    let c = code;
    if (code === available) {
      stack[top++] = first[old];
      c = old;
    }
    while (c > end) {
      if (top >= TABLE_SIZE) throw new GifDataError('LZW string longer than the code table');
      stack[top++] = suffix[c];
      c = prefix[c];
    }
    stack[top++] = suffix[c];
    if (available < TABLE_SIZE) {
      prefix[available] = old;
      suffix[available] = stack[top - 1];
      first[available] = first[old];
      available++;
      if (available === 1 << codeSize && codeSize < MAX_CODE_SIZE) codeSize++;
    }
    while (top > 0 && written < pixelCount) out[written++] = stack[--top];
    old = code;
  }
  return out;
}

/** Puts the rows of an interlaced frame (passes every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1) in order. */
export function deinterlaceRows(pixels: Uint8Array, width: number): Uint8Array {
  const rows = Math.floor(pixels.length / width);
  const out = new Uint8Array(pixels.length);
  let from = 0;
  for (const [start, step] of [
    [0, 8],
    [4, 8],
    [2, 4],
    [1, 2],
  ]) {
    for (let row = start; row < rows; row += step) {
      out.set(pixels.subarray(from * width, (from + 1) * width), row * width);
      from++;
    }
  }
  return out;
}
