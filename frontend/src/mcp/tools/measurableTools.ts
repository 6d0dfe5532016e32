import type { McpToolDefinition } from '@/mcp/types';

/** Registry group: the measurement tools, for any measurement target; in listing order. */
export const mcpMeasurableTools: readonly McpToolDefinition[] = [];
