/**
 * The capture runner as a React hook: one runner per component, its live
 * state read with useSyncExternalStore, and cancelled when the component
 * goes away.
 */
import { useEffect, useRef, useSyncExternalStore } from 'react';
import { CaptureRunner, type CaptureRunnerDeps, type RunnerState } from './captureRunner';

export interface CaptureRunnerView extends RunnerState {
  runner: CaptureRunner;
  runCapture: CaptureRunner['runCapture'];
  runOemSequence: CaptureRunner['runOemSequence'];
  cancel: CaptureRunner['cancel'];
  cancelAndWait: CaptureRunner['cancelAndWait'];
  resetLivePlot: CaptureRunner['resetLivePlot'];
  clearError: CaptureRunner['clearError'];
  clearRestoreFailure: CaptureRunner['clearRestoreFailure'];
}

export function useCaptureRunner(deps: CaptureRunnerDeps): CaptureRunnerView {
  const latest = useRef(deps);
  latest.current = deps;
  const runnerRef = useRef<CaptureRunner | null>(null);
  runnerRef.current ??= new CaptureRunner({
    workspace: deps.workspace,
    audioConfig: () => latest.current.audioConfig(),
    speakers: () => latest.current.speakers(),
    dspApi: () => latest.current.dspApi(),
    services: deps.services,
    onReport: (channel, error) => latest.current.onReport?.(channel, error),
  });
  const runner = runnerRef.current;
  useEffect(() => () => runner.unmount(), [runner]);
  const state = useSyncExternalStore(runner.subscribe, runner.getState, runner.getState);
  return {
    ...state,
    runner,
    runCapture: runner.runCapture,
    runOemSequence: runner.runOemSequence,
    cancel: runner.cancel,
    cancelAndWait: runner.cancelAndWait,
    resetLivePlot: runner.resetLivePlot,
    clearError: runner.clearError,
    clearRestoreFailure: runner.clearRestoreFailure,
  };
}
