/**
 * Horizontal fader, linear or logarithmic, with the same arming rule as the
 * vertical one. Up and Down move the focus to the fader of the previous or
 * next row of the surrounding fader group (`data-fader-group`).
 */
import './controls.css';
import type { KeyboardEvent } from 'react';
import { horizontalKeyValue, horizontalValueAt, positionOf, type FaderScale } from './faderMath';
import { useArmedFader } from './useArmedFader';

export interface HorizontalFaderProps {
  value: number;
  min?: number;
  max?: number;
  step?: number;
  scale?: FaderScale;
  /** Right/Left move by this (ten times with Shift) and snap to its multiples. */
  keyStep?: number;
  /** A page's own key rule: a number is the new value, null lets the fader handle the key. */
  keyValue?(key: string, shift: boolean, value: number): number | null;
  onChange(value: number): void;
  onFocus?(): void;
  disabled?: boolean;
  ariaLabel?: string;
  valueText?: string;
  className?: string;
}

/** Moves the focus to the previous (−1) or next (+1) fader of the element's fader group. */
export function focusSiblingFader(from: HTMLElement, dir: 1 | -1): boolean {
  const group = from.closest('[data-fader-group]');
  if (!group) return false;
  const faders = Array.from(group.querySelectorAll<HTMLElement>('[data-hfader]:not([aria-disabled="true"])'));
  const at = faders.indexOf(from);
  const next = faders[at + dir];
  if (at < 0 || !next) return false;
  next.focus();
  return true;
}

export function HorizontalFader({
  value,
  min = 0,
  max = 100,
  step = 1,
  scale = 'linear',
  keyStep,
  keyValue,
  onChange,
  onFocus,
  disabled,
  ariaLabel,
  valueText,
  className,
}: HorizontalFaderProps) {
  const range = { min, max, step, scale, keyStep };
  const { track, armed, handlers } = useArmedFader({
    value,
    disabled,
    onChange,
    valueAt: (e, rect) => horizontalValueAt(e.clientX, rect?.left ?? 0, rect?.width ?? 0, range),
  });

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (disabled) return;
    if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
      if (focusSiblingFader(e.currentTarget, e.key === 'ArrowUp' ? -1 : 1)) {
        e.preventDefault();
        e.stopPropagation();
      }
      return;
    }
    const own = keyValue?.(e.key, e.shiftKey, value);
    const next = own ?? horizontalKeyValue(e.key, e.shiftKey, value, range);
    if (next === null || next === undefined) return;
    e.preventDefault();
    e.stopPropagation();
    if (next !== value) onChange(next);
  };

  const pos = positionOf(value, range);
  return (
    <div
      ref={track}
      className={`zuno-hfader${armed ? ' is-armed' : ''}${disabled ? ' is-disabled' : ''}${className ? ` ${className}` : ''}`}
      role="slider"
      aria-orientation="horizontal"
      aria-label={ariaLabel}
      aria-valuemin={min}
      aria-valuemax={max}
      aria-valuenow={value}
      aria-valuetext={valueText}
      aria-disabled={disabled || undefined}
      data-hfader=""
      data-armed={armed ? 'true' : 'false'}
      tabIndex={disabled ? -1 : 0}
      onFocus={() => onFocus?.()}
      {...handlers}
      onKeyDown={onKeyDown}
    >
      <div className="zuno-hfader__fill" style={{ width: `${pos * 100}%` }} />
      <div className="zuno-hfader__thumb" style={{ left: `${pos * 100}%` }} />
    </div>
  );
}
