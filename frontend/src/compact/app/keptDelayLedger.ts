/**
 * The ledger of delays a measurement or a tuning page set aside (written as
 * 0 with the value kept): it follows one put-aside store into the
 * preferences, so that after an app restart the kept values can be taken
 * back once the same amplifier, in the same preset, is read again.
 */
import type { AsideEntry } from '@/editors';

export const KEPT_DELAY_MAX_AGE_MS = 30 * 24 * 60 * 60 * 1000;

export interface KeptDelayEntry {
  unit: string;
  kind: 'in' | 'out';
  index: number;
  preset: number;
  samples: number;
  batch: string;
  at: number;
}

/** What the ledger needs of a put-aside store. */
export interface LedgerStore {
  list(): AsideEntry[];
  adopt(entry: AsideEntry): void;
  subscribe(listener: () => void): () => void;
}

/** How the family keys its channels in the store. */
export interface LedgerKeys {
  /** The unit (model and serial number), kind and index of a store key, or null for a key of no lasting unit. */
  parse(key: string): { unit: string; kind: 'in' | 'out'; index: number } | null;
}

/** A connected amplifier whose state was just read. */
export interface LedgerUnit {
  unit: string;
  preset: number;
  delayOf(kind: 'in' | 'out', index: number): number;
  keyOf(kind: 'in' | 'out', index: number): string;
}

export interface LedgerDeps {
  store: LedgerStore;
  keys: LedgerKeys;
  prefs: { get<T>(key: string): Promise<T | null>; set(key: string, value: unknown): Promise<void> };
  storageKey: string;
  now(): number;
  log: Pick<Console, 'warn'>;
}

const isCount = (v: unknown): v is number => Number.isInteger(v) && (v as number) >= 0;

/** The valid entries of a stored ledger; entries without a time get `now`. */
export function parseKeptDelays(raw: unknown, now: number): KeptDelayEntry[] {
  if (!raw || typeof raw !== 'object' || (raw as { v?: unknown }).v !== 1) return [];
  const entries = (raw as { entries?: unknown }).entries;
  if (!Array.isArray(entries)) return [];
  return entries.flatMap((e: Record<string, unknown>) => {
    if (!e || typeof e !== 'object') return [];
    const { unit, kind, index, preset, samples, batch, at } = e;
    if (typeof unit !== 'string' || !unit || (kind !== 'in' && kind !== 'out')) return [];
    if (!isCount(index) || !isCount(preset) || typeof samples !== 'number' || !(samples > 0)) return [];
    return [
      {
        unit,
        kind,
        index,
        preset,
        samples,
        batch: typeof batch === 'string' ? batch : '',
        at: typeof at === 'number' && Number.isFinite(at) ? at : now,
      },
    ];
  });
}

const identity = (e: Pick<KeptDelayEntry, 'unit' | 'kind' | 'index' | 'preset'>): string =>
  `${e.unit}|${e.kind}|${e.index}|${e.preset}`;

export class KeptDelayLedger {
  private pending: KeptDelayEntry[] = [];
  private readonly firstSeen = new Map<string, number>();
  private stop: (() => void) | null = null;
  private ready = false;
  private adoptions = 0;
  private readonly startedAt: number;

  constructor(private readonly deps: LedgerDeps) {
    this.startedAt = deps.now();
  }

  /** Loads the stored entries (an unreadable ledger starts empty), saves once, then follows the store. */
  async start(): Promise<void> {
    let raw: unknown = null;
    try {
      raw = await this.deps.prefs.get(this.deps.storageKey);
    } catch (error) {
      this.deps.log.warn('[kept-delay] loading the ledger failed:', error);
    }
    this.pending = parseKeptDelays(raw, this.deps.now());
    for (const e of this.pending) this.firstSeen.set(identity(e), e.at);
    this.ready = true;
    await this.write();
    this.stop = this.deps.store.subscribe(() => void this.write());
  }

  dispose(): void {
    this.stop?.();
    this.stop = null;
  }

  isReady(): boolean {
    return this.ready;
  }

  /** The entries waiting for their amplifier. */
  waiting(): readonly KeptDelayEntry[] {
    return this.pending;
  }

  /** The entries as they would be stored now: the store's, then the waiting ones, none older than 30 days. */
  entries(): KeptDelayEntry[] {
    const now = this.deps.now();
    const live = this.deps.store.list().flatMap((e) => {
      const parsed = this.deps.keys.parse(e.key);
      if (!parsed) return [];
      const base = { ...parsed, preset: e.preset, samples: e.samples, batch: e.batch ?? '' };
      const id = identity(base);
      if (!this.firstSeen.has(id)) this.firstSeen.set(id, now);
      return [{ ...base, at: this.firstSeen.get(id)! }];
    });
    const liveIds = new Set(live.map(identity));
    return [...live, ...this.pending.filter((e) => !liveIds.has(identity(e)))].filter(
      (e) => now - e.at <= KEPT_DELAY_MAX_AGE_MS,
    );
  }

  private async write(): Promise<void> {
    if (!this.ready) return;
    try {
      await this.deps.prefs.set(this.deps.storageKey, { v: 1, entries: this.entries() });
    } catch (error) {
      this.deps.log.warn('[kept-delay] saving the ledger failed:', error);
    }
  }

  /**
   * The amplifier was read again: its waiting entries for the selected
   * preset leave the list; those whose delay is still 0 go back into the
   * store under the current keys, the others are dropped.
   */
  adopt(unit: LedgerUnit): void {
    if (!this.ready) return;
    const mine = this.pending.filter((e) => e.unit === unit.unit && e.preset === unit.preset);
    if (mine.length === 0) return;
    this.pending = this.pending.filter((e) => !mine.includes(e));
    const batches = new Map<string, string>();
    for (const e of mine) {
      if (unit.delayOf(e.kind, e.index) !== 0) continue;
      if (!batches.has(e.batch)) {
        this.adoptions += 1;
        batches.set(e.batch, `kept-${this.startedAt.toString(36)}-${this.adoptions}-${batches.size}`);
      }
      this.firstSeen.set(identity({ ...e, unit: unit.unit }), e.at);
      this.deps.store.adopt({
        key: unit.keyOf(e.kind, e.index),
        preset: e.preset,
        samples: e.samples,
        batch: batches.get(e.batch)!,
      });
    }
    void this.write();
  }
}
