/** The tool groups and the texts and helpers their callers and tests share. */
export { mcpBackupTools, NOT_A_BACKUP, resetSnapshotsForTests, findDirtyPreset, withoutSecrets } from './backupTools';
export { mcpDeviceTools, INPUT_CROSSOVER_REFUSAL } from './deviceTools';
export { mcpMeasurableTools, SIGNAL_OWNER, calibrateCurve, gatedResponse, impulseSnrDb } from './measurableTools';
export { mcpSolverTools, DELAY_BUDGET_TICKS } from './solverTools';
export { mcpMeasurementTools, voicingCurve } from './measurementTools';
export { CUSTOM_CURVES_KEY, loadCustomTargetCurves } from './analysisCommon';
