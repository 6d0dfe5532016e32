/**
 * The assistant tool layer of the front end. The face holds no tool table:
 * the tool list is the one the window was built with, and a call loads the
 * tables (and readies the window) with the first one.
 */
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
export { builtToolListing, callToolOnDemand, disposeMcpBridge, initMcpBridge } from './bridge';
export { installMcpConsoleGlobals } from './consoleGlobals';
export * from './validators';
export * from './numeric';
export * from './appEnvironment';
