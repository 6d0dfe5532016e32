const TWO_PI = 2 * Math.PI;
// Beyond this many turns a step is reduced by one multiplication first, so a
// huge input step can never spin the fold loops.
const FOLD_BY_LOOP_LIMIT = 64 * Math.PI;

function foldStep(d: number): number {
  if (!Number.isFinite(d)) return d;
  if (Math.abs(d) > FOLD_BY_LOOP_LIMIT) d -= TWO_PI * Math.round(d / TWO_PI);
  while (d > Math.PI) d -= TWO_PI;
  while (d < -Math.PI) d += TWO_PI;
  return d;
}

/**
 * Unwraps phases in radians: each step is folded by multiples of 2π into
 * [−π, π] against the previous unwrapped value. Not-a-number propagates.
 */
export function unwrapPhase(phaseRad: ArrayLike<number>): number[] {
  const out = Array.from(phaseRad);
  for (let i = 1; i < out.length; i++) out[i] = out[i - 1] + foldStep(out[i] - out[i - 1]);
  return out;
}

/**
 * Group delay in ms, −dφ/dω by central differences (one-sided at both ends);
 * a zero frequency step gives 0. Fewer than 3 points give an empty list.
 */
export function groupDelayMs(phaseRad: ArrayLike<number>, frequencies: ArrayLike<number>): number[] {
  const n = Math.min(phaseRad.length, frequencies.length);
  if (n < 3) return [];
  const slope = (a: number, b: number): number => {
    const dw = TWO_PI * frequencies[b] - TWO_PI * frequencies[a];
    if (dw === 0) return 0;
    return (-(phaseRad[b] - phaseRad[a]) / dw) * 1000;
  };
  const out = new Array<number>(n);
  out[0] = slope(0, 1);
  out[n - 1] = slope(n - 2, n - 1);
  for (let i = 1; i + 1 < n; i++) out[i] = slope(i - 1, i + 1);
  return out;
}
