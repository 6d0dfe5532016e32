/**
 * The measurement target as React panels see it: which target is current
 * (the analyzer workspace while it is shown, else the focused device's),
 * its connection state re-read on the engine's events, and how its output
 * labels are shown. The application registers where the current target
 * comes from; without a source there is no target.
 */
import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import type { MeasurementPanelTarget, MeasurementTargetEvent } from '@/sessions';

/** What the hooks read of a target (a device engine with its measurement surface, or the workspace). */
export type HookTarget = MeasurementPanelTarget;

export interface MeasurementTargetSource {
  current(): HookTarget | null;
  /** Calls the listener when the current target may have changed (focus, analyzer flag). */
  subscribe(listener: () => void): () => void;
}

/** The engine events after which a target's state is read again. */
export const TARGET_STATE_EVENTS: readonly MeasurementTargetEvent[] = Object.freeze([
  'connected',
  'disconnected',
  'stateLoaded',
  'selectedPreset',
  'presetChanged',
  'outputOutputSpeakerType',
  'outputBridged',
  'outputMute',
]);

let source: MeasurementTargetSource | null = null;
const sourceListeners = new Set<() => void>();
let unsubscribeSource: (() => void) | null = null;

/** Registers (or with null removes) where the current measurement target comes from. */
export function setMeasurementTargetSource(next: MeasurementTargetSource | null): void {
  unsubscribeSource?.();
  source = next;
  unsubscribeSource = next ? next.subscribe(() => sourceListeners.forEach((l) => l())) : null;
  sourceListeners.forEach((l) => l());
}

/** A source that shows the analyzer target while the flag is on, else the focused device's target. */
export function switchedTargetSource(args: {
  analyzer: () => HookTarget;
  focused: () => HookTarget | null;
  flag: { get(): boolean; subscribe(listener: (on: boolean) => void): () => void };
  focusChanges?: (listener: () => void) => () => void;
}): MeasurementTargetSource {
  return {
    current: () => (args.flag.get() ? args.analyzer() : args.focused()),
    subscribe(listener) {
      const offFlag = args.flag.subscribe(() => listener());
      const offFocus = args.focusChanges?.(listener) ?? (() => undefined);
      return () => {
        offFlag();
        offFocus();
      };
    },
  };
}

const subscribeSource = (listener: () => void) => {
  sourceListeners.add(listener);
  return () => sourceListeners.delete(listener);
};

export function useMeasurementTarget(): HookTarget | null {
  return useSyncExternalStore(subscribeSource, () => source?.current() ?? null);
}

export interface TargetState {
  target: HookTarget | null;
  state: ReturnType<HookTarget['getState']> | null;
  revision: number;
  connected: boolean;
  generation: number;
  selectedPreset: number | null;
}

export function readTargetState(target: HookTarget | null, revision: number): TargetState {
  const state = target?.getState() ?? null;
  return {
    target,
    state,
    revision,
    connected: typeof state?.connected === 'boolean' ? state.connected : (target?.connected ?? false),
    generation: typeof state?.connectionGeneration === 'number' ? state.connectionGeneration : 0,
    selectedPreset: typeof state?.selectedPreset === 'number' ? state.selectedPreset : null,
  };
}

/** The target's state, read again (and the revision raised) on each of its state events. */
export function useMeasurementTargetState(given?: HookTarget | null): TargetState {
  const current = useMeasurementTarget();
  const target = given === undefined ? current : given;
  const [revision, setRevision] = useState(0);
  useEffect(() => {
    if (!target?.on) return undefined;
    const bump = () => setRevision((r) => r + 1);
    const offs = TARGET_STATE_EVENTS.map((event) => target.on!(event, bump));
    return () => offs.forEach((off) => off());
  }, [target]);
  return readTargetState(target, revision);
}

/** Shows an output label: the translated text when the target's labels are codes, else as it is. */
export function useOutputLabelFormatter(given?: HookTarget | null): (label: string) => string {
  const current = useMeasurementTarget();
  const target = given === undefined ? current : given;
  const { t } = useTranslation();
  const codes = target?.measurement?.outputLabelsAreCodes === true;
  return useCallback((label: string) => (codes ? t(label) : label), [codes, t]);
}
