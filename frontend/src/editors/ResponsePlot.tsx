/** The EQ response of one scope: 20 Hz … 20 kHz, ±24 dB, with the frequency and level grid. */
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import type { EqChainModel, EqScope } from '@/models';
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
import { svgNumber } from '@/ui';

const percent = (value: number, of: number) => `${svgNumber((value / of) * 100, 3)}%`;

/**
 * The grid and curve stretch with the box; the axis labels are laid over it
 * as text so they keep their shape at every size.
 */
export function ResponsePlot({ chain, scope, className }: { chain: EqChainModel; scope: EqScope; className?: string }) {
  const { t } = useTranslation();
  const freqs = useMemo(() => curveFrequencies(CURVE_POINTS), []);
  const curve = chain.getCurve(scope, freqs);
  return (
    <div
      className={`zuno-response-plot${className ? ` ${className}` : ''}`}
      role="img"
      aria-label={t('app.eqPage.response')}
      data-testid="eq-response"
    >
      <svg viewBox={`0 0 ${PLOT_WIDTH} ${PLOT_HEIGHT}`} preserveAspectRatio="none" aria-hidden="true">
        {FREQ_GRID.map((g) => (
          <line
            key={g.freq}
            className="zuno-response-plot__grid"
            x1={plotX(g.freq)}
            x2={plotX(g.freq)}
            y1={0}
            y2={PLOT_HEIGHT}
          />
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
      {FREQ_GRID.map((g) => (
        <span
          key={g.freq}
          className="zuno-response-plot__label is-freq"
          style={{ left: percent(plotX(g.freq), PLOT_WIDTH) }}
          aria-hidden="true"
        >
          {g.label}
        </span>
      ))}
      {DB_GRID.filter((db) => db % 12 === 0).map((db) => (
        <span
          key={db}
          className="zuno-response-plot__label is-db"
          style={{ top: percent(plotY(db), PLOT_HEIGHT) }}
          aria-hidden="true"
        >
          {db > 0 ? `+${db}` : db === 0 ? '0 dB' : `−${-db}`}
        </span>
      ))}
    </div>
  );
}
