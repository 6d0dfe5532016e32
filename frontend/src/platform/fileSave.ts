/**
 * The one road for saving a file: ask for a target, then hand the bytes on.
 *
 * In the desktop application the bytes go to the host in raw chunks of at
 * most SAVE_CHUNK_BYTES (never as JSON or Base64). The host writes only
 * files chosen in this window's save dialog (or inside the app's data
 * folder) and keeps the old file until the save's last chunk is written:
 * every chunk but the last carries `x-save-continues: 1`. Without the
 * desktop shell the bytes go to the mobile shell's share sheet, or to a
 * browser download.
 */
import { getHostBridge, requireHostBridge } from './host/current';
import type { HostBridge } from './host/types';
import { HostDialogs } from './host/windows';
import { invokeHost } from './hostCommands';
import { keyedError } from './keyedError';

/** The largest body of one `save_file_chunk` call. */
export const SAVE_CHUNK_BYTES = 524288;

export const SAVE_FILE_COMMANDS = Object.freeze({
  truncate: 'truncate_save_file',
  chunk: 'save_file_chunk',
});

export const SAVE_HEADERS = Object.freeze({
  path: 'x-save-path',
  truncate: 'x-save-truncate',
  continues: 'x-save-continues',
});

export interface SaveFileFilter {
  name: string;
  extensions: string[];
}

export interface SaveFileOptions {
  /** Suggested file name or path. */
  defaultPath?: string;
  /** Filters offered by the save dialog. */
  filters?: SaveFileFilter[];
  /** Type of the browser download; default "application/octet-stream". */
  mimeType?: string;
}

export interface WriteChunksOptions {
  /**
   * More pieces of the same file follow in later calls: the host keeps the
   * old file until a call without this flag ends the save.
   */
  continues?: boolean;
  bridge?: HostBridge;
}

/** The native facilities of the mobile shell that saving uses. */
export interface MobileFileShell {
  /** Whether the page runs as a native app. */
  isNativePlatform(): boolean | Promise<boolean>;
  /** "android", "ios", … */
  platform(): string;
  /** Writes Base64 data into the app's cache folder (creating folders); the file's URI. */
  writeCacheFile(path: string, base64: string): Promise<string>;
  /** Opens the share sheet. */
  share(options: { title: string; url: string; dialogTitle: string }): Promise<void>;
  /** Writes Base64 data on external storage (creating folders). */
  writeExternalFile(path: string, base64: string): Promise<void>;
  /** Writes Base64 data into the documents folder (creating folders). */
  writeDocumentsFile(path: string, base64: string): Promise<void>;
}

/** Loads the mobile shell's core module; this build has none unless one is installed. */
export type MobileFileShellLoader = () => Promise<MobileFileShell | null>;

let mobileShellLoader: MobileFileShellLoader | null = null;

/** Installs (or, with null, removes) the loader of the mobile shell. */
export function setMobileFileShellLoader(loader: MobileFileShellLoader | null): void {
  mobileShellLoader = loader;
}

/** The mobile shell when the page runs as a native app; any failure counts as none. */
async function nativeMobileShell(): Promise<MobileFileShell | null> {
  if (!mobileShellLoader) return null;
  try {
    const shell = await mobileShellLoader();
    if (shell && (await shell.isNativePlatform())) return shell;
  } catch {
    // no mobile shell
  }
  return null;
}

/** Paths of this page whose save was left open by a call with `continues`. */
const openSaves = new Set<string>();

function sliceOf(bytes: Uint8Array, start: number, end: number): Uint8Array {
  return bytes.subarray(start, Math.min(end, bytes.length));
}

/**
 * Sends bytes to `save_file_chunk` in slices of SAVE_CHUNK_BYTES, one call
 * awaited before the next. Only the first slice truncates, and only when
 * truncateFirst is set. The first failing call rejects the whole operation.
 */
export async function writeFileChunks(
  path: string,
  bytes: Uint8Array,
  truncateFirst: boolean,
  options: WriteChunksOptions = {},
): Promise<void> {
  const bridge = options.bridge ?? requireHostBridge();
  const continues = options.continues === true;
  const send = (body: Uint8Array, truncate: boolean, more: boolean) =>
    bridge.invokeRaw(SAVE_FILE_COMMANDS.chunk, body, {
      [SAVE_HEADERS.path]: encodeURIComponent(path),
      [SAVE_HEADERS.truncate]: truncate ? '1' : '0',
      [SAVE_HEADERS.continues]: more ? '1' : '0',
    });

  try {
    if (bytes.length === 0) {
      // An empty piece still starts a file, or ends a save left open.
      if (truncateFirst || (openSaves.has(path) && !continues)) await send(new Uint8Array(0), truncateFirst, continues);
    } else {
      for (let start = 0; start < bytes.length; start += SAVE_CHUNK_BYTES) {
        const last = start + SAVE_CHUNK_BYTES >= bytes.length;
        await send(sliceOf(bytes, start, start + SAVE_CHUNK_BYTES), truncateFirst && start === 0, !last || continues);
      }
    }
  } catch (error) {
    openSaves.delete(path);
    throw error;
  }
  if (continues) openSaves.add(path);
  else openSaves.delete(path);
}

