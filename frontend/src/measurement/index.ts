/**
 * The measurement layer as other folders use it: the analysis maths, the run
 * spine (runs, pipeline blocks, target curves, safety of strict device
 * transactions, workspaces), the guided run's capture and rules, the hub's
 * panels and the input tools' captures. Its React views (workspace plots,
 * dialogs, report section, toolbars) are imported by their path, so a shell
 * that does not show them does not load them or their style sheets.
 */
export * from './analysis';
export * from './guided/capture/captureDsp';
export * from './guided/capture/captureRoutines';
export * from './guided/capture/captureRunner';
export * from './guided/flow';
export * from './guided/flow/outputFlattening';
export * from './guided/rules';
export * from './guided/steps';
export * from './host/hostSignalService';
export * from './host/measurementResources';
export * from './hub';
export * from './hub/flowNavigation';
export * from './hub/lastRuns';
export * from './hub/micCheck';
export * from './hub/panels';
export * from './hub/progressStrip';
export * from './hub/vehicleProfiles';
export * from './hub/writePlan';
export * from './inputTools/inputSpectrumCapture';
export * from './inputTools/measurementTexts';
export * from './inputTools/outputSignature';
export * from './inputTools/outputSpatialCapture';
export * from './inputTools/rewEqTable';
export * from './report/report';
export * from './spine/blocks';
export * from './spine/graphEditing';
export * from './spine/listen';
export * from './spine/pipeline';
export * from './spine/recipes';
export * from './spine/run';
export * from './spine/safety';
export * from './spine/targetCurves';
export * from './spine/workflowLibrary';
export * from './spine/workspace';
export * from './spine/workspacePersistence';
export * from './spine/workspaceSeries';
export * from './target';
export * from './testSignals/signals';
export { PINK_TEN_MINUTES } from './testSignals/catalogue';
export * from './workspace/liveSpectrum';
export {
  AVERAGING_FRAME_CHOICES,
  loadParameterRtaSettings,
  parameterRta,
  rtaSourcePreference,
  saveParameterRtaSettings,
  SMOOTHING_CHOICES,
  type LiveCurve,
  type ParameterRtaController,
  type ParameterRtaSettings,
  type RtaSmoothing,
} from './inputTools/parameterRtaModel';
export { runChannelOverlay } from './inputTools/useRtaOverlay';
export { smoothLiveCurve } from './inputTools/LiveRtaControls';
export { CurveNameInput, stepOffset } from './inputTools/ParameterRtaPanel';
