/**
 * The plot of an EQ target on the shared plot: the curve's outline and the
 * area below it in the theme's accent; the large plot carries the frequency
 * labels (20 Hz and 20 kHz at the edges).
 */
import { useMemo } from 'react';
import { themeAccent } from '@/styles';
import { WorkspacePlot } from '@/ui';
import { targetPlot, type PanelPoint } from './targetDisplay';

const AXIS = [
  { value: 20, label: '20 Hz' },
  { value: 100, label: '100 Hz' },
  { value: 1000, label: '1 kHz' },
  { value: 10000, label: '10 kHz' },
  { value: 20000, label: '20 kHz' },
];

export interface TargetCurvePlotProps {
  points: readonly PanelPoint[];
  width: number;
  height: number;
  axes?: boolean;
  label?: string;
  /** Narrows to its container when that is smaller than the width asked for. */
  fit?: boolean;
}

export function TargetCurvePlot({ points, width, height, axes = false, label, fit = false }: TargetCurvePlotProps) {
  const plot = useMemo(() => targetPlot(points, width, height), [points, width, height]);
  return (
    <div
      className="zuno-hub-target-plot"
      data-testid="target-curve-plot"
      style={{ width, maxWidth: fit ? '100%' : undefined }}
    >
      <WorkspacePlot
        view="spl"
        bare
        label={label}
        height={height}
        xLabels={axes ? AXIS : undefined}
        traces={[
          {
            id: 'target',
            label: label ?? '',
            color: themeAccent(),
            freq: plot.freqs,
            values: plot.values,
            width: axes ? 2 : 1.25,
            fill: 0.18,
          },
        ]}
        axes={{ xMin: 20, xMax: 20000, xLog: true, yMin: plot.minDb, yMax: plot.maxDb }}
      />
    </div>
  );
}
