/**
 * Saves a test-signal file: the native save dialog picks the target, a worker
 * encodes the file piece by piece and each piece goes to the host as soon as
 * it is ready. Cancelling stops the worker; the host keeps the old file,
 * since the save is only completed by its last piece.
 */
import { saveFileBytesTo, writeFileChunks, HostDialogs } from '@/platform';
import { getHostBridge } from '@/platform/host/current';
import { makeError } from '@/i18n/errors';
import type { HostBridge } from '@/platform/host/types';
import { testSignalFileName, type TestSignal, type TestSignalFormat } from './catalogue';
import { openPieceSession, type FilePiece } from './pieces';
import { concatBytes } from './writers';
import type { WorkerReply, WorkerRequest } from './workerProtocol';

/** Produces the pieces of one file. */
export interface PieceProducer {
  open(id: string, format: TestSignalFormat): Promise<{ fileName: string; frames: number }>;
  next(): Promise<FilePiece | null>;
  close(): void;
}

/** The worker that writes the file failed; its words stay for the log. */
const workerError = (message: string) => makeError('app.measurement.errors.signalWriter', {}, { message });

/** Encodes in the page itself (where no worker can be started). */
export function inPageProducer(): PieceProducer {
  let session: ReturnType<typeof openPieceSession> | null = null;
  return {
    async open(id, format) {
      session = openPieceSession(id, format);
      return { fileName: session.fileName, frames: session.frames };
    },
    next: () => (session ? session.next() : Promise.resolve(null)),
    close() {
      session = null;
    },
  };
}

/** What the producer needs of a worker (a DOM Worker fits). */
export interface WorkerLike {
  postMessage(message: WorkerRequest): void;
  onmessage: ((event: MessageEvent<WorkerReply>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  terminate(): void;
}

export function startTestSignalWorker(): WorkerLike | null {
  if (typeof Worker === 'undefined') return null;
  return new Worker(new URL('./testSignal.worker.ts', import.meta.url), {
    type: 'module',
    name: 'test-signal-writer',
  }) as unknown as WorkerLike;
}

/** Encodes in a worker, one piece per request. */
export function workerProducer(worker: WorkerLike): PieceProducer {
  let pending: { resolve(reply: WorkerReply): void; reject(error: Error): void } | null = null;
  worker.onmessage = (event) => {
    const waiting = pending;
    pending = null;
    waiting?.resolve(event.data);
  };
  worker.onerror = (event) => {
    const waiting = pending;
    pending = null;
    waiting?.reject(workerError(event.message || 'The test-signal worker failed'));
  };
  const ask = (request: WorkerRequest) =>
    new Promise<WorkerReply>((resolve, reject) => {
      pending = { resolve, reject };
      worker.postMessage(request);
    }).then((reply) => {
      if (reply.type === 'error') throw new Error(reply.message);
      return reply;
    });
  return {
    async open(id, format) {
      const reply = await ask({ type: 'open', id, format });
      if (reply.type !== 'opened') throw workerError('The test-signal worker did not open the file');
      return { fileName: reply.fileName, frames: reply.frames };
    },
    async next() {
      const reply = await ask({ type: 'next' });
      if (reply.type === 'end') return null;
      if (reply.type !== 'piece') throw workerError('The test-signal worker sent no piece');
      return { bytes: reply.bytes, progress: reply.progress };
    },
    close() {
      const waiting = pending;
      pending = null;
      worker.terminate();
      waiting?.reject(abortError());
    },
  };
}

export function defaultProducer(): PieceProducer {
  const worker = startTestSignalWorker();
  return worker ? workerProducer(worker) : inPageProducer();
}

function abortError(): Error {
  return new DOMException('The file export was cancelled', 'AbortError');
}

export function isAbortError(error: unknown): boolean {
  return error instanceof DOMException ? error.name === 'AbortError' : (error as Error)?.name === 'AbortError';
}

export interface ExportOptions {
  onProgress?: (progress: number) => void;
  signal?: AbortSignal;
  producer?: PieceProducer;
  bridge?: HostBridge | null;
  /** The folder the save dialog opens in, with the file's name filled in. */
  folder?: string | null;
}

/** The folder part of a chosen path (either separator). */
export const folderOf = (path: string): string => path.replace(/[\\/][^\\/]*$/, '');

const FILTERS: Record<TestSignalFormat, { name: string; extensions: string[] }> = {
  mp3: { name: 'MP3 audio', extensions: ['mp3'] },
  wav: { name: 'WAV audio', extensions: ['wav'] },
};

/**
 * Asks for a target and writes the file there; the chosen path, or null when
 * the user cancelled the dialog. An abort rejects with an AbortError.
 */
export async function exportTestSignal(
  signal: TestSignal,
  format: TestSignalFormat,
  options: ExportOptions = {},
): Promise<string | null> {
  const bridge = options.bridge === undefined ? getHostBridge() : options.bridge;
  const fileName = testSignalFileName(signal, format);
  const path = bridge
    ? await new HostDialogs(bridge).save({
        defaultPath: options.folder ? `${options.folder}/${fileName}` : fileName,
        filters: [FILTERS[format]],
      })
    : fileName;
  if (!path) return null;
  if (options.signal?.aborted) throw abortError();

  const producer = options.producer ?? defaultProducer();
  const onAbort = () => producer.close();
  options.signal?.addEventListener('abort', onAbort, { once: true });
  const kept: Uint8Array[] = [];
  try {
    await producer.open(signal.id, format);
    options.onProgress?.(0);
    let first = true;
    for (;;) {
      const piece = await producer.next();
      if (options.signal?.aborted) throw abortError();
      if (!piece) break;
      if (bridge) await writeFileChunks(path, piece.bytes, first, { continues: true, bridge });
      else kept.push(piece.bytes);
      first = false;
      options.onProgress?.(piece.progress);
    }
    if (bridge) await writeFileChunks(path, new Uint8Array(0), first, { bridge });
    else
      await saveFileBytesTo(concatBytes(kept), {
        defaultPath: fileName,
        mimeType: format === 'mp3' ? 'audio/mpeg' : 'audio/wav',
      });
    options.onProgress?.(1);
    return path;
  } catch (error) {
    if (options.signal?.aborted) throw abortError();
    throw error;
  } finally {
    options.signal?.removeEventListener('abort', onAbort);
    producer.close();
  }
}
