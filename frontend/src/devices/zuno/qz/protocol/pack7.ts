/**
 * 7-bit packing of the reliable Bluetooth fragments: the input bits, least
 * significant first, in groups of seven, one group per output byte with bit
 * 7 clear, and a final partial group when bits remain. A packed payload can
 * therefore never contain a sync byte (0xAA).
 */

export function pack7(bytes: ArrayLike<number>): Uint8Array {
  const out = new Uint8Array(Math.ceil((bytes.length * 8) / 7));
  let acc = 0;
  let bits = 0;
  let o = 0;
  for (let i = 0; i < bytes.length; i++) {
    acc |= (bytes[i] & 0xff) << bits;
    bits += 8;
    while (bits >= 7) {
      out[o++] = acc & 0x7f;
      acc >>>= 7;
      bits -= 7;
    }
  }
  if (bits > 0) out[o++] = acc & 0x7f;
  return out;
}

/** The bytes a packed payload carries; null when a byte has bit 7 set. */
export function unpack7(packed: ArrayLike<number>): Uint8Array | null {
  const out = new Uint8Array(Math.floor((packed.length * 7) / 8));
  let acc = 0;
  let bits = 0;
  let o = 0;
  for (let i = 0; i < packed.length; i++) {
    if (packed[i] > 0x7f || packed[i] < 0) return null;
    acc |= packed[i] << bits;
    bits += 7;
    if (bits >= 8 && o < out.length) {
      out[o++] = acc & 0xff;
      acc >>>= 8;
      bits -= 8;
    }
  }
  return out;
}

/** A 32-bit number as four big-endian bytes. */
export const be32 = (value: number): number[] => [
  (value >>> 24) & 0xff,
  (value >>> 16) & 0xff,
  (value >>> 8) & 0xff,
  value & 0xff,
];

export const readBe32 = (bytes: ArrayLike<number>, at: number): number =>
  ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;

/** Version byte of the reliable transfer. */
export const RELIABLE_VERSION = 1;
/** Header of a fragment before packing: nonce, version, transfer id, offset, total. */
export const FRAGMENT_HEADER_BYTES = 11;
/** Progress reply statuses. */
export const RELIABLE_STATUS = Object.freeze({ ok: 0, busy: 3 });
