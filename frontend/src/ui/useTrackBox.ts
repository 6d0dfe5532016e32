/**
 * Where the first control matching a selector sits beside a scale column: its
 * top and height relative to the scale's own box, kept current while either
 * changes size. A scale drawn with these numbers lines up with the control's
 * travel whatever sits above or below it.
 */
import { useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { svgNumber } from './numberFormat';

export interface TrackBox {
  top: number;
  height: number;
}

export function useTrackBox<T extends HTMLElement>(
  selector: string,
  /** Anything whose change may add or remove the scale or the control. */
  layoutKey: unknown = null,
): [RefObject<T | null>, TrackBox | null] {
  const ref = useRef<T | null>(null);
  const [box, setBox] = useState<TrackBox | null>(null);
  useLayoutEffect(() => {
    const scale = ref.current;
    const area = scale?.parentElement;
    if (!scale || !area) return;
    const measure = () => {
      const track = area.querySelector(selector);
      if (!track) return setBox(null);
      const a = scale.getBoundingClientRect();
      const b = track.getBoundingClientRect();
      const next = { top: Math.round(b.top - a.top), height: Math.round(b.height) };
      setBox((old) => (old && old.top === next.top && old.height === next.height ? old : next));
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(area);
    const track = area.querySelector(selector);
    if (track) observer.observe(track);
    return () => observer.disconnect();
  }, [selector, layoutKey]);
  return [ref, box];
}

/** The CSS top of a scale mark `fromBottom` (0 … 1) of the way up a measured track. */
export function markTop(box: TrackBox | null, fromBottom: number): string | undefined {
  return box ? `${svgNumber(box.top + (1 - fromBottom) * box.height)}px` : undefined;
}
