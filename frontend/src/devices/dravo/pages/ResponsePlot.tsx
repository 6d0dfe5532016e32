/** A magnitude response on a logarithmic frequency axis, with optional overlay curves. */
export interface PlotCurve {
  magnitudeDb: readonly number[];
  color: string;
  label?: string;
}

const W = 640;
const H = 220;
const GRID_F = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000];

export function ResponsePlot({
  freqs,
  curves,
  minDb = -24,
  maxDb = 12,
  title,
}: {
  freqs: readonly number[];
  curves: readonly PlotCurve[];
  minDb?: number;
  maxDb?: number;
  title: string;
}) {
  const lo = Math.log10(freqs[0] ?? 10);
  const hi = Math.log10(freqs[freqs.length - 1] ?? 24000);
  const x = (f: number) => ((Math.log10(f) - lo) / (hi - lo)) * W;
  const y = (db: number) => H - ((Math.max(minDb, Math.min(maxDb, db)) - minDb) / (maxDb - minDb)) * H;
  return (
    <svg className="zuno-dravo-plot" viewBox={`0 0 ${W} ${H}`} role="img" aria-label={title} width="100%">
      {GRID_F.map((f) => (
        <line key={f} x1={x(f)} x2={x(f)} y1={0} y2={H} stroke="#333" strokeWidth={0.5} />
      ))}
      {[-24, -12, 0, 12].map((db) => (
        <g key={db}>
          <line x1={0} x2={W} y1={y(db)} y2={y(db)} stroke={db === 0 ? '#666' : '#333'} strokeWidth={0.5} />
          <text x={2} y={y(db) - 2} fontSize={9} fill="#888">
            {db > 0 ? `+${db}` : db} dB
          </text>
        </g>
      ))}
      {curves.map((c, i) => (
        <polyline
          key={i}
          fill="none"
          stroke={c.color}
          strokeWidth={i === 0 ? 2 : 1}
          points={c.magnitudeDb.map((m, k) => `${x(freqs[k]).toFixed(1)},${y(m).toFixed(1)}`).join(' ')}
        />
      ))}
    </svg>
  );
}
