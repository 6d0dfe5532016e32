/**
 * Bounds on sizes the analysis routines are asked to build. Sizes can come from
 * outside (assistant tools, stored files), so none is trusted to be small.
 */
export const MAX_POINTS = 1 << 22; // 4,194,304
/** Beyond this the bands are narrower than any usable FFT bin. */
export const MAX_BANDS_PER_OCTAVE = 96;

/**
 * A failure of the analysis: the page shows the text of its key in the
 * user's language. The message, for logs, is the key and its values (the
 * analysis runs without the text tables, in workers too).
 */
export function analysisFault<E extends Error>(
  Kind: new (message: string) => E,
  key: string,
  values: Record<string, string | number> = {},
): E & { i18nKey: string; i18nParams: Record<string, string | number> } {
  return Object.assign(new Kind(`${key} ${JSON.stringify(values)}`), { i18nKey: key, i18nParams: values });
}

/** The failure of a size beyond `MAX_POINTS`; `check` names the size for the log. */
export const tooLarge = (check: string) =>
  analysisFault(RangeError, 'app.analysis.tooLarge', { limit: MAX_POINTS, check });

/** Round to nearest, halves away from zero (Math.round rounds −2.5 to −2). */
export function roundHalfAway(x: number): number {
  return x < 0 ? -Math.floor(-x + 0.5) : Math.floor(x + 0.5);
}
