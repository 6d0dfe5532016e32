/**
 * The EQ response chart: the response of a set of EQ bands and crossover
 * filters (magnitude, phase or both on two axes), with overlays, a live
 * analyser trace and stored traces, drawn as a scalable vector image.
 */
import { useTranslation } from 'react-i18next';
import { useId, useMemo, type ReactElement } from 'react';
import type { CrossoverFilter, EqBand, ChainResponse } from '@/dsp';
import {
  BAND_SCALE_HZ,
  curvePath,
  displayPhase,
  fillPath,
  formatHz,
  levelGrid,
  LOG_GRID_HZ,
  magnitudeRange,
  measurementTraceColor,
  PHASE_RANGE,
  type ChartScale,
} from './eqChart';
import { computeResponse } from './eqSimulator';

export interface EqChartOverlay {
  id?: string;
  color?: string;
  dashed?: boolean;
  frequencies: number[];
  magnitudes: number[];
  phases?: number[];
}

export interface EqResponseChartProps {
  eqBands?: EqBand[];
  hpf?: CrossoverFilter | null;
  lpf?: CrossoverFilter | null;
  scale?: string;
  responseMode?: 'freq' | 'phase';
  responseModes?: { freq?: boolean; phase?: boolean };
  width?: number;
  height?: number;
  overlays?: EqChartOverlay[];
  dbRange?: number;
  dbMin?: number;
  dbMax?: number;
  precomputed?: ChainResponse | null;
  rta?: { frequencies: number[]; magnitudes: number[] } | null;
  rtaOverlays?: Array<{ id: string; name?: string; color?: string; frequencies: number[]; magnitudes: number[] }>;
  phaseInverted?: boolean;
  delaySamples?: number;
  sampleRate?: number;
}

const PAD = { left: 40, right: 44, top: 8, bottom: 22 };
const AXIS_TEXT = { fontSize: 10, fill: 'var(--zuno-text-muted, #9a9a9a)' } as const;

