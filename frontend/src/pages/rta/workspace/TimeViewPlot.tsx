/**
 * The workspace's time views the analyser graph does not draw: the
 * energy-time curve and the step response of the plotted records' impulses,
 * on the display's axes of the view (the y range fitted to the curves when
 * automatic) and from its time origin. A wheel or a
 * drag changes the view's axes in the workspace; a double click resets them.
 */
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { workspacePlotTraces, type MeasurementRecord, type WorkspaceStore } from '@/measurement';
import { WorkspacePlot, type PlotAxes } from '@/ui';
import type { TimeView } from './workspaceView';

const ORIGINS = ['peak', 'loopback', 'absolute'];

export interface TimeViewPlotProps {
  view: TimeView;
  records: readonly MeasurementRecord[];
  plotted: readonly string[];
  display: Record<string, unknown>;
  store: WorkspaceStore;
  colourOf(id: string): string;
  lineWidth: number;
}

/** The traces of a time view: each plotted record with an impulse, from the display's time origin. */
export function timeViewTraces(
  view: TimeView,
  records: readonly MeasurementRecord[],
  plotted: readonly string[],
  display: Record<string, unknown>,
  colourOf: (id: string) => string,
) {
  const origin = ORIGINS.includes(display.timeOrigin as string) ? (display.timeOrigin as string) : 'peak';
  return workspacePlotTraces(records, plotted, {
    view,
    series: { origin: origin as 'peak' | 'loopback' | 'absolute' },
    colourOf: (r) => colourOf(r.id),
    rawLabel: '',
  });
}

/**
 * The axes as drawn: with `yAuto` the y range is fitted to the values inside
 * the x range, widened outward to whole steps; as stored otherwise.
 */
export function fittedAxes(
  axes: PlotAxes,
  traces: readonly { time?: readonly number[]; freq?: readonly number[]; values: readonly number[] }[],
): PlotAxes {
  if (!axes.yAuto) return axes;
  let lo = Infinity;
  let hi = -Infinity;
  for (const tr of traces)
    tr.values.forEach((v, i) => {
      const x = (tr.time ?? tr.freq)?.[i];
      if (!Number.isFinite(v) || x === undefined || x < axes.xMin || x > axes.xMax) return;
      lo = Math.min(lo, v);
      hi = Math.max(hi, v);
    });
  if (!(hi >= lo)) return axes;
  const step = axes.yStep && axes.yStep > 0 ? axes.yStep : 1;
  const yMin = Math.floor(lo / step) * step || 0;
  const yMax = Math.max(Math.ceil(hi / step) * step, yMin + step) || 0;
  return { ...axes, yMin, yMax };
}

export function TimeViewPlot({ view, records, plotted, display, store, colourOf, lineWidth }: TimeViewPlotProps) {
  const { t } = useTranslation();
  const plot = useMemo(
    () => timeViewTraces(view, records, plotted, display, colourOf),
    [view, records, plotted, display, colourOf],
  );
  const stored = (display.axes as Record<string, PlotAxes> | undefined)?.[view];
  const axes = useMemo(
    () =>
      fittedAxes(
        stored ?? { xMin: -2, xMax: 60, xLog: false, yMin: -60, yMax: 3 },
        plot.traces.map((tr) => ({ time: tr.series.time, values: tr.series.values })),
      ),
    [stored, plot],
  );
  return (
    <div className="zuno-ws__timeview" data-testid={`ws-timeview-${view}`}>
      <WorkspacePlot
        view={view}
        height={360}
        ground
        testId="ws-timeview-plot"
        label={t(`rtaWorkspace.view.${view}`)}
        showGrid={display.grid !== false}
        lineWidth={lineWidth}
        units={{ x: 'ms', y: view === 'etc' ? 'dB' : '' }}
        emptyHint={t('app.rtaWorkspace.view.needsImpulse')}
        traces={plot.traces.map((tr) => ({
          id: tr.id,
          label: tr.label,
          color: tr.color,
          time: tr.series.time ?? [],
          values: tr.series.values,
          width: lineWidth,
          alpha: tr.alpha,
        }))}
        axes={axes}
        onAxesChange={(next) => store.setAxes(view, next.reset ? 'reset' : next)}
      />
    </div>
  );
}
