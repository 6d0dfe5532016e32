/**
 * RTA focus mode: while an RTA page is shown the shell hides its navigation;
 * when focus ends the registered restore handlers put back what measuring
 * changed (generator and capture off, outputs as they were).
 */
export type RestoreHandler = () => Promise<void> | void;

export interface RestoreFailure {
  id: string;
  error: unknown;
}

interface FocusState {
  active: boolean;
  leaving: boolean;
  view: string | null;
  allowedViews: string[];
  restoreErrors: RestoreFailure[];
}

const initial = (): FocusState => ({ active: false, leaving: false, view: null, allowedViews: [], restoreErrors: [] });

let state: FocusState = initial();
const handlers = new Map<string, RestoreHandler>();
const listeners = new Set<() => void>();
let ending: Promise<RestoreFailure[]> | null = null;
const set = (patch: Partial<FocusState>) => {
  state = { ...state, ...patch };
  for (const l of [...listeners]) l();
};

export const rtaFocus = {
  get: (): FocusState => state,
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
  setAllowedViews: (views: string[]) => set({ allowedViews: views }),
  enter(view: string): void {
    const allowed = state.allowedViews;
    set({ active: true, view: allowed.includes(view) ? view : (allowed[0] ?? view) });
  },
  showView(view: string): void {
    if (state.active) set({ view });
  },
  /** Registers a handler by id (a later one with the same id replaces it). */
  registerRestore(id: string, handler: RestoreHandler): void {
    handlers.delete(id);
    handlers.set(id, handler);
  },
  /**
   * Ends focus: runs every restore handler once, the last registered first,
   * and returns the failures by handler id. A call while focus is ending
   * returns the same promise, so nothing is restored twice.
   */
  exit(): Promise<RestoreFailure[]> {
    if (ending) return ending;
    const running = [...handlers].reverse();
    handlers.clear();
    set({ leaving: true });
    ending = (async () => {
      const failures: RestoreFailure[] = [];
      for (const [id, handler] of running) {
        try {
          await handler();
        } catch (error) {
          failures.push({ id, error });
        }
      }
      ending = null;
      set({ active: false, leaving: false, view: null, restoreErrors: failures });
      return failures;
    })();
    return ending;
  },
  /** Records a restore error; an earlier one with the same id is replaced. */
  recordRestoreError(id: string, error: unknown): void {
    set({ restoreErrors: [...state.restoreErrors.filter((e) => e.id !== id), { id, error }] });
  },
  dismissRestoreErrors(): void {
    set({ restoreErrors: [] });
  },
  resetForTests(): void {
    handlers.clear();
    ending = null;
    state = initial();
  },
};