export function EqResponseChart(props: EqResponseChartProps): ReactElement {
  const { i18n } = useTranslation();
  const {
    eqBands = [],
    hpf = null,
    lpf = null,
    width = 800,
    height = 220,
    overlays = [],
    precomputed = null,
    rta = null,
    rtaOverlays = [],
    phaseInverted = false,
    delaySamples = 0,
    sampleRate = 96000,
  } = props;
  const scale: ChartScale = (props.scale ?? 'log') === 'log' ? 'log' : 'band';
  const showFreq = props.responseModes ? props.responseModes.freq === true : (props.responseMode ?? 'freq') === 'freq';
  const showPhase = props.responseModes ? props.responseModes.phase === true : props.responseMode === 'phase';
  const dual = showFreq && showPhase;
  const range = magnitudeRange(props);
  const clip = useId();

  const response = useMemo<ChainResponse>(
    () => (precomputed && precomputed.frequencies.length > 0 ? precomputed : computeResponse(eqBands, hpf, lpf, 512)),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [JSON.stringify(eqBands), JSON.stringify(hpf), JSON.stringify(lpf), precomputed],
  );
  const curves = useMemo(() => {
    const f = response.frequencies;
    const phases = response.phases?.length
      ? displayPhase(f, response.phases, phaseInverted, delaySamples, sampleRate)
      : null;
    return {
      magnitude: curvePath(f, response.magnitudes, width, height, scale, range),
      fill: fillPath(f, response.magnitudes, width, height, scale, range),
      phase: phases ? curvePath(f, phases, width, height, scale, PHASE_RANGE) : '',
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [response, width, height, scale, range.top, range.bottom, phaseInverted, delaySamples, sampleRate]);

  const verticals = scale === 'log' ? LOG_GRID_HZ : BAND_SCALE_HZ;
  const horizontal = levelGrid(range, showPhase && !showFreq);
  const primaryRange = showFreq ? range : PHASE_RANGE;
  const levelLabels = [-24, -18, -12, -6, 0, 6, 12].filter((v) => v >= range.bottom && v <= range.top);
  const phaseLabels = [-180, -90, 0, 90, 180];
  const y = (v: number, r = primaryRange): number => ((r.top - v) / (r.top - r.bottom)) * height;

  return (
    <svg
      className="eq-response-chart"
      role="img"
      viewBox={`0 0 ${width + PAD.left + PAD.right} ${height + PAD.top + PAD.bottom}`}
      width="100%"
      preserveAspectRatio="xMidYMid meet"
      shapeRendering="geometricPrecision"
    >
      <defs>
        <clipPath id={clip}>
          <rect x={0} y={0} width={width} height={height} />
        </clipPath>
      </defs>
      <g transform={`translate(${PAD.left},${PAD.top})`}>
        <rect
          x={0}
          y={0}
          width={width}
          height={height}
          fill="var(--zuno-bg-input, transparent)"
          stroke="var(--zuno-border-medium, #444)"
        />
        {verticals.map((f) => {
          const x =
            scale === 'log'
              ? ((Math.log10(f) - 1) / (Math.log10(24000) - 1)) * width
              : (BAND_SCALE_HZ.indexOf(f as (typeof BAND_SCALE_HZ)[number]) * width) / (BAND_SCALE_HZ.length - 1);
          return (
            <g key={`v${f}`}>
              <line x1={x} x2={x} y1={0} y2={height} stroke="var(--zuno-border-subtle, #333)" />
              {(scale === 'log' || BAND_SCALE_HZ.indexOf(f as (typeof BAND_SCALE_HZ)[number]) % 3 === 0) && (
                <text x={x} y={height + 14} textAnchor="middle" {...AXIS_TEXT}>
                  {formatHz(f, i18n.language)}
                </text>
              )}
            </g>
          );
        })}
        {horizontal.map((v) => (
          <line
            key={`h${v}`}
            x1={0}
            x2={width}
            y1={y(v)}
            y2={y(v)}
            stroke={v === 0 ? 'var(--zuno-border-strong, #777)' : 'var(--zuno-border-subtle, #333)'}
            strokeWidth={v === 0 ? 1.2 : 1}
          />
        ))}
        {showFreq &&
          levelLabels.map((v) => (
            <text key={`l${v}`} x={-6} y={y(v, range) + 3} textAnchor="end" {...AXIS_TEXT}>
              {v > 0 ? `+${v}` : `${v}`}
            </text>
          ))}
        {showPhase &&
          phaseLabels.map((v) => (
            <text
              key={`p${v}`}
              x={dual ? width + 6 : -6}
              y={y(v, PHASE_RANGE) + 3}
              textAnchor={dual ? 'start' : 'end'}
              {...AXIS_TEXT}
            >
              {`${v} deg`}
            </text>
          ))}
        <g clipPath={`url(#${clip})`}>
          {rtaOverlays.map((o) => (
            <path
              key={o.id}
              d={curvePath(o.frequencies, o.magnitudes, width, height, scale, range)}
              fill="none"
              stroke={measurementTraceColor(o.color)}
              strokeWidth={1.5}
            />
          ))}
          {rta && (
            <path
              d={curvePath(rta.frequencies, rta.magnitudes, width, height, scale, range)}
              fill="none"
              stroke="#ffd24a"
              strokeWidth={1.5}
              opacity={0.9}
            />
          )}
          {overlays.map((o, i) => (
            <g key={o.id ?? i}>
              {showFreq && (
                <path
                  d={curvePath(o.frequencies, o.magnitudes, width, height, scale, range)}
                  fill="none"
                  stroke={o.color ?? 'var(--zuno-text-muted, #999)'}
                  strokeWidth={1.5}
                  opacity={0.7}
                  strokeDasharray={o.dashed === false ? undefined : '6 4'}
                />
              )}
              {showPhase && o.phases && (
                <path
                  d={curvePath(o.frequencies, o.phases, width, height, scale, PHASE_RANGE)}
                  fill="none"
                  stroke={o.color ?? '#5fb7ff'}
                  strokeWidth={1.5}
                  opacity={0.45}
                  strokeDasharray="7 5"
                />
              )}
            </g>
          ))}
          {showFreq && <path d={curves.fill} fill="var(--zuno-accent-bg, rgba(76,175,80,0.15))" stroke="none" />}
          {showFreq && (
            <path
              className="eq-curve-magnitude"
              d={curves.magnitude}
              fill="none"
              stroke="var(--zuno-accent, #4caf50)"
              strokeWidth={2}
            />
          )}
          {showPhase && curves.phase && (
            <path
              className="eq-curve-phase"
              d={curves.phase}
              fill="none"
              stroke="#5fb7ff"
              strokeWidth={2}
              strokeDasharray="8 5"
            />
          )}
        </g>
      </g>
    </svg>
  );
}
