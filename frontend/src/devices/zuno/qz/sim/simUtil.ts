/** Small helpers of the simulated devices. */

/** The firmware version as six ASCII digits, each part padded to two ("26.9.3" → "260903"). */
export function versionDigits(version: string): number[] {
  const parts = version.split('.').slice(0, 3);
  while (parts.length < 3) parts.push('0');
  return Array.from(parts.map((p) => p.padStart(2, '0').slice(-2)).join(''), (c) => c.charCodeAt(0));
}

export const ascii = (text: string): number[] => Array.from(text, (c) => c.charCodeAt(0) & 0xff);

export const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));

export const deepCopy = <T>(value: T): T => structuredClone(value);
