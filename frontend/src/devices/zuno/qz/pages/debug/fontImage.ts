/**
 * The remote panel's font image ("ZUNOFONT"), checked before anything is
 * sent: magic, version, two faces with equal non-zero glyph counts and
 * tables inside the image, and the size bound of the panel's FONT section.
 */
import { RC_NOR_FONT_MAX_SIZE } from '@/devices/zuno/qz/protocol/constants';
import { crc16Xmodem } from '@/devices/zuno/qz/protocol/crc16';

export const FONT_MAGIC = 'ZUNOFONT';
export const FONT_FORMAT_VERSION = 1;
const HEADER_BYTES = 44;
const GLYPH_RECORD_BYTES = 12;

export class RcNorError extends Error {
  constructor(
    message: string,
    readonly status?: number,
  ) {
    super(message);
    this.name = 'RcNorError';
  }
}

export interface FontImageInfo {
  bytes: number;
  version: number;
  faceCount: number;
  glyphCount: number;
  crc16: number;
}

const u16le = (p: Uint8Array, at: number) => p[at] | (p[at + 1] << 8);
const u32le = (p: Uint8Array, at: number) => (p[at] | (p[at + 1] << 8) | (p[at + 2] << 16) | (p[at + 3] << 24)) >>> 0;

/** Refuses a file by its size before it is read into memory. */
export function checkFontFileSize(length: number): void {
  if (length === 0) throw new RcNorError('Font image is empty');
  if (length > RC_NOR_FONT_MAX_SIZE)
    throw new RcNorError(`Font image is too large: ${length} > ${RC_NOR_FONT_MAX_SIZE}`);
}

export function parseFontImage(image: Uint8Array): FontImageInfo {
  checkFontFileSize(image.length);
  const magic = String.fromCharCode(...image.subarray(0, FONT_MAGIC.length));
  if (image.length < HEADER_BYTES || magic !== FONT_MAGIC) throw new RcNorError('Not an ZUNOFONT image');
  const version = image[8];
  if (version !== FONT_FORMAT_VERSION) throw new RcNorError(`Unsupported ZUNOFONT version ${version}`);
  const faceCount = image[9];
  if (faceCount !== 2) throw new RcNorError(`ZUNOFONT must contain 2 faces, got ${faceCount}`);
  const counts: number[] = [];
  for (let a = 0; a < 2; a++) {
    const at = 12 + 16 * a;
    const glyphs = u16le(image, at + 4);
    if (image[at] !== a || glyphs === 0) throw new RcNorError(`Invalid ZUNOFONT face ${a}`);
    const table = u32le(image, at + 8);
    const second = u32le(image, at + 12);
    if (table + GLYPH_RECORD_BYTES * glyphs > image.length || second >= image.length)
      throw new RcNorError(`ZUNOFONT face ${a} points outside the image`);
    counts.push(glyphs);
  }
  if (counts[0] !== counts[1]) throw new RcNorError('ZUNOFONT faces have different glyph counts');
  return { bytes: image.length, version, faceCount, glyphCount: counts[0], crc16: crc16Xmodem(image) };
}

/** Reads a chosen file only after its size passed the bound, then checks it. */
export async function readFontFile(file: Pick<Blob, 'size' | 'arrayBuffer'>): Promise<{
  image: Uint8Array;
  info: FontImageInfo;
}> {
  checkFontFileSize(file.size);
  const image = new Uint8Array(await file.arrayBuffer());
  return { image, info: parseFontImage(image) };
}
