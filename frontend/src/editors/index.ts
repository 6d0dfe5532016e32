/** The editors' face for other folders: the EQ band value rules and the undo history hook. */
export * from './eqBandLogic';
export { historyKeyOf, useEqHistory } from './useEqHistory';
