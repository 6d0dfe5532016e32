import type { McpToolDefinition } from '@/mcp/types';

/** Registry group: the device tools: status, channels, routing, levels, mutes, phase, delay, EQ, crossover, presets, reboot; in listing order. */
export const mcpDeviceTools: readonly McpToolDefinition[] = [];
