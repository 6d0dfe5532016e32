/**
 * Where an output's speaker sits in the car, by its speaker type: the six
 * zones, and the ten places of the compact car drawing (the zones plus a
 * tweeter place at each corner), each in speaker-kind order.
 */
import { SpeakerType } from '@/catalog';

export type CarZone = 'FL' | 'FR' | 'RL' | 'RR' | 'centre' | 'sub';

export function zoneOf(type: SpeakerType | string): CarZone | null {
  if (type === SpeakerType.NotConnected) return null;
  if (type === SpeakerType.SubFront || type.endsWith('Rureri')) return 'centre';
  if (type.startsWith('Sub')) return 'sub';
  for (const z of ['FL', 'FR', 'RL', 'RR'] as const) if (type.endsWith(z)) return z;
  return null;
}

/** Speaker kinds in the order they are listed within a zone. */
export const SPEAKER_KIND_ORDER = ['Tweeter', 'Component', 'Coaxial', 'Midrange', 'FullRange', 'Woofer', 'Sub'];

/** A speaker type's position in the kind order (unknown kinds last). */
export function speakerKindRank(type: string): number {
  const i = SPEAKER_KIND_ORDER.findIndex((k) => type.startsWith(k));
  return i < 0 ? SPEAKER_KIND_ORDER.length : i;
}

export type SpeakerPlace = CarZone | 'tweeterFL' | 'tweeterFR' | 'tweeterRL' | 'tweeterRR';

export function placeOf(type: SpeakerType | string): SpeakerPlace | null {
  const zone = zoneOf(type);
  if (type.startsWith('Tweeter') && zone && zone !== 'centre' && zone !== 'sub') return `tweeter${zone}`;
  return zone;
}

/** The enabled outputs by place, each place in speaker-kind order, then by output. */
export function speakerPlaces(
  outputs: ReadonlyArray<{ index: number; enabled: boolean; speakerType?: string; bridged?: boolean }>,
): Partial<Record<SpeakerPlace, { channel: number; bridged: boolean }[]>> {
  const places: Partial<Record<SpeakerPlace, { channel: number; bridged: boolean; rank: number }[]>> = {};
  for (const o of outputs) {
    const place = o.enabled && o.speakerType ? placeOf(o.speakerType) : null;
    if (!place) continue;
    (places[place] ??= []).push({ channel: o.index, bridged: !!o.bridged, rank: speakerKindRank(o.speakerType!) });
  }
  const out: Partial<Record<SpeakerPlace, { channel: number; bridged: boolean }[]>> = {};
  for (const [place, list] of Object.entries(places) as [
    SpeakerPlace,
    { channel: number; bridged: boolean; rank: number }[],
  ][])
    out[place] = list
      .sort((a, b) => a.rank - b.rank || a.channel - b.channel)
      .map(({ channel, bridged }) => ({ channel, bridged }));
  return out;
}
