/**
 * The hand editor of one input's seven correction bands: frequency, gain and
 * Q per band, AUTO back to the measured bands and FLAT to zero gain. A field
 * is taken on Enter or when it is left; a cleared field takes 1000 Hz, 0 dB
 * or Q 1, and text that is not a number leaves the band as it was.
 */
import { useEffect, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { parseBoxValue, useFormatFixed } from '@/ui';
import type { EqBandDraft } from '../steps';

type Field = 'freq' | 'gain' | 'q';

const LIMITS: Record<Field, { min: number; max: number; step: number; empty: number }> = {
  freq: { min: 20, max: 20000, step: 1, empty: 1000 },
  gain: { min: -24, max: 12, step: 0.1, empty: 0 },
  q: { min: 0.1, max: 15, step: 0.1, empty: 1 },
};

/** The steps of the nudge buttons beside gain and Q, where the editor offers them (the phone). */
export const BAND_NUDGES: Readonly<Partial<Record<Field, readonly number[]>>> = {
  gain: [-1, -0.1, 0.1, 1],
  q: [-0.1, 0.1],
};

/** The band with `field` moved by `step`: clamped to the field's range and rounded to its step. */
export function nudgeBand(band: EqBandDraft, field: Field, step: number): EqBandDraft {
  const l = LIMITS[field];
  const value = Math.min(l.max, Math.max(l.min, Math.round((band[field] + step) / l.step) * l.step));
  return { ...band, [field]: Number(value.toFixed(6)), mode: 'Parametric' };
}

/** The band after a typed value: clamped and rounded to the field's step; null when the text is no number. */
export function editBand(band: EqBandDraft, field: Field, text: string): EqBandDraft | null {
  const l = LIMITS[field];
  const value = text.trim() === '' ? l.empty : parseBoxValue(text, l.min, l.max, l.step);
  if (value === null) return null;
  return { ...band, [field]: value, mode: 'Parametric' };
}

function BandField(props: {
  value: number;
  field: Field;
  label: string;
  disabled: boolean;
  onCommit(text: string): void;
}) {
  const fixed = useFormatFixed();
  const shown = fixed(props.value, props.field === 'freq' ? 0 : 1);
  const [text, setText] = useState(shown);
  useEffect(() => setText(shown), [shown]);
  const commit = () => {
    if (text !== shown) props.onCommit(text);
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') commit();
    if (e.key === 'Escape') setText(shown);
  };
  return (
    <input
      type="text"
      inputMode="decimal"
      className="zuno-wizard-eq__field"
      aria-label={props.label}
      value={text}
      disabled={props.disabled}
      onChange={(e) => setText(e.target.value)}
      onBlur={commit}
      onKeyDown={onKey}
    />
  );
}

export function InputEqBandEditor(props: {
  bands: readonly EqBandDraft[];
  autoBands: readonly EqBandDraft[];
  disabled: boolean;
  /** Nudge buttons beside gain and Q (−1, −0.1, +0.1, +1 dB; −0.1, +0.1). */
  nudges?: boolean;
  onChange(bands: EqBandDraft[]): void;
}) {
  const { t } = useTranslation();
  const fixed = useFormatFixed();
  const nudge = (i: number, field: Field, step: number) =>
    props.onChange(props.bands.map((b, j) => (j === i ? nudgeBand(b, field, step) : b)));
  const set = (i: number, field: Field, text: string) => {
    const next = editBand(props.bands[i], field, text);
    if (next) props.onChange(props.bands.map((b, j) => (j === i ? next : b)));
  };
  const names: Record<Field, string> = {
    freq: t('wizard.oemLinearization.editor.frequency'),
    gain: t('wizard.oemLinearization.editor.gain'),
    q: t('wizard.oemLinearization.editor.q'),
  };
  return (
    <div className="zuno-wizard-eq__editor" data-testid="wizard-input-eq-editor">
      <table className="zuno-wizard-eq__bands">
        <thead>
          <tr>
            <th>#</th>
            <th>{names.freq} (Hz)</th>
            <th>{names.gain} (dB)</th>
            <th>{names.q}</th>
          </tr>
        </thead>
        <tbody>
          {props.bands.map((b, i) => (
            <tr key={i}>
              <td>{i + 1}</td>
              {(['freq', 'gain', 'q'] as const).map((f) => (
                <td key={f}>
                  <BandField
                    value={b[f]}
                    field={f}
                    label={t('app.wizard.oemLinearization.band.field', { field: names[f], band: i + 1 })}
                    disabled={props.disabled}
                    onCommit={(text) => set(i, f, text)}
                  />
                  {props.nudges &&
                    BAND_NUDGES[f]?.map((step) => (
                      <button
                        key={step}
                        type="button"
                        className="zuno-btn zuno-wizard-eq__nudge"
                        disabled={props.disabled}
                        aria-label={t('app.wizard.oemLinearization.band.nudge', {
                          field: names[f],
                          band: i + 1,
                          step: `${step > 0 ? '+' : '−'}${fixed(Math.abs(step), Math.abs(step) < 1 ? 1 : 0)}`,
                        })}
                        onClick={() => nudge(i, f, step)}
                      >
                        {`${step > 0 ? '+' : '−'}${fixed(Math.abs(step), Math.abs(step) < 1 ? 1 : 0)}`}
                      </button>
                    ))}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
      <div className="zuno-wizard-delay__actions">
        <button
          type="button"
          className="zuno-btn"
          data-testid="wizard-input-eq-auto"
          disabled={props.disabled || props.autoBands.length === 0}
          title={props.autoBands.length === 0 ? t('app.wizard.oemLinearization.autoNone') : undefined}
          onClick={() => props.onChange([...props.autoBands])}
        >
          {t('wizard.oemLinearization.editor.auto')}
        </button>
        <button
          type="button"
          className="zuno-btn"
          data-testid="wizard-input-eq-flat"
          disabled={props.disabled}
          onClick={() => props.onChange(props.bands.map((b) => ({ ...b, gain: 0, mode: 'Parametric' })))}
        >
          {t('wizard.oemLinearization.editor.flat')}
        </button>
      </div>
    </div>
  );
}
