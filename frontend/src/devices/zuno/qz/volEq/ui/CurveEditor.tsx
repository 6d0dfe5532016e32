/**
 * The curve plot of the volume-EQ band editor: click adds a point, drag
 * moves it, double-click removes it, arrow keys nudge the selected point.
 */
import { useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { VR_LEVEL_MAX_DB, VR_LEVEL_MIN_DB } from '@/devices/zuno/qz/protocol/constants';
import type { VrCurve } from '@/devices/zuno/qz/protocol/volEq';
import { useFormatFixed } from '@/ui';
import { curveValue, nudgePoint, removePoint } from '../curves';
import {
  HIT_RADIUS,
  PLOT,
  PLOT_HEIGHT,
  PLOT_WIDTH,
  curveAreaPath,
  curvePath,
  dragPoint,
  keyMove,
  levelX,
  plotRange,
  pointAt,
  pointerValue,
  pressAt,
  stepY,
} from './curvePlot';

export interface CurveEditorProps {
  curve: VrCurve;
  /** Every change; `commit` is false while a drag is running. */
  onChange(curve: VrCurve, commit: boolean): void;
  selected: number | null;
  onSelect(index: number | null): void;
  /** The level the device measures now (dBFS), when known. */
  liveLevel: number | null;
  /** The last notice; replaces the hint line. */
  notice: string | null;
  onNotice(text: string): void;
}

const isTouch = () => typeof window !== 'undefined' && window.matchMedia?.('(pointer: coarse)').matches === true;

export function CurveEditor({ curve, onChange, selected, onSelect, liveLevel, notice, onNotice }: CurveEditorProps) {
  const { t } = useTranslation();
  const fmt = useFormatFixed();
  const svg = useRef<SVGSVGElement>(null);
  const drag = useRef<{ index: number; range: number; curve: VrCurve } | null>(null);
  const [hover, setHover] = useState<{ x: number; y: number } | null>(null);
  const range = plotRange(curve, drag.current?.range ?? 0);
  const points = curve.points;

  const toPlot = (e: { clientX: number; clientY: number }) => {
    const box = svg.current?.getBoundingClientRect();
    if (!box || box.width === 0 || box.height === 0) return { x: 0, y: 0 };
    return {
      x: ((e.clientX - box.left) / box.width) * PLOT.width,
      y: ((e.clientY - box.top) / box.height) * PLOT.height,
    };
  };

  const full = () => onNotice(t('app.qzService.volEq.maxPoints'));

  const onPointerDown = (e: PointerEvent<SVGSVGElement>) => {
    if (e.button !== 0 || e.detail > 1) return;
    const { x, y } = toPlot(e);
    const hit = pointAt(curve, x, y, range, 10);
    let index = hit;
    let next = curve;
    if (hit < 0) {
      const { level, step } = pointerValue(x, y, range);
      const press = pressAt(curve, level, step);
      if ('refusal' in press) {
        full();
        return;
      }
      ({ curve: next, index } = press);
      if (press.inserted) onChange(next, false);
    }
    onSelect(index);
    drag.current = { index, range, curve: next };
    svg.current?.focus();
    (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
  };

  const onPointerMove = (e: PointerEvent<SVGSVGElement>) => {
    const at = toPlot(e);
    setHover(at);
    const d = drag.current;
    if (!d) return;
    const { level, step } = pointerValue(at.x, at.y, d.range);
    const next = dragPoint(d.curve, d.index, level, step);
    d.curve = next;
    onChange(next, false);
  };

  const endDrag = () => {
    const d = drag.current;
    drag.current = null;
    if (d) onChange(d.curve, true);
  };

  const remove = (index: number) => {
    const next = removePoint(curve, index);
    if (!next) {
      onNotice(t('volEq.hint.min'));
      return;
    }
    onSelect(null);
    onChange(next, true);
  };

  const onDoubleClick = (e: { clientX: number; clientY: number }) => {
    const { x, y } = toPlot(e);
    const hit = pointAt(curve, x, y, range, HIT_RADIUS);
    if (hit >= 0) remove(hit);
  };

  const onKeyDown = (e: KeyboardEvent<SVGSVGElement>) => {
    if (selected === null || !points[selected]) return;
    if (e.key === 'Delete' || e.key === 'Backspace') {
      e.preventDefault();
      remove(selected);
      return;
    }
    if (e.key === 'Tab') {
      e.preventDefault();
      const n = points.length;
      onSelect((selected + (e.shiftKey ? n - 1 : 1)) % n);
      return;
    }
    const move = keyMove(e.key, e.shiftKey);
    if (!move) return;
    e.preventDefault();
    onChange(nudgePoint(curve, selected, move.dLevel, move.dStep), true);
  };

  const db = (step: number) => `${step >= 0 ? '+' : ''}${fmt(step / 10, 1)}`;
  const grid = [-60, -50, -40, -30, -20, -10, 0];
  const rows = [range, range / 2, 0, -range / 2, -range];
  const hoverValue =
    hover && points.length >= 2 && !drag.current
      ? (() => {
          const { level } = pointerValue(hover.x, hover.y, range);
          return { level, step: curveValue(curve, level) };
        })()
      : null;
  const focus = selected !== null && points[selected] ? points[selected] : null;
  const liveX = liveLevel !== null ? levelX(Math.max(VR_LEVEL_MIN_DB, Math.min(VR_LEVEL_MAX_DB, liveLevel))) : null;

  return (
    <div className="zuno-vreq-curve">
      <svg
        ref={svg}
        className="zuno-vreq-curve__plot"
        viewBox={`0 0 ${PLOT.width} ${PLOT.height}`}
        role="application"
        aria-label={t('volEq.plot.aria')}
        tabIndex={0}
        data-points={points.length}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
        onPointerLeave={() => setHover(null)}
        onDoubleClick={onDoubleClick}
        onKeyDown={onKeyDown}
      >
        <rect x={PLOT.left} y={PLOT.top} width={PLOT_WIDTH} height={PLOT_HEIGHT} className="zuno-vreq-curve__bg" />
        {grid.map((l) => (
          <g key={l}>
            <line x1={levelX(l)} x2={levelX(l)} y1={PLOT.top} y2={PLOT.top + PLOT_HEIGHT} className="zuno-vreq-grid" />
            <text x={levelX(l)} y={PLOT.top + PLOT_HEIGHT + 12} textAnchor="middle" className="zuno-vreq-tick">
              {l}
            </text>
          </g>
        ))}
        {rows.map((r) => (
          <g key={r}>
            <line
              x1={PLOT.left}
              x2={PLOT.left + PLOT_WIDTH}
              y1={stepY(r * 10, range)}
              y2={stepY(r * 10, range)}
              className={r === 0 ? 'zuno-vreq-zero' : 'zuno-vreq-grid'}
            />
            <text x={PLOT.left - 4} y={stepY(r * 10, range) + 3} textAnchor="end" className="zuno-vreq-tick">
              {r > 0 ? `+${r}` : r}
            </text>
          </g>
        ))}
        <text x={PLOT.left - 4} y={PLOT.top - 8} textAnchor="end" className="zuno-vreq-caption">
          dB
        </text>
        <text x={PLOT.left} y={PLOT.height - 6} className="zuno-vreq-caption">
          {t('volEq.plot.quiet')}
        </text>
        <text x={PLOT.left + PLOT_WIDTH / 2} y={PLOT.height - 6} textAnchor="middle" className="zuno-vreq-caption">
          {t('volEq.point.level')}
        </text>
        <text x={PLOT.left + PLOT_WIDTH} y={PLOT.height - 6} textAnchor="end" className="zuno-vreq-caption">
          {t('volEq.plot.loud')}
        </text>
        {points.length === 0 ? (
          <text x={PLOT.left + PLOT_WIDTH / 2} y={PLOT.top + PLOT_HEIGHT / 2} textAnchor="middle">
            {t('volEq.curveEmpty')}
          </text>
        ) : (
          <>
            <path d={curveAreaPath(curve, range)} className="zuno-vreq-area" />
            <path d={curvePath(curve, range)} className="zuno-vreq-line" />
            {points.map((p, i) => (
              <circle
                key={i}
                cx={levelX(p.levelDb)}
                cy={stepY(p.gainStep, range)}
                r={i === selected ? 6 : 4.5}
                className={`zuno-vreq-point${i === selected ? ' is-selected' : ''}`}
                data-level={p.levelDb}
                data-step={p.gainStep}
              />
            ))}
          </>
        )}
        {liveX !== null && liveLevel !== null && (
          <g className="zuno-vreq-live">
            <line x1={liveX} x2={liveX} y1={PLOT.top} y2={PLOT.top + PLOT_HEIGHT} />
            <text x={liveX + 4} y={PLOT.top - 6}>
              {t('volEq.plot.now', {
                level: fmt(liveLevel, 0),
                offset: db(curveValue(curve, liveLevel)),
              })}
            </text>
          </g>
        )}
        {focus && (
          <text x={PLOT.left + PLOT_WIDTH} y={PLOT.top - 6} textAnchor="end" className="zuno-vreq-readout">
            {t('app.qzService.volEq.pointReadout', { level: focus.levelDb, offset: db(focus.gainStep) })}
          </text>
        )}
        {!focus && hoverValue && (
          <text x={PLOT.left + PLOT_WIDTH} y={PLOT.top - 6} textAnchor="end" className="zuno-vreq-readout">
            {t('app.qzService.volEq.hoverReadout', { level: hoverValue.level, offset: db(hoverValue.step) })}
          </text>
        )}
      </svg>
      <p className="zuno-vreq-curve__hint" role={notice ? 'status' : undefined}>
        {notice ?? t(isTouch() ? 'volEq.hint.interactionTouch' : 'volEq.hint.interaction')}
      </p>
    </div>
  );
}
