/**
 * Page state that survives leaving and re-entering a page while the same
 * device stays connected: values keyed by the device (node or session scope)
 * and the page's key, all dropped when the connection goes away. A page made
 * in an older connection does not write back.
 */
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { engineUnitKey, getActiveEndpoint, getSession, type SessionEndpoint } from '@/sessions';
import { compactUiStore, type CompactUiStore } from './uiStore';

export type PageStateScope = 'node' | 'session';

/** Where the cache reads the active device from. */
export interface PageStateDevice {
  /** The device key of the active endpoint, or null when none. */
  nodeKey(): string | null;
  /** The device key of the first endpoint of the active endpoint's session. */
  sessionKey(): string | null;
}

export interface PageStateCache {
  /** "node:…", "session:…", or "none" while no device is connected. */
  scopeOf(scope: PageStateScope): string;
  generation(): number;
  read<T>(key: string, initial: T, scope?: PageStateScope): T;
  /** Stores a value unless `generation` is older than the cache's. */
  write<T>(key: string, value: T, scope?: PageStateScope, generation?: number): void;
  dispose(): void;
}

/** An endpoint's device key: the unit key its family gives (model and serial number), else its id. */
export function endpointDeviceKey(endpoint: SessionEndpoint): string {
  return engineUnitKey(endpoint.family, endpoint.engine) ?? endpoint.endpointId;
}

export const registryDevice: PageStateDevice = {
  nodeKey() {
    const endpoint = getActiveEndpoint();
    return endpoint ? endpointDeviceKey(endpoint) : null;
  },
  sessionKey() {
    const endpoint = getActiveEndpoint();
    if (!endpoint) return null;
    const first = getSession(endpoint.sessionId)?.endpoints[0] ?? endpoint;
    return endpointDeviceKey(first);
  },
};

export function createPageStateCache(
  store: Pick<CompactUiStore, 'get' | 'subscribe'> = compactUiStore(),
  device: PageStateDevice = registryDevice,
): PageStateCache {
  const entries = new Map<string, unknown>();
  let generation = 0;
  let last = store.get().connection;
  const stop = store.subscribe(() => {
    const now = store.get().connection;
    if (now === 'disconnected' && last !== 'disconnected') {
      entries.clear();
      generation += 1;
    }
    last = now;
  });
  const scopeOf = (scope: PageStateScope): string => {
    const { connection } = store.get();
    if (connection !== 'connected' && connection !== 'reconnecting') return 'none';
    const key = scope === 'session' ? device.sessionKey() : device.nodeKey();
    return key === null ? 'none' : `${scope}:${key}`;
  };
  return {
    scopeOf,
    generation: () => generation,
    read<T>(key: string, initial: T, scope: PageStateScope = 'node') {
      const where = scopeOf(scope);
      const slot = `${where}|${key}`;
      return where !== 'none' && entries.has(slot) ? (entries.get(slot) as T) : initial;
    },
    write(key, value, scope = 'node', at = generation) {
      const where = scopeOf(scope);
      if (where === 'none' || at < generation) return;
      entries.set(`${where}|${key}`, value);
    },
    dispose: stop,
  };
}

let shared: PageStateCache | null = null;

export function pageStateCache(): PageStateCache {
  return (shared ??= createPageStateCache());
}

export function installPageStateCache(cache: PageStateCache | null): void {
  shared?.dispose();
  shared = cache;
}

/** A page's state that the cache keeps for this device; like useState. */
export function usePageState<T>(
  key: string,
  initial: T,
  scope: PageStateScope = 'node',
): [T, (next: T | ((current: T) => T)) => void] {
  const cache = pageStateCache();
  const generation = useRef(cache.generation()).current;
  const [value, setValue] = useState<T>(() => cache.read(key, initial, scope));
  const set = useCallback(
    (next: T | ((current: T) => T)) =>
      setValue((current) => {
        const value = typeof next === 'function' ? (next as (c: T) => T)(current) : next;
        cache.write(key, value, scope, generation);
        return value;
      }),
    [cache, key, scope, generation],
  );
  return [value, set];
}

const SCROLL_FRAMES = 20;

/** The route path of the location hash without its query. */
export const hashPath = (hash: string): string => hash.replace(/^#/, '').split('?')[0] || '/';

/**
 * Keeps a scrolling body's position under "scroll:" and the route path:
 * restored on entry over up to 20 animation frames until it sticks (given up
 * at the first touch or wheel), saved on leave.
 */
export function useScrollRestore(ref: RefObject<HTMLElement | null>, enabled = true): void {
  useEffect(() => {
    const body = ref.current;
    if (!enabled || !body) return undefined;
    const cache = pageStateCache();
    const generation = cache.generation();
    const key = `scroll:${hashPath(window.location.hash)}`;
    const target = cache.read<number>(key, 0);
    let frame = 0;
    let tries = 0;
    const giveUp = () => {
      cancelAnimationFrame(frame);
      tries = SCROLL_FRAMES;
    };
    const step = () => {
      body.scrollTop = target;
      tries += 1;
      if (Math.abs(body.scrollTop - target) > 1 && tries < SCROLL_FRAMES) frame = requestAnimationFrame(step);
    };
    if (target > 0) frame = requestAnimationFrame(step);
    body.addEventListener('touchstart', giveUp, { passive: true });
    body.addEventListener('wheel', giveUp, { passive: true });
    return () => {
      cancelAnimationFrame(frame);
      body.removeEventListener('touchstart', giveUp);
      body.removeEventListener('wheel', giveUp);
      cache.write(key, body.scrollTop, 'node', generation);
    };
  }, [ref, enabled]);
}
