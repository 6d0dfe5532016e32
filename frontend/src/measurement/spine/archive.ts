/**
 * The measurement archive "<runId>.zuno-measurement.zip": a streaming ZIP
 * writer of stored entries with a SHA-256 manifest, and a strict reader
 * that checks the ZIP structure, every name, size and checksum before any
 * of the content is used. A damaged or hostile archive is refused with its
 * reason and nothing of it is loaded.
 */
import { Inflate, Zip, ZipPassThrough } from 'fflate';
import { makeError, type TextValues } from '@/i18n/errors';
import { internalError } from '@/i18n/errors';
import { isInteger, isObject, toJsonSafe } from './json';
import { parseMeasurementRun, serializeMeasurementRun } from './run';
import type { MeasurementRun, Obj } from './runTypes';
import { normalizeFilterSet } from './workspace';

export const ARCHIVE_KIND = 'zuno-measurement-archive';
export const ARCHIVE_LIMITS = Object.freeze({
  entries: 4096,
  entryBytes: 256 * 1024 * 1024,
  totalBytes: 512 * 1024 * 1024,
  fileBytes: 512 * 1024 * 1024,
  pathLength: 1024,
});
export const PIECE_BYTES = 512 * 1024;
export const REQUIRED_ENTRIES = Object.freeze([
  'measurement/session.json',
  'workspace/session.json',
  'configuration/audio.json',
  'configuration/device.json',
  'reproduction/stimuli.json',
]);

export class ArchiveError extends Error {
  constructor(
    readonly code: string,
    readonly i18nKey: string,
    readonly i18nParams?: TextValues,
  ) {
    super(makeError(i18nKey, i18nParams).message);
    this.name = 'ArchiveError';
  }
}

const fail = (code: string, params?: TextValues): never => {
  throw new ArchiveError(code, `rtaSuite.errors.archive.${code}`, params);
};

// ---------------------------------------------------------------- hashing

export type Sha256 = (bytes: Uint8Array) => Promise<Uint8Array>;

/** The platform digest, or null when the runtime has none (an insecure page). */
export function platformSha256(): Sha256 | null {
  const subtle = globalThis.crypto?.subtle;
  if (!subtle) return null;
  return async (bytes) => new Uint8Array(await subtle.digest('SHA-256', bytes as Uint8Array<ArrayBuffer>));
}

const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

