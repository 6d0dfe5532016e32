/** The developer service tool pages, as the desktop shell loads them. */
export { DebugOverview, DebugShell } from './debug/DebugShell';
export { HardwareTestCenter } from './debug/HardwareTestCenter';
export { RegisterInspector } from './debug/RegisterInspector';
export { useCapabilities, useFeatureSupport, useFeatureSupported } from './capabilities';
export { WorkspaceTuningTools } from './rta/workspace/WorkspaceTuningTools';
