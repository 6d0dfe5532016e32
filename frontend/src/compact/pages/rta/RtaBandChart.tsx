/** The RTA band chart: one bar per third-octave band, 0 … −90 dBFS, optional peak lines. */
import { useFormatFixed } from '@/ui';
import { RTA_BANDS_HZ, RTA_FREQ_LABELS, RTA_NO_DATA } from '../logic/rta';

const W = 360;
const H = 220;
const LEFT = 30;
const BOTTOM = 16;
const FLOOR = -90;
const HOT = -3;

const TOP = 8;
const yOf = (db: number) => TOP + (Math.min(0, Math.max(FLOOR, db)) / FLOOR) * (H - BOTTOM - TOP);

export function RtaBandChart({
  frame,
  peaks,
  dimmed,
}: {
  frame: number[] | null;
  peaks: number[] | null;
  dimmed: boolean;
}) {
  const fmt = useFormatFixed();
  const n = RTA_BANDS_HZ.length;
  const slot = (W - LEFT) / n;
  const xOf = (i: number) => LEFT + i * slot;
  const bandIndex = (f: number) => RTA_BANDS_HZ.findIndex((b) => b === f);
  return (
    <svg className={`rta-chart${dimmed ? ' is-dimmed' : ''}`} viewBox={`0 0 ${W} ${H}`} role="img" aria-label="RTA">
      {[0, -20, -40, -60, -80].map((db) => (
        <g key={db}>
          <line className="grid" x1={LEFT} x2={W} y1={yOf(db)} y2={yOf(db)} />
          <text className="axis-label" x={LEFT - 3} y={yOf(db) + 3} textAnchor="end">
            {db}
          </text>
        </g>
      ))}
      <text className="axis-unit" x={2} y={10}>
        dB
      </text>
      {RTA_BANDS_HZ.map((f, i) => {
        const v = frame?.[i];
        const has = v !== undefined && v > RTA_NO_DATA;
        const y = has ? yOf(v) : H - BOTTOM;
        return (
          <rect
            key={f}
            className={`rta-bar${has && v >= HOT ? ' is-hot' : ''}`}
            x={xOf(i) + 1}
            width={slot - 2}
            y={y}
            height={Math.max(0, H - BOTTOM - y)}
          >
            <title>{`${fmt(f, f < 100 && !Number.isInteger(f) ? 1 : 0)} Hz · ${has ? Math.round(v) : '—'} dBFS`}</title>
          </rect>
        );
      })}
      {peaks?.map((p, i) =>
        p > FLOOR ? (
          <line key={`p${i}`} className="rta-peak" x1={xOf(i) + 1} x2={xOf(i) + slot - 1} y1={yOf(p)} y2={yOf(p)} />
        ) : null,
      )}
      {RTA_FREQ_LABELS.map(([f, label], k) => {
        const i = bandIndex(f);
        const last = k === RTA_FREQ_LABELS.length - 1;
        return (
          <text
            key={f}
            className="axis-label"
            x={last ? W : xOf(i) + slot / 2}
            y={H - 3}
            textAnchor={last ? 'end' : 'middle'}
          >
            {label}
          </text>
        );
      })}
    </svg>
  );
}
