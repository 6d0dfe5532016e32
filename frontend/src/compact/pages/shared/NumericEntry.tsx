/** A value button that opens an entry dialog with a decimal keyboard, nudges, multipliers and a sign flip. */
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { CompactModal } from '@/compact/controls/Modal';
import { Button } from '@/compact/controls/buttons';
import { useFormatFixed } from '@/ui';
import { applyEntryAction, entryDecimals, parseEntry, snapToStep } from '../logic/values';

export interface NumericEntryProps {
  value: number;
  min: number;
  max: number;
  step: number;
  unit?: string;
  decimals?: number;
  signed?: boolean;
  nudges?: readonly number[];
  /** Values the dialog offers to take in one tap, shown with the unit. */
  quickValues?: readonly number[];
  /** Multiplier buttons with their labels. */
  multipliers?: ReadonlyArray<{ times: number; label: string }>;
  title?: string;
  /** The button's text instead of the number. */
  format?(value: number): string;
  /** The range line instead of the default one. */
  rangeText?: string;
  disabled?: boolean;
  className?: string;
  onCommit(value: number): void;
}

export function NumericEntry(props: NumericEntryProps) {
  const { value, step, unit, signed, disabled, className, format } = props;
  const { t } = useTranslation();
  const fmt = useFormatFixed();
  const decimals = props.decimals ?? entryDecimals(step);
  const [open, setOpen] = useState(false);
  const text = (v: number) => `${signed && v > 0 ? '+' : ''}${fmt(v, decimals)}`;
  const shown = format ? format(value) : `${text(value)}${unit ? ` ${unit}` : ''}`;
  return (
    <>
      <button
        type="button"
        className={`entry-button ${className ?? ''}`}
        disabled={disabled}
        onClick={() => setOpen(true)}
        aria-label={props.title ?? t('mobile.numericInput.title')}
      >
        {shown}
      </button>
      {open && <EntryDialog {...props} decimals={decimals} onClose={() => setOpen(false)} text={text} />}
    </>
  );
}

function EntryDialog({
  value,
  min,
  max,
  step,
  unit,
  decimals,
  nudges = [],
  quickValues = [],
  multipliers = [],
  title,
  rangeText,
  onCommit,
  onClose,
  text,
}: NumericEntryProps & { decimals: number; onClose(): void; text(v: number): string }) {
  const { t, i18n } = useTranslation();
  const fmt = useFormatFixed();
  const [draft, setDraft] = useState(() => fmt(value, decimals));
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const timer = setTimeout(() => {
      field.current?.focus();
      field.current?.select();
    }, 50);
    return () => clearTimeout(timer);
  }, []);
  const range = { min, max, step };
  const current = () => parseEntry(draft, value);
  const show = (v: number) => setDraft(fmt(v, decimals));
  const commit = () => {
    onCommit(snapToStep(current(), min, max, step));
    onClose();
  };
  const amount = (a: number) => `${a < 0 ? '−' : '+'}${fmt(Math.abs(a), entryDecimals(Math.abs(a)))}`;
  return (
    <CompactModal
      title={title ?? t('mobile.numericInput.title')}
      onClose={onClose}
      actions={
        <>
          <Button variant="ghost" onClick={onClose}>
            {t('mobile.common.cancel')}
          </Button>
          <Button variant="primary" onClick={commit}>
            {t('mobile.common.ok')}
          </Button>
        </>
      }
    >
      <div className="entry-dialog" lang={i18n.language}>
        <div className="entry-field">
          <input
            ref={field}
            inputMode="decimal"
            value={draft}
            aria-label={title ?? t('mobile.numericInput.title')}
            onChange={(e) => setDraft(e.target.value)}
            onKeyDown={(e) => e.key === 'Enter' && commit()}
          />
          {unit && <span className="entry-unit">{unit}</span>}
        </div>
        {quickValues.length > 0 && (
          <div className="entry-nudges entry-quick">
            {quickValues.map((q) => (
              <Button key={`q${q}`} size="small" onClick={() => show(q)}>
                {`${fmt(q, decimals)}${unit ? ` ${unit}` : ''}`}
              </Button>
            ))}
          </div>
        )}
        <div className="entry-nudges">
          {nudges.map((n) => (
            <Button key={`n${n}`} size="small" onClick={() => show(applyEntryAction(current(), { add: n }, range))}>
              {amount(n)}
            </Button>
          ))}
          {multipliers.map((m) => (
            <Button
              key={`m${m.times}`}
              size="small"
              onClick={() => show(applyEntryAction(current(), { times: m.times }, range))}
            >
              {m.label}
            </Button>
          ))}
          {min < 0 && (
            <Button
              size="small"
              aria-label={t('mobile.numericInput.flipSign')}
              onClick={() => show(applyEntryAction(current(), { flip: true }, range))}
            >
              ±
            </Button>
          )}
        </div>
        <p className="entry-range">
          {rangeText ?? t('mobile.numericInput.range', { min: text(min), max: text(max), unit: unit ?? '' })}
        </p>
      </div>
    </CompactModal>
  );
}
