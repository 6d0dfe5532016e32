/** Stores that join the same kind of store of every registered family. */
import { subscribeFamilyPlugins, type FamilyStore } from './familyPlugins';

/**
 * Subscribes the listener to each store of `parts()`, and again whenever a
 * family's plugin loads (its stores count from then on, and the listener
 * hears of the change).
 */
export function subscribeEachFamily(
  parts: () => readonly { subscribe(listener: () => void): () => void }[],
  listener: () => void,
): () => void {
  let offs = parts().map((p) => p.subscribe(listener));
  const stopRegistry = subscribeFamilyPlugins(() => {
    offs.forEach((off) => off());
    offs = parts().map((p) => p.subscribe(listener));
    listener();
  });
  return () => {
    stopRegistry();
    offs.forEach((off) => off());
  };
}

/**
 * One list over the lists of `parts()` (read on every call, so families
 * loaded later count too). With one part its own list is returned; a
 * joined list is kept while no part changes, as useSyncExternalStore needs.
 */
export function joinedListStore<T>(parts: () => readonly FamilyStore<readonly T[]>[]): FamilyStore<readonly T[]> {
  const EMPTY: readonly T[] = Object.freeze([]);
  let lastParts: readonly (readonly T[])[] = [];
  let last: readonly T[] = EMPTY;
  return {
    get: () => {
      const lists = parts().map((p) => p.get());
      if (lists.length === 0) return EMPTY;
      if (lists.length === 1) return lists[0];
      if (lists.length === lastParts.length && lists.every((l, i) => l === lastParts[i])) return last;
      lastParts = lists;
      last = lists.flat();
      return last;
    },
    subscribe: (listener) => subscribeEachFamily(parts, listener),
  };
}
