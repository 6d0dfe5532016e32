/**
 * Shared subscriptions that keep page re-rendering cheap: one underlying
 * listener per owner and key, a version number that counts notifications,
 * and a stop after the last reader has been gone for a while.
 */
import { useEffect, useReducer } from 'react';
import type { EngineChangeSource, EngineEventName } from '@/models';

export const IDLE_STOP_MS = 1000;

export interface SharedRecord {
  version: number;
  readers: Set<() => void>;
  join(reader: () => void): () => void;
}

interface InternalRecord extends SharedRecord {
  stop: (() => void) | null;
  lastAcquired: number;
  timer: ReturnType<typeof setTimeout> | null;
}

export type SubscriptionCache = WeakMap<object, Map<string, InternalRecord>>;

export const createSubscriptionCache = (): SubscriptionCache => new WeakMap();

function stopRecord(perOwner: Map<string, InternalRecord>, key: string, record: InternalRecord): void {
  if (record.timer) clearTimeout(record.timer);
  record.timer = null;
  record.stop?.();
  record.stop = null;
  if (perOwner.get(key) === record) perOwner.delete(key);
}

function scheduleIdleCheck(perOwner: Map<string, InternalRecord>, key: string, record: InternalRecord): void {
  if (record.timer) clearTimeout(record.timer);
  const wait = Math.max(0, record.lastAcquired + IDLE_STOP_MS - Date.now());
  record.timer = setTimeout(() => {
    record.timer = null;
    if (record.readers.size > 0) return;
    if (Date.now() - record.lastAcquired < IDLE_STOP_MS) scheduleIdleCheck(perOwner, key, record);
    else stopRecord(perOwner, key, record);
  }, wait);
}

/** One record per owner and key; `listen` starts the single underlying listener and returns its stop. */
export function sharedSubscription(
  cache: SubscriptionCache,
  owner: object,
  key: string,
  listen: (notify: () => void) => () => void,
): SharedRecord {
  let perOwner = cache.get(owner);
  if (!perOwner) {
    perOwner = new Map();
    cache.set(owner, perOwner);
  }
  const existing = perOwner.get(key);
  if (existing) {
    existing.lastAcquired = Date.now();
    return existing;
  }
  const map = perOwner;
  const record: InternalRecord = {
    version: 0,
    readers: new Set(),
    stop: null,
    lastAcquired: Date.now(),
    timer: null,
    join(reader) {
      record.readers.add(reader);
      record.lastAcquired = Date.now();
      if (record.timer) {
        clearTimeout(record.timer);
        record.timer = null;
      }
      return () => {
        record.readers.delete(reader);
        if (record.readers.size === 0) scheduleIdleCheck(map, key, record);
      };
    },
  };
  record.stop = listen(() => {
    record.version++;
    for (const reader of [...record.readers]) reader();
  });
  perOwner.set(key, record);
  scheduleIdleCheck(map, key, record);
  return record;
}

/** Drops the idle records of the owner other than the given key. */
export function pruneSubscriptions(cache: SubscriptionCache, owner: object, key: string): void {
  const perOwner = cache.get(owner);
  if (!perOwner) return;
  for (const [k, record] of [...perOwner]) if (k !== key && record.readers.size === 0) stopRecord(perOwner, k, record);
}

const engineCache = createSubscriptionCache();
const storeCache = createSubscriptionCache();

/** One shared listener per engine and comma-joined event list (an empty list never notifies). */
export function engineEventsSubscription<E extends EngineChangeSource>(
  engine: E,
  events: readonly EngineEventName<E>[],
): SharedRecord {
  return sharedSubscription(engineCache, engine, events.join(','), (notify) => {
    const offs = events.map((e) => engine.on(e, notify));
    return () => offs.forEach((off) => off());
  });
}

/** One shared listener per subscribe function. */
export function storeSubscription(subscribe: (listener: () => void) => () => void): SharedRecord {
  return sharedSubscription(storeCache, subscribe, 'store', (notify) => subscribe(notify));
}

/** Re-renders the component whenever the sum of the records' versions changes. */
export function useSubscriptions(records: readonly SharedRecord[]): number {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  const sum = records.reduce((n, r) => n + r.version, 0);
  useEffect(() => {
    let seen = records.reduce((n, r) => n + r.version, 0);
    const reader = (): void => {
      const now = records.reduce((n, r) => n + r.version, 0);
      if (now !== seen) {
        seen = now;
        bump();
      }
    };
    const leaves = records.map((r) => r.join(reader));
    reader();
    return () => leaves.forEach((leave) => leave());
  }, [records]);
  return sum;
}
