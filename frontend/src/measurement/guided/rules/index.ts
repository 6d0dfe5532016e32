// Pure rules of the guided measurement flow: EQ windows and flank targets,
// crossover guidance, the run draft, StageFocus and the final verification.
export * from './eqUsableBand';
export * from './stageFocus';
export * from './verification';
export * from './deviceMatch';
export * from './crossoverGuidance';
export * from './runDraft';
export * from './runRecords';
export * from './postEqGate';
