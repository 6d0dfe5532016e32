/** The channel's EQ response at a listening level, with the volume-reactive offsets applied. */
import { filterChainResponse, type CrossoverFilter, type EqBand } from '@/dsp';
import type { VrCurve, VrEntry } from '@/devices/zuno/qz/protocol/volEq';
import { curveValue } from '../curves';

export const PREVIEW_POINTS = 512;
export const FAN_LEVELS = [-60, -40, -20, 0] as const;
export const FAN_COLOURS = ['#ff6b3d', '#ffa043', '#ffd166', '#8fd3ff'] as const;
export const REFERENCE_COLOUR = '#8a93a3';
export const PREVIEW_MIN_DB = -24;
export const PREVIEW_MAX_DB = 12;

export interface PreviewChannel {
  bands: readonly EqBand[];
  eqBypassed: boolean;
  highPass: CrossoverFilter | null;
  lowPass: CrossoverFilter | null;
}

/** Offsets (0.1 dB) per band index. */
export type BandOffsets = ReadonlyMap<number, number>;

/** The offset of each bound band of the channel at a level, from its curve. */
export function offsetsAtLevel(bound: readonly VrEntry[], curves: readonly VrCurve[], level: number): BandOffsets {
  const map = new Map<number, number>();
  for (const e of bound) {
    const curve = curves[e.curveId];
    map.set(e.band, curve ? curveValue(curve, level) : 0);
  }
  return map;
}

/** The bands with each bound band's gain plus its offset, rounded to 0.1 dB. */
export function bandsWithOffsets(bands: readonly EqBand[], offsets: BandOffsets): EqBand[] {
  return bands.map((b, i) => {
    const step = offsets.get(i);
    return step === undefined ? b : { ...b, gain: Math.round((b.gain + step / 10) * 10) / 10 };
  });
}

/** Magnitudes (dB) on the preview's 512 frequencies; no bands while the EQ is bypassed. */
export function previewResponse(channel: PreviewChannel, offsets: BandOffsets | null): number[] {
  const bands = channel.eqBypassed ? [] : offsets ? bandsWithOffsets(channel.bands, offsets) : channel.bands;
  return filterChainResponse(bands, channel.highPass, channel.lowPass, PREVIEW_POINTS).magnitudes;
}
