/**
 * Remembering a system mute that a transaction left on, so that it is lifted
 * at the next connect even when the link dropped meanwhile, and the wizard's
 * speaker-mute record. Both live in the platform store.
 */
import { StorageService } from '@/platform';

export interface MarkStore {
  get(key: string): unknown;
  set(key: string, value: unknown): void;
  remove(key: string): void;
}

let store: MarkStore | null = null;

/** Replaces the store (tests, or a page without local storage). */
export function setSystemMuteStore(next: MarkStore | null): void {
  store = next;
}

/** A store in memory (pages without local storage, tests). */
export function memoryMarkStore(): MarkStore & { entries: Map<string, unknown> } {
  const entries = new Map<string, unknown>();
  return {
    entries,
    get: (key) => (entries.has(key) ? entries.get(key) : null),
    set: (key, value) => void entries.set(key, value),
    remove: (key) => void entries.delete(key),
  };
}

function marks(): MarkStore {
  store ??= new StorageService();
  return store;
}

const openKey = (serial: number): string => `qz.openSystemMute.${serial}`;
const wizardKey = (serial: number): string => `qz.wizardMute.${serial}`;

interface Log {
  info(...a: unknown[]): void;
  warn(...a: unknown[]): void;
}

let log: Log = console;
export function setSystemMuteLog(next: Log): void {
  log = next;
}

// ── Open system mute ─────────────────────────────────────────────────────────

type LiftedListener = (serial: number) => void;
const liftedListeners = new Set<LiftedListener>();

export function onSystemMuteLifted(listener: LiftedListener): () => void {
  liftedListeners.add(listener);
  return () => liftedListeners.delete(listener);
}

export function markOpenSystemMute(serial: number): void {
  try {
    marks().set(openKey(serial), { markedAt: new Date().toISOString() });
  } catch (error) {
    log.warn('[DSP] could not remember the open system mute — a lost link would leave it on:', error);
  }
}

export function clearOpenSystemMute(serial: number): void {
  try {
    marks().remove(openKey(serial));
  } catch (error) {
    log.warn('[DSP] could not clear the open system mute mark:', error);
    return;
  }
  for (const listener of [...liftedListeners]) {
    try {
      listener(serial);
    } catch (error) {
      log.warn('[DSP] a system-mute-lifted listener failed:', error);
    }
  }
}

function hasOpenSystemMute(serial: number): boolean {
  try {
    return marks().get(openKey(serial)) !== null && marks().get(openKey(serial)) !== undefined;
  } catch (error) {
    log.warn('[DSP] could not read the open system mute mark:', error);
    return false;
  }
}

export type LiftOutcome = 'none' | 'held-back' | 'failed' | 'lifted';

/** Lifts a system mute an earlier write left open, unless another tuning host is connected. */
export async function liftLeftoverSystemMute(
  controller: { setSystemMute(on: boolean): Promise<void> },
  serial: number,
  peers: readonly string[],
): Promise<LiftOutcome> {
  if (!hasOpenSystemMute(serial)) return 'none';
  if (peers.length > 0) {
    log.info(
      `[DSP] system mute an earlier write left open held back — another host is connected (${peers.join(', ')}) and may hold its own mute; lifted when it leaves, else at the next connect`,
    );
    return 'held-back';
  }
  try {
    await controller.setSystemMute(false);
  } catch (error) {
    log.warn(
      '[DSP] could not lift the system mute an earlier wizard write left open — kept for the next connect:',
      error,
    );
    return 'failed';
  }
  log.info('[DSP] lifted the system mute an earlier wizard write left open');
  clearOpenSystemMute(serial);
  return 'lifted';
}

// ── Wizard mute record ───────────────────────────────────────────────────────

let wizardChain: Promise<unknown> = Promise.resolve();
const serialised = <T>(fn: () => T): Promise<T> => {
  const run = wizardChain.then(fn);
  wizardChain = run.catch(() => undefined);
  return run;
};
const validSerial = (serial: number): boolean => Number.isInteger(serial) && serial > 0;

export function markWizardMute(serial: number): Promise<void> {
  if (!validSerial(serial)) return Promise.resolve();
  return serialised(() => {
    try {
      marks().set(wizardKey(serial), { markedAt: new Date().toISOString() });
    } catch (error) {
      log.warn(
        "[wizard] could not remember the wizard's speaker mute — an app restart would read it as the user's:",
        error,
      );
    }
  });
}

export function clearWizardMute(serial: number): Promise<void> {
  if (!validSerial(serial)) return Promise.resolve();
  return serialised(() => {
    try {
      marks().remove(wizardKey(serial));
    } catch (error) {
      log.warn('[wizard] could not clear the wizard mute record:', error);
    }
  });
}

export function isWizardMuteOpen(serial: number): Promise<boolean> {
  if (!validSerial(serial)) return Promise.resolve(false);
  return serialised(() => {
    try {
      const value = marks().get(wizardKey(serial));
      return value !== null && value !== undefined;
    } catch (error) {
      log.warn('[wizard] could not read the wizard mute record:', error);
      return false;
    }
  });
}

// ── Held-back unmute watches (for the banner) ────────────────────────────────

export interface HeldBackView {
  peers: string[];
  failed: boolean;
}

export interface HeldBackWatch {
  engine: object;
  serial: number;
  view: HeldBackView;
}

let watches: HeldBackWatch[] = [];
const watchListeners = new Set<() => void>();

function notifyWatches(): void {
  for (const listener of [...watchListeners]) {
    try {
      listener();
    } catch (error) {
      log.warn('[heldBackUnmute] listener failed:', error);
    }
  }
}

export function heldBackUnmutes(): readonly HeldBackWatch[] {
  return watches;
}

export function subscribeHeldBackUnmutes(listener: () => void): () => void {
  watchListeners.add(listener);
  return () => watchListeners.delete(listener);
}

export function setHeldBackWatch(engine: object, serial: number, view: HeldBackView): void {
  watches = [
    ...watches.filter((w) => w.engine !== engine),
    { engine, serial, view: { peers: [...view.peers], failed: view.failed } },
  ];
  notifyWatches();
}

export function endHeldBackWatch(engine: object): void {
  if (!watches.some((w) => w.engine === engine)) return;
  watches = watches.filter((w) => w.engine !== engine);
  notifyWatches();
}
