/** The assistant tool layer of the front end. */
export { analyzerMeasurementTarget, analyzerWorkspaceSwitch, noDeviceMeasurementTarget } from './measurementTarget';
export type {
  MeasurementEqBand,
  MeasurementFilter,
  MeasurementOutputChannel,
  MeasurementSurface,
  MeasurementTarget,
  MeasurementTargetState,
  MicLease,
} from './measurementTarget';
export type {
  McpCallEvent,
  McpDspController,
  McpInputSchema,
  McpQzEngine,
  McpSessionEndpoint,
  McpToolArgs,
  McpToolContext,
  McpToolDefinition,
  McpToolListing,
} from './types';
export { configureMcpEnvironment, mcpEnvironment, placeholderQzEndpoint } from './environment';
export type { McpEnvironment, McpFamilyModule } from './environment';
export {
  listMcpTools,
  mcpBackupTools,
  mcpDeviceTools,
  mcpMeasurableTools,
  mcpMeasurementTools,
  mcpSolverTools,
  mcpToolRegistry,
} from './registry';
export { callMcpTool, currentMeasurementTarget, DISPATCH_ERRORS } from './dispatch';
export { disposeMcpBridge, initMcpBridge } from './bridge';
export { installMcpConsoleGlobals } from './consoleGlobals';
export * from './validators';
export * from './numeric';
export * from './appEnvironment';
