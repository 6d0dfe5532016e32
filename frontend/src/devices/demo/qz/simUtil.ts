/** Small helpers of the simulated devices. */

/** Compares dotted version texts part by part (missing or non-numeric parts are 0). */
export function compareDotted(a: string, b: string): number {
  const pa = a.split('.');
  const pb = b.split('.');
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const d = (parseInt(pa[i] ?? '0', 10) || 0) - (parseInt(pb[i] ?? '0', 10) || 0);
    if (d !== 0) return d;
  }
  return 0;
}

/** The firmware version as six ASCII digits, each part padded to two ("26.9.3" → "260903"). */
export function versionDigits(version: string): number[] {
  const parts = version.split('.').slice(0, 3);
  while (parts.length < 3) parts.push('0');
  return Array.from(parts.map((p) => p.padStart(2, '0').slice(-2)).join(''), (c) => c.charCodeAt(0));
}

export const ascii = (text: string): number[] => Array.from(text, (c) => c.charCodeAt(0) & 0xff);

export const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));

export const deepCopy = <T>(value: T): T => structuredClone(value);
