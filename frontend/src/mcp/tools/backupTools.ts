import type { McpToolDefinition } from '../types';

/** Registry group: the backup and snapshot tools; in listing order. */
export const mcpBackupTools: readonly McpToolDefinition[] = [];
