/**
 * Saving a measurement archive to a file and opening one again. In the
 * desktop application the user picks the path in the native save dialog and
 * the archive streams to the host chunk by chunk: the first chunk starts the
 * file, every chunk but the last says more follow, so the host writes to a
 * temporary file and only the final chunk replaces the target. Elsewhere the
 * chunks are collected and the whole file goes to the page's save service.
 */
import { makeError } from '@/i18n/errors';
import { getHostBridge } from '@/platform/host/current';
import type { HostBridge } from '@/platform/host/types';
import { HostDialogs, saveFileBytes, writeFileChunks } from '@/platform';
import {
  ARCHIVE_FILE_FILTER,
  archiveFileName,
  platformSha256,
  readMeasurementArchive,
  writeMeasurementArchive,
  type ArchiveContents,
  type Sha256,
  type WriteOptions,
} from './archive';
import type { MeasurementRun } from './runTypes';

export type SaveArchiveOptions = Omit<WriteOptions, 'onChunk'> & {
  bridge?: HostBridge | null;
  /** Saving without the desktop host (tests put their own here). */
  saveBytes?: (
    bytes: Uint8Array,
    options: { defaultPath: string; filters: { name: string; extensions: string[] }[]; mimeType: string },
  ) => Promise<boolean>;
};

/** Writes the archive of a run to a file the user picks: true when written, false when cancelled. */
export async function saveMeasurementArchive(options: SaveArchiveOptions): Promise<boolean> {
  const defaultPath = archiveFileName(options.run);
  const filters = [{ name: ARCHIVE_FILE_FILTER.name, extensions: [...ARCHIVE_FILE_FILTER.extensions] }];
  const bridge = options.bridge === undefined ? getHostBridge() : options.bridge;
  if (bridge) {
    const path = await new HostDialogs(bridge).save({ defaultPath, filters });
    if (!path) return false;
    let first = true;
    await writeMeasurementArchive({
      ...options,
      onChunk: async (chunk, final) => {
        await writeFileChunks(path, chunk, first, { bridge, continues: !final });
        first = false;
      },
    });
    return true;
  }
  const pieces: Uint8Array[] = [];
  await writeMeasurementArchive({ ...options, onChunk: (chunk) => void pieces.push(chunk.slice()) });
  const bytes = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of pieces) {
    bytes.set(p, at);
    at += p.length;
  }
  const save = options.saveBytes ?? saveFileBytes;
  return save(bytes, { defaultPath, filters, mimeType: 'application/zip' });
}

/** What the opener needs of a picked file. */
export interface ArchiveFile {
  name: string;
  type?: string;
  arrayBuffer(): Promise<ArrayBuffer>;
}

const ENDED_PHASES = new Set(['complete', 'cancelled', 'failed']);

/** Whether the run on screen may be replaced by an archive (none, or one that ended safely). */
export function canOpenArchive(current: MeasurementRun | null | undefined): boolean {
  return !current || (ENDED_PHASES.has(current.phase) && !current.activeOperation);
}

export interface OpenedArchive extends ArchiveContents {
  /** The session id under which the archive's workspace is shown. */
  sessionId: string;
}

/**
 * Opens an archive file read-only: checks the file kind and that the run
 * on screen has ended, verifies the archive, then loads its workspace.
 * Nothing is written to a device.
 */
export async function openMeasurementArchive(args: {
  file: ArchiveFile;
  current?: MeasurementRun | null;
  loadWorkspace?: (sessionId: string, workspace: unknown) => void;
  now?: () => number;
  sha256?: Sha256 | null;
}): Promise<OpenedArchive> {
  const { file } = args;
  if (!/\.zip$/i.test(file.name) && !/zip/i.test(file.type ?? '')) throw makeError('rtaSuite.guided.error.onlyZip');
  if (!canOpenArchive(args.current)) throw makeError('rtaSuite.guided.error.onlyFinished');
  const bytes = new Uint8Array(await file.arrayBuffer());
  const contents = await readMeasurementArchive(bytes, args.sha256 === undefined ? platformSha256() : args.sha256);
  const sessionId = `measurement-archive:${contents.session.runId}:${(args.now ?? Date.now)()}`;
  args.loadWorkspace?.(sessionId, contents.workspace);
  return { ...contents, sessionId };
}
