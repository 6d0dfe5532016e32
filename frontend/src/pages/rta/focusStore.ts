/**
 * RTA focus mode: the measurement suite as a full-window mode with five
 * views. The store says whether the mode is active, which view shows, which
 * views are allowed and whether a running operation locks one; when focus
 * ends the registered restore actions put back what measuring changed
 * (generator and capture off, outputs as they were), newest first.
 */
import { internalError } from '@/i18n/errors';

export const FOCUS_VIEWS = ['vehicle', 'measurement', 'workspace', 'audio', 'ai'] as const;
export type FocusView = (typeof FOCUS_VIEWS)[number];

export type RestoreHandler = () => Promise<void> | void;

export interface RestoreFailure {
  id: string;
  error: string;
  i18nKey?: string;
  i18nParams?: Record<string, unknown>;
}

export interface ViewLock {
  id: string;
  view: FocusView;
  reason: string;
}

export interface FocusState {
  active: boolean;
  leaving: boolean;
  view: FocusView;
  allowedViews: readonly FocusView[];
  restoreErrors: readonly RestoreFailure[];
  viewLock: ViewLock | null;
}

const isView = (v: unknown): v is FocusView => FOCUS_VIEWS.includes(v as FocusView);

const initial = (): FocusState => ({
  active: false,
  leaving: false,
  view: 'measurement',
  allowedViews: [...FOCUS_VIEWS],
  restoreErrors: [],
  viewLock: null,
});

let state: FocusState = initial();
const handlers = new Map<string, RestoreHandler>();
const locks = new Map<string, ViewLock>();
const listeners = new Set<() => void>();
let ending: Promise<RestoreFailure[]> | null = null;

const set = (patch: Partial<FocusState>) => {
  state = { ...state, ...patch };
  for (const l of [...listeners]) l();
};

/** A restore failure as stored: its text, and its text key and values when it carries them. */
function failureOf(id: string, error: unknown): RestoreFailure {
  const keyed = error as { i18nKey?: unknown; i18nParams?: unknown } | null;
  const text = error instanceof Error ? error.message : typeof error === 'string' ? error : String(error);
  const entry: RestoreFailure = { id, error: text };
  if (keyed && typeof keyed === 'object' && typeof keyed.i18nKey === 'string') {
    entry.i18nKey = keyed.i18nKey;
    if (keyed.i18nParams && typeof keyed.i18nParams === 'object')
      entry.i18nParams = keyed.i18nParams as Record<string, unknown>;
  }
  return entry;
}

const lastLock = (): ViewLock | null => [...locks.values()].pop() ?? null;

export const rtaFocus = {
  get: (): FocusState => state,
  isActive: (): boolean => state.active,
  allowedViews: (): readonly FocusView[] => state.allowedViews,
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
  /** Keeps the known views of the list in their fixed order; an empty result changes nothing. */
  setAllowedViews(views: readonly string[]): void {
    const allowed = FOCUS_VIEWS.filter((v) => views.includes(v));
    if (allowed.length === 0) return;
    if (allowed.join() === state.allowedViews.join()) return;
    set({ allowedViews: allowed, view: allowed.includes(state.view) ? state.view : allowed[0] });
  },
  /** Enters focus on the given view if allowed, else the current one, else the first allowed. */
  enter(view?: string): void {
    const allowed = state.allowedViews;
    const next = isView(view) && allowed.includes(view) ? view : allowed.includes(state.view) ? state.view : allowed[0];
    if (state.active && state.view === next) return;
    set({ active: true, view: next, leaving: false, restoreErrors: [] });
  },
  /** Shows a view: false when it is not allowed or a lock holds another view. */
  selectView(view: string): boolean {
    if (!isView(view) || !state.allowedViews.includes(view)) return false;
    if (state.viewLock && state.viewLock.view !== view) return false;
    if (state.view !== view) set({ view });
    return true;
  },
  showView(view: string): boolean {
    return rtaFocus.selectView(view);
  },
  /** Locks a view while an operation runs; the returned release removes this lock only. */
  lockView(id: string, view: string, reason: string): () => void {
    if (!isView(view)) throw internalError(`RTA focus view lock "${id}" targets unsupported view "${view}"`);
    const lock: ViewLock = { id, view, reason };
    locks.delete(id);
    locks.set(id, lock);
    set({ viewLock: lock, view });
    return () => {
      if (locks.get(id) !== lock) return;
      locks.delete(id);
      const current = lastLock();
      set(current ? { viewLock: current, view: current.view } : { viewLock: null });
    };
  },
  /** Registers a restore action by id (a later one with the same id replaces it and moves last). */
  registerRestore(id: string, handler: RestoreHandler): () => void {
    if (typeof handler !== 'function') throw internalError(`RTA focus restore handler "${id}" is not a function`);
    handlers.delete(id);
    handlers.set(id, handler);
    return () => {
      if (handlers.get(id) === handler) handlers.delete(id);
    };
  },
  /**
   * Ends focus: runs every restore action once, the newest first, and
   * returns the failures by id. A call while focus is ending returns the
   * same promise, so nothing is restored twice.
   */
  exit(): Promise<RestoreFailure[]> {
    if (ending) return ending;
    if (!state.active) return Promise.resolve([]);
    const running = [...handlers].reverse();
    set({ leaving: true, restoreErrors: [] });
    ending = (async () => {
      const failures: RestoreFailure[] = [];
      for (const [id, handler] of running) {
        try {
          await handler();
        } catch (error) {
          failures.push(failureOf(id, error));
        }
      }
      handlers.clear();
      locks.clear();
      ending = null;
      // Errors recorded while the actions ran (a release that finished late) stay beside them.
      const recorded = state.restoreErrors.filter((e) => !failures.some((f) => f.id === e.id));
      set({ active: false, leaving: false, restoreErrors: [...recorded, ...failures], viewLock: null });
      return failures;
    })();
    return ending;
  },
  leave(): Promise<RestoreFailure[]> {
    return rtaFocus.exit();
  },
  /** Records a restore error; an earlier one with the same id is replaced and the new one goes last. */
  recordRestoreError(id: string | null | undefined, error: unknown): RestoreFailure {
    const entry = failureOf(id || 'unknown', error);
    set({ restoreErrors: [...state.restoreErrors.filter((e) => e.id !== entry.id), entry] });
    return entry;
  },
  clearRestoreErrors(): void {
    set({ restoreErrors: [] });
  },
  dismissRestoreErrors(): void {
    rtaFocus.clearRestoreErrors();
  },
  resetForTests(): void {
    handlers.clear();
    locks.clear();
    ending = null;
    state = initial();
  },
};
