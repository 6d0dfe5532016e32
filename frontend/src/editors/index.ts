/** The editors' face for other folders: the EQ band value rules and the undo history hook. */
export * from './eqBandLogic';
export { historyKeyOf, useEqHistory } from './useEqHistory';
/**
 * The family-neutral editors: channel bar and editor, EQ band, crossover,
 * level/delay/phase and fine-tuning panels, the response plot, their
 * bindings and rules, and the crossover step of the general settings.
 */
export * from './bindings';
export * from './ChannelBar';
export * from './ChannelEditor';
export * from './CrossoverPanel';
export * from './crossoverRules';
export * from './EqBandPanel';
export * from './eqCurve';
export * from './FineTuning';
export * from './LevelDelayPhasePanel';
export * from './RefusalNotes';
export * from './ResponsePlot';
export * from './XoverStepPicker';
export { HistoryList } from './HistoryList';
export * from './delayAside';
export * from './chainLinks';
export * from './parameterRtaCurves';
