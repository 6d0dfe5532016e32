/**
 * RTA focus mode: while an RTA page is shown the shell hides its navigation;
 * when focus ends the registered restore handlers put back what measuring
 * changed (generator and capture off, outputs as they were).
 */
export type RestoreHandler = () => Promise<void> | void;

interface FocusState {
  active: boolean;
  view: string | null;
  allowedViews: string[];
  restoreErrors: { id: string; error: unknown }[];
}

let state: FocusState = { active: false, view: null, allowedViews: [], restoreErrors: [] };
const handlers = new Map<string, RestoreHandler>();
const listeners = new Set<() => void>();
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
  registerRestore(id: string, handler: RestoreHandler): void {
    handlers.set(id, handler);
  },
  /** Ends focus and runs every restore handler once; returns the failures by handler id. */
  async exit(): Promise<{ id: string; error: unknown }[]> {
    const running = [...handlers];
    handlers.clear();
    set({ active: false, view: null });
    const failures: { id: string; error: unknown }[] = [];
    for (const [id, handler] of running) {
      try {
        await handler();
      } catch (error) {
        failures.push({ id, error });
      }
    }
    if (failures.length) set({ restoreErrors: [...state.restoreErrors, ...failures] });
    return failures;
  },
  resetForTests(): void {
    handlers.clear();
    state = { active: false, view: null, allowedViews: [], restoreErrors: [] };
  },
};