async function sha256Hex(sha: Sha256 | null, bytes: Uint8Array): Promise<string> {
  if (!sha) return fail('sha256Unavailable');
  return hex(await sha(bytes));
}

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n += 1) {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

export function crc32(bytes: Uint8Array): number {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i += 1) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// -------------------------------------------------------------- documents

export interface ArchiveDocument {
  path: string;
  kind: string;
  bytes: Uint8Array;
}

export interface StimulusEntry {
  id: string;
  /** The WAV file name; the MP3 has the same stem. */
  file: string;
  sampleRate?: number;
}

/** Renders stimulus files; the signal service plugs in here. */
export interface StimulusProvider {
  catalogue: readonly StimulusEntry[];
  render(entry: StimulusEntry, format: 'wav' | 'mp3', sampleRate: number): Promise<Uint8Array>;
}

export interface ArchiveInput {
  run: MeasurementRun;
  workspace?: Obj | null;
  audioConfig?: unknown;
  deviceSnapshot?: Obj | null;
  devicePresetBytes?: Uint8Array | ArrayBuffer | string | null;
  simulator?: unknown;
  includeStimuli?: boolean;
  stimuli?: StimulusProvider | null;
}

const encoder = new TextEncoder();
const jsonBytes = (value: unknown) => encoder.encode(JSON.stringify(toJsonSafe(value), null, 2));

function presetBytes(value: ArchiveInput['devicePresetBytes']): Uint8Array | null {
  if (value === null || value === undefined) return null;
  if (typeof value === 'string') return encoder.encode(value);
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  return value instanceof Uint8Array ? value : null;
}

/**
 * The workspace's records, then every capture record of the run. A
 * capture's version wins field by field: the run keeps only a reference
 * (id, name, channel, quality) of most of its captures, and that reference
 * must not take the measurement's data out of the archive.
 */
export function archiveRecords(run: MeasurementRun, workspace: Obj | null | undefined): Obj[] {
  const byId = new Map<string, Obj>();
  const order: string[] = [];
  const put = (record: unknown) => {
    if (!isObject(record)) return;
    const id = typeof record.id === 'string' ? record.id : `record-${order.length + 1}`;
    if (!byId.has(id)) order.push(id);
    byId.set(id, { ...byId.get(id), ...record });
  };
  for (const record of Array.isArray(workspace?.records) ? workspace.records : []) put(record);
  for (const bucket of Object.values(run.captures)) {
    for (const entry of Object.values(bucket)) {
      put(entry.record);
      put(entry.spatialRecord);
    }
  }
  return order.map((id) => {
    const record = { ...byId.get(id)! };
    if (record.filterSet !== undefined) record.filterSet = normalizeFilterSet(record.filterSet);
    if (Array.isArray(record.phase) && record.phase.length && typeof record.phaseUnit !== 'string')
      record.phaseUnit = 'radians';
    return record;
  });
}

function stimulusNames(records: readonly Obj[]): string[] {
  const names: string[] = [];
  for (const r of records) {
    const capture = isObject(r.capture) ? r.capture : {};
    const stimulus = isObject(capture.stimulus) ? capture.stimulus : isObject(r.stimulus) ? r.stimulus : {};
    for (const v of [stimulus.externalFile, stimulus.file, stimulus.name])
      if (typeof v === 'string') names.push(v.toLowerCase());
  }
  return names;
}

function sourceMode(run: MeasurementRun, records: readonly Obj[]): unknown {
  const audio = isObject(run.capability.report?.audio) ? run.capability.report.audio : null;
  if (audio && typeof audio.sourceMode === 'string') return audio.sourceMode;
  const capture = isObject(records[0]?.capture) ? records[0].capture : {};
  return capture.sourceMode;
}

export function chooseStimuli(input: ArchiveInput, records: readonly Obj[]): StimulusEntry[] {
  if (input.includeStimuli === false || !input.stimuli || sourceMode(input.run, records) !== 'headUnit') return [];
  const names = stimulusNames(records);
  const named = input.stimuli.catalogue.filter((e) => {
    const stem = e.file.replace(/\.wav$/i, '').toLowerCase();
    return names.some((n) => n.includes(stem));
  });
  return named.length ? named : input.stimuli.catalogue.filter((e) => e.id === 'pink' || e.id === 'sweep');
}

const README_LINES = (presetIncluded: boolean, stimuli: boolean) => [
  'ZUNO measurement archive',
  '',
  'This ZIP is a read-only, versioned snapshot of an ZUNO RTA measurement.',
  'Importing it restores the analysis archive; it does not write to a DSP.',
  '',
  'Included:',
  '- measurement/session.json: validated guided measurement state and history',
  '- workspace/session.json: complete workspace library and display state',
  '- configuration/audio.json: routing and microphone calibration data',
  '- configuration/device.json: device binding and live channel snapshot',
  '- reproduction/stimuli.json: stimulus, calibration and simulator metadata',
  '- configuration/target-curve.txt: the target curve this run aimed at (FRD), when the run recorded one',
  presetIncluded
    ? '- device/preset.zuno1: active preset captured at export'
    : '- device/preset.zuno1: not available at export',
  stimuli
    ? '- signals/: deterministic reference files used by the OEM flow'
    : '- signals/: no external stimulus files were required',
  '- raw/: not available; the current capture API stores processed curves/IRs only',
  '',
  'The manifest contains SHA-256 checksums for every payload entry.',
  '',
];

export function buildMeasurementArchive(input: ArchiveInput): {
  documents: ArchiveDocument[];
  records: Obj[];
  signals: StimulusEntry[];
} {
  const run = input.run;
  if (!isObject(run) || run.kind !== 'measurement-session')
    throw internalError('Invalid measurement archive: a valid measurement run is required');
  const session = encoder.encode(serializeMeasurementRun(run));
  const records = archiveRecords(run, input.workspace);
  const signals = chooseStimuli(input, records);
  const preset = presetBytes(input.devicePresetBytes);
  const binding = isObject(run.capability.report?.deviceBinding) ? run.capability.report.deviceBinding : null;
  const live = input.deviceSnapshot ?? null;
  const documents: ArchiveDocument[] = [
    { path: 'measurement/session.json', kind: 'measurement-session', bytes: session },
    { path: 'workspace/session.json', kind: 'workspace', bytes: jsonBytes({ ...(input.workspace ?? {}), records }) },
    { path: 'configuration/audio.json', kind: 'audio-config', bytes: jsonBytes(input.audioConfig ?? {}) },
    {
      path: 'configuration/device.json',
      kind: 'device-snapshot',
      bytes: jsonBytes({ binding, live, presetIncluded: preset !== null }),
    },
    {
      path: 'reproduction/stimuli.json',
      kind: 'stimulus-metadata',
      bytes: jsonBytes({
        simulator: input.simulator ?? null,
        records: records
          .filter((r) => {
            const c = isObject(r.capture) ? r.capture : {};
            return (
              c.stimulus !== undefined || c.sourceMode !== undefined || c.micCalibration !== undefined || r.micCalName
            );
          })
          .map((r) => {
            const c = isObject(r.capture) ? r.capture : {};
            return {
              id: r.id,
              name: r.name,
              stage: r.measurementStage ?? null,
              capture: c,
              micCalibration: c.micCalibration ?? null,
              stimulus: c.stimulus ?? null,
            };
          }),
      }),
    },
    {
      path: 'raw/README.txt',
      kind: 'notice',
      bytes: encoder.encode('Raw microphone/loopback samples are not exposed by the current capture API.\n'),
    },
  ];
  const snapshot = run.draft.targetCurveSnapshot;
  if (isObject(snapshot) && Array.isArray(snapshot.points) && snapshot.points.length >= 2) {
    const lines = [
      `* ZUNO target curve: ${String(snapshot.label ?? '')} (${String(snapshot.id ?? '')})`,
      "* The curve this run's EQ aimed at, frozen when the run was set up.",
    ];
    for (const p of snapshot.points) if (isObject(p)) lines.push(`${p.freq} ${p.db}`);
    documents.push({
      path: 'configuration/target-curve.txt',
      kind: 'target-curve',
      bytes: encoder.encode(lines.join('\n') + '\n'),
    });
  }
  if (preset) documents.push({ path: 'device/preset.zuno1', kind: 'device-preset', bytes: preset });
  documents.push({
    path: 'README.txt',
    kind: 'readme',
    bytes: encoder.encode(README_LINES(preset !== null, signals.length > 0).join('\n')),
  });
  return { documents, records, signals };
}

// ----------------------------------------------------------------- writer

export interface ManifestEntry {
  path: string;
  kind: string;
  bytes: number;
  sha256: string;
}

export interface ArchiveManifest {
  kind: typeof ARCHIVE_KIND;
  schemaVersion: 1;
  createdAt: string;
  runId: string;
  measurementSession: { kind: 'measurement-session'; schemaVersion: number; phase: string };
  records: { workspace: number; included: number };
  capabilities: { rawAudio: false; devicePreset: boolean; stimulusFiles: boolean };
  warnings: string[];
  entries: ManifestEntry[];
}

/** Where the archive's bytes go, in order, one chunk at a time. */
export type ChunkSink = (chunk: Uint8Array, final: boolean) => void | Promise<void>;

export interface WriteOptions extends ArchiveInput {
  onChunk: ChunkSink;
  onProgress?: (progress: { current: number; total: number; path: string; generating?: boolean }) => void;
  sha256?: Sha256 | null;
  now?: () => Date;
}

/** Streams the archive through `onChunk` and returns its manifest. */
export async function writeMeasurementArchive(options: WriteOptions): Promise<ArchiveManifest> {
  if (typeof options.onChunk !== 'function') throw internalError('onChunk must be a function');
  const sha = options.sha256 === undefined ? platformSha256() : options.sha256;
  if (!sha) fail('sha256Unavailable');
  const { documents, records, signals } = buildMeasurementArchive(options);
  const total = documents.length + 2 * signals.length;
  let delivered: Promise<void> = Promise.resolve();
  let failure: unknown = null;
  const zip = new Zip((error, chunk, final) => {
    if (error) {
      failure = error;
      return;
    }
    delivered = delivered.then(() => options.onChunk(chunk, final));
  });
  const entries: ManifestEntry[] = [];
  let current = 0;
  const add = async (path: string, kind: string, bytes: Uint8Array) => {
    entries.push({ path, kind, bytes: bytes.length, sha256: await sha256Hex(sha, bytes) });
    const file = new ZipPassThrough(path);
    zip.add(file);
    if (bytes.length === 0) file.push(new Uint8Array(0), true);
    for (let at = 0; at < bytes.length; at += PIECE_BYTES) {
      file.push(bytes.subarray(at, at + PIECE_BYTES), at + PIECE_BYTES >= bytes.length);
      await delivered;
    }
    await delivered;
    if (failure) throw failure;
    current += 1;
    options.onProgress?.({ current, total, path });
  };
  try {
    for (const doc of documents) await add(doc.path, doc.kind, doc.bytes);
    for (const entry of signals) {
      for (const format of ['wav', 'mp3'] as const) {
        const name = format === 'wav' ? entry.file : entry.file.replace(/\.wav$/i, '.mp3');
        options.onProgress?.({ current, total, path: `signals/${name}`, generating: true });
        const bytes = await options.stimuli!.render(entry, format, entry.sampleRate ?? 48000);
        await add(`signals/${name}`, 'stimulus', bytes);
      }
    }
    const workspaceRecords = Array.isArray(options.workspace?.records) ? options.workspace.records.length : 0;
    const live = options.deviceSnapshot;
    const warning =
      isObject(live) && isObject(live.presetExportError)
        ? live.presetExportError.message
        : isObject(live)
          ? live.presetExportError
          : undefined;
    const manifest: ArchiveManifest = {
      kind: ARCHIVE_KIND,
      schemaVersion: 1,
      createdAt: (options.now ?? (() => new Date()))().toISOString(),
      runId: options.run.runId,
      measurementSession: {
        kind: 'measurement-session',
        schemaVersion: options.run.schemaVersion,
        phase: options.run.phase,
      },
      records: { workspace: workspaceRecords, included: records.length },
      capabilities: {
        rawAudio: false,
        devicePreset: options.devicePresetBytes != null,
        stimulusFiles: signals.length > 0,
      },
      warnings: typeof warning === 'string' && warning ? [warning] : [],
      entries,
    };
    const file = new ZipPassThrough('manifest.json');
    zip.add(file);
    file.push(encoder.encode(JSON.stringify(manifest, null, 2)), true);
    zip.end();
    await delivered;
    if (failure) throw failure;
    return manifest;
  } catch (error) {
    zip.terminate();
    throw error;
  }
}

export const ARCHIVE_FILE_FILTER = Object.freeze({ name: 'ZUNO Measurement Archive', extensions: ['zip'] });
export const archiveFileName = (run: { runId?: string } | null | undefined) =>
  `${run?.runId ? run.runId : 'measurement'}.zuno-measurement.zip`;

// ----------------------------------------------------------------- reader

/** A path that cannot climb out of, or start above, the archive's root. */
export function isSafeArchivePath(path: unknown): path is string {
  if (typeof path !== 'string' || path === '' || path.length > ARCHIVE_LIMITS.pathLength) return false;
  if (path.startsWith('/') || path.includes('\\') || /^[A-Za-z]:/.test(path)) return false;
  // eslint-disable-next-line no-control-regex -- refusing control characters is the point
  if (/[\u0000-\u001f\u007f]/.test(path)) return false;
  return !path.split('/').some((segment) => segment === '..');
}

interface CentralEntry {
  name: string;
  method: number;
  flags: number;
  crc: number;
  compressedSize: number;
  size: number;
  localOffset: number;
}

function reader(bytes: Uint8Array) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const need = (offset: number, length: number) => {
    if (offset < 0 || offset + length > bytes.length) fail('zipHeaderIncomplete');
  };
  return {
    u16: (o: number) => (need(o, 2), view.getUint16(o, true)),
    u32: (o: number) => (need(o, 4), view.getUint32(o, true)),
  };
}

