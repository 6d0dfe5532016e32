/** Which car zone an output sits in, and the order of outputs within a zone. */
import { BridgeMode } from '@/catalog';
import { deriveOutputLabels, type LabelledOutput } from '@/dsp';
import { SPEAKER_KIND_ORDER, speakerKindRank, zoneOf, type CarZone } from '@/models';

export type { CarZone } from '@/models';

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
      kind: SPEAKER_KIND_ORDER[speakerKindRank(o.speakerType)] ?? 'other',
      bridged: (o.bridged ?? BridgeMode.None) !== BridgeMode.None,
    });
  });
  for (const list of Object.values(zones))
    list.sort(
      (a, b) =>
        speakerKindRank(outputs[a.channel].speakerType) - speakerKindRank(outputs[b.channel].speakerType) ||
        a.channel - b.channel,
    );
  return zones;
}
