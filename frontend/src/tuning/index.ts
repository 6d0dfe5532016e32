// The tuning layer between a measurement and a device write: curve and
// calibration files, the measurement model, response maths, impulse
// analysis, filter-settings files, EQ simulation, timing and polarity, and
// trial writes with strict read-back over the write-group port.
export * from './audioConfig';
export * from './audioMonitor';
export * from './channelEq';
export * from './crossoverOptimizer';
export * from './curveFiles';
export * from './directImpulseTiming';
export * from './eqChart';
export * from './EqResponseChart';
export * from './eqSimulator';
export * from './eqStage';
export * from './eqStageSolver';
export * from './gainBalancing';
export * from './impulseAnalysis';
export * from './impulseTiming';
export * from './lrMatch';
export * from './lrMatchPrediction';
export * from './measurementStore';
export * from './measurementServices';
export * from './phaseAlignedDelays';
export * from './phaseOverlap';
export * from './phaseSolve';
export * from './pipelineBlocks';
export * from './polarityCheck';
export * from './polarityPlan';
export * from './micCalibration';
export * from './oemInput';
export * from './peqSolver';
export * from './outputAutoEq';
export * from './outputAutoEqApply';
export { OutputAutoEqDialog, type OutputAutoEqDialogProps } from './OutputAutoEqDialog';
export * from './protectionProfile';
export * from './readback';
export * from './rewFilters';
export * from './solverMeasurement';
export * from './solverProtocol';
export * from './solverTasks';
export * from './solverWorkerClient';
export * from './sweepRunner';
export * from './targetCurves';
export * from './timing';
export * from './transitionAlignment';
export * from './trials';
export * from './writeBlocks';
export * from './writePort';
export * from './guidedPorts';
export { evaluateGuidedVerification, validateGuidedSolution } from './guidedVerification';
export { guidedPresetPort } from './guidedPresets';
export { guidedPolarityCheck } from './guidedPolarity';
export { guidedLrMatchSolver } from './guidedLrMatch';
export {
  PhaseBlockPanel,
  PhaseTools,
  modeForStage,
  type PhaseToolMode,
  type ToolRequest,
} from './phaseTools/PhaseTools';
export { tuningPortOf, createPhaseTrials, trialFailureText, type PhaseTrials } from './phaseTools/phaseTrials';
export { xoPlanOf, type WorkspaceXoPlan } from './phaseTools/records';
export * from './audioRouting';
export * from './channelLevels';
