/** Intake checks of the Morvik MCU image, from a file, a ZIP archive or the cache. */
import { FIRMWARE_ARCHIVE_MAX_SIZE, fileTypeOf, looksLikeZip, readPicked, readZip, type PickedFile } from '@/firmware';

/** Chunk size of the Morvik MCU transfer; an image is a whole number of chunks. */
export const MORVIK_CHUNK_SIZE = 128;

/** A refused firmware file: the English message for the log, the key and values for the page. */
export class MorvikFirmwareFileError extends Error {
  override readonly name = 'MorvikFirmwareFileError';
  constructor(
    readonly i18nKey: string,
    readonly i18nParams: Record<string, unknown>,
    message: string,
  ) {
    super(message);
  }
}

export function checkMorvikFirmwareImage(bytes: Uint8Array | null | undefined): void {
  if (!bytes || bytes.length === 0)
    throw new MorvikFirmwareFileError('app.morvik.errors.imageEmpty', {}, 'Morvik firmware image is empty.');
  const remainder = bytes.length % MORVIK_CHUNK_SIZE;
  if (remainder !== 0) {
    throw new MorvikFirmwareFileError(
      'app.morvik.errors.imageNotWholeChunks',
      { length: bytes.length, chunk: MORVIK_CHUNK_SIZE, remainder },
      `Morvik firmware image is ${bytes.length} B, which is not a whole number of ${MORVIK_CHUNK_SIZE} B chunks ` +
        `(${remainder} B left over). The amp is never told the image length, so a partial final chunk would be ` +
        'flashed either truncated or padded with bytes that are not in the file.',
    );
  }
}

/**
 * The largest Morvik MCU image: as many 128-byte chunks as the transfer's
 * two-byte chunk number can count. The update page refuses a larger raw image
 * in the user's language; a ZIP entry stating more is not inflated.
 */
export const MCU_IMAGE_READ_MAX_SIZE = 65536 * 128;

const mcuImageTooLarge = (size: number, max = MCU_IMAGE_READ_MAX_SIZE) =>
  new MorvikFirmwareFileError(
    'app.morvik.errors.firmwareTooLarge',
    { size, max },
    `Morvik firmware file is too large (${size} B > ${max} B).`,
  );

export function morvikFirmwareFromZip(bytes: Uint8Array): Uint8Array {
  const entries = readZip(
    bytes,
    (detail) =>
      new MorvikFirmwareFileError(
        'app.morvik.errors.zipUnreadable',
        { detail },
        `ZIP archive cannot be read: ${detail}`,
      ),
    (name) => ['bin', 'rom'].includes(fileTypeOf(name)),
    () => MCU_IMAGE_READ_MAX_SIZE,
    (_name, size) => mcuImageTooLarge(size),
  );
  if (entries.length === 0)
    throw new MorvikFirmwareFileError(
      'app.morvik.errors.zipNoImage',
      {},
      'ZIP contains no .bin/.rom Morvik firmware image.',
    );
  if (entries.length > 1) {
    throw new MorvikFirmwareFileError(
      'app.morvik.errors.zipManyImages',
      { count: entries.length, names: entries.map((e) => e.name).join(', ') },
      `ZIP contains ${entries.length} firmware images (${entries.map((e) => e.name).join(', ')}); it must contain exactly one.`,
    );
  }
  checkMorvikFirmwareImage(entries[0].data);
  return entries[0].data;
}

/** A Morvik file is judged by its content, not its name. */
export async function morvikFirmwareFromFile(file: PickedFile): Promise<Uint8Array> {
  const bytes = await readPicked(file, FIRMWARE_ARCHIVE_MAX_SIZE, (size) =>
    mcuImageTooLarge(size, FIRMWARE_ARCHIVE_MAX_SIZE),
  );
  if (looksLikeZip(bytes)) return morvikFirmwareFromZip(bytes);
  checkMorvikFirmwareImage(bytes);
  return bytes;
}
