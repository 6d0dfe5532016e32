/** Wraps a phase in degrees into (−180, 180]; −180 is written as 180. */
export function wrapPhase(degrees: number): number {
  let wrapped = degrees % 360;
  if (wrapped > 180) wrapped -= 360;
  else if (wrapped <= -180) wrapped += 360;
  return wrapped;
}

/** A copy of the phases, turned by 180° (and wrapped) when the polarity is inverted. */
export function applyPolarity(phases: readonly number[], inverted: boolean): number[] {
  return inverted ? phases.map((p) => wrapPhase(p + 180)) : [...phases];
}
