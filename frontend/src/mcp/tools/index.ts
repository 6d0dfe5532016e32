/** The tool groups and the texts and helpers their callers and tests share. */
export { mcpBackupTools, NOT_A_BACKUP, resetSnapshotsForTests, findDirtyPreset, withoutSecrets } from './backupTools';
export { mcpDeviceTools, INPUT_CROSSOVER_REFUSAL } from './deviceTools';
