/**
 * In-memory log of device protocol traffic shown by the debug pages: the
 * newest 1,000 entries, a pause switch and change listeners.
 */

export type CommandLogType = 'tx' | 'rx' | 'ntf' | 'event' | 'semantic' | (string & {});

export interface CommandLogEntry {
  readonly id: number;
  /** Wall-clock milliseconds. */
  readonly time: number;
  readonly type: CommandLogType;
  readonly label: string;
  readonly detail: string;
  readonly payload?: readonly number[];
  readonly family: string;
}

export type CommandLogInput = Omit<CommandLogEntry, 'id' | 'time'> & { time?: number };

export class CommandLog {
  static readonly MAX_ENTRIES = 1000;

  private entries: CommandLogEntry[] = [];
  private snapshot: readonly CommandLogEntry[] | null = null;
  private nextId = 0;
  private readonly listeners = new Set<() => void>();
  paused = false;

  constructor(private readonly clock: () => number = Date.now) {}

  add(input: CommandLogInput): void {
    if (this.paused) return;
    const entry: CommandLogEntry = Object.freeze({
      id: this.nextId++,
      time: input.time ?? this.clock(),
      type: input.type,
      label: input.label,
      detail: input.detail,
      payload: input.payload ? Object.freeze(Array.from(input.payload)) : undefined,
      family: input.family,
    });
    this.entries.push(entry);
    if (this.entries.length > CommandLog.MAX_ENTRIES) {
      this.entries.splice(0, this.entries.length - CommandLog.MAX_ENTRIES);
    }
    this.changed();
  }

  /** An immutable snapshot; the same object until the entries change. */
  getEntries(): readonly CommandLogEntry[] {
    if (!this.snapshot) this.snapshot = Object.freeze(this.entries.slice());
    return this.snapshot;
  }

  clear(): void {
    this.entries = [];
    this.nextId = 0;
    this.changed();
  }

  setPaused(paused: boolean): void {
    this.paused = paused;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private changed(): void {
    this.snapshot = null;
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch (error) {
        console.error('[CommandLog] listener threw:', error);
      }
    }
  }
}

/** The one log of the whole front end. */
export const commandLog = new CommandLog();