/**
 * Writes a whole file. An empty file is made by `truncate_save_file`; any
 * other goes in chunks, the first of which starts the file afresh.
 */
export async function writeWholeFile(
  path: string,
  bytes: Uint8Array,
  bridge: HostBridge = requireHostBridge(),
): Promise<void> {
  if (bytes.length === 0) {
    await invokeHost(bridge, SAVE_FILE_COMMANDS.truncate, { path });
    openSaves.delete(path);
    return;
  }
  await writeFileChunks(path, bytes, true, { bridge });
}

/** The last component of a path split at "/" or "\", or "backup.bin". */
export function saveFileName(defaultPath: string | undefined): string {
  const parts = (defaultPath ?? '').split(/[/\\]/);
  const last = parts[parts.length - 1];
  return last ? last : 'backup.bin';
}

/** Base64 of bytes, converted to characters in slices of 32768 bytes. */
export function bytesToBase64(bytes: Uint8Array): string {
  const SLICE = 32768;
  const pieces: string[] = [];
  for (let start = 0; start < bytes.length; start += SLICE) {
    pieces.push(String.fromCharCode(...bytes.subarray(start, start + SLICE)));
  }
  return btoa(pieces.join(''));
}

function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
}

function downloadInBrowser(bytes: Uint8Array, options: SaveFileOptions): void {
  const part =
    bytes.buffer instanceof ArrayBuffer
      ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength)
      : bytes.slice();
  const blob = new Blob([part], { type: options.mimeType ?? 'application/octet-stream' });
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = options.defaultPath ?? '';
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

/**
 * Saves a file: true when it was saved or handed on, false when the user
 * cancelled. Desktop shell first, then the mobile shell, then a browser download.
 */
export async function saveFileBytes(bytes: Uint8Array, options: SaveFileOptions = {}): Promise<boolean> {
  return (await saveFileBytesTo(bytes, options)) !== null;
}

/**
 * Saves like `saveFileBytes` and says where: the chosen path in the desktop
 * application, else the file's name; null when the user cancelled.
 */
export async function saveFileBytesTo(bytes: Uint8Array, options: SaveFileOptions = {}): Promise<string | null> {
  const bridge = getHostBridge();
  if (bridge) {
    const path = await new HostDialogs(bridge).save({ defaultPath: options.defaultPath, filters: options.filters });
    if (!path) return null;
    await writeWholeFile(path, bytes, bridge);
    return path;
  }

  const mobile = await nativeMobileShell();
  if (mobile) {
    const fileName = saveFileName(options.defaultPath);
    const url = await mobile.writeCacheFile(fileName, bytesToBase64(bytes));
    try {
      await mobile.share({ title: fileName, url, dialogTitle: 'Save ZUNO file' });
    } catch (error) {
      if (errorMessage(error).toLowerCase().includes('cancel')) return null;
      throw error;
    }
    return fileName;
  }

  downloadInBrowser(bytes, options);
  return saveFileName(options.defaultPath);
}

export interface DownloadFolderResult {
  folder: 'download' | 'documents';
  fileName: string;
}

/** Android only: writes into the device's Download folder, or else its documents folder. */
export async function saveToDownloadFolder(
  bytes: Uint8Array,
  options: SaveFileOptions = {},
): Promise<DownloadFolderResult> {
  const mobile = await nativeMobileShell();
  if (!mobile || mobile.platform() !== 'android') {
    throw keyedError(
      'app.platform.errors.downloadAndroidOnly',
      {},
      "Saving into the device's Download folder is implemented for Android only",
    );
  }
  const fileName = saveFileName(options.defaultPath);
  const data = bytesToBase64(bytes);
  try {
    await mobile.writeExternalFile(`Download/${fileName}`, data);
    return { folder: 'download', fileName };
  } catch (downloadError) {
    try {
      await mobile.writeDocumentsFile(fileName, data);
      return { folder: 'documents', fileName };
    } catch (documentsError) {
      const download = errorMessage(downloadError);
      const documents = errorMessage(documentsError);
      throw keyedError(
        'app.platform.errors.saveBothFailed',
        { fileName, download, documents },
        `Download: ${download}; Documents: ${documents}`,
      );
    }
  }
}
