/** The selected band's fine-tuning rows: EQ TYPE, GAIN, FREQ and Q sliders with value boxes. */
import { useTranslation } from 'react-i18next';
import { FALLBACK_LANGUAGE, primaryLanguage } from '@/i18n';
import {
  BAND_FREQ_RANGE,
  BAND_Q_RANGE,
  GAIN_STEP,
  type BandValue,
  type FilterCategoryDescriptor,
  type FilterTypeDescriptor,
  typeLabelKey,
} from './eqBandLogic';
import {
  HorizontalFader,
  useLocalizeDecimals,
  ValueBox,
  clamp,
  formatGain,
  formatScaleLabel,
  useFormatFixed,
} from '@/ui';

export interface FineTuningProps {
  index: number;
  band: BandValue;
  gainMin: number;
  gainMax: number;
  hasGain: boolean;
  hasQ: boolean;
  /** Frequency only (a band of a cascade). */
  freqOnly: boolean;
  disabled: boolean;
  filterTypes: readonly FilterTypeDescriptor[];
  filterCategories?: readonly FilterCategoryDescriptor[];
  onEdit(change: Partial<BandValue>): void;
}

/** The Q slider runs over 1 … 150 in units of 0.1. */
const qToUnits = (q: number) => clamp(Math.round(q * 10), 1, 150);

/** A filter type's name in the page's language; in English the name as the device family gives it. */
export function useTypeLabel(): (label: string) => string {
  const { t, i18n } = useTranslation();
  const english = primaryLanguage(i18n.language) === FALLBACK_LANGUAGE;
  return (label) => (english ? label : t(typeLabelKey(label), { defaultValue: label }));
}

function TypeOptions({
  types,
  categories,
  mode,
}: {
  types: readonly FilterTypeDescriptor[];
  categories?: readonly FilterCategoryDescriptor[];
  mode: string;
}) {
  const typeLabel = useTypeLabel();
  const listed =
    categories && categories.length > 0
      ? categories.flatMap((c) => c.variants.map((v) => String(v.id)))
      : types.map((tp) => String(tp.id));
  const extra = !listed.includes(mode);
  return (
    <>
      {extra && <option value={mode}>{mode === '' ? '—' : mode}</option>}
      {categories && categories.length > 0
        ? categories.map((c) => (
            <optgroup key={c.id} label={typeLabel(c.label)}>
              {c.variants.map((v) => (
                <option key={v.id} value={v.id}>
                  {typeLabel(v.label)}
                </option>
              ))}
            </optgroup>
          ))
        : types.map((tp) => (
            <option key={tp.id} value={tp.id}>
              {typeLabel(tp.label)}
            </option>
          ))}
    </>
  );
}

export function FineTuning({
  index,
  band,
  gainMin,
  gainMax,
  hasGain,
  hasQ,
  freqOnly,
  disabled,
  filterTypes,
  filterCategories,
  onEdit,
}: FineTuningProps) {
  const { t } = useTranslation();
  const local = useLocalizeDecimals();
  const fixed = useFormatFixed();
  const gainOn = !disabled && hasGain && !freqOnly;
  const qOn = !disabled && hasQ && !freqOnly;
  return (
    <div className="zuno-finetune" data-fader-group="" data-band={index}>
      <label className="zuno-finetune__row">
        <span className="zuno-finetune__label">{t('app.eqPanel.eqType')}</span>
        <select
          className="zuno-finetune__type"
          value={band.mode}
          disabled={disabled || freqOnly}
          aria-label={t('app.eqPanel.eqType')}
          onChange={(e) => onEdit({ mode: e.target.value })}
        >
          <TypeOptions types={filterTypes} categories={filterCategories} mode={band.mode} />
        </select>
      </label>
      <div className="zuno-finetune__row">
        <span className="zuno-finetune__label">{t('app.eqPanel.gain')}</span>
        <span className="zuno-finetune__end">{local(formatScaleLabel(gainMin))} dB</span>
        <HorizontalFader
          value={clamp(band.gain, gainMin, gainMax)}
          min={gainMin}
          max={gainMax}
          step={GAIN_STEP}
          disabled={!gainOn}
          ariaLabel={t('app.eqPanel.gain')}
          onChange={(gain) => onEdit({ gain })}
        />
        <span className="zuno-finetune__end">+{local(formatScaleLabel(gainMax).replace(/^\+/, ''))} dB</span>
        {gainOn ? (
          <ValueBox
            value={band.gain}
            min={gainMin}
            max={gainMax}
            step={GAIN_STEP}
            format={(g) => `${formatGain(g)} dB`}
            ariaLabel={`${t('app.eqPanel.gain')} dB`}
            onCommit={(gain) => onEdit({ gain })}
          />
        ) : (
          <span className="zuno-finetune__value">{hasGain ? `${local(formatGain(band.gain))} dB` : '—'}</span>
        )}
      </div>
      <div className="zuno-finetune__row">
        <span className="zuno-finetune__label">{t('app.eqPanel.freq')}</span>
        <span className="zuno-finetune__end">10 Hz</span>
        <HorizontalFader
          value={clamp(band.freq, BAND_FREQ_RANGE.min, BAND_FREQ_RANGE.max)}
          min={BAND_FREQ_RANGE.min}
          max={BAND_FREQ_RANGE.max}
          step={BAND_FREQ_RANGE.step}
          scale="log"
          disabled={disabled}
          ariaLabel={t('app.eqPanel.freq')}
          onChange={(freq) => onEdit({ freq })}
        />
        <span className="zuno-finetune__end">20 kHz</span>
        <ValueBox
          value={Math.round(band.freq)}
          min={BAND_FREQ_RANGE.min}
          max={BAND_FREQ_RANGE.max}
          step={BAND_FREQ_RANGE.step}
          format={(f) => `${f} Hz`}
          disabled={disabled}
          ariaLabel={`${t('app.eqPanel.freq')} Hz`}
          onCommit={(freq) => onEdit({ freq })}
        />
      </div>
      <div className="zuno-finetune__row">
        <span className="zuno-finetune__label">{t('app.eqPanel.q')}</span>
        <span className="zuno-finetune__end">{local('0.1')}</span>
        <HorizontalFader
          value={qToUnits(band.q)}
          min={1}
          max={150}
          step={1}
          disabled={!qOn}
          ariaLabel={t('app.eqPanel.q')}
          onChange={(units) => onEdit({ q: units / 10 })}
        />
        <span className="zuno-finetune__end">{local('15.0')}</span>
        {qOn ? (
          <ValueBox
            value={band.q}
            min={BAND_Q_RANGE.min}
            max={BAND_Q_RANGE.max}
            step={BAND_Q_RANGE.step}
            format={(q) => fixed(q, 1)}
            ariaLabel={t('app.eqPanel.qValue')}
            onCommit={(q) => onEdit({ q })}
          />
        ) : (
          <span className="zuno-finetune__value">{hasQ ? fixed(band.q, 1) : '—'}</span>
        )}
      </div>
    </div>
  );
}
