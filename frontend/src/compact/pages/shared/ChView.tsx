/** CH VIEW: chips that choose other channels whose curves are drawn over a graph in their own colours. */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { channelColor } from '../logic/eq';

export interface ChViewChannel {
  index: number;
  tag: string;
}

/** The chosen channels, with a toggle. */
export function useChView(): { shown: readonly number[]; toggle(index: number): void } {
  const [shown, setShown] = useState<readonly number[]>([]);
  return {
    shown,
    toggle: (index) => setShown((now) => (now.includes(index) ? now.filter((i) => i !== index) : [...now, index])),
  };
}

/** A channel's overlay colour: its place in the full channel list. */
export const chViewColor = (all: readonly ChViewChannel[], index: number): string =>
  channelColor(
    Math.max(
      0,
      all.findIndex((c) => c.index === index),
    ),
    false,
  );

export function ChViewChips({
  all,
  others,
  shown,
  toggle,
}: {
  all: readonly ChViewChannel[];
  others: readonly ChViewChannel[];
  shown: readonly number[];
  toggle(index: number): void;
}) {
  const { t } = useTranslation();
  if (others.length === 0) return null;
  return (
    <div className="ch-view" role="group" aria-label={t('mobile.channelView.title')}>
      <span className="field-label">{t('mobile.channelView.title')}</span>
      {others.map((o) => (
        <button
          key={o.index}
          type="button"
          className={`chip${shown.includes(o.index) ? ' is-on' : ''}`}
          aria-pressed={shown.includes(o.index)}
          style={{ borderColor: chViewColor(all, o.index) }}
          onClick={() => toggle(o.index)}
        >
          {o.tag}
        </button>
      ))}
    </div>
  );
}

/** The overlay curves of the chosen channels, drawn inside a graph's SVG. */
export function ChOverlays({ overlays }: { overlays: readonly { index: number; color: string; d: string }[] }) {
  return (
    <>
      {overlays.map((o) => (
        <path
          key={o.index}
          className="ch-overlay"
          data-channel={o.index + 1}
          d={o.d}
          stroke={o.color}
          vectorEffect="non-scaling-stroke"
        />
      ))}
    </>
  );
}
