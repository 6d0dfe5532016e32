/** The INPUT EQ step's graph of one input, with a legend of the curves it shows. */
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { WorkspacePlot, type PlotTrace } from '@/ui';
import { inputEqGraph, type InputEqGraphInput } from '../inputEqGraph';

const COLORS = {
  measured: '#9aa4b2',
  preview: '#ffb347',
  expected: '#2aa889',
  verified: '#4d9bff',
  live: '#ff5d8f',
} as const;

export function InputEqGraph(props: InputEqGraphInput & { label: string; livePhase: string | null }) {
  const { t } = useTranslation();
  const g = useMemo(() => inputEqGraph(props), [props]);
  const traces: PlotTrace[] = [
    {
      id: 'measured',
      label: g.reference
        ? t('wizard.oemLinearization.graph.manualReference')
        : t('wizard.oemLinearization.graph.measured'),
      color: COLORS.measured,
      freq: g.frequencies,
      values: g.measured,
      width: 1.5,
    },
    {
      id: 'preview',
      label: t('wizard.oemLinearization.graph.predicted'),
      color: COLORS.preview,
      freq: g.frequencies,
      values: g.preview,
      width: 1.5,
      dash: [5, 4],
    },
    {
      id: 'expected',
      label: t('app.wizard.oemLinearization.graph.expected'),
      color: COLORS.expected,
      freq: g.frequencies,
      values: g.expected,
    },
  ];
  if (g.verified)
    traces.push({
      id: 'verified',
      label: t('wizard.oemLinearization.graph.verified'),
      color: COLORS.verified,
      freq: g.frequencies,
      values: g.verified,
    });
  if (g.live)
    traces.push({
      id: 'live',
      label: t('app.wizard.oemLinearization.graph.live', { phase: props.livePhase ?? '' }),
      color: COLORS.live,
      freq: g.live.frequencies,
      values: g.live.levels,
      width: 1.2,
    });
  return (
    <figure className="zuno-wizard-eq__graph" data-testid="wizard-input-eq-graph">
      <WorkspacePlot
        view="spl"
        label={props.label}
        height={220}
        traces={traces}
        targetCurve={{ freq: [20, 20000], values: [g.target, g.target] }}
        bands={g.passband ? [{ from: g.passband.lowHz, to: g.passband.highHz }] : []}
        axes={{ xMin: 20, xMax: 20000, xLog: true, yMin: g.yMin, yMax: g.yMax, yStep: 5 }}
      />
      <figcaption className="zuno-wizard-eq__legend">
        {traces.map((tr) => (
          <span key={tr.id} data-testid={`wizard-input-eq-curve-${tr.id}`}>
            <i style={{ background: tr.color }} aria-hidden="true" /> {tr.label}
          </span>
        ))}
        <span data-testid="wizard-input-eq-curve-target">
          <i className="zuno-wizard-eq__target" aria-hidden="true" /> {t('app.wizard.oemLinearization.graph.target')}
        </span>
        {g.passband && (
          <span data-testid="wizard-input-eq-curve-passband">
            <i className="zuno-wizard-eq__passband" aria-hidden="true" /> {t('wizard.oemLinearization.passband')}
          </span>
        )}
      </figcaption>
    </figure>
  );
}
