/**
 * The remote panel's font image ("ZUNOFONT"), checked before anything is
 * sent: magic, version, two faces with equal non-zero glyph counts and
 * tables inside the image, and the size bound of the panel's FONT section.
 */
import { RC_NOR_FONT_MAX_SIZE } from '@/devices/zuno/qz/protocol/constants';
import { crc16Xmodem } from '@/devices/zuno/qz/protocol/crc16';
import { qzError } from '@/devices/zuno/qz/protocol/errors';
import type { TextValues } from '@/i18n/errors';

export const FONT_MAGIC = 'ZUNOFONT';
export const FONT_FORMAT_VERSION = 1;
const HEADER_BYTES = 44;
const GLYPH_RECORD_BYTES = 12;

/** A refused font image: the check's text key and values (its message is the English text). */
const fontError = (name: string, values?: TextValues) =>
  qzError(`app.serviceConsole.font.${name}`, values, { name: 'RcNorError' });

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
  if (length === 0) throw fontError('empty');
  if (length > RC_NOR_FONT_MAX_SIZE) throw fontError('tooLarge', { size: length, max: RC_NOR_FONT_MAX_SIZE });
}

export function parseFontImage(image: Uint8Array): FontImageInfo {
  checkFontFileSize(image.length);
  const magic = String.fromCharCode(...image.subarray(0, FONT_MAGIC.length));
  if (image.length < HEADER_BYTES || magic !== FONT_MAGIC) throw fontError('notFont');
  const version = image[8];
  if (version !== FONT_FORMAT_VERSION) throw fontError('version', { version });
  const faceCount = image[9];
  if (faceCount !== 2) throw fontError('faceCount', { expected: 2, count: faceCount });
  const counts: number[] = [];
  for (let a = 0; a < 2; a++) {
    const at = 12 + 16 * a;
    const glyphs = u16le(image, at + 4);
    if (image[at] !== a || glyphs === 0) throw fontError('face', { face: a });
    const table = u32le(image, at + 8);
    const second = u32le(image, at + 12);
    if (table + GLYPH_RECORD_BYTES * glyphs > image.length || second >= image.length)
      throw fontError('outside', { face: a });
    counts.push(glyphs);
  }
  if (counts[0] !== counts[1]) throw fontError('glyphCounts');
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
