/**
 * Start-up wiring of the measurement layer: run drafts resolve their target
 * curve through the stored curves, the tuning stages join the pipeline's
 * blocks, the solvers and the workspace plot's series run through the page's
 * solver worker client, and the measurement panels follow the device the window has focused.
 */
import {
  createTargetCurveStore,
  installSeriesComputer,
  installTargetCurveStore,
  type PlotSeries,
  type TargetCurveStore,
  registerPipelineBlock,
} from '@/measurement';
import { type HookTarget, setMeasurementTargetSource } from '@/measurement/spine/targetHooks';
import { familyPanelTarget, getActiveEndpoint, subscribeSessions } from '@/sessions';
import { installTuningBlocks, installSolverWorkerClient, runSolverTask } from '@/tuning';

/** The focused endpoint's engine as the panels' target; none while no device is focused. */
function focusedTarget(): HookTarget | null {
  const endpoint = getActiveEndpoint();
  return endpoint?.engine ? familyPanelTarget(endpoint.family, endpoint.engine) : null;
}

export function installMeasurementWiring(store: TargetCurveStore = createTargetCurveStore()): () => void {
  installTargetCurveStore(store);
  installTuningBlocks(registerPipelineBlock);
  const uninstallSolvers = installSolverWorkerClient();
  const uninstallSeries = installSeriesComputer(
    async (record, view, options) => (await runSolverTask('workspaceSeries', [record, view, options])) as PlotSeries[],
  );
  setMeasurementTargetSource({ current: focusedTarget, subscribe: subscribeSessions });
  return () => {
    setMeasurementTargetSource(null);
    uninstallSeries();
    uninstallSolvers();
  };
}
