/**
 * The impulse editor: the impulse responses of the chosen records on one
 * time axis, zoomed by buttons or the wheel (shift for amplitude), panned by
 * dragging, with the operator's peak set by a click in edit mode; below it
 * each record's delay to the latest arrival, its polarity and peak source,
 * and the buttons that reset the peak or write the delay.
 */
import { useMemo, useRef, useState, type PointerEvent, type WheelEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { describeError } from '@/i18n/errors';
import {
  CHART,
  DRAG_THRESHOLD_PX,
  X_ZOOM,
  Y_ZOOM,
  canWriteDelay,
  chartX,
  chartY,
  clampYZoom,
  defaultImpulseRange,
  impulseItems,
  impulseRows,
  impulseSummary,
  panRange,
  peakSampleAt,
  rangeTicks,
  timeAtX,
  tracePath,
  tracePoints,
  zoomRange,
  type ImpulseAnalyser,
  type ImpulseItem,
  type ImpulseItemInput,
  type Range,
} from './impulseEditor';
import { svgNumber, formatGrouped } from '@/ui';

export interface ImpulseEditorProps {
  records: readonly Record<string, unknown>[];
  items?: readonly ImpulseItemInput[] | null;
  connected: boolean;
  /** Writes a record's delay (ms) to its output; absent where nothing can be written. */
  onWriteDelay?(item: ImpulseItem, delayMs: number): Promise<void>;
  /** Tells the owner of the records about an operator's peak (null: back to the automatic one). */
  onPeakOverride?(item: ImpulseItem, peakSample: number | null): void;
  /** The direct-impulse analysis of a record (the tuning library's, given by the page). */
  analyse: ImpulseAnalyser;
  /** Peaks can be set only while this is true. */
  editable?: boolean;
  /** Offer the delay writes (not where the list only explains). */
  showWrite?: boolean;
}

export function ImpulseEditor({
  records,
  items: given = null,
  connected,
  onWriteDelay,
  onPeakOverride,
  analyse,
  editable = true,
  showWrite = true,
}: ImpulseEditorProps) {
  const { t, i18n } = useTranslation();
  const fixed = (digits: number) => (value: number) => formatGrouped(value, digits, i18n.language);
  const ms3 = fixed(3);
  const ms2 = fixed(2);
  const items = useMemo(
    () => impulseItems(records, given, (n) => t('rtaSuite.impulse.channelN', { n })),
    [records, given, t],
  );
  const [overrides, setOverrides] = useState<Record<string, number>>({});
  const rows = useMemo(() => impulseRows(items, analyse, overrides), [items, analyse, overrides]);
  const fallback = useMemo(() => defaultImpulseRange(rows.map((r) => r.arrivalMs)), [rows]);
  const [range, setRange] = useState<Range | null>(null);
  const [yZoom, setYZoom] = useState(1);
  const [edit, setEdit] = useState(false);
  const [active, setActive] = useState<string | null>(null);
  const [status, setStatus] = useState<{ error: boolean; text: string } | null>(null);
  const [writing, setWriting] = useState<string | null>(null);
  const shown = range ?? fallback;
  const svg = useRef<SVGSVGElement | null>(null);
  const drag = useRef<{ x: number; range: Range; moved: boolean } | null>(null);
  const activeKey = active ?? rows[0]?.item.key ?? null;

  const unitsX = (clientX: number): number => {
    const box = svg.current?.getBoundingClientRect();
    if (!box || box.width === 0) return CHART.left;
    return ((clientX - box.left) / box.width) * CHART.width;
  };
  const setPeak = (item: ImpulseItem, sample: number | null) => {
    setOverrides((o) => {
      const next = { ...o };
      if (sample === null) delete next[item.key];
      else next[item.key] = sample;
      return next;
    });
    onPeakOverride?.(item, sample);
  };
  const onWheel = (e: WheelEvent<SVGSVGElement>) => {
    e.preventDefault();
    if (e.shiftKey) setYZoom((z) => clampYZoom(e.deltaY < 0 ? z * Y_ZOOM.wheel : z / Y_ZOOM.wheel));
    else setRange(zoomRange(shown, e.deltaY < 0 ? X_ZOOM.wheelIn : X_ZOOM.wheelOut, timeAtX(unitsX(e.clientX), shown)));
  };
  const onPointerDown = (e: PointerEvent<SVGSVGElement>) => {
    drag.current = { x: e.clientX, range: shown, moved: false };
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const onPointerMove = (e: PointerEvent<SVGSVGElement>) => {
    const d = drag.current;
    if (!d) return;
    if (!d.moved && Math.abs(e.clientX - d.x) < DRAG_THRESHOLD_PX) return;
    d.moved = true;
    const box = svg.current?.getBoundingClientRect();
    const plotWidth = ((CHART.width - CHART.left - CHART.right) / CHART.width) * (box?.width || CHART.width);
    setRange(panRange(d.range, (-(e.clientX - d.x) / plotWidth) * (d.range[1] - d.range[0])));
  };
  const onPointerUp = (e: PointerEvent<SVGSVGElement>) => {
    const d = drag.current;
    drag.current = null;
    if (!d || d.moved || !edit || !editable) return;
    const row = rows.find((r) => r.item.key === activeKey);
    const impulse = row?.item.record.impulse as number[] | undefined;
    const at = timeAtX(unitsX(e.clientX), shown);
    if (!row?.analysis || !impulse || !Number.isFinite(at)) return;
    setPeak(row.item, peakSampleAt(row.analysis, impulse.length, at));
  };
  const write = async (item: ImpulseItem, delayMs: number) => {
    if (!onWriteDelay) return;
    setWriting(item.key);
    setStatus(null);
    try {
      await onWriteDelay(item, delayMs);
      setStatus({
        error: false,
        text: t('app.rtaSuite.pipeline.impulse.written', { label: item.label, ms: ms3(delayMs) }),
      });
    } catch (error) {
      setStatus({ error: true, text: t('app.rtaSuite.pipeline.impulse.writeFailed', { error: describeError(error) }) });
    } finally {
      setWriting(null);
    }
  };

  if (items.length === 0)
    return (
      <section className="zuno-hub-card" data-testid="impulse-editor">
        <h3>{t('rtaSuite.impulse.title')}</h3>
        <p className="zuno-hub-muted">{t('rtaSuite.impulse.empty')}</p>
      </section>
    );

  const summary = impulseSummary(rows);
  const ticks = rangeTicks(shown);
  const zero = chartY(0);
  return (
    <section className="zuno-hub-card zuno-impulse" data-testid="impulse-editor">
      <h3>{t('rtaSuite.impulse.title')}</h3>
      <p className="zuno-hub-muted">{t(editable ? 'rtaSuite.impulse.editHint' : 'rtaSuite.impulse.viewHint')}</p>
      <div className="zuno-impulse__tools" role="toolbar" aria-label={t('rtaSuite.impulse.zoomAria')}>
        <button type="button" onClick={() => setRange(zoomRange(shown, X_ZOOM.buttonIn))}>
          {t('rtaSuite.impulse.zoomInX')}
        </button>
        <button type="button" onClick={() => setRange(zoomRange(shown, X_ZOOM.buttonOut))}>
          {t('rtaSuite.impulse.zoomOutX')}
        </button>
        <button type="button" onClick={() => setYZoom((z) => clampYZoom(z * Y_ZOOM.button))}>
          {t('rtaSuite.impulse.zoomInY')}
        </button>
        <button type="button" onClick={() => setYZoom((z) => clampYZoom(z / Y_ZOOM.button))}>
          {t('rtaSuite.impulse.zoomOutY')}
        </button>
        <button
          type="button"
          data-testid="impulse-reset-view"
          onClick={() => {
            setRange(null);
            setYZoom(1);
          }}
        >
          {t('rtaSuite.impulse.resetView')}
        </button>
        <label className="zuno-hub-check">
          <input
            type="checkbox"
            data-testid="impulse-edit"
            checked={edit && editable}
            disabled={!editable}
            onChange={(e) => setEdit(e.target.checked)}
          />
          {t('app.rtaSuite.pipeline.impulse.edit')}
        </label>
        <label>
          {t('app.rtaSuite.pipeline.impulse.active')}{' '}
          <select value={activeKey ?? ''} onChange={(e) => setActive(e.target.value)}>
            {rows.map((r) => (
              <option key={r.item.key} value={r.item.key}>
                {r.item.label}
              </option>
            ))}
          </select>
        </label>
      </div>
      <svg
        ref={svg}
        className={`zuno-impulse__chart${edit ? ' is-editing' : ''}`}
        viewBox={`0 0 ${CHART.width} ${CHART.height}`}
        role="img"
        aria-label={t('rtaSuite.impulse.overlayAria')}
        data-testid="impulse-chart"
        data-range={`${svgNumber(shown[0], 3)},${svgNumber(shown[1], 3)}`}
        onWheel={onWheel}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
      >
        <rect
          x={CHART.left}
          y={CHART.top}
          width={CHART.width - CHART.left - CHART.right}
          height={CHART.height - CHART.top - CHART.bottom}
          className="zuno-impulse__plot"
        />
        {ticks.map((tick) => (
          <g key={tick}>
            <line
              x1={chartX(tick, shown)}
              x2={chartX(tick, shown)}
              y1={CHART.top}
              y2={CHART.height - CHART.bottom}
              className="zuno-impulse__grid"
            />
            <text x={chartX(tick, shown)} y={CHART.height - CHART.bottom + 18} textAnchor="middle">
              {ms2(tick)}
            </text>
          </g>
        ))}
        <line x1={CHART.left} x2={CHART.width - CHART.right} y1={zero} y2={zero} className="zuno-impulse__grid" />
        <text x={CHART.width / 2} y={CHART.height - 6} textAnchor="middle">
          {t('app.rtaSuite.pipeline.impulse.axis')}
        </text>
        <clipPath id="zuno-impulse-clip">
          <rect
            x={CHART.left}
            y={CHART.top}
            width={CHART.width - CHART.left - CHART.right}
            height={CHART.height - CHART.top - CHART.bottom}
          />
        </clipPath>
        <g clipPath="url(#zuno-impulse-clip)">
          {rows.map((r) => {
            const impulse = r.item.record.impulse as number[];
            if (!r.analysis) return null;
            const path = tracePath(tracePoints(impulse, r.analysis, shown, yZoom), shown);
            const arrival = r.arrivalMs;
            return (
              <g key={r.item.key} data-testid={`impulse-trace-${r.item.key}`}>
                <path
                  d={path}
                  fill="none"
                  stroke={r.item.color}
                  strokeWidth={r.item.key === activeKey ? 2 : 1.2}
                  opacity={r.item.phaseOnly ? 0.6 : 1}
                />
                {arrival !== null && (
                  <line
                    x1={chartX(arrival, shown)}
                    x2={chartX(arrival, shown)}
                    y1={CHART.top}
                    y2={CHART.height - CHART.bottom}
                    stroke={r.item.color}
                    strokeDasharray="4 4"
                  />
                )}
              </g>
            );
          })}
        </g>
      </svg>
      <p className="zuno-hub-muted">{t('rtaSuite.impulse.navHint')}</p>
      <h4>{t('rtaSuite.impulse.summaryTitle')}</h4>
      <p data-testid="impulse-summary" title={t('rtaSuite.impulse.summaryHint')}>
        {t('rtaSuite.impulse.summaryMeta', {
          count: summary.count,
          span: summary.spanMs === null ? '–' : ms3(summary.spanMs),
        })}
      </p>
      <ul className="zuno-impulse__list" aria-label={t('rtaSuite.impulse.recordsAria')}>
        {rows.map((r) => {
          const writable = canWriteDelay(connected && !!onWriteDelay, r.delayMs);
          return (
            <li key={r.item.key} data-testid={`impulse-row-${r.item.key}`}>
              <span className="zuno-impulse__swatch" style={{ background: r.item.color }} aria-hidden="true" />
              <strong>{r.item.label}</strong>
              {r.arrivalMs === null ? (
                <span>{t('app.rtaSuite.pipeline.impulse.noArrival')}</span>
              ) : (
                <>
                  <span>{t('app.rtaSuite.pipeline.impulse.delay', { ms: ms3(r.delayMs ?? 0) })}</span>
                  <span className="zuno-hub-muted">
                    {t('app.rtaSuite.pipeline.impulse.arrival', { ms: ms3(r.arrivalMs) })} ·{' '}
                    {t('app.rtaSuite.pipeline.impulse.polarity', { sign: r.polarity })} ·{' '}
                    {t(r.manual ? 'rtaSuite.impulse.manual' : 'rtaSuite.impulse.auto')}
                    {r.item.phaseOnly && ` · ${t('rtaSuite.impulse.subPhase')}`}
                  </span>
                </>
              )}
              <button
                type="button"
                disabled={!editable || !(r.item.key in overrides)}
                onClick={() => setPeak(r.item, null)}
              >
                {t('rtaSuite.impulse.resetPeak')}
              </button>
              {showWrite && (
                <button
                  type="button"
                  disabled={!writable || writing !== null}
                  title={writable ? undefined : t('app.rtaSuite.pipeline.impulse.writeDisabled')}
                  onClick={() => void write(r.item, r.delayMs!)}
                >
                  {t('rtaSuite.impulse.applyDelay')}
                </button>
              )}
            </li>
          );
        })}
      </ul>
      {status && (
        <p role={status.error ? 'alert' : 'status'} className={status.error ? 'zuno-hub-error' : 'zuno-hub-muted'}>
          {status.text}
        </p>
      )}
    </section>
  );
}
