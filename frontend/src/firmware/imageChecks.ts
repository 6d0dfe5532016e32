/**
 * Intake checks of firmware images before anything is sent to a device: the
 * QZ main image (and its bootloader), the remote panel's display firmware
 * and the Morvik MCU image, each from a file, a ZIP archive or the cache.
 */
import { unzipSync } from 'fflate';
import { DeviceFamily } from '@/catalog';
import { familyFirmwareLimits } from '@/sessions';

/** A file as picked by the user (a browser File fits). */
export interface PickedFile {
  readonly name: string;
  /** Bytes, checked before the file is read. */
  readonly size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

/** The largest firmware archive read (a release holds an image of a few hundred kilobytes and its notes). */
export const FIRMWARE_ARCHIVE_MAX_SIZE = 16 * 1024 * 1024;

/** Translator of UI text keys; `defaultValue` carries the English text. */
export type TranslateFn = (key: string, values?: Record<string, unknown>) => string;

// ---- shared ---------------------------------------------------------------------------

/** The file type of a name: the text after the last full stop of its last path component, lower case. */
export function fileTypeOf(name: string): string {
  const last = name.split(/[/\\]/).pop() ?? '';
  const dot = last.lastIndexOf('.');
  return dot < 0 ? '' : last.slice(dot + 1).toLowerCase();
}

function slashPath(name: string): string {
  return name.replace(/\\/g, '/');
}

function lastComponent(path: string): string {
  return path.split('/').pop() ?? '';
}

/**
 * True for what the macOS Finder adds to archives it makes: the __MACOSX/
 * folder of resource forks and "._" companions (any name starting with a
 * full stop). They are never firmware.
 */
export function isArchiveMetadataEntry(name: string): boolean {
  const path = slashPath(name);
  return path.startsWith('__MACOSX/') || path.includes('/__MACOSX/') || lastComponent(path).startsWith('.');
}

interface ZipEntry {
  name: string;
  data: Uint8Array;
}

/**
 * The archive's firmware entries in stored order: only those `isFirmware`
 * names are inflated (folders and Finder metadata never), and one whose
 * stated size exceeds `maxSize` ends the read before anything is inflated
 * (`tooLarge` gives the error). The inflater never writes more than an
 * entry's stated size.
 */
function readZip(
  bytes: Uint8Array,
  onError: (detail: string) => Error,
  isFirmware: (name: string) => boolean,
  maxSize: (name: string) => number,
  tooLarge: (name: string, size: number) => Error,
): ZipEntry[] {
  let files: Record<string, Uint8Array>;
  let oversized: { name: string; size: number } | null = null;
  const wanted = (f: { name: string; originalSize: number }) => {
    if (slashPath(f.name).endsWith('/') || isArchiveMetadataEntry(f.name) || !isFirmware(f.name)) return false;
    if (f.originalSize > maxSize(f.name)) {
      oversized ??= { name: f.name, size: f.originalSize };
      return false;
    }
    return oversized === null;
  };
  try {
    files = unzipSync(bytes, { filter: wanted });
  } catch (error) {
    throw onError(error instanceof Error ? error.message : String(error));
  }
  const found = oversized as { name: string; size: number } | null;
  if (found) throw tooLarge(found.name, found.size);
  return Object.entries(files).map(([name, data]) => ({ name, data }));
}

function readU32LE(bytes: Uint8Array, offset: number): number {
  return (bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) | (bytes[offset + 3] << 24)) >>> 0;
}

/** Reads a picked file whose size is within `maxSize` (checked first); `tooLarge` gives the error. */
async function readPicked(file: PickedFile, maxSize: number, tooLarge: (size: number) => Error): Promise<Uint8Array> {
  if (file.size > maxSize) throw tooLarge(file.size);
  return new Uint8Array(await file.arrayBuffer());
}

// ---- QZ main MCU ------------------------------------------------------------------------

