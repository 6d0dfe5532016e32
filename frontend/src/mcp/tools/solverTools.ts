import type { McpToolDefinition } from '@/mcp/types';

/** Registry group: the solver tools: target curves, auto-EQ, alignment, crossovers, levels; in listing order. */
export const mcpSolverTools: readonly McpToolDefinition[] = [];
