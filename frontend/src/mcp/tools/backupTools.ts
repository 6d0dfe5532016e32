import type { McpToolDefinition } from '@/mcp/types';

/** Registry group: the backup and snapshot tools; in listing order. */
export const mcpBackupTools: readonly McpToolDefinition[] = [];
