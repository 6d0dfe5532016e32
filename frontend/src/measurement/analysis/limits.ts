/**
 * Bounds on sizes the analysis routines are asked to build. Sizes can come from
 * outside (assistant tools, stored files), so none is trusted to be small.
 */
export const MAX_POINTS = 1 << 22; // 4,194,304
/** Beyond this the bands are narrower than any usable FFT bin. */
export const MAX_BANDS_PER_OCTAVE = 96;

/** Round to nearest, halves away from zero (Math.round rounds −2.5 to −2). */
export function roundHalfAway(x: number): number {
  return x < 0 ? -Math.floor(-x + 0.5) : Math.floor(x + 0.5);
}
