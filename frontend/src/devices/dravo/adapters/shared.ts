/** Pieces the Dravo adapters share: listener sets, write outcomes and the per-scope value cache. */
import type { DravoController } from '../controller/controller';
import type { DravoDSP } from '../engine/engine';
import { createWriteTracker, PendingWrite, type WriteRefusalReason } from '@/models';
import { DravoDeviceError, DravoTransportClosedError } from '../protocol/errors';

export type Listener = () => void;
export type Unsubscribe = () => void;

export interface ChannelScope {
  kind: 'per-input' | 'per-output';
  channel: number;
}

export const keyOf = (scope: { kind: string; channel: number }) => `${scope.kind}:${scope.channel}`;

/** How a Dravo write failed, as the editing models report it. */
export function classifyDravoRefusal(error: unknown): WriteRefusalReason {
  if (error instanceof DravoDeviceError) return 'device';
  if (error instanceof DravoTransportClosedError || error instanceof DravoNotConnectedError) return 'notConnected';
  return 'failed';
}

/** A write asked of a model while no device is connected. */
export class DravoNotConnectedError extends Error {
  override name = 'DravoNotConnectedError';
  constructor() {
    super('Dravo: no device connected');
  }
}

const writers = new WeakMap<DravoDSP, ReturnType<typeof createWriteTracker>>();

/** Starts a write for a control key; it settles with the device's answer (see `PendingWrite`). */
export function dravoWrite(engine: DravoDSP, key: string, write: () => Promise<unknown>): PendingWrite {
  let writer = writers.get(engine);
  if (!writer) {
    writer = createWriteTracker(classifyDravoRefusal);
    writers.set(engine, writer);
  }
  return writer(key, write);
}

/** A write that was not made because the channel has no such setting. */
export const notOnThisChannel = (what: string): PendingWrite =>
  PendingWrite.notMade('unsupported', `Dravo: ${what} not available on this channel`);

export class Listeners {
  private readonly all = new Set<Listener>();

  add(listener: Listener): Unsubscribe {
    this.all.add(listener);
    return () => {
      this.all.delete(listener);
    };
  }

  get size(): number {
    return this.all.size;
  }

  notify(): void {
    for (const l of [...this.all]) {
      try {
        l();
      } catch (error) {
        console.error('Dravo adapter listener threw:', error);
      }
    }
  }
}

export class KeyedListeners {
  private readonly byKey = new Map<string, Listeners>();
  readonly any = new Listeners();

  add(key: string, listener: Listener): Unsubscribe {
    let set = this.byKey.get(key);
    if (!set) {
      set = new Listeners();
      this.byKey.set(key, set);
    }
    return set.add(listener);
  }

  notify(key: string): void {
    this.byKey.get(key)?.notify();
    this.any.notify();
  }

  notifyAll(): void {
    for (const set of this.byKey.values()) set.notify();
    this.any.notify();
  }
}

/** Runs `reload` whenever the engine (re)connects or reloads its state. */
export function onReload(engine: DravoDSP, reload: (event: 'connected' | 'stateLoaded') => void): Unsubscribe {
  const a = engine.on('connected', () => reload('connected'));
  const b = engine.on('stateLoaded', () => reload('stateLoaded'));
  return () => {
    a();
    b();
  };
}

interface Entry<T> {
  value: T;
  loading: boolean;
  loaded: boolean;
  pending: number;
}

/**
 * Values read lazily per scope and cached; writes update the cache at once,
 * then go to the device, and a failed write reads the value back.
 */
export class ScopedValues<T> {
  private entries = new Map<string, Entry<T>>();
  readonly listeners = new KeyedListeners();

  constructor(
    private readonly engine: DravoDSP,
    private readonly fallback: T,
    private readonly read: (c: DravoController, scope: ChannelScope) => Promise<T>,
    private readonly write: (c: DravoController, scope: ChannelScope, value: T) => Promise<void>,
    private readonly tag: string,
  ) {
    onReload(engine, () => {
      this.entries = new Map();
      this.listeners.notifyAll();
    });
  }

  get(scope: ChannelScope): T {
    const entry = this.entries.get(keyOf(scope));
    if (!entry) void this.load(scope);
    return entry?.value ?? this.fallback;
  }

  isLoaded(scope: ChannelScope): boolean {
    return this.entries.get(keyOf(scope))?.loaded ?? false;
  }

  async load(scope: ChannelScope): Promise<void> {
    const controller = this.engine.getController();
    if (!controller) return;
    const key = keyOf(scope);
    const entries = this.entries;
    const entry = entries.get(key) ?? { value: this.fallback, loading: false, loaded: false, pending: 0 };
    if (entry.loading) return;
    entries.set(key, entry);
    entry.loading = true;
    try {
      const value = await this.read(controller, scope);
      if (entry.pending === 0) entry.value = value;
      entry.loaded = true;
    } catch (error) {
      console.warn(`[Dravo ${this.tag}] hydrate failed:`, error);
      if (entry.pending === 0) entry.value = this.fallback;
    } finally {
      entry.loading = false;
    }
    if (this.entries === entries) this.listeners.notify(key);
  }

  set(scope: ChannelScope, value: T): PendingWrite {
    const key = keyOf(scope);
    const entry = this.entries.get(key) ?? { value, loading: false, loaded: true, pending: 0 };
    entry.value = value;
    entry.loaded = true;
    entry.pending++;
    this.entries.set(key, entry);
    this.listeners.notify(key);
    const controller = this.engine.getController();
    return dravoWrite(this.engine, `${this.tag}:${key}`, async () => {
      try {
        if (!controller) throw new DravoNotConnectedError();
        await this.write(controller, scope, value);
        entry.pending--;
      } catch (error) {
        entry.pending--;
        console.warn(`[Dravo ${this.tag}] set failed:`, error);
        await this.load(scope);
        throw error;
      }
    });
  }
}