export const QZ_FIRMWARE_MIN_SIZE = 8;
export const QZ_FIRMWARE_MAX_SIZE = 163_840;
/** RAM region in which the initial stack pointer must lie. */
export const QZ_RAM_START = 536_870_912;
export const QZ_RAM_END = 537_133_056;
/** The application region in which the reset vector must lie. */
export const QZ_APP_REGION_START = 0x4000;
export const QZ_APP_REGION_END = 0x40000;
/** The bootloader region lies below the application region; its size is the QZ family's limit. */
export const qzBootloaderMaxSize = (): number => familyFirmwareLimits(DeviceFamily.QZ).bootloaderMaxSize ?? Infinity;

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
      return t('firmware.fileErr.notQzImage', {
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

// ---- remote panel display firmware -------------------------------------------------------

export const DISPLAY_FIRMWARE_MAX_SIZE = 237_568;

export type DisplayFirmwareFileErrorCode =
  'empty' | 'too-large' | 'odd-size' | 'unsupported-type' | 'zip-no-firmware' | 'zip-ambiguous' | 'zip-unreadable';

export class DisplayFirmwareFileError extends Error {
  override readonly name = 'DisplayFirmwareFileError';
  constructor(
    readonly code: DisplayFirmwareFileErrorCode,
    message: string,
    readonly details: Record<string, unknown> = {},
  ) {
    super(message);
  }
}

export interface DisplayFirmwareIntake {
  firmware: Uint8Array;
  sourceName: string;
  archiveName: string | null;
}

const displayTooLarge = (size: number, maxSize = DISPLAY_FIRMWARE_MAX_SIZE) =>
  new DisplayFirmwareFileError('too-large', `Firmware image is too large (${size} > ${maxSize})`, { size, maxSize });

export function checkDisplayFirmwareImage(bytes: Uint8Array | null | undefined): void {
  if (!bytes || bytes.length === 0) throw new DisplayFirmwareFileError('empty', 'Firmware file is empty');
  if (bytes.length > DISPLAY_FIRMWARE_MAX_SIZE) throw displayTooLarge(bytes.length);
  if (bytes.length % 2 !== 0) {
    throw new DisplayFirmwareFileError('odd-size', 'Firmware size is odd; rebuild with an even length', {
      size: bytes.length,
    });
  }
}

/** How likely a ZIP entry is the panel's firmware image; 0 for never. */
export function displayZipEntryScore(name: string): number {
  const path = slashPath(name).toLowerCase();
  if (path.endsWith('/') || fileTypeOf(path) !== 'bin') return 0;
  const last = lastComponent(path);
  if (/(^|[-_.])(bootloader|btl|bl)([-_.]|$)/.test(last)) return 0;
  let score = 1;
  if (last === 'firmware.bin') score += 100;
  if (last.includes('zuno_rc') || last.includes('remote') || last.includes('display')) score += 80;
  if (last.includes('firmware') || last.includes('app')) score += 40;
  if (path.includes('remote-control') || path.includes('/rc/')) score += 20;
  return score;
}

export function displayFirmwareFromZip(bytes: Uint8Array, archiveName = 'firmware.zip'): DisplayFirmwareIntake {
  const entries = readZip(
    bytes,
    (detail) =>
      new DisplayFirmwareFileError('zip-unreadable', `ZIP archive cannot be read: ${detail}`, { archiveName }),
    (name) => displayZipEntryScore(name) > 0,
    () => DISPLAY_FIRMWARE_MAX_SIZE,
    (_name, size) => displayTooLarge(size),
  );
  const candidates = entries
    .map((e) => ({ ...e, score: displayZipEntryScore(e.name) }))
    .filter((e) => e.score > 0)
    .sort((a, b) => b.score - a.score || a.name.localeCompare(b.name));
  if (candidates.length === 0) {
    throw new DisplayFirmwareFileError('zip-no-firmware', 'ZIP contains no Remote Control firmware .bin file', {
      archiveName,
    });
  }
  if (candidates.length > 1 && candidates[0].score === candidates[1].score) {
    throw new DisplayFirmwareFileError(
      'zip-ambiguous',
      'ZIP contains multiple possible Remote Control firmware images',
      {
        archiveName,
        candidates: candidates.map((c) => c.name),
      },
    );
  }
  const winner = candidates[0];
  checkDisplayFirmwareImage(winner.data);
  return { firmware: winner.data, sourceName: winner.name, archiveName };
}

export async function displayFirmwareFromFile(file: PickedFile): Promise<DisplayFirmwareIntake> {
  const type = fileTypeOf(file.name);
  if (type === 'bin') {
    const firmware = await readPicked(file, DISPLAY_FIRMWARE_MAX_SIZE, (size) => displayTooLarge(size));
    checkDisplayFirmwareImage(firmware);
    return { firmware, sourceName: file.name, archiveName: null };
  }
  if (type === 'zip') {
    const tooLarge = (size: number) => displayTooLarge(size, FIRMWARE_ARCHIVE_MAX_SIZE);
    return displayFirmwareFromZip(await readPicked(file, FIRMWARE_ARCHIVE_MAX_SIZE, tooLarge), file.name);
  }
  throw new DisplayFirmwareFileError(
    'unsupported-type',
    `Unsupported display firmware file type: .${type || 'unknown'}`,
    { extension: type },
  );
}

// ---- Morvik MCU -----------------------------------------------------------------------------

/** Chunk size of the Morvik MCU transfer; an image is a whole number of chunks. */
export const MORVIK_CHUNK_SIZE = 128;

export class MorvikFirmwareFileError extends Error {
  override readonly name = 'MorvikFirmwareFileError';
}

export function checkMorvikFirmwareImage(bytes: Uint8Array | null | undefined): void {
  if (!bytes || bytes.length === 0) throw new MorvikFirmwareFileError('Morvik firmware image is empty.');
  const remainder = bytes.length % MORVIK_CHUNK_SIZE;
  if (remainder !== 0) {
    throw new MorvikFirmwareFileError(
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
  new MorvikFirmwareFileError(`Morvik firmware file is too large (${size} B > ${max} B).`);

export function morvikFirmwareFromZip(bytes: Uint8Array): Uint8Array {
  const entries = readZip(
    bytes,
    (detail) => new MorvikFirmwareFileError(`ZIP archive cannot be read: ${detail}`),
    (name) => ['bin', 'rom'].includes(fileTypeOf(name)),
    () => MCU_IMAGE_READ_MAX_SIZE,
    (_name, size) => mcuImageTooLarge(size),
  );
  if (entries.length === 0) throw new MorvikFirmwareFileError('ZIP contains no .bin/.rom Morvik firmware image.');
  if (entries.length > 1) {
    throw new MorvikFirmwareFileError(
      `ZIP contains ${entries.length} firmware images (${entries.map((e) => e.name).join(', ')}); it must contain exactly one.`,
    );
  }
  checkMorvikFirmwareImage(entries[0].data);
  return entries[0].data;
}

/** True when the bytes start like a ZIP archive ("PK" and 3, 5 or 7). */
export function looksLikeZip(bytes: Uint8Array): boolean {
  return bytes.length >= 4 && bytes[0] === 0x50 && bytes[1] === 0x4b && [3, 5, 7].includes(bytes[2]);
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
