/** The hub's stage panels: which panel a stage shows, the impulse editor's arithmetic and the workspace plot traces. */
export * from './stagePanels';
export * from './impulseEditor';
export * from './plotTraces';
export * from './crossoverPlanView';
export * from './completionCard';
export * from './setupChecks';
export * from './timingView';
export * from './postEqView';
export { ImpulseEditor, type ImpulseEditorProps } from './ImpulseEditor';
