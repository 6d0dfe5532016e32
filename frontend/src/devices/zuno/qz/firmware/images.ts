/**
 * Intake checks of the QZ main image and its bootloader, from a file, a ZIP
 * archive or the cache, with the texts of their refusals.
 */
import {
  FIRMWARE_ARCHIVE_MAX_SIZE,
  fileTypeOf,
  readPicked,
  readU32LE,
  readZip,
  type PickedFile,
  type TranslateFn,
} from '@/firmware';
import { BL_FLASH_SIZE } from '@/devices/zuno/qz/protocol/constants';

export const QZ_FIRMWARE_MIN_SIZE = 8;
export const QZ_FIRMWARE_MAX_SIZE = 163_840;
/** RAM region in which the initial stack pointer must lie. */
export const QZ_RAM_START = 536_870_912;
export const QZ_RAM_END = 537_133_056;
/** The application region in which the reset vector must lie. */
export const QZ_APP_REGION_START = 0x4000;
export const QZ_APP_REGION_END = 0x40000;
/** The bootloader region lies below the application region; its size is the bootloader's flash. */
export const qzBootloaderMaxSize = (): number => BL_FLASH_SIZE;

export const QZ_IMAGE_TYPES = ['dsp', 'bin', 'fw'] as const;
export const QZ_BOOTLOADER_TYPE = 'btl';

export type QzFirmwareFileErrorCode =
  | 'tooSmall'
  | 'tooLarge'
  | 'badStackPointer'
  | 'badResetVector'
  | 'intelHex'
  | 'unsupportedType'
  | 'zipMultipleFirmware'
  | 'zipMultipleBootloader'
  | 'zipEmpty'
  | 'zipUnreadable'
  | 'bootloaderTooSmall'
  | 'bootloaderTooLarge'
  | 'badBootloaderVector';

export class QzFirmwareFileError extends Error {
  override readonly name = 'QzFirmwareFileError';
  constructor(
    readonly code: QzFirmwareFileErrorCode,
    message: string,
    readonly params: Record<string, unknown> = {},
  ) {
    super(message);
  }
}

export interface QzFirmwarePair {
  firmware: Uint8Array | null;
  bootloader: Uint8Array | null;
}

const imageTooLarge = (size: number, max = QZ_FIRMWARE_MAX_SIZE) =>
  new QzFirmwareFileError(
    'tooLarge',
    `Firmware file is too large (${size} bytes > ${max}); this is not a QZ firmware image`,
    { size, max },
  );

const bootloaderTooLarge = (size: number) =>
  new QzFirmwareFileError(
    'bootloaderTooLarge',
    `Bootloader file is too large (${size} bytes > ${qzBootloaderMaxSize()}); this is not a QZ bootloader image`,
    { size, max: qzBootloaderMaxSize() },
  );

/** Throws a QzFirmwareFileError unless the bytes look like a QZ main image. */
export function checkQzFirmwareImage(bytes: Uint8Array | null | undefined): void {
  if (!bytes || bytes.length < QZ_FIRMWARE_MIN_SIZE) {
    throw new QzFirmwareFileError('tooSmall', 'Firmware file is too small to be a QZ firmware image');
  }
  if (bytes.length > QZ_FIRMWARE_MAX_SIZE) throw imageTooLarge(bytes.length);
  const sp = readU32LE(bytes, 0);
  if (sp < QZ_RAM_START || sp > QZ_RAM_END) {
    throw new QzFirmwareFileError(
      'badStackPointer',
      'Firmware file rejected: invalid vector table (initial stack pointer outside RAM); this is not a QZ firmware image',
    );
  }
  const reset = readU32LE(bytes, 4);
  if ((reset & 1) === 0 || reset < QZ_APP_REGION_START || reset > QZ_APP_REGION_END) {
    throw new QzFirmwareFileError(
      'badResetVector',
      'Firmware file rejected: invalid vector table (reset vector outside the app region); this is not a QZ firmware image',
    );
  }
}

/**
 * Throws a QzFirmwareFileError unless the bytes look like a QZ bootloader: it
 * must fit the 16 KiB bootloader region and start with a vector table whose
 * stack pointer lies in RAM and whose reset vector (Thumb bit set) lies in
 * the bootloader region. A wrong file there could leave the unit without a
 * working USB bootloader.
 */
export function checkQzBootloaderImage(bytes: Uint8Array | null | undefined): void {
  if (!bytes || bytes.length < QZ_FIRMWARE_MIN_SIZE) {
    throw new QzFirmwareFileError('bootloaderTooSmall', 'Bootloader file is too small to be a QZ bootloader image');
  }
  if (bytes.length > qzBootloaderMaxSize()) throw bootloaderTooLarge(bytes.length);
  const sp = readU32LE(bytes, 0);
  const reset = readU32LE(bytes, 4);
  if (sp < QZ_RAM_START || sp > QZ_RAM_END || (reset & 1) === 0 || reset >= QZ_APP_REGION_START) {
    throw new QzFirmwareFileError(
      'badBootloaderVector',
      'Bootloader file rejected: invalid vector table; this is not a QZ bootloader image',
    );
  }
}

