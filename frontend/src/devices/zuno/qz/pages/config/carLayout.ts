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
