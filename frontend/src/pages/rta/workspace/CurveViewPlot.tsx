/**
 * The workspace's frequency views the analyser graph does not draw: the
 * harmonic distortion of the plotted sweeps (the display's series, in dBc or
 * percent) and the decay slices of every plotted record laid over each other
 * (the flat projection of the waterfall and burst decay), on the display's
 * axes of the view, the y range fitted to the curves when automatic. A wheel
 * or a drag changes the view's axes in the workspace; a double click resets
 * them.
 */
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { workspacePlotTraces, type MeasurementRecord, type WorkspaceStore } from '@/measurement';
import { WorkspacePlot, type PlotAxes } from '@/ui';
import { fittedAxes } from './TimeViewPlot';

export type CurveView = 'distortion' | 'waterfall' | 'burstDecay';
export const DISTORTION_SERIES = ['thd', 'h2', 'h3', 'h4', 'h5'] as const;

/** The distortion unit and series of the display ("dbc" and THD, H2, H3 unless it says otherwise). */
export function distortionOptions(display: Record<string, unknown>) {
  const unit = display.distortionUnit === 'percent' ? ('percent' as const) : ('dbc' as const);
  const chosen = Array.isArray(display.distortionSeries)
    ? DISTORTION_SERIES.filter((s) => (display.distortionSeries as unknown[]).includes(s))
    : ['thd', 'h2', 'h3'];
  return { unit, series: chosen };
}

/** The traces of a curve view: one per series (distortion order or decay slice) of each plotted record. */
export function curveViewTraces(
  view: CurveView,
  records: readonly MeasurementRecord[],
  plotted: readonly string[],
  display: Record<string, unknown>,
  colourOf: (id: string) => string,
) {
  return workspacePlotTraces(records, plotted, {
    view,
    series: view === 'distortion' ? distortionOptions(display) : {},
    colourOf: (r) => colourOf(r.id),
    rawLabel: '',
  });
}

export interface CurveViewPlotProps {
  view: CurveView;
  records: readonly MeasurementRecord[];
  plotted: readonly string[];
  display: Record<string, unknown>;
  store: WorkspaceStore;
  colourOf(id: string): string;
  lineWidth: number;
}

export function CurveViewPlot({ view, records, plotted, display, store, colourOf, lineWidth }: CurveViewPlotProps) {
  const { t } = useTranslation();
  const plot = useMemo(
    () => curveViewTraces(view, records, plotted, display, colourOf),
    [view, records, plotted, display, colourOf],
  );
  const stored = (display.axes as Record<string, PlotAxes> | undefined)?.[view];
  const axes = useMemo(
    () =>
      fittedAxes(
        stored ?? { xMin: 20, xMax: 20000, xLog: true, yMin: -90, yMax: -10 },
        plot.traces.map((tr) => ({ freq: tr.series.freq, values: tr.series.values })),
      ),
    [stored, plot],
  );
  const unit = view === 'distortion' ? (distortionOptions(display).unit === 'percent' ? '%' : 'dBc') : 'dB';
  return (
    <div className="zuno-ws__curveview" data-testid={`ws-curveview-${view}`}>
      <WorkspacePlot
        view={view}
        height={380}
        ground
        testId="ws-curveview-plot"
        label={t(`rtaWorkspace.view.${view}`)}
        showGrid={display.grid !== false}
        lineWidth={lineWidth}
        units={{ x: 'Hz', y: unit }}
        emptyHint={t(
          view === 'distortion' ? 'rtaWorkspace.distortion.needsSweep' : 'app.rtaWorkspace.view.needsImpulse',
        )}
        traces={plot.traces.map((tr) => ({
          id: tr.id,
          label: tr.label,
          color: tr.color,
          freq: tr.series.freq ?? [],
          values: tr.series.values,
          width: lineWidth,
          alpha: tr.alpha,
          ...(tr.dash ? { dash: tr.dash } : {}),
        }))}
        axes={axes}
        onAxesChange={(next) => store.setAxes(view, next.reset ? 'reset' : next)}
      />
    </div>
  );
}
