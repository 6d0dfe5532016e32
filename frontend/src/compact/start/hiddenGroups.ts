/**
 * The volume groups hidden on the home page: a JSON array of group ids under
 * `zuno-mobile-home-hidden-groups`; every reader is told of a change.
 */
import { observable } from '@/compact/state/observable';

export const HIDDEN_GROUPS_KEY = 'zuno-mobile-home-hidden-groups';

function read(): readonly string[] {
  try {
    const parsed = JSON.parse(localStorage.getItem(HIDDEN_GROUPS_KEY) ?? '[]') as unknown;
    return Array.isArray(parsed) ? parsed.filter((v): v is string => typeof v === 'string') : [];
  } catch {
    return [];
  }
}

const state = observable<readonly string[]>(read());

function write(next: readonly string[]): void {
  state.set(next);
  try {
    localStorage.setItem(HIDDEN_GROUPS_KEY, JSON.stringify(next));
  } catch {
    /* kept for this run */
  }
}

export const hiddenGroups = {
  get: state.get,
  subscribe: state.subscribe,
  set(id: string, hidden: boolean) {
    const rest = state.get().filter((g) => g !== id);
    write(hidden ? [...rest, id] : rest);
  },
  resetAll: () => write([]),
};
