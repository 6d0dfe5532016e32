/**
 * The rotary dial: an ARIA slider drawn on a 110 × 110 canvas centred at 0,
 * turned with a finger or a mouse (pointer events). Absolute dials follow the
 * pointer's angle; relative dials must be tapped once to arm (for 4 s after
 * the last touch) and are then turned or dragged up and down.
 */
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import {
  ACTIVE_LOOK_MS,
  ARM_MS,
  AbsoluteTracker,
  DEAD_CENTRE,
  DRAG_ENGAGE_PX,
  RotaryTracker,
  SWEEP,
  SWEEP_START,
  chooseGesture,
  polar,
  pointerAngle,
  snapValue,
  valueAngle,
  verticalValue,
  type Gesture,
} from './dialMath';
import { svgNumber } from '@/ui';

export interface RotaryDialProps {
  value: number;
  min?: number;
  max?: number;
  onChange?(value: number): void;
  onCommit?(value: number): void;
  step?: number;
  relative?: boolean;
  disabled?: boolean;
  tint?: string;
  /** Drawn size in CSS pixels. */
  size?: number;
  format?(value: number): string;
  hideLabel?: boolean;
  arc?: boolean;
  label?: string;
  /** The clock (tests). */
  now?: () => number;
}

const TICKS = 25;
const RING = 38;
const INNER = 35;
const TICK_R = 46;
const HALF = 55;

function arcPath(r: number, from: number, to: number): string {
  const a = polar(r, from);
  const b = polar(r, to);
  const large = to - from > 180 ? 1 : 0;
  return `M ${svgNumber(a.x, 2)} ${svgNumber(a.y, 2)} A ${r} ${r} 0 ${large} 1 ${svgNumber(b.x, 2)} ${svgNumber(b.y, 2)}`;
}

interface Press {
  id: number;
  x: number;
  y: number;
  startValue: number;
  moved: boolean;
  armedAtPress: boolean;
  pressAngle: number | null;
  pressShare: number;
  gesture: Gesture | null;
  absolute: AbsoluteTracker | null;
  rotary: RotaryTracker | null;
  last: number;
}

