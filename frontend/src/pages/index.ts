/** The family-neutral pages and page parts: the developer service tool pages, the routing matrix, the tuning tools bar. */
export { DebugOverview, DebugShell } from './debug/DebugShell';
export { HardwareTestCenter } from './debug/HardwareTestCenter';
export { RegisterInspector } from './debug/RegisterInspector';
export { featureReasonText, useCapabilities, useFeatureSupport, useFeatureSupported } from './capabilities';
export { RoutingMatrixEditor } from './routing/RoutingMatrixEditor';
export type { FixedOutput, MatrixInput, MatrixOutput, RoutingMatrixEditorProps } from './routing/RoutingMatrixEditor';
export {
  RoutingPanel,
  routingInputs,
  routingOutputs,
  type RoutingPanelProps,
  type RoutingRowMark,
} from './routing/RoutingPanel';
export { cellEntry, sumFix, sumWarning, type SumWarning } from './routing/routingRules';
export { WorkspaceTuningTools } from './rta/workspace/WorkspaceTuningTools';
export * from './rta/devicePort';
export * from './rta/diagnosis';
export * from './backup';
