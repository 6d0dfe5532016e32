/**
 * Intake checks of firmware images before anything is sent to a device: the
 * shared file and ZIP reading every family's image checks use, and the
 * remote panel's display firmware from a file, a ZIP archive or the cache.
 */
import { unzipSync } from 'fflate';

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

export function slashPath(name: string): string {
  return name.replace(/\\/g, '/');
}

export function lastComponent(path: string): string {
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

export interface ZipEntry {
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
export function readZip(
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

export function readU32LE(bytes: Uint8Array, offset: number): number {
  return (bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) | (bytes[offset + 3] << 24)) >>> 0;
}

/** Reads a picked file whose size is within `maxSize` (checked first); `tooLarge` gives the error. */
export async function readPicked(
  file: PickedFile,
  maxSize: number,
  tooLarge: (size: number) => Error,
): Promise<Uint8Array> {
  if (file.size > maxSize) throw tooLarge(file.size);
  return new Uint8Array(await file.arrayBuffer());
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

// ---- archives ---------------------------------------------------------------------------

/** True when the bytes start like a ZIP archive ("PK" and 3, 5 or 7). */
export function looksLikeZip(bytes: Uint8Array): boolean {
  return bytes.length >= 4 && bytes[0] === 0x50 && bytes[1] === 0x4b && [3, 5, 7].includes(bytes[2]);
}
