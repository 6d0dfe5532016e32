// The guided run's flow: its controller, the stages after the captures and the operations the hub's panels call.
export {
  GuidedFlowController,
  type GuidedFlowDeps,
  type GuidedFlowState,
  type GuidedPresetPort,
  IDLE_TIMING_SOLVE,
  type TimingSolveReport,
} from './guidedFlow';
export {
  createGuidedStages,
  crossoverPlanOf,
  crossoverWriteTargets,
  eqWriteTargets,
  proposalFilterSet,
} from './guidedStages';
export { createLaterStages, type LaterStageDeps, type LaterStages } from './laterStages';
