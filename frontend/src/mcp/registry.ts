/**
 * The ordered registry of assistant tools, fixed at load. tools/list shows
 * them in this group order.
 */
import { mcpBackupTools } from './tools/backupTools';
import { mcpDeviceTools } from './tools/deviceTools';
import { mcpMeasurableTools } from './tools/measurableTools';
import { mcpMeasurementTools } from './tools/measurementTools';
import { mcpSolverTools } from './tools/solverTools';
import type { McpToolDefinition, McpToolListing } from './types';

export { mcpBackupTools, mcpDeviceTools, mcpMeasurableTools, mcpMeasurementTools, mcpSolverTools };

export const mcpToolRegistry: readonly McpToolDefinition[] = Object.freeze([
  ...mcpDeviceTools,
  ...mcpMeasurableTools,
  ...mcpSolverTools,
  ...mcpMeasurementTools,
  ...mcpBackupTools,
]);

/** The tools as the host lists them: name, description and input schema only. */
export function toolListings(tools: readonly McpToolDefinition[]): McpToolListing[] {
  return tools.map(({ name, description, inputSchema }) => ({ name, description, inputSchema }));
}

export function listMcpTools(): McpToolListing[] {
  return toolListings(mcpToolRegistry);
}
