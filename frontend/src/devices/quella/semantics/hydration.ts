/** Progress of the full read, for the loading overlays. */
import type { HydrationStatus, HydrationStatusModel } from '@/models';
import type { QuellaEngineState, QuellaDSP } from '@/devices/quella/engine/dsp';

export function hydrationStatusOf(state: QuellaEngineState): HydrationStatus {
  const { done, total } = state.hydration;
  if (!state.hydrating)
    return { loading: false, progress: 100, labelKey: 'jwxQuella.hydration.progress', labelParams: { done, total } };
  if (total <= 0) return { loading: true, progress: 0, labelKey: 'jwxQuella.hydration.connecting' };
  return {
    loading: true,
    progress: Math.min(99, Math.floor((done / total) * 100)),
    labelKey: 'jwxQuella.hydration.progress',
    labelParams: { done, total },
  };
}

export function createQuellaHydrationStatus(engine: QuellaDSP): HydrationStatusModel {
  return {
    get: () => hydrationStatusOf(engine.state),
    subscribe(listener) {
      const offs = [
        engine.on('hydration', listener),
        engine.on('stateLoaded', listener),
        engine.on('disconnected', listener),
      ];
      return () => offs.forEach((off) => off());
    },
  };
}
