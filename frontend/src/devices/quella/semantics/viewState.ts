/**
 * What the Quella pages share per engine beside the device state: the input
 * EQ namespace shown, the routing stage and source, and a pinned loudness
 * level. It goes back to its defaults when the session ends.
 */
import type { QuellaDSP } from '@/devices/quella/engine/dsp';
import type { QuellaCapabilities } from '@/devices/quella/model/catalogue';
import { QuellaOperationMode } from '@/devices/quella/protocol/commands';

export type InputNamespace = 'standard' | 'expertS1' | 'expertS2';
export type RouteStage = 'output' | 'staging';

export interface QuellaViewStateValue {
  inputNamespace: InputNamespace;
  routeStage: RouteStage;
  digitalOnly: boolean;
  /** A loudness level the user pinned, or null to follow the main volume. */
  loudnessLevel: number | null;
}

const DEFAULTS: QuellaViewStateValue = Object.freeze({
  inputNamespace: 'standard',
  routeStage: 'output',
  digitalOnly: false,
  loudnessLevel: null,
});

export interface QuellaViewState {
  get(): QuellaViewStateValue;
  set(change: Partial<QuellaViewStateValue>): void;
  reset(): void;
  subscribe(listener: () => void): () => void;
}

export function createViewState(): QuellaViewState {
  let value = DEFAULTS;
  const listeners = new Set<() => void>();
  const notify = () => [...listeners].forEach((l) => l());
  return {
    get: () => value,
    set(change) {
      const next = { ...value, ...change };
      if ((Object.keys(next) as (keyof QuellaViewStateValue)[]).every((k) => next[k] === value[k])) return;
      value = next;
      notify();
    },
    reset() {
      if (value === DEFAULTS) return;
      value = DEFAULTS;
      notify();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

const perEngine = new WeakMap<QuellaDSP, QuellaViewState>();

/** The view state of an engine (made on first use, reset when the engine disconnects). */
export function viewStateOf(engine: QuellaDSP): QuellaViewState {
  let view = perEngine.get(engine);
  if (!view) {
    const made = createViewState();
    engine.on('disconnected', () => made.reset());
    perEngine.set(engine, made);
    view = made;
  }
  return view;
}

export function availableNamespaces(caps: QuellaCapabilities | null, operationMode: number): InputNamespace[] {
  if (!caps) return [];
  if (operationMode !== QuellaOperationMode.Expert) return ['standard'];
  return caps.hasExpertS2 ? ['expertS1', 'expertS2'] : ['expertS1'];
}

export function availableStages(caps: QuellaCapabilities | null, operationMode: number): RouteStage[] {
  return caps?.hasExpertS2 && operationMode === QuellaOperationMode.Expert ? ['staging', 'output'] : ['output'];
}

/** The namespace shown: the stored choice while it is available, else the first available one. */
export function effectiveNamespace(
  stored: InputNamespace,
  available: readonly InputNamespace[],
): InputNamespace | null {
  if (available.length === 0) return null;
  return available.includes(stored) ? stored : available[0];
}

export function effectiveStage(stored: RouteStage, available: readonly RouteStage[]): RouteStage {
  return available.includes(stored) ? stored : available[available.length - 1];
}
