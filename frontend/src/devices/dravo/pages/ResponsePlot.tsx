import { svgNumber } from '@/ui';
/**
 * The response of EQ chains with optional overlay curves: the magnitude
 * (FREQ) on −24…+12 dB and the phase (PHASE) on −180…+180°, over a linear
 * or logarithmic frequency axis.
 */
export interface PlotCurve {
  magnitudeDb: readonly number[];
  phaseDeg?: readonly number[];
  color: string;
  label?: string;
}

export type FrequencyScale = 'lin' | 'log';

const W = 640;
const H = 220;
const GRID_LOG = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000];
const GRID_LIN = [2000, 4000, 6000, 8000, 10000, 12000, 14000, 16000, 18000, 20000, 22000];
const PHASE_GRID = [-180, -90, 0, 90, 180];

const freqLabel = (f: number) => (f >= 1000 ? `${f / 1000}k` : String(f));

/** The x position of a frequency on the axis from the first to the last frequency (0…1). */
export function axisPosition(f: number, from: number, to: number, scale: FrequencyScale): number {
  if (scale === 'lin') return (f - from) / (to - from);
  return (Math.log10(f) - Math.log10(from)) / (Math.log10(to) - Math.log10(from));
}

export function ResponsePlot({
  freqs,
  curves,
  minDb = -24,
  maxDb = 12,
  title,
  scale = 'lin',
  showMagnitude = true,
  showPhase = false,
}: {
  freqs: readonly number[];
  curves: readonly PlotCurve[];
  minDb?: number;
  maxDb?: number;
  title: string;
  scale?: FrequencyScale;
  showMagnitude?: boolean;
  showPhase?: boolean;
}) {
  const from = freqs[0] ?? 10;
  const to = freqs[freqs.length - 1] ?? 24000;
  const x = (f: number) => axisPosition(f, from, to, scale) * W;
  const y = (db: number) => H - ((Math.max(minDb, Math.min(maxDb, db)) - minDb) / (maxDb - minDb)) * H;
  const yPhase = (deg: number) => H - ((Math.max(-180, Math.min(180, deg)) + 180) / 360) * H;
  const grid = scale === 'lin' ? GRID_LIN : GRID_LOG;
  const line = (values: readonly number[], at: (v: number) => number) =>
    values.map((v, k) => `${svgNumber(x(freqs[k]))},${svgNumber(at(v))}`).join(' ');
  return (
    <svg
      className="zuno-dravo-plot"
      viewBox={`0 0 ${W} ${H}`}
      role="img"
      aria-label={title}
      width="100%"
      data-scale={scale}
    >
      {grid.map((f) => (
        <g key={f}>
          <line x1={x(f)} x2={x(f)} y1={0} y2={H} stroke="#333" strokeWidth={0.5} />
          <text x={x(f) + 2} y={H - 2} fontSize={9} fill="#888">
            {freqLabel(f)}
          </text>
        </g>
      ))}
      {showMagnitude &&
        [-24, -12, 0, 12].map((db) => (
          <g key={db}>
            <line x1={0} x2={W} y1={y(db)} y2={y(db)} stroke={db === 0 ? '#666' : '#333'} strokeWidth={0.5} />
            <text x={2} y={y(db) - 2} fontSize={9} fill="#888">
              {db > 0 ? `+${db}` : db} dB
            </text>
          </g>
        ))}
      {showPhase &&
        PHASE_GRID.map((deg) => (
          <text key={deg} x={W - 2} y={yPhase(deg) + (deg === 180 ? 9 : -2)} fontSize={9} fill="#888" textAnchor="end">
            {deg > 0 ? `+${deg}` : deg}°
          </text>
        ))}
      {curves.flatMap((c, i) =>
        [
          showMagnitude ? { kind: 'magnitude', values: c.magnitudeDb, at: y, width: i === 0 ? 2 : 1 } : null,
          showPhase && c.phaseDeg
            ? { kind: 'phase', values: c.phaseDeg, at: yPhase, width: i === 0 ? 1.5 : 0.8, dash: '5 3' }
            : null,
        ].map((trace) =>
          trace ? (
            <polyline
              key={`${trace.kind}${i}`}
              className={`zuno-dravo-plot__${trace.kind}`}
              fill="none"
              stroke={c.color}
              strokeWidth={trace.width}
              strokeDasharray={trace.dash}
              points={line(trace.values, trace.at)}
            />
          ) : null,
        ),
      )}
    </svg>
  );
}
