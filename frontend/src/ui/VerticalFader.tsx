/**
 * Vertical fader (the gain of a band strip). The first press on a fader that
 * is not armed only arms it, so a stray click never changes a value; later
 * presses and drags set the value under the pointer. Leaving focus disarms.
 */
import './controls.css';
import type { KeyboardEvent } from 'react';
import { positionOf, verticalKeyValue, verticalValueAt } from './faderMath';
import { useArmedFader } from './useArmedFader';
import { clamp } from './values';

export interface VerticalFaderProps {
  value: number;
  min: number;
  max: number;
  step: number;
  onChange(value: number): void;
  /** Called when the fader takes the focus (a band strip selects its band). */
  onFocus?(): void;
  disabled?: boolean;
  /** Where the fill starts (default 0, kept inside the range). */
  zero?: number;
  ariaLabel?: string;
  valueText?: string;
  className?: string;
}

export function VerticalFader({
  value,
  min,
  max,
  step,
  onChange,
  onFocus,
  disabled,
  zero = 0,
  ariaLabel,
  valueText,
  className,
}: VerticalFaderProps) {
  const range = { min, max, step };
  const { track, armed, handlers } = useArmedFader({
    value,
    disabled,
    onChange,
    valueAt: (e, rect) => verticalValueAt(e.clientY, rect?.top ?? 0, rect?.height ?? 0, range),
  });

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (disabled) return;
    const next = verticalKeyValue(e.key, e.shiftKey, value, range);
    if (next === null) return;
    e.preventDefault();
    e.stopPropagation();
    if (next !== value) onChange(next);
  };

  const pos = positionOf(value, range);
  const zeroPos = positionOf(clamp(zero, min, max), range);
  const fillBottom = Math.min(pos, zeroPos) * 100;
  const fillHeight = Math.abs(pos - zeroPos) * 100;

  return (
    <div
      ref={track}
      className={`zuno-vfader${armed ? ' is-armed' : ''}${disabled ? ' is-disabled' : ''}${className ? ` ${className}` : ''}`}
      role="slider"
      aria-orientation="vertical"
      aria-label={ariaLabel}
      aria-valuemin={min}
      aria-valuemax={max}
      aria-valuenow={value}
      aria-valuetext={valueText}
      aria-disabled={disabled || undefined}
      data-armed={armed ? 'true' : 'false'}
      tabIndex={disabled ? -1 : 0}
      onFocus={() => onFocus?.()}
      {...handlers}
      onKeyDown={onKeyDown}
    >
      <div className="zuno-vfader__zero" style={{ bottom: `${zeroPos * 100}%` }} />
      <div className="zuno-vfader__fill" style={{ bottom: `${fillBottom}%`, height: `${fillHeight}%` }} />
      <div className="zuno-vfader__thumb" style={{ bottom: `${pos * 100}%` }} />
    </div>
  );
}
