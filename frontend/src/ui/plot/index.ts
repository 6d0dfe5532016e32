/** The workspace plot and the arithmetic it shares with the curve views. */
export * from './plotMath';
export * from './WorkspacePlot';
