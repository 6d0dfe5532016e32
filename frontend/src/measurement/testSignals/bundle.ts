/**
 * Every test-signal file in one ZIP archive: each file is encoded piece by
 * piece and stored (audio does not compress) into a streamed archive whose
 * bytes go to the host as they are made, so no file is ever held whole.
 */
import { Zip, ZipPassThrough } from 'fflate';
import { writeFileChunks, HostDialogs } from '@/platform';
import { getHostBridge } from '@/platform/host/current';
import type { HostBridge } from '@/platform/host/types';
import { testSignalFileName, type TestSignal, type TestSignalFormat } from './catalogue';
import { defaultProducer, exportTestSignal, folderOf, isAbortError, type PieceProducer } from './exportFile';
import { makeError } from '@/i18n/errors';

export const BUNDLE_FILE_NAME = 'zuno-test-signals.zip';

/** The files of a bundle: every format of every signal (a signal without formats counts as one WAV). */
export function bundleFiles(signals: readonly TestSignal[]): Array<{ signal: TestSignal; format: TestSignalFormat }> {
  return signals.flatMap((signal) =>
    (signal.formats.length ? signal.formats : (['wav'] as const)).map((format) => ({ signal, format })),
  );
}

export interface BundleOptions {
  onProgress?: (progress: number) => void;
  signal?: AbortSignal;
  /** A new producer per file (a worker unless replaced). */
  producer?: () => PieceProducer;
  bridge?: HostBridge | null;
}

const abortError = () => new DOMException('The bundle export was cancelled', 'AbortError');

/** Asks for a target and writes the archive there; the path, or null when the dialog was cancelled. */
export async function exportTestSignalBundle(
  signals: readonly TestSignal[],
  options: BundleOptions = {},
): Promise<string | null> {
  const bridge = options.bridge === undefined ? getHostBridge() : options.bridge;
  if (!bridge)
    throw makeError(
      'app.measurement.errors.needsDesktop',
      {},
      { message: 'The test-signal bundle needs the desktop application.' },
    );
  const path = await new HostDialogs(bridge).save({
    defaultPath: BUNDLE_FILE_NAME,
    filters: [{ name: 'ZIP archive', extensions: ['zip'] }],
  });
  if (!path) return null;
  const files = bundleFiles(signals);
  const queue: Uint8Array[] = [];
  let zipError: unknown = null;
  let finished = false;
  const zip = new Zip((error, data, final) => {
    if (error) zipError = error;
    else queue.push(data);
    if (final) finished = true;
  });
  let first = true;
  const flush = async (more: boolean) => {
    if (zipError) throw zipError;
    while (queue.length) {
      const bytes = queue.shift()!;
      await writeFileChunks(path, bytes, first, { continues: more || queue.length > 0, bridge });
      first = false;
    }
  };
  let producer: PieceProducer | null = null;
  const onAbort = () => producer?.close();
  options.signal?.addEventListener('abort', onAbort, { once: true });
  try {
    options.onProgress?.(0);
    for (let i = 0; i < files.length; i++) {
      if (options.signal?.aborted) throw abortError();
      const { signal, format } = files[i];
      producer = (options.producer ?? defaultProducer)();
      const entry = new ZipPassThrough(testSignalFileName(signal, format));
      zip.add(entry);
      await producer.open(signal.id, format);
      for (;;) {
        const piece = await producer.next();
        if (options.signal?.aborted) throw abortError();
        if (!piece) break;
        entry.push(piece.bytes);
        await flush(true);
        options.onProgress?.((i + piece.progress) / files.length);
      }
      entry.push(new Uint8Array(0), true);
      producer.close();
      producer = null;
      await flush(true);
    }
    zip.end();
    // eslint-disable-next-line zuno/no-literal-text -- a fault of the archive writer: it ends when it is told to
    if (!finished) throw new Error('The archive did not end.');
    await flush(false);
    if (first) await writeFileChunks(path, new Uint8Array(0), true, { bridge });
    options.onProgress?.(1);
    return path;
  } catch (error) {
    if (options.signal?.aborted || isAbortError(error)) throw abortError();
    throw error;
  } finally {
    options.signal?.removeEventListener('abort', onAbort);
    producer?.close();
  }
}

/**
 * Saves every file of the bundle into one folder. The host lets a window
 * write only the paths its save dialog returned, so the dialog asks for each
 * file, opening in the folder of the first with the file's name filled in.
 * The folder, or null when the first dialog was cancelled; a later cancel
 * ends the save with the files written so far kept.
 */
export async function exportTestSignalFolder(
  signals: readonly TestSignal[],
  options: BundleOptions & { exportFile?: typeof exportTestSignal } = {},
): Promise<{ folder: string; saved: number; total: number } | null> {
  const bridge = options.bridge === undefined ? getHostBridge() : options.bridge;
  if (!bridge)
    throw makeError(
      'app.measurement.errors.needsDesktop',
      {},
      {
        message: 'Saving the test signals into a folder needs the desktop application.',
      },
    );
  const save = options.exportFile ?? exportTestSignal;
  const files = bundleFiles(signals);
  let folder: string | null = null;
  let saved = 0;
  for (const [i, { signal, format }] of files.entries()) {
    if (options.signal?.aborted) throw abortError();
    const path = await save(signal, format, {
      bridge,
      folder,
      signal: options.signal,
      producer: options.producer?.(),
      onProgress: (p) => options.onProgress?.((i + p) / files.length),
    });
    if (!path) break;
    folder ??= folderOf(path);
    saved++;
  }
  return folder === null ? null : { folder, saved, total: files.length };
}
