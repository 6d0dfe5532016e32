/**
 * The write plan of a guided run: the write intents per layer (crossover,
 * EQ, timing), each pass with its status and one line per channel.
 */
import type { WriteIntent, WriteIntentChannel } from '@/measurement/spine/runTypes';
import { groupIntentsByLayer } from '@/measurement/spine/pipeline';
import { formatFixed, formatNumber, formatMilliseconds } from '@/ui';
import { i18n } from '@/i18n';

export const WRITE_PLAN_LAYERS = ['crossover', 'eq', 'timing'] as const;

export interface WritePlanSection {
  layer: WriteIntent['layer'];
  intents: WriteIntent[];
}

export function writePlanSections(intents: readonly WriteIntent[]): WritePlanSection[] {
  const grouped = groupIntentsByLayer(intents);
  return WRITE_PLAN_LAYERS.map((layer) => ({ layer, intents: grouped[layer] }));
}

/** The text key of each state of a write intent. */
const WRITE_STATUS_KEYS: Record<WriteIntent['status'], string> = {
  proposed: 'rtaSuite.writeIntent.status.proposed',
  superseded: 'rtaSuite.writeIntent.status.superseded',
  written: 'rtaSuite.writeIntent.status.written',
};

export const writeStatusKey = (status: WriteIntent['status']): string => WRITE_STATUS_KEYS[status];

function filterText(f: unknown): string | null {
  if (typeof f === 'string') return f;
  if (!f || typeof f !== 'object') return null;
  const o = f as Record<string, unknown>;
  if (typeof o.description === 'string') return o.description;
  if (typeof o.freq === 'number' || typeof o.frequency === 'number') {
    const hz = (o.freq ?? o.frequency) as number;
    return [o.type, `${hz} Hz`, typeof o.slope === 'number' ? `${o.slope} dB/oct` : null].filter(Boolean).join(' ');
  }
  return null;
}

function bandList(bands: unknown): string {
  if (!Array.isArray(bands)) return '';
  return bands
    .map((b) => {
      if (!b || typeof b !== 'object') return null;
      const o = b as Record<string, unknown>;
      const hz = typeof o.freq === 'number' ? o.freq : typeof o.frequency === 'number' ? o.frequency : null;
      if (hz === null) return null;
      const gain = typeof o.gain === 'number' ? o.gain : typeof o.gainDb === 'number' ? o.gainDb : 0;
      const q = typeof o.q === 'number' ? ` Q${formatNumber(o.q, i18n.language, { decimals: 2, trim: true })}` : '';
      return `${Math.round(hz)} Hz ${gain > 0 ? '+' : ''}${formatFixed(gain, 1, i18n.language)} dB${q}`;
    })
    .filter(Boolean)
    .join(', ');
}

/** A channel's line of a pass by layer; `label` is the channel's name (else "OUT <n>"). */
export function writePlanChannelLine(
  layer: WriteIntent['layer'],
  channel: WriteIntentChannel,
): { label: string; text: string } {
  const label = channel.label?.trim() ? channel.label : `OUT ${channel.channelIndex + 1}`;
  let text: string;
  if (layer === 'crossover') {
    text = [filterText(channel.highPass ?? channel.hp), filterText(channel.lowPass ?? channel.lp)]
      .filter((x): x is string => !!x)
      .join(' · ');
  } else if (layer === 'eq') {
    text = bandList(channel.bands ?? channel.filters);
  } else {
    const delay = typeof channel.delayMs === 'number' ? channel.delayMs : 0;
    const bands = bandList(channel.bands ?? channel.allpasses);
    text = `${formatMilliseconds(delay, i18n.language)} · ${channel.polarityInverted === true ? '180°' : '0°'}${bands ? ` · ${bands}` : ''}`;
  }
  return { label, text };
}