/** Reads a QZ image pair from a ZIP: one image (.dsp/.bin/.fw) and/or one bootloader (.btl). */
export function qzFirmwareFromZip(bytes: Uint8Array): QzFirmwarePair {
  const isImage = (name: string) => (QZ_IMAGE_TYPES as readonly string[]).includes(fileTypeOf(name));
  const entries = readZip(
    bytes,
    (detail) => new QzFirmwareFileError('zipUnreadable', `ZIP archive cannot be read: ${detail}`, { detail }),
    (name) => isImage(name) || fileTypeOf(name) === QZ_BOOTLOADER_TYPE,
    (name) => (isImage(name) ? QZ_FIRMWARE_MAX_SIZE : qzBootloaderMaxSize()),
    (name, size) => (isImage(name) ? imageTooLarge(size) : bootloaderTooLarge(size)),
  );
  const images = entries.filter((e) => (QZ_IMAGE_TYPES as readonly string[]).includes(fileTypeOf(e.name)));
  const bootloaders = entries.filter((e) => fileTypeOf(e.name) === QZ_BOOTLOADER_TYPE);
  if (images.length > 1) {
    const files = images.map((e) => e.name).join(', ');
    throw new QzFirmwareFileError('zipMultipleFirmware', `ZIP contains multiple QZ firmware images: ${files}`, {
      files,
    });
  }
  if (bootloaders.length > 1) {
    const files = bootloaders.map((e) => e.name).join(', ');
    throw new QzFirmwareFileError('zipMultipleBootloader', `ZIP contains multiple QZ bootloader images: ${files}`, {
      files,
    });
  }
  if (images.length === 0 && bootloaders.length === 0) {
    throw new QzFirmwareFileError('zipEmpty', 'ZIP contains no .dsp/.bin/.fw or .btl files');
  }
  const firmware = images[0]?.data ?? null;
  const bootloader = bootloaders[0]?.data ?? null;
  if (firmware) checkQzFirmwareImage(firmware);
  if (bootloader) checkQzBootloaderImage(bootloader);
  return { firmware, bootloader };
}

/** Reads a picked QZ file: an image, a bootloader or a ZIP holding them. */
export async function qzFirmwareFromFile(file: PickedFile): Promise<QzFirmwarePair> {
  const type = fileTypeOf(file.name);
  if (type === 'zip') {
    return qzFirmwareFromZip(
      await readPicked(file, FIRMWARE_ARCHIVE_MAX_SIZE, (size) => imageTooLarge(size, FIRMWARE_ARCHIVE_MAX_SIZE)),
    );
  }
  if (type === 'hex') {
    throw new QzFirmwareFileError(
      'intelHex',
      'Intel HEX files cannot be flashed directly; use the binary .dsp firmware file',
    );
  }
  if ((QZ_IMAGE_TYPES as readonly string[]).includes(type)) {
    const firmware = await readPicked(file, QZ_FIRMWARE_MAX_SIZE, (size) => imageTooLarge(size));
    checkQzFirmwareImage(firmware);
    return { firmware, bootloader: null };
  }
  if (type === QZ_BOOTLOADER_TYPE) {
    const bootloader = await readPicked(file, qzBootloaderMaxSize(), bootloaderTooLarge);
    checkQzBootloaderImage(bootloader);
    return { firmware: null, bootloader };
  }
  throw new QzFirmwareFileError('unsupportedType', `Unsupported file type: .${type || 'unknown'}`, { ext: type });
}

/** The UI text of a QZ check failure, or null for any other error. */
export function qzFirmwareFileErrorText(error: unknown, t: TranslateFn): string | null {
  if (!(error instanceof QzFirmwareFileError)) return null;
  const p = error.params;
  switch (error.code) {
    case 'tooSmall':
      return t('firmware.fileErr.tooSmall', { defaultValue: 'This file is too small to be a QZ firmware image.' });
    case 'tooLarge':
      return t('firmware.fileErr.tooLarge', {
        sizeKb: Math.ceil(Number(p.size) / 1024),
        maxKb: Math.floor(Number(p.max) / 1024),
        defaultValue: 'This file is too large to be a QZ firmware image ({{sizeKb}} KB, at most {{maxKb}} KB).',
      });
    case 'badStackPointer':
    case 'badResetVector':
      return t('firmware.fileErr.notPpImage', {
        defaultValue:
          'This is not a QZ firmware image: the start of the file (its vector table) is invalid. Pick the .dsp file of a release.',
      });
    case 'intelHex':
      return t('firmware.fileErr.intelHex', {
        defaultValue: 'Intel HEX files cannot be flashed. Pick the binary .dsp firmware file.',
      });
    case 'unsupportedType':
      if (p.ext) {
        return t('firmware.fileErr.unsupportedType', {
          ext: `.${String(p.ext)}`,
          defaultValue: 'Unsupported file type {{ext}}. Pick a .dsp, .bin, .fw, .btl or .zip file.',
        });
      }
      return t('firmware.fileErr.noType', {
        defaultValue: 'This file has no file type. Pick a .dsp, .bin, .fw, .btl or .zip file.',
      });
    case 'zipMultipleFirmware':
      return t('firmware.fileErr.zipMultipleFirmware', {
        files: p.files,
        defaultValue: 'The ZIP contains more than one QZ firmware image: {{files}}. Pick a ZIP with a single one.',
      });
    case 'zipMultipleBootloader':
      return t('firmware.fileErr.zipMultipleBootloader', {
        files: p.files,
        defaultValue: 'The ZIP contains more than one QZ bootloader image: {{files}}. Pick a ZIP with a single one.',
      });
    case 'zipEmpty':
      return t('firmware.fileErr.zipEmpty', {
        defaultValue: 'The ZIP contains neither a firmware file (.dsp, .bin, .fw) nor a bootloader file (.btl).',
      });
    case 'bootloaderTooSmall':
    case 'bootloaderTooLarge':
    case 'badBootloaderVector':
      return t('firmware.fileErr.notQzBootloader', {
        defaultValue:
          'This is not a QZ bootloader image: it is too large for the bootloader region or its vector table is invalid.',
      });
    default:
      return error.code;
  }
}
