/** Payload layouts of the Morvik parameters that carry more than one value. */
import { MORVIK_SLOPES, MorvikEqType, MorvikDelayUnit } from './params';

export interface MorvikEqBand {
  /** 1-based band number. */
  index: number;
  freqHz: number;
  gainDb: number;
  q: number;
  type: MorvikEqType;
  /** The ninth byte as received (the type byte). */
  data8: number;
  shelfQRaw: number;
  peakQRaw: number;
}

/** What a band write needs. */
export interface EqBandInput {
  index: number;
  freqHz: number;
  gainDb: number;
  q: number;
  type?: MorvikEqType | 0;
}

const u16 = (v: number): [number, number] => {
  const x = Math.max(0, Math.min(0xffff, Math.round(v)));
  return [(x >> 8) & 0xff, x & 0xff];
};

export const readU16 = (p: ArrayLike<number>, at: number): number => (((p[at] ?? 0) << 8) | (p[at + 1] ?? 0)) & 0xffff;

export { u16 as writeU16 };

/** Gain code of the EQ record: round(dB clamped to ±12 × 10) + 120. */
export function eqGainCode(gainDb: number): number {
  const clamped = Math.max(-12, Math.min(12, gainDb));
  return Math.round(clamped * 10) + 120;
}

/** The nine-byte EQ band record of a write. */
export function encodeEqBand(mask: number, band: EqBandInput): Uint8Array {
  const qByte = Math.max(0, Math.min(255, Math.round(band.q * 10)));
  const type = band.type ? band.type : MorvikEqType.Peaking;
  return Uint8Array.of(
    mask & 0xff,
    band.index & 0xff,
    ...u16(band.freqHz),
    ...u16(eqGainCode(band.gainDb)),
    qByte,
    qByte,
    type,
  );
}

/** The EQ band record as the amplifier reports it. */
export function decodeEqPayload(payload: ArrayLike<number>): { chMask: number; band: MorvikEqBand } {
  const type = (payload.length > 8 ? payload[8] : MorvikEqType.Peaking) as MorvikEqType;
  const shelfQRaw = payload[6] ?? 0;
  const peakQRaw = payload[7] ?? 0;
  const q = (type % 3 === 1 ? peakQRaw : shelfQRaw) / 10;
  return {
    chMask: payload[0] ?? 0,
    band: {
      index: payload[1] ?? 0,
      freqHz: readU16(payload, 2),
      gainDb: (readU16(payload, 4) - 120) / 10,
      q,
      type,
      data8: payload[8] ?? MorvikEqType.Peaking,
      shelfQRaw,
      peakQRaw,
    },
  };
}

export function decodeHiLoFreqPayload(payload: ArrayLike<number>): { chMask: number; freqHz: number } {
  return { chMask: payload[0] ?? 0, freqHz: readU16(payload, 1) };
}

/** The amplifier's BulkDelayDistance report: unit, eight u16 values (no mask byte). */
export function decodeBulkDelayDistance(payload: ArrayLike<number>): { mode: MorvikDelayUnit; values: number[] } {
  const values: number[] = [];
  for (let i = 0; i < 8; i++) values.push(readU16(payload, 1 + 2 * i));
  return { mode: (payload[0] ?? 0) as MorvikDelayUnit, values };
}

/** Up to 20 sign-magnitude bins after the ignored first byte. */
export function decodeRtaValuePayload(payload: ArrayLike<number>): number[] {
  const bins: number[] = [];
  for (let i = 1; i < payload.length && bins.length < 20; i++) {
    const v = payload[i];
    bins.push(v >= 128 ? -(v - 128) : v);
  }
  return bins;
}

/** 1-based index of a slope in dB/octave: the exact match, else the nearest (the first on a tie). */
export function slopeByteFor(db: number): number {
  let best = 0;
  for (let i = 0; i < MORVIK_SLOPES.length; i++) {
    if (MORVIK_SLOPES[i] === db) return i + 1;
    if (Math.abs(MORVIK_SLOPES[i] - db) < Math.abs(MORVIK_SLOPES[best] - db)) best = i;
  }
  return best + 1;
}

/** dB/octave of a slope index; 0 when out of range. */
export function slopeDbFor(index: number): number {
  return index >= 1 && index <= MORVIK_SLOPES.length ? MORVIK_SLOPES[index - 1] : 0;
}
