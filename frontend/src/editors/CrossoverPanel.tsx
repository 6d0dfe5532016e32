/** One crossover leg ("HPF" or "LPF"): on/off, frequency, slope, type and, for Self defined, Q. */
import './editors.css';
import { useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { CrossoverType } from '@/catalog';
import type { XoverFilter } from '@/models';
import {
  DEFAULT_XOVER_TYPES,
  SELF_DEFINED_Q,
  XOVER_BOX_MIN,
  XOVER_FREQ_MAX,
  XOVER_FREQ_MIN,
  nearestOption,
  normalizeXover,
  readXoverFreqStep,
  slopeOptionsFor,
  slopeStep,
  stepOption,
  typeChangePatch,
  xoverTypeLabel,
  type XoverLeg,
} from './crossoverRules';
import { HorizontalFader, ValueBox, clamp, useFormatFixed } from '@/ui';
import { RefusalNotes, type RefusalNote } from './RefusalNotes';

export interface CrossoverPanelProps {
  leg: XoverLeg;
  filter: Partial<XoverFilter> | null | undefined;
  onChange(partial: Partial<XoverFilter>): void;
  /** A write of this leg that did not take effect. */
  refusal?: RefusalNote | null;
  /** Slope options per type (default: the shared table); a family with steeper filters passes its own. */
  slopeOptions?: (type: string) => readonly number[];
  /** Types offered (default Butterworth, Bessel, Chebyshev, Linkwitz-Riley, Self defined). */
  typeOptions?: readonly string[];
  /** Frequency step in Hz (default: the stored preference). */
  freqStep?: number;
  interactionLocked?: boolean;
}

type Row = 'freq' | 'slope';

export function CrossoverPanel({
  leg,
  filter,
  onChange,
  refusal,
  slopeOptions = slopeOptionsFor,
  typeOptions = DEFAULT_XOVER_TYPES,
  freqStep,
  interactionLocked,
}: CrossoverPanelProps) {
  const fixed = useFormatFixed();
  const { t } = useTranslation();
  const tr = (key: string): string => t(key);
  const f = normalizeXover(filter, leg);
  const step = useMemo(() => freqStep ?? readXoverFreqStep(), [freqStep]);
  const options = slopeOptions(f.filterType);
  const selfDefined = f.filterType === CrossoverType.SelfDefined;
  const [row, setRow] = useState<Row>('freq');
  const panel = useRef<HTMLDivElement>(null);
  const locked = !!interactionLocked;

  const setFreq = (hz: number) => {
    const next = clamp(Math.round(hz), XOVER_BOX_MIN, XOVER_FREQ_MAX);
    if (next !== f.freq) onChange({ freq: next });
  };
  const setSlope = (slope: number) => {
    const next = nearestOption(slope, options);
    if (next !== f.slope) onChange({ slope: next });
  };

  const onPanelKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (locked) return;
    const target = e.target as HTMLElement;
    if (target.closest('input, select, textarea')) return;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      const to: Row = e.key === 'ArrowDown' && !selfDefined ? 'slope' : 'freq';
      setRow(to);
      panel.current?.querySelector<HTMLElement>(`[data-xover-row="${to}"] [data-hfader]`)?.focus();
      e.preventDefault();
      return;
    }
    if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') return;
    const dir = e.key === 'ArrowRight' ? 1 : -1;
    e.preventDefault();
    if (row === 'slope' && !selfDefined) setSlope(stepOption(f.slope, dir, options));
    else setFreq(f.freq + dir * step * (e.shiftKey ? 10 : 1));
  };

  const slopeText = f.slope === 0 ? t('app.xover.slopeOff') : t('xover.slopeValue', { slope: f.slope });
  const title = leg === 'hpf' ? t('xover.highPassFilter') : t('xover.lowPassFilter');

  return (
    <div
      ref={panel}
      className={`zuno-xover${f.bypass ? ' is-bypassed' : ''}${locked ? ' is-locked' : ''}`}
      data-fader-group=""
      data-leg={leg}
      tabIndex={-1}
      onKeyDown={onPanelKey}
    >
      <div className="zuno-xover__head">
        <span className="zuno-xover__title">{title}</span>
        <button
          type="button"
          className={`zuno-xover__toggle${f.bypass ? '' : ' is-on'}`}
          disabled={locked}
          aria-pressed={!f.bypass}
          onClick={() => onChange({ bypass: !f.bypass })}
        >
          {f.bypass ? t('app.xover.off') : t('app.xover.on')}
        </button>
      </div>
      <div className="zuno-xover__row" data-xover-row="freq">
        <span className="zuno-xover__label">{t('xover.frequency')}</span>
        <HorizontalFader
          value={clamp(f.freq, XOVER_FREQ_MIN, XOVER_FREQ_MAX)}
          min={XOVER_FREQ_MIN}
          max={XOVER_FREQ_MAX}
          step={1}
          scale="log"
          keyStep={step}
          disabled={locked}
          ariaLabel={t('xover.faderFreq', { filter: title })}
          valueText={`${f.freq} Hz`}
          onFocus={() => setRow('freq')}
          onChange={setFreq}
        />
        <ValueBox
          value={f.freq}
          min={XOVER_BOX_MIN}
          max={XOVER_FREQ_MAX}
          step={1}
          arrowStep={step}
          format={(v) => `${v} Hz`}
          disabled={locked}
          ariaLabel={t('xover.editAria', { filter: title })}
          title={t('xover.editHint')}
          onCommit={setFreq}
        />
      </div>
      {!selfDefined && (
        <div className="zuno-xover__row" data-xover-row="slope">
          <span className="zuno-xover__label">{t('xover.slope')}</span>
          <HorizontalFader
            value={f.slope}
            min={options[0] ?? 0}
            max={options[options.length - 1] ?? 0}
            step={slopeStep(options)}
            keyValue={(key, _shift, v) =>
              key === 'ArrowRight' ? stepOption(v, 1, options) : key === 'ArrowLeft' ? stepOption(v, -1, options) : null
            }
            disabled={locked || options.length < 2}
            ariaLabel={t('xover.faderSlope', { filter: title })}
            valueText={slopeText}
            onFocus={() => setRow('slope')}
            onChange={setSlope}
          />
          <span className="zuno-xover__value">{slopeText}</span>
        </div>
      )}
      <div className="zuno-xover__row">
        <span className="zuno-xover__label">{t('xover.type')}</span>
        {typeOptions.length > 1 ? (
          <select
            className="zuno-xover__type"
            value={f.filterType}
            disabled={locked}
            aria-label={`${title} ${t('xover.type')}`}
            onChange={(e) => onChange(typeChangePatch(f, e.target.value, slopeOptions))}
          >
            {!typeOptions.includes(f.filterType) && (
              <option value={f.filterType}>{xoverTypeLabel(f.filterType, tr)}</option>
            )}
            {typeOptions.map((type) => (
              <option key={type} value={type}>
                {xoverTypeLabel(type, tr)}
              </option>
            ))}
          </select>
        ) : (
          <span className="zuno-xover__value">{xoverTypeLabel(typeOptions[0] ?? f.filterType, tr)}</span>
        )}
      </div>
      {selfDefined && (
        <div className="zuno-xover__row" data-xover-row="q">
          <span className="zuno-xover__label">{t('app.xover.q')}</span>
          <HorizontalFader
            value={clamp(f.q, SELF_DEFINED_Q.min, SELF_DEFINED_Q.max)}
            min={SELF_DEFINED_Q.min}
            max={SELF_DEFINED_Q.max}
            step={SELF_DEFINED_Q.step}
            disabled={locked}
            ariaLabel={`${title} Q`}
            onChange={(q) => onChange({ q })}
          />
          <span className="zuno-xover__value">Q: {fixed(f.q, 2)}</span>
        </div>
      )}
      <RefusalNotes notes={[refusal]} />
    </div>
  );
}
