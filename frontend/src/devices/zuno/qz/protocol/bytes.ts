/** Small byte helpers shared by the QZ payload codecs. */

export const u16be = (p: ArrayLike<number>, at: number): number => (((p[at] ?? 0) << 8) | (p[at + 1] ?? 0)) & 0xffff;
export const u16le = (p: ArrayLike<number>, at: number): number => ((p[at] ?? 0) | ((p[at + 1] ?? 0) << 8)) & 0xffff;
export const s16le = (p: ArrayLike<number>, at: number): number => {
  const v = u16le(p, at);
  return v >= 0x8000 ? v - 0x10000 : v;
};
export const u32le = (p: ArrayLike<number>, at: number): number =>
  ((p[at] ?? 0) | ((p[at + 1] ?? 0) << 8) | ((p[at + 2] ?? 0) << 16) | ((p[at + 3] ?? 0) << 24)) >>> 0;
export const u32be = (p: ArrayLike<number>, at: number): number =>
  (((p[at] ?? 0) << 24) | ((p[at + 1] ?? 0) << 16) | ((p[at + 2] ?? 0) << 8) | (p[at + 3] ?? 0)) >>> 0;
export const s8 = (v: number): number => ((v & 0xff) >= 0x80 ? (v & 0xff) - 0x100 : v & 0xff);

export const be16 = (v: number): [number, number] => [(v >> 8) & 0xff, v & 0xff];
export const le16 = (v: number): [number, number] => [v & 0xff, (v >> 8) & 0xff];
export const le32 = (v: number): [number, number, number, number] => [
  v & 0xff,
  (v >>> 8) & 0xff,
  (v >>> 16) & 0xff,
  (v >>> 24) & 0xff,
];
export const be32 = (v: number): [number, number, number, number] => [
  (v >>> 24) & 0xff,
  (v >>> 16) & 0xff,
  (v >>> 8) & 0xff,
  v & 0xff,
];

/** Exactly `n` values: cut or padded with `pad`. */
export function fit<T>(values: ArrayLike<T>, n: number, pad: T): T[] {
  const out: T[] = new Array(n);
  for (let i = 0; i < n; i++) out[i] = i < values.length ? values[i] : pad;
  return out;
}

/** `n` bytes from `at`; missing bytes read as 0. */
export function bytesAt(p: ArrayLike<number>, at: number, n: number): number[] {
  const out: number[] = new Array(n);
  for (let i = 0; i < n; i++) out[i] = p[at + i] ?? 0;
  return out;
}

/** Decodes bytes as UTF-8 up to the first NUL, replacing invalid sequences. */
export function textUntilNul(p: ArrayLike<number>, at: number, n: number): string {
  const bytes: number[] = [];
  for (let i = 0; i < n && at + i < p.length; i++) {
    const b = p[at + i];
    if (b === 0) break;
    bytes.push(b);
  }
  return new TextDecoder('utf-8', { fatal: false }).decode(new Uint8Array(bytes));
}

/** Bit set of channel indexes as a number (bit i = channel i). */
export function maskOf(channels: Iterable<number>): number {
  let mask = 0;
  for (const c of channels) mask |= 1 << c;
  return mask >>> 0;
}

/** Three pairs of ASCII digits, each read as a decimal number, joined with points ("260902" → "26.9.2"). */
export function versionFromAsciiPairs(p: ArrayLike<number>, at: number): string {
  const parts: string[] = [];
  for (let i = 0; i < 3; i++) {
    const pair = String.fromCharCode(p[at + 2 * i] ?? 0, p[at + 2 * i + 1] ?? 0);
    parts.push(/^\d\d$/.test(pair) ? String(parseInt(pair, 10)) : pair);
  }
  return parts.join('.');
}
