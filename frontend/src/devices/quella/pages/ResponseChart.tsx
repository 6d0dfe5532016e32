/** The response of an output's EQ and crossover, with other outputs drawn over it, on a linear or logarithmic frequency axis. */
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { EqChainModel } from '@/models';
import { useFormatFixed, svgNumber } from '@/ui';
import {
  CURVE_POINTS,
  FREQ_GRID,
  PLOT_HEIGHT,
  PLOT_MAX_FREQ,
  PLOT_MIN_FREQ,
  PLOT_WIDTH,
  curveFrequencies,
  plotX,
} from '@/editors';

export const CHART_MIN_DB = -24;
export const CHART_MAX_DB = 12;

const yOf = (db: number) =>
  (PLOT_HEIGHT * (CHART_MAX_DB - Math.min(CHART_MAX_DB, Math.max(CHART_MIN_DB, Number.isFinite(db) ? db : 0)))) /
  (CHART_MAX_DB - CHART_MIN_DB);
const xLinear = (f: number) => ((f - PLOT_MIN_FREQ) / (PLOT_MAX_FREQ - PLOT_MIN_FREQ)) * PLOT_WIDTH;

export function chartPath(freqs: readonly number[], db: readonly number[], linear: boolean): string {
  const x = linear ? xLinear : plotX;
  return freqs.map((f, i) => `${i === 0 ? 'M' : 'L'}${svgNumber(x(f))},${svgNumber(yOf(db[i]))}`).join(' ');
}

export function ResponseChart({
  chain,
  selected,
  labels,
}: {
  chain: EqChainModel;
  selected: number;
  labels: readonly string[];
}) {
  const { t } = useTranslation();
  const formatFixed = useFormatFixed();
  const [linear, setLinear] = useState(false);
  const [overlays, setOverlays] = useState<ReadonlySet<number>>(new Set());
  const freqs = useMemo(
    () =>
      linear
        ? Array.from(
            { length: CURVE_POINTS },
            (_, i) => PLOT_MIN_FREQ + ((PLOT_MAX_FREQ - PLOT_MIN_FREQ) * i) / (CURVE_POINTS - 1),
          )
        : curveFrequencies(CURVE_POINTS),
    [linear],
  );
  const curve = (channel: number) => chain.getCurve({ kind: 'per-output', channel }, freqs);
  const x = linear ? xLinear : plotX;
  const toggle = (ch: number) =>
    setOverlays((old) => {
      const next = new Set(old);
      if (next.has(ch)) next.delete(ch);
      else next.add(ch);
      return next;
    });
  return (
    <section className="zuno-quella__chart">
      <div className="zuno-quella__row">
        <div
          className="zuno-quella__choice"
          role="radiogroup"
          aria-label={t('app.jwxQuella.param.chart', { ch: labels[selected] ?? '' })}
        >
          {[false, true].map((lin) => (
            <button
              key={String(lin)}
              type="button"
              role="radio"
              aria-checked={linear === lin}
              className={`zuno-chip${linear === lin ? ' is-active' : ''}`}
              onClick={() => setLinear(lin)}
            >
              {t(lin ? 'app.jwxQuella.param.linear' : 'app.jwxQuella.param.log')}
            </button>
          ))}
        </div>
        <div className="zuno-quella__chview" aria-label={t('app.jwxQuella.param.chView')}>
          <span>{t('app.jwxQuella.param.chView')}</span>
          {labels.map((label, ch) =>
            ch === selected ? null : (
              <label key={ch}>
                <input type="checkbox" checked={overlays.has(ch)} onChange={() => toggle(ch)} />
                {label}
              </label>
            ),
          )}
        </div>
      </div>
      <svg
        className="zuno-eqpage__plot"
        viewBox={`0 0 ${PLOT_WIDTH} ${PLOT_HEIGHT}`}
        preserveAspectRatio="none"
        role="img"
        aria-label={t('app.jwxQuella.param.chart', { ch: labels[selected] ?? '' })}
      >
        {FREQ_GRID.map((g) => (
          <g key={g.freq}>
            <line className="zuno-eqpage__grid" x1={x(g.freq)} x2={x(g.freq)} y1={0} y2={PLOT_HEIGHT} />
            <text className="zuno-eqpage__gridlabel" x={x(g.freq) + 3} y={PLOT_HEIGHT - 4}>
              {g.label}
            </text>
          </g>
        ))}
        {[-18, -12, -6, 0, 6].map((db) => (
          <g key={db}>
            <line
              className={`zuno-eqpage__grid${db === 0 ? ' is-zero' : ''}`}
              x1={0}
              x2={PLOT_WIDTH}
              y1={yOf(db)}
              y2={yOf(db)}
            />
            <text className="zuno-eqpage__gridlabel is-level" x={4} y={yOf(db) - 3}>
              {`${db > 0 ? '+' : ''}${formatFixed(db, 0)} dB`}
            </text>
          </g>
        ))}
        {[...overlays]
          .filter((ch) => ch !== selected && ch < labels.length)
          .map((ch) => {
            const c = curve(ch);
            return <path key={ch} className="zuno-quella__overlay" d={chartPath(c.freqs, c.magnitudeDb, linear)} />;
          })}
        {(() => {
          const c = curve(selected);
          return <path className="zuno-eqpage__curve" d={chartPath(c.freqs, c.magnitudeDb, linear)} />;
        })()}
      </svg>
    </section>
  );
}