/** Checks the ZIP's structure and lists its entries, before anything is unpacked. */
export function readCentralDirectory(bytes: Uint8Array): CentralEntry[] {
  if (bytes.length < 22) fail('zipTooSmall');
  if (bytes.length > ARCHIVE_LIMITS.fileBytes) fail('tooLarge');
  const r = reader(bytes);
  let eocd = -1;
  const last = bytes.length - 22;
  for (let o = last; o >= Math.max(0, last - 65535); o -= 1) {
    if (r.u32(o) === 0x06054b50) {
      eocd = o;
      break;
    }
  }
  if (eocd < 0) fail('zipDirectoryMissing');
  const disk = r.u16(eocd + 4);
  const dirDisk = r.u16(eocd + 6);
  const countHere = r.u16(eocd + 8);
  const count = r.u16(eocd + 10);
  const dirSize = r.u32(eocd + 12);
  const dirOffset = r.u32(eocd + 16);
  const commentLength = r.u16(eocd + 20);
  if (disk !== 0 || dirDisk !== 0 || countHere !== count) fail('zipMultiPart');
  if (count === 0xffff || dirSize === 0xffffffff || dirOffset === 0xffffffff) fail('zip64');
  if (count > ARCHIVE_LIMITS.entries || dirOffset + dirSize > eocd || eocd + 22 + commentLength > bytes.length)
    fail('zipDirectoryInvalid');
  const entries: CentralEntry[] = [];
  const names = new Set<string>();
  let total = 0;
  let at = dirOffset;
  const end = dirOffset + dirSize;
  const decoder = new TextDecoder('utf-8', { fatal: true });
  for (let i = 0; i < count; i += 1) {
    if (at + 46 > end) fail('zipNameIncomplete');
    if (r.u32(at) !== 0x02014b50) fail('zipEntryInvalid');
    const flags = r.u16(at + 8);
    const method = r.u16(at + 10);
    const crc = r.u32(at + 16);
    const compressedSize = r.u32(at + 20);
    const size = r.u32(at + 24);
    const nameLength = r.u16(at + 28);
    const extraLength = r.u16(at + 30);
    const commentLen = r.u16(at + 32);
    const localOffset = r.u32(at + 42);
    const next = at + 46 + nameLength + extraLength + commentLen;
    if (next > end) fail('zipNameIncomplete');
    let name: string;
    try {
      name = decoder.decode(bytes.subarray(at + 46, at + 46 + nameLength));
    } catch {
      return fail('zipUnsafePath', { name: '(not UTF-8)' });
    }
    if (!isSafeArchivePath(name) || name.endsWith('/')) fail('zipUnsafePath', { name });
    if (names.has(name)) fail('zipDuplicateEntry', { name });
    names.add(name);
    if (flags & 1) fail('zipEncrypted', { name });
    if (method !== 0 && method !== 8) fail('zipCompression', { name });
    total += size;
    if (size > ARCHIVE_LIMITS.entryBytes || total > ARCHIVE_LIMITS.totalBytes) fail('tooLarge');
    entries.push({ name, method, flags, crc, compressedSize, size, localOffset });
    at = next;
  }
  if (at !== end) fail('zipDirectoryLength');
  return entries;
}

