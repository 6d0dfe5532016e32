/**
 * The look: the theme choice and its colours for plots and measurements. The
 * style sheets themselves are imported by their path.
 */
export * from './theme';
