import type { McpToolDefinition } from '@/mcp/types';

/** Registry group: the measurement-analysis tools over stored measurements; in listing order. */
export const mcpMeasurementTools: readonly McpToolDefinition[] = [];