/**
 * A defect of one entry: its English words are the detail of the keyed "archive unreadable" failure that
 * `unpack` makes of it, shown in the user's language with the detail.
 */
const zipDefect = (detail: string): Error => new Error(detail);

/** Inflates in small pieces and stops as soon as the output passes the declared size. */
function inflateCapped(data: Uint8Array, declared: number): Uint8Array {
  const out = new Uint8Array(declared);
  let length = 0;
  let overflow = false;
  const inflater = new Inflate((chunk) => {
    if (length + chunk.length > declared) {
      overflow = true;
      return;
    }
    out.set(chunk, length);
    length += chunk.length;
  });
  const piece = 16 * 1024;
  for (let at = 0; at < data.length && !overflow; at += piece)
    inflater.push(data.subarray(at, at + piece), at + piece >= data.length);
  if (data.length === 0) inflater.push(data, true);
  if (overflow) throw zipDefect('entry inflates beyond its declared size');
  if (length !== declared) throw zipDefect('entry inflates to fewer bytes than declared');
  return out;
}

function unpack(bytes: Uint8Array, entries: readonly CentralEntry[]): Map<string, Uint8Array> {
  const r = reader(bytes);
  const files = new Map<string, Uint8Array>();
  for (const e of entries) {
    try {
      if (r.u32(e.localOffset) !== 0x04034b50) throw zipDefect(`local header of ${e.name} is missing`);
      const start = e.localOffset + 30 + r.u16(e.localOffset + 26) + r.u16(e.localOffset + 28);
      if (start + e.compressedSize > bytes.length) throw zipDefect(`data of ${e.name} runs past the end`);
      const data = bytes.subarray(start, start + e.compressedSize);
      let content: Uint8Array;
      if (e.method === 0) {
        if (e.compressedSize !== e.size) throw zipDefect(`stored entry ${e.name} has two sizes`);
        content = data.slice();
      } else {
        content = inflateCapped(data, e.size);
      }
      // declared entries are checked by their SHA-256; the manifest has only its CRC
      if (e.name === 'manifest.json' && crc32(content) !== e.crc) throw zipDefect(`CRC of ${e.name} does not match`);
      files.set(e.name, content);
    } catch (error) {
      if (error instanceof ArchiveError) throw error;
      fail('zipUnreadable', { detail: (error as Error).message });
    }
  }
  return files;
}

