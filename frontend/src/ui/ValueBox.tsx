/**
 * Click-to-edit value box: click, Enter or Space opens an input with the
 * value selected; Enter or leaving commits, Escape cancels. A comma counts as
 * decimal point (and the box writes the language's decimal mark); the number is clamped and rounded to the step; anything that
 * is not a number changes nothing.
 */
import './controls.css';
import { useEffect, useImperativeHandle, useRef, useState, type KeyboardEvent, type Ref } from 'react';
import { useLocalizeDecimals } from './numberFormat';
import { clamp, parseBoxValue, roundToStep } from './values';

export interface ValueBoxHandle {
  open(): void;
}

export interface ValueBoxProps {
  value: number;
  min: number;
  max: number;
  step: number;
  /** The closed box's text. */
  format?(value: number): string;
  /** The number shown in the input when it opens (default: the value itself). */
  editText?(value: number): string;
  onCommit(value: number): void;
  /** Arrow keys inside the open input move the value by this (ten with Shift), each move sent at once. */
  arrowStep?: number;
  disabled?: boolean;
  ariaLabel?: string;
  title?: string;
  className?: string;
  ref?: Ref<ValueBoxHandle>;
}

export function ValueBox({
  value,
  min,
  max,
  step,
  format,
  editText,
  onCommit,
  arrowStep,
  disabled,
  ariaLabel,
  title,
  className,
  ref,
}: ValueBoxProps) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState('');
  const input = useRef<HTMLInputElement>(null);
  const cancelled = useRef(false);
  const local = useLocalizeDecimals();

  const open = () => {
    if (disabled) return;
    cancelled.current = false;
    setText(local(editText ? editText(value) : String(value)));
    setEditing(true);
  };
  useImperativeHandle(ref, () => ({ open }));

  useEffect(() => {
    if (editing) {
      input.current?.focus();
      input.current?.select();
    }
  }, [editing]);

  const commit = () => {
    setEditing(false);
    if (cancelled.current) return;
    const parsed = parseBoxValue(text, min, max, step);
    if (parsed !== null && parsed !== value) onCommit(parsed);
  };

  const onInputKey = (e: KeyboardEvent<HTMLInputElement>) => {
    e.stopPropagation();
    if (e.key === 'Enter') {
      e.preventDefault();
      commit();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      cancelled.current = true;
      setEditing(false);
    } else if (arrowStep && ['ArrowUp', 'ArrowRight', 'ArrowDown', 'ArrowLeft'].includes(e.key)) {
      e.preventDefault();
      const dir = e.key === 'ArrowUp' || e.key === 'ArrowRight' ? 1 : -1;
      const base = parseBoxValue(text, min, max, step) ?? value;
      const next = clamp(roundToStep(base + dir * arrowStep * (e.shiftKey ? 10 : 1), step), min, max);
      setText(local(String(next)));
      if (next !== value) onCommit(next);
    }
  };

  if (editing) {
    return (
      <input
        ref={input}
        className={`zuno-valuebox zuno-valuebox--editing${className ? ` ${className}` : ''}`}
        value={text}
        inputMode="decimal"
        aria-label={ariaLabel}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={onInputKey}
        onBlur={commit}
      />
    );
  }
  return (
    <button
      type="button"
      className={`zuno-valuebox${className ? ` ${className}` : ''}`}
      disabled={disabled}
      aria-label={ariaLabel}
      title={title}
      onClick={open}
      onKeyDown={(e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          e.stopPropagation();
          open();
        }
      }}
    >
      {local(format ? format(value) : String(value))}
    </button>
  );
}
