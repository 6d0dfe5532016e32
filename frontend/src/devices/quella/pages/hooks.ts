/** Page hooks of the Quella family: the engine of the current endpoint, its state and the shared view state. */
import { DeviceFamily } from '@/catalog';
import { useMemo, useSyncExternalStore } from 'react';
import { useFamilyEngine, useSubscriptionVersion } from '@/sessions';
import type { QuellaDSP } from '@/devices/quella/engine/dsp';
import { onEngineChange } from '@/devices/quella/semantics/common';
import { viewStateOf, type QuellaViewState, type QuellaViewStateValue } from '@/devices/quella/semantics/viewState';
import { maskQuellaSecrets } from '@/devices/quella/secrets';

/** The engine; re-renders on every change of its state. */
export function useQuella(): QuellaDSP {
  const engine = useFamilyEngine(DeviceFamily.Quella) as QuellaDSP;
  const subscribe = useMemo(() => (listener: () => void) => onEngineChange(engine, listener), [engine]);
  useSubscriptionVersion(subscribe);
  return engine;
}

export function useViewState(engine: QuellaDSP): [QuellaViewStateValue, QuellaViewState] {
  const view = viewStateOf(engine);
  const value = useSyncExternalStore(view.subscribe, view.get, view.get);
  return [value, view];
}

/** Sends a command; a failure is logged under the page's tag and never raised. */
export function sendLogged(engine: QuellaDSP, tag: string, command: string): Promise<boolean> {
  return engine.write(command).then(
    () => true,
    (error: unknown) => {
      console.warn(`${tag} ${maskQuellaSecrets(command)} failed:`, error);
      return false;
    },
  );
}
