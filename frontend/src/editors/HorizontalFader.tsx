/**
 * Horizontal fader, linear or logarithmic, with the same arming rule as the
 * vertical one. Up and Down move the focus to the fader of the previous or
 * next row of the surrounding fader group (`data-fader-group`).
 */
import { useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { horizontalKeyValue, horizontalValueAt, positionOf, type FaderScale } from './faderMath';
import { useFrameCoalescer } from './useFrameCoalescer';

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
  const track = useRef<HTMLDivElement>(null);
  const [armed, setArmed] = useState(false);
  const dragging = useRef(false);
  const range = { min, max, step, scale, keyStep };
  const frames = useFrameCoalescer<number>((v) => {
    if (v !== value) onChange(v);
  });

  const valueAt = (clientX: number) => {
    const rect = track.current?.getBoundingClientRect();
    return horizontalValueAt(clientX, rect?.left ?? 0, rect?.width ?? 0, range);
  };

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (disabled || (e.button ?? 0) !== 0) return;
    e.preventDefault();
    track.current?.focus();
    if (!armed) {
      setArmed(true);
      return;
    }
    dragging.current = true;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    frames.push(valueAt(e.clientX));
    frames.flush();
  };

  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    if (!dragging.current || disabled) return;
    frames.push(valueAt(e.clientX));
  };

  const endDrag = (e: PointerEvent<HTMLDivElement>) => {
    if (!dragging.current) return;
    dragging.current = false;
    e.currentTarget.releasePointerCapture?.(e.pointerId);
    frames.flush();
  };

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
      onBlur={() => {
        setArmed(false);
        dragging.current = false;
      }}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endDrag}
      onPointerCancel={endDrag}
      onKeyDown={onKeyDown}
    >
      <div className="zuno-hfader__fill" style={{ width: `${pos * 100}%` }} />
      <div className="zuno-hfader__thumb" style={{ left: `${pos * 100}%` }} />
    </div>
  );
}
