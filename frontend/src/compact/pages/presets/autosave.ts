/**
 * The autosave behind every compact page: every 10 s while an amplifier is
 * connected, the active slot is saved when the preset has unsaved edits, no
 * other tuner is attached and no measurement holds the outputs. A preset the
 * user did not change is never written. The switch lives in web storage.
 */
import { pageStorage } from '@/compact/state/preferences';
import {
  AUTOSAVE_INTERVAL_MS,
  AUTOSAVE_STORAGE_KEY,
  autosaveVerdict,
  type AutosaveState,
  type AutosaveVerdict,
} from '../logic/presets';

type Listener = () => void;

/** The stored switch, with readers notified on change; in memory when web storage fails. */
export function createAutosaveSwitch(storage: Pick<Storage, 'getItem' | 'setItem'> | null) {
  const listeners = new Set<Listener>();
  let memory: boolean | null = null;
  const read = (): boolean => {
    if (memory !== null) return memory;
    try {
      return storage?.getItem(AUTOSAVE_STORAGE_KEY) === '1';
    } catch {
      return false;
    }
  };
  return {
    get: read,
    set(on: boolean): void {
      try {
        // eslint-disable-next-line zuno/no-literal-text -- caught below: without storage the choice is kept in memory
        if (!storage) throw new Error('no storage');
        storage.setItem(AUTOSAVE_STORAGE_KEY, on ? '1' : '0');
        memory = null;
      } catch {
        memory = on;
      }
      listeners.forEach((l) => l());
    },
    subscribe(listener: Listener): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export const autosaveSwitch = createAutosaveSwitch(pageStorage());

export interface AutosaveSource {
  /** Everything but `saving`, read at each tick. */
  state(): Omit<AutosaveState, 'saving'>;
  save(slot: number): Promise<void>;
  /** The outcome of a tick that tried to save. */
  onResult?(result: { slot: number; error: unknown | null }): void;
  setInterval?(fn: () => void, ms: number): unknown;
  clearInterval?(id: unknown): void;
}

/** Starts the ticks; the result stops them. */
export function startAutosave(src: AutosaveSource): () => void {
  let saving = false;
  const set = src.setInterval ?? ((fn: () => void, ms: number) => globalThis.setInterval(fn, ms));
  const clear = src.clearInterval ?? ((id: unknown) => globalThis.clearInterval(id as ReturnType<typeof setInterval>));
  const tick = (): AutosaveVerdict => {
    const state = { ...src.state(), saving };
    const verdict = autosaveVerdict(state);
    if (verdict !== 'save' || state.activeSlot === null) return verdict;
    const slot = state.activeSlot;
    saving = true;
    src.save(slot).then(
      () => {
        saving = false;
        src.onResult?.({ slot, error: null });
      },
      (error: unknown) => {
        saving = false;
        console.warn('[autosave] save failed:', error);
        src.onResult?.({ slot, error });
      },
    );
    return verdict;
  };
  const id = set(tick, AUTOSAVE_INTERVAL_MS);
  return () => clear(id);
}
