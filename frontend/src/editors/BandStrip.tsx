/** One band of the EQ band panel: badge, marker, off switch, gain label and fader, frequency and Q boxes. */
import { Power } from 'lucide-react';
import type { Ref } from 'react';
import { useTranslation } from 'react-i18next';
import type { BandMarker } from '@/models';
import { BAND_FREQ_RANGE, BAND_Q_RANGE, GAIN_STEP, type BandGroup, type BandValue } from './eqBandLogic';
import {
  useLocalizeDecimals,
  ValueBox,
  type ValueBoxHandle,
  VerticalFader,
  formatFreqShort,
  formatGain,
  useFormatFixed,
} from '@/ui';

export interface BandStripProps {
  index: number;
  band: BandValue;
  selected: boolean;
  gainMin: number;
  gainMax: number;
  hasGain: boolean;
  hasQ: boolean;
  /** Badge text; none for bands of a cascade. */
  badge: string | null;
  group: BandGroup | null;
  /** The band is switched off (its remembered values are shown). */
  off: boolean;
  /** Off switches exist (the panel keeps a history). */
  offSwitch: boolean;
  marker: BandMarker | null;
  locked: boolean;
  onSelect(): void;
  onEdit(change: Partial<BandValue>): void;
  onToggleOff(): void;
  onMarker?(): void;
  freqBoxRef?: Ref<ValueBoxHandle>;
  qBoxRef?: Ref<ValueBoxHandle>;
}

export function BandStrip({
  index,
  band,
  selected,
  gainMin,
  gainMax,
  hasGain,
  hasQ,
  badge,
  group,
  off,
  offSwitch,
  marker,
  locked,
  onSelect,
  onEdit,
  onToggleOff,
  onMarker,
  freqBoxRef,
  qBoxRef,
}: BandStripProps) {
  const { t } = useTranslation();
  const local = useLocalizeDecimals();
  const fixed = useFormatFixed();
  const inCascade = group !== null;
  const first = inCascade && group.startIndex === index;
  const slot = inCascade ? index - group.startIndex + 1 : 0;
  const frozen = locked || off;
  const gainEditable = !frozen && hasGain && !inCascade;
  const qEditable = !frozen && hasQ && !inCascade;
  const classes = [
    'zuno-band',
    selected && 'is-selected',
    off && 'is-off',
    inCascade && 'is-cascade',
    first && 'is-cascade-first',
  ]
    .filter(Boolean)
    .join(' ');

  return (
    <div
      className={classes}
      data-band={index}
      title={inCascade ? t('app.eqPanel.cascadeSlot', { label: group.label, k: slot, n: group.slotCount }) : undefined}
      onPointerDown={onSelect}
    >
      <div className="zuno-band__top">
        <span className="zuno-band__number">{index + 1}</span>
        {badge !== null && <span className="zuno-band__badge">{badge}</span>}
      </div>
      <div className="zuno-band__marker-slot">
        {marker && (
          <button
            type="button"
            className={`zuno-band__marker${marker.active ? ' is-active' : ''}${marker.subtle ? ' is-subtle' : ''}`}
            title={marker.title}
            disabled={locked}
            onClick={onMarker}
          >
            {marker.label}
          </button>
        )}
      </div>
      {offSwitch && !inCascade && (
        <button
          type="button"
          className={`zuno-band__off${off ? ' is-off' : ''}`}
          disabled={locked}
          aria-pressed={off}
          aria-label={off ? t('app.eqPanel.bandOn', { n: index + 1 }) : t('app.eqPanel.bandOff', { n: index + 1 })}
          title={off ? t('app.eqPanel.bandOn', { n: index + 1 }) : t('app.eqPanel.bandOff', { n: index + 1 })}
          onClick={onToggleOff}
        >
          <Power size={12} aria-hidden />
        </button>
      )}
      <span className="zuno-band__gain">{hasGain ? local(formatGain(band.gain)) : '—'}</span>
      <VerticalFader
        value={band.gain}
        min={gainMin}
        max={gainMax}
        step={GAIN_STEP}
        disabled={!gainEditable}
        ariaLabel={t('app.eqPanel.bandGain', { n: index + 1 })}
        valueText={`${local(formatGain(band.gain))} dB`}
        onFocus={onSelect}
        onChange={(gain) => onEdit({ gain })}
      />
      <ValueBox
        ref={freqBoxRef}
        value={Math.round(band.freq)}
        min={BAND_FREQ_RANGE.min}
        max={BAND_FREQ_RANGE.max}
        step={BAND_FREQ_RANGE.step}
        format={formatFreqShort}
        disabled={frozen}
        ariaLabel={t('app.eqPanel.bandFreq', { n: index + 1 })}
        onCommit={(freq) => onEdit({ freq })}
      />
      <ValueBox
        ref={qBoxRef}
        value={band.q}
        min={BAND_Q_RANGE.min}
        max={BAND_Q_RANGE.max}
        step={BAND_Q_RANGE.step}
        format={(q) => fixed(q, 1)}
        disabled={!qEditable}
        ariaLabel={t('app.eqPanel.bandQ', { n: index + 1 })}
        onCommit={(q) => onEdit({ q })}
      />
    </div>
  );
}
