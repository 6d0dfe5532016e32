/** Which car zone an output sits in, and the order of outputs within a zone. */
import { BridgeMode, SpeakerType } from '@/catalog';
import { deriveOutputLabels, type LabelledOutput } from '@/dsp';

export type CarZone = 'FL' | 'FR' | 'RL' | 'RR' | 'centre' | 'sub';

export function zoneOf(type: SpeakerType | string): CarZone | null {
  if (type === SpeakerType.NotConnected) return null;
  if (type === SpeakerType.SubFront || type.endsWith('Rureri')) return 'centre';
  if (type.startsWith('Sub')) return 'sub';
  for (const z of ['FL', 'FR', 'RL', 'RR'] as const) if (type.endsWith(z)) return z;
  return null;
}

const KIND_ORDER = ['Tweeter', 'Component', 'Coaxial', 'Midrange', 'FullRange', 'Woofer', 'Sub'];
const kindRank = (type: string) => {
  const i = KIND_ORDER.findIndex((k) => type.startsWith(k));
  return i < 0 ? KIND_ORDER.length : i;
};

export interface LayoutTag {
  channel: number;
  label: string;
  kind: string;
  bridged: boolean;
}

/** The enabled outputs grouped by zone, each zone sorted by speaker kind, then channel. */
export function carLayout(
  outputs: ReadonlyArray<LabelledOutput & { speakerType: string }>,
  translate: (key: string) => string,
): Record<CarZone, LayoutTag[]> {
  const labels = deriveOutputLabels(outputs, translate);
  const zones: Record<CarZone, LayoutTag[]> = { FL: [], FR: [], RL: [], RR: [], centre: [], sub: [] };
  outputs.forEach((o, channel) => {
    const zone = zoneOf(o.speakerType);
    if (!zone) return;
    zones[zone].push({
      channel,
      label: labels[channel],
      kind: KIND_ORDER[kindRank(o.speakerType)] ?? 'other',
      bridged: (o.bridged ?? BridgeMode.None) !== BridgeMode.None,
    });
  });
  for (const list of Object.values(zones))
    list.sort(
      (a, b) =>
        kindRank(outputs[a.channel].speakerType) - kindRank(outputs[b.channel].speakerType) || a.channel - b.channel,
    );
  return zones;
}

/** The ten speaker places of the compact layout: the six zones and a tweeter place at each corner. */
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
    (places[place] ??= []).push({ channel: o.index, bridged: !!o.bridged, rank: kindRank(o.speakerType!) });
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
