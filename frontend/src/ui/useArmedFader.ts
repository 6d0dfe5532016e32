/**
 * Pointer handling shared by the faders: the first press on a fader that is
 * not armed only arms it; later presses and drags set the value under the
 * pointer, handed on once per frame; leaving focus disarms.
 */
import { useRef, useState, type PointerEvent, type RefObject } from 'react';
import { useFrameCoalescer } from './useFrameCoalescer';

export interface ArmedFader {
  track: RefObject<HTMLDivElement | null>;
  armed: boolean;
  handlers: {
    onBlur(): void;
    onPointerDown(e: PointerEvent<HTMLDivElement>): void;
    onPointerMove(e: PointerEvent<HTMLDivElement>): void;
    onPointerUp(e: PointerEvent<HTMLDivElement>): void;
    onPointerCancel(e: PointerEvent<HTMLDivElement>): void;
  };
}

/** `valueAt` turns a pointer position inside the track's rectangle into a value. */
export function useArmedFader(options: {
  value: number;
  disabled?: boolean;
  onChange(value: number): void;
  valueAt(e: { clientX: number; clientY: number }, rect: DOMRect | null): number;
}): ArmedFader {
  const track = useRef<HTMLDivElement | null>(null);
  const [armed, setArmed] = useState(false);
  const dragging = useRef(false);
  const frames = useFrameCoalescer<number>((v) => {
    if (v !== options.value) options.onChange(v);
  });
  const at = (e: PointerEvent<HTMLDivElement>) => options.valueAt(e, track.current?.getBoundingClientRect() ?? null);
  const endDrag = (e: PointerEvent<HTMLDivElement>) => {
    if (!dragging.current) return;
    dragging.current = false;
    e.currentTarget.releasePointerCapture?.(e.pointerId);
    frames.flush();
  };
  return {
    track,
    armed,
    handlers: {
      onBlur() {
        setArmed(false);
        dragging.current = false;
      },
      onPointerDown(e) {
        if (options.disabled || (e.button ?? 0) !== 0) return;
        e.preventDefault();
        track.current?.focus();
        if (!armed) {
          setArmed(true);
          return;
        }
        dragging.current = true;
        e.currentTarget.setPointerCapture?.(e.pointerId);
        frames.push(at(e));
        frames.flush();
      },
      onPointerMove(e) {
        if (!dragging.current || options.disabled) return;
        frames.push(at(e));
      },
      onPointerUp: endDrag,
      onPointerCancel: endDrag,
    },
  };
}
