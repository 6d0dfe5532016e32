/**
 * The record of one firmware update run: phases, ports, the transfer
 * counters and the outcome, written as JSON beside the backups.
 */
import { writeFirmwareBackup } from '@/firmware/backups';

export type RunKind = 'update' | 'recovery' | 'retry-restore';
export type RunPhase =
  | 'start'
  | 'backup'
  | 'archive'
  | 'bootloader-update'
  | 'bootloader-entry'
  | 'transfer'
  | 'reboot'
  | 'restore'
  | 'verify'
  | 'boot-check'
  | 'done';
export type PortAction = 'connect' | 'seen';
export type RunOutcome =
  | 'success'
  | 'success-restore-pending'
  | 'aborted'
  | 'cancelled'
  | 'error'
  | 'restore-failed'
  | 'restore-mismatch'
  | 'boot-failed'
  | 'peer-host'
  | 'restore-declined';
export type FailurePhase = 'pre-flash' | 'transfer' | 'restore' | 'verify' | 'boot' | 'cancelled' | 'other';

export interface RunRecordDocument {
  type: 'zuno-fw-run';
  version: 1;
  kind: RunKind;
  appVersion: string | null;
  startedAt: string;
  finishedAt: string | null;
  phase: string;
  phases: Array<{ phase: string; at: string }>;
  ports: Array<{
    at: string;
    phase: string;
    action: PortAction;
    port: string;
    vid: number | null;
    pid: number | null;
    name: string | null;
  }>;
  transfer: { lastAckedBlock: number; blockCount: number } | null;
  outcome: RunOutcome | null;
  failurePhase: FailurePhase | null;
  error: string | null;
  firmwareVersion: string | null;
  expectedVersion: string | null;
  backupPath: string | null;
  backupSource: 'read' | 'kept' | null;
  serialNumber: string | null;
  model: number | null;
  /** SHA-256 of the image that was written (the main image, else the bootloader image). */
  imageSha256: string | null;
}

export type RecordWriter = (fileName: string, json: string) => Promise<string | null>;

const MAX_PHASES = 32;
const MAX_PORTS = 24;
const MAX_ERROR = 2000;

const pad = (n: number): string => String(n).padStart(2, '0');

/** YYYY-MM-DD_HH-MM-SS in UTC. */
export function utcStamp(date: Date): string {
  return (
    `${date.getUTCFullYear()}-${pad(date.getUTCMonth() + 1)}-${pad(date.getUTCDate())}_` +
    `${pad(date.getUTCHours())}-${pad(date.getUTCMinutes())}-${pad(date.getUTCSeconds())}`
  );
}

function pushCapped<T>(list: T[], item: T, cap: number): void {
  if (list.length >= cap) list[cap - 1] = item;
  else list.push(item);
}

export interface RunRecordOptions {
  appVersion?: string | null;
  expectedVersion?: string | null;
  backupPath?: string | null;
  writer?: RecordWriter;
  now?: () => Date;
  log?: Pick<Console, 'warn'>;
}

export class FirmwareRunRecord {
  private readonly doc: RunRecordDocument;
  private readonly now: () => Date;
  private readonly writer: RecordWriter;
  private readonly log: Pick<Console, 'warn'>;
  private queue: Promise<unknown> = Promise.resolve();
  readonly fileName: string;
  path: string | null = null;

  constructor(kind: RunKind, options: RunRecordOptions = {}) {
    this.now = options.now ?? (() => new Date());
    this.writer = options.writer ?? ((name, json) => writeFirmwareBackup(name, json));
    this.log = options.log ?? console;
    const started = this.now();
    this.fileName = `zuno-fw-run-${utcStamp(started)}.json`;
    const at = started.toISOString();
    this.doc = {
      type: 'zuno-fw-run',
      version: 1,
      kind,
      appVersion: options.appVersion ?? null,
      startedAt: at,
      finishedAt: null,
      phase: 'start',
      phases: [{ phase: 'start', at }],
      ports: [],
      transfer: null,
      outcome: null,
      failurePhase: null,
      error: null,
      firmwareVersion: null,
      expectedVersion: options.expectedVersion || null,
      backupPath: options.backupPath || null,
      backupSource: null,
      serialNumber: null,
      model: null,
      imageSha256: null,
    };
  }

  get currentPhase(): string {
    return this.doc.phase;
  }

  enter(phase: RunPhase): void {
    if (this.doc.phase === phase) return;
    this.doc.phase = phase;
    pushCapped(this.doc.phases, { phase, at: this.now().toISOString() }, MAX_PHASES);
  }

  port(
    action: PortAction,
    entry: { id?: unknown; vid?: unknown; pid?: unknown; name?: unknown; product?: unknown } | null,
  ): void {
    if (!entry) return;
    const name = entry.name ?? entry.product;
    pushCapped(
      this.doc.ports,
      {
        at: this.now().toISOString(),
        phase: this.doc.phase,
        action,
        port: entry.id === undefined || entry.id === null ? '' : String(entry.id),
        vid: typeof entry.vid === 'number' ? entry.vid : null,
        pid: typeof entry.pid === 'number' ? entry.pid : null,
        name: typeof name === 'string' ? name : null,
      },
      MAX_PORTS,
    );
  }

  transfer(acked: number, blockCount: number): void {
    const whole = (n: number) => Math.max(0, Math.floor(Number.isFinite(n) ? n : 0));
    this.doc.transfer = { lastAckedBlock: whole(acked), blockCount: whole(blockCount) };
  }

  firmwareVersion(version: string | null | undefined): void {
    if (version) this.doc.firmwareVersion = version;
  }

  backupPath(path: string | null | undefined): void {
    if (path) this.doc.backupPath = path;
  }

  backupSource(source: 'read' | 'kept'): void {
    this.doc.backupSource = source;
  }

  imageSha256(hash: string | null | undefined): void {
    if (hash) this.doc.imageSha256 = hash.toLowerCase();
  }

  device(serialNumber: string | null | undefined, model: unknown): void {
    if (serialNumber) this.doc.serialNumber = serialNumber;
    if (typeof model === 'number') this.doc.model = model;
  }

  finish(outcome: RunOutcome, failurePhase?: FailurePhase | null, error?: string | null): void {
    this.doc.outcome = outcome;
    this.doc.failurePhase = failurePhase ?? null;
    this.doc.error = !error ? null : error.length > MAX_ERROR ? `${error.slice(0, MAX_ERROR - 1)}…` : error;
    this.doc.finishedAt = this.now().toISOString();
  }

  snapshot(): RunRecordDocument {
    return JSON.parse(JSON.stringify(this.doc)) as RunRecordDocument;
  }

  /** Writes the document behind any earlier write; never fails. */
  persist(): Promise<string | null> {
    const json = JSON.stringify(this.doc, null, 2);
    const write = this.queue.then(async () => {
      try {
        const path = await this.writer(this.fileName, json);
        if (path) this.path = path;
        return path ?? null;
      } catch (error) {
        this.log.warn('[FW Update] Could not write the run record:', error);
        return null;
      }
    });
    this.queue = write;
    return write;
  }
}