export function RotaryDial({
  value,
  min = 0,
  max = 255,
  onChange,
  onCommit,
  step,
  relative = false,
  disabled = false,
  tint,
  size = 160,
  format,
  hideLabel = false,
  arc = false,
  label,
  now = Date.now,
}: RotaryDialProps) {
  const ref = useRef<SVGSVGElement>(null);
  const press = useRef<Press | null>(null);
  const armedUntil = useRef(0);
  const [armed, setArmed] = useState(false);
  const [active, setActive] = useState(false);
  const activeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const armTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const range = { min, max, step };
  const still = !(max > min) || disabled;

  const arm = (on: boolean) => {
    if (armTimer.current) clearTimeout(armTimer.current);
    armedUntil.current = on ? now() + ARM_MS : 0;
    setArmed(on);
    if (on) armTimer.current = setTimeout(() => arm(false), ARM_MS);
  };

  useEffect(() => {
    if (!relative) return undefined;
    const outside = (e: globalThis.PointerEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) arm(false);
    };
    document.addEventListener('pointerdown', outside, true);
    return () => document.removeEventListener('pointerdown', outside, true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [relative]);

  useEffect(
    () => () => {
      if (activeTimer.current) clearTimeout(activeTimer.current);
      if (armTimer.current) clearTimeout(armTimer.current);
    },
    [],
  );

  const geometry = (e: PointerEvent) => {
    const box = ref.current!.getBoundingClientRect();
    const dx = e.clientX - (box.left + box.width / 2);
    const dy = e.clientY - (box.top + box.height / 2);
    const radius = (box.width / (2 * HALF)) * RING;
    return { dx, dy, share: radius > 0 ? Math.hypot(dx, dy) / radius : 0 };
  };

  const emit = (p: Press, next: number) => {
    if (next !== p.last) {
      p.last = next;
      onChange?.(next);
    }
  };

  const onPointerDown = (e: PointerEvent<SVGSVGElement>) => {
    if (still) return;
    const { dx, dy, share } = geometry(e);
    const armedNow = relative && armedUntil.current > now();
    const p: Press = {
      id: e.pointerId,
      x: e.clientX,
      y: e.clientY,
      startValue: value,
      moved: false,
      armedAtPress: armedNow,
      pressAngle: share < DEAD_CENTRE ? null : pointerAngle(dx, dy),
      pressShare: share,
      gesture: null,
      absolute: relative ? null : new AbsoluteTracker(range),
      rotary: null,
      last: value,
    };
    press.current = p;
    e.currentTarget.setPointerCapture?.(e.pointerId);
    setActive(true);
    if (activeTimer.current) clearTimeout(activeTimer.current);
    if (p.absolute) emit(p, p.absolute.move(dx, dy));
    if (armedNow) arm(true);
  };

  const onPointerMove = (e: PointerEvent<SVGSVGElement>) => {
    const p = press.current;
    if (!p || p.id !== e.pointerId) return;
    const mx = e.clientX - p.x;
    const my = e.clientY - p.y;
    if (Math.hypot(mx, my) >= DRAG_ENGAGE_PX) p.moved = true;
    const { dx, dy, share } = geometry(e);
    if (p.absolute) return emit(p, p.absolute.move(dx, dy));
    if (!p.armedAtPress || !p.moved) return;
    arm(true);
    if (!p.gesture) {
      p.gesture = chooseGesture(mx, my, p.pressAngle, p.pressShare);
      if (p.gesture === 'rotary') {
        p.rotary = new RotaryTracker(p.startValue, range);
        const start = geometry({ clientX: p.x, clientY: p.y } as PointerEvent);
        p.rotary.move(start.dx, start.dy, start.share);
      }
    }
    if (p.gesture === 'vertical') emit(p, verticalValue(p.startValue, -my, range));
    else emit(p, p.rotary!.move(dx, dy, share));
  };

  const finish = (e: PointerEvent<SVGSVGElement>) => {
    const p = press.current;
    if (!p || p.id !== e.pointerId) return;
    press.current = null;
    if (relative && !p.moved) arm(true);
    if (p.last !== p.startValue) onCommit?.(p.last);
    activeTimer.current = setTimeout(() => setActive(false), ACTIVE_LOOK_MS);
  };

  const onKeyDown = (e: KeyboardEvent<SVGSVGElement>) => {
    if (still) return;
    const unit = step ?? 1;
    const delta = { ArrowUp: unit, ArrowRight: unit, ArrowDown: -unit, ArrowLeft: -unit }[e.key];
    if (delta === undefined) return;
    e.preventDefault();
    const next = snapValue(value + delta, min, max, step);
    if (next !== value) {
      onChange?.(next);
      onCommit?.(next);
    }
  };

  const angle = valueAngle(value, min, max);
  const indicator = polar(RING, angle);
  const text = format ? format(value) : String(value);
  const classes = ['dial'];
  if (active) classes.push('is-active');
  if (armed) classes.push('is-armed');
  if (disabled) classes.push('is-disabled');
  return (
    <div className={classes.join(' ')} style={{ width: size, ['--dial-tint' as string]: tint }}>
      <svg
        ref={ref}
        viewBox={`${-HALF} ${-HALF} ${2 * HALF} ${2 * HALF}`}
        width={size}
        height={size}
        role="slider"
        aria-label={label}
        aria-valuemin={min}
        aria-valuemax={max}
        aria-valuenow={value}
        aria-valuetext={text}
        aria-disabled={disabled || undefined}
        tabIndex={disabled ? -1 : 0}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={finish}
        onPointerCancel={finish}
        onKeyDown={onKeyDown}
        onBlur={() => relative && arm(false)}
        style={{ touchAction: 'none' }}
      >
        {Array.from({ length: TICKS }, (_, i) => {
          const at = polar(TICK_R, SWEEP_START + (i * SWEEP) / (TICKS - 1));
          return <circle key={i} className="dial-tick" cx={at.x} cy={at.y} r={active ? 1.9 : 1.1} />;
        })}
        <circle className="dial-ring" r={RING} />
        <circle className="dial-inner" r={INNER} />
        {arc && <path className="dial-track" d={arcPath(RING, SWEEP_START, SWEEP_START + SWEEP)} />}
        {arc && angle > SWEEP_START + 0.5 && <path className="dial-fill" d={arcPath(RING, SWEEP_START, angle)} />}
        <circle className="dial-dot" cx={indicator.x} cy={indicator.y} r={active ? 3.8 : 2.8} />
      </svg>
      {!hideLabel && <div className="dial-label">{text}</div>}
    </div>
  );
}
