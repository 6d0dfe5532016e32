import type { McpToolDefinition } from '../types';

/** Registry group: the measurement tools, for any measurement target; in listing order. */
export const mcpMeasurableTools: readonly McpToolDefinition[] = [];
