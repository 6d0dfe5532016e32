/**
 * One value per target frequency, linear in log10(frequency) between the
 * bracketing source points and held at both ends. Empty when any list is empty.
 */
export function interpolateLog(
  sourceFrequencies: ArrayLike<number>,
  sourceValues: ArrayLike<number>,
  targetFrequencies: ArrayLike<number>,
): number[] {
  const x = sourceFrequencies;
  const y = sourceValues;
  if (x.length === 0 || y.length === 0 || targetFrequencies.length === 0) return [];
  const m = Math.min(x.length, y.length);
  const out = new Array<number>(targetFrequencies.length);
  for (let k = 0; k < targetFrequencies.length; k++) {
    const t = targetFrequencies[k];
    if (t <= x[0]) {
      out[k] = y[0];
      continue;
    }
    if (t >= x[m - 1]) {
      out[k] = y[m - 1];
      continue;
    }
    let lo = 0;
    let hi = m - 1;
    while (hi - lo > 1) {
      const mid = lo + ((hi - lo) >> 1);
      if (x[mid] <= t) lo = mid;
      else hi = mid;
    }
    const x0 = x[lo];
    const x1 = x[hi];
    if (!(t > 0) || !(x0 > 0) || !(x1 > 0) || x0 === x1) {
      out[k] = y[lo];
      continue;
    }
    const l0 = Math.log10(x0);
    out[k] = y[lo] + ((y[hi] - y[lo]) * (Math.log10(t) - l0)) / (Math.log10(x1) - l0);
  }
  return out;
}