export interface ArchiveContents {
  manifest: ArchiveManifest;
  session: MeasurementRun;
  workspace: Obj;
  audioConfig: Obj;
  stimuli: Obj;
  files: Map<string, Uint8Array>;
}

const decoder = new TextDecoder();

function parseJson(files: Map<string, Uint8Array>, path: string): unknown {
  const bytes = files.get(path);
  if (!bytes || bytes.length === 0) return fail('fileMissing', { path });
  try {
    return JSON.parse(decoder.decode(bytes));
  } catch (error) {
    return fail('jsonInvalid', { path, detail: (error as Error).message });
  }
}

/** Reads an archive; anything out of order refuses the whole archive. */
export async function readMeasurementArchive(
  bytes: unknown,
  sha: Sha256 | null = platformSha256(),
): Promise<ArchiveContents> {
  if (!(bytes instanceof Uint8Array))
    throw internalError('Invalid measurement archive: ZIP input must be a Uint8Array');
  if (!sha) fail('sha256Unavailable');
  const files = unpack(bytes, readCentralDirectory(bytes));
  const manifest = parseJson(files, 'manifest.json');
  if (!isObject(manifest)) return fail('kindUnknown');
  if (manifest.kind !== ARCHIVE_KIND) fail('kindUnknown');
  if (manifest.schemaVersion !== 1) fail('schemaVersionUnknown');
  if (!Array.isArray(manifest.entries) || manifest.entries.length > ARCHIVE_LIMITS.entries)
    return fail('entriesRequired');
  const declared = new Set<string>();
  for (const entry of manifest.entries) {
    const path = isObject(entry) ? entry.path : undefined;
    if (!isObject(entry) || !isSafeArchivePath(path) || path === 'manifest.json') return fail('entryPathInvalid');
    if (declared.has(path)) fail('entryPathDuplicated', { path });
    declared.add(path);
    if (!isInteger(entry.bytes) || entry.bytes < 0 || entry.bytes > ARCHIVE_LIMITS.entryBytes)
      fail('entrySizeInvalid', { path });
    if (typeof entry.sha256 !== 'string' || !/^[0-9a-fA-F]{64}$/.test(entry.sha256))
      fail('entryChecksumInvalid', { path });
    const content = files.get(path);
    if (!content) return fail('fileMissing', { path });
    if (content.length !== entry.bytes) fail('sizeMismatch', { path });
    if ((await sha256Hex(sha, content)) !== (entry.sha256 as string).toLowerCase()) fail('checksumMismatch', { path });
  }
  for (const path of REQUIRED_ENTRIES) if (!declared.has(path)) fail('requiredEntryMissing', { path });
  for (const path of files.keys())
    if (path !== 'manifest.json' && !declared.has(path)) fail('entryUndeclared', { path });
  const session = parseMeasurementRun(decoder.decode(files.get('measurement/session.json')));
  const workspace = parseJson(files, 'workspace/session.json');
  if (!isObject(workspace) || !Array.isArray(workspace.records)) fail('workspaceInvalid');
  const audioConfig = parseJson(files, 'configuration/audio.json');
  if (!isObject(audioConfig)) fail('audioConfigInvalid');
  const stimuli = parseJson(files, 'reproduction/stimuli.json');
  if (!isObject(stimuli)) fail('stimuliInvalid');
  if (manifest.runId !== undefined && manifest.runId !== session.runId) fail('runIdMismatch');
  return {
    manifest: manifest as unknown as ArchiveManifest,
    session,
    workspace: workspace as Obj,
    audioConfig: audioConfig as Obj,
    stimuli: stimuli as Obj,
    files,
  };
}
