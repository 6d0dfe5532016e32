/** The EQ response of one scope: 20 Hz … 20 kHz, ±24 dB, with the frequency and level grid. */
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import type { EqChainModel, EqScope } from '@/models/semantics';
import {
  CURVE_POINTS,
  DB_GRID,
  FREQ_GRID,
  PLOT_HEIGHT,
  PLOT_WIDTH,
  curveFrequencies,
  curvePath,
  plotX,
  plotY,
} from './eqCurve';

export function ResponsePlot({ chain, scope, className }: { chain: EqChainModel; scope: EqScope; className?: string }) {
  const { t } = useTranslation();
  const freqs = useMemo(() => curveFrequencies(CURVE_POINTS), []);
  const curve = chain.getCurve(scope, freqs);
  return (
    <svg
      className={`zuno-response-plot${className ? ` ${className}` : ''}`}
      viewBox={`0 0 ${PLOT_WIDTH} ${PLOT_HEIGHT}`}
      preserveAspectRatio="none"
      role="img"
      aria-label={t('eqPage.response')}
      data-testid="eq-response"
    >
      {FREQ_GRID.map((g) => (
        <g key={g.freq}>
          <line className="zuno-response-plot__grid" x1={plotX(g.freq)} x2={plotX(g.freq)} y1={0} y2={PLOT_HEIGHT} />
          <text className="zuno-response-plot__label" x={plotX(g.freq) + 3} y={PLOT_HEIGHT - 4}>
            {g.label}
          </text>
        </g>
      ))}
      {DB_GRID.map((db) => (
        <line
          key={db}
          className={`zuno-response-plot__grid${db === 0 ? ' is-zero' : ''}`}
          x1={0}
          x2={PLOT_WIDTH}
          y1={plotY(db)}
          y2={plotY(db)}
        />
      ))}
      <path className="zuno-response-plot__curve" d={curvePath(curve.freqs, curve.magnitudeDb)} />
    </svg>
  );
}
