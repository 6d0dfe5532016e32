/**
 * One Dravo EQ chain: its response graph with other chains as overlays
 * ("CH VIEW"), and the band editor shared by the families.
 */
import { useCallback, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { EqBandPanel, useEqPanelBinding } from '@/editors';
import type { ChannelScope } from '@/models';
import { useSemanticModel } from '@/sessions';
import type { DravoDSP } from '../engine/engine';
import { dravoEqChain } from '../adapters';
import type { DravoEqScope } from '../adapters/eqChain';
import { graphFrequencies } from './logic';
import { ResponsePlot, type FrequencyScale } from './ResponsePlot';
import { useSubscription } from './hooks';

const FREQS = graphFrequencies();
const COLORS = ['#f472b6', '#38bdf8', '#4ade80', '#facc15', '#a78bfa', '#fb923c', '#2dd4bf', '#f87171'];

export interface ChainChoice {
  scope: DravoEqScope;
  label: string;
}

export function EqChainEditor({
  engine,
  choice,
  overlays,
  title,
}: {
  engine: DravoDSP;
  choice: ChainChoice;
  overlays: readonly ChainChoice[];
  title: string;
}) {
  const { t } = useTranslation();
  const chain = dravoEqChain(engine);
  const [viewed, setViewed] = useState<string[]>([]);
  const [traces, setTraces] = useState({ magnitude: true, phase: false });
  const [scale, setScale] = useState<FrequencyScale>('lin');
  // At least one trace stays on.
  const toggle = (trace: 'magnitude' | 'phase') =>
    setTraces((now) => {
      const next = { ...now, [trace]: !now[trace] };
      return next.magnitude || next.phase ? next : now;
    });
  const subscribe = useCallback(
    (l: () => void) => {
      const stops = [choice, ...overlays].map((c) => chain.subscribe(c.scope, l));
      return () => stops.forEach((s) => s());
    },
    [chain, choice, overlays],
  );
  useSubscription(subscribe);
  const count = chain.getBandCount(choice.scope);
  // Bands are edited only once the device's chain is read: a band not read yet has no type to keep.
  const loaded = chain.getBand(choice.scope, 0) !== null;
  const groups = chain.getBandGroups(choice.scope);
  // The family-neutral editor speaks to the chain the endpoint hands out (the same adapter).
  const eq = useEqPanelBinding(useSemanticModel('createEqChain'), null, choice.scope as unknown as ChannelScope);
  const curves = useMemo(
    () => [
      {
        magnitudeDb: chain.getCurve(choice.scope, FREQS).magnitudeDb,
        phaseDeg: chain.getPhase(choice.scope, FREQS),
        color: COLORS[0],
      },
      ...overlays
        .filter((o) => viewed.includes(o.label) && o.label !== choice.label)
        .map((o, i) => ({
          magnitudeDb: chain.getCurve(o.scope, FREQS).magnitudeDb,
          phaseDeg: chain.getPhase(o.scope, FREQS),
          color: COLORS[(i + 1) % COLORS.length],
          label: o.label,
        })),
    ],
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [chain, choice, overlays, viewed, groups],
  );

  if (count === 0) return <p>{t('app.dravo.eq.noChain')}</p>;
  return (
    <section className="zuno-dravo-eq">
      <h3>{title}</h3>
      <div className="zuno-dravo-plot-controls">
        <span role="group" aria-label={t('app.dravo.eq.traces')}>
          <button type="button" aria-pressed={traces.magnitude} onClick={() => toggle('magnitude')}>
            {t('app.dravo.eq.magnitude')}
          </button>
          <button type="button" aria-pressed={traces.phase} onClick={() => toggle('phase')}>
            {t('app.dravo.eq.phase')}
          </button>
        </span>
        <span role="group" aria-label={t('app.dravo.eq.scale')}>
          {(['lin', 'log'] as const).map((s) => (
            <button key={s} type="button" aria-pressed={scale === s} onClick={() => setScale(s)}>
              {t(`app.dravo.eq.${s}`)}
            </button>
          ))}
        </span>
      </div>
      <ResponsePlot
        freqs={FREQS}
        curves={curves}
        title={title}
        scale={scale}
        showMagnitude={traces.magnitude}
        showPhase={traces.phase}
      />
      <fieldset className="zuno-dravo-chview">
        <legend>{t('app.dravo.eq.chView')}</legend>
        {overlays.map((o) => (
          <label key={o.label}>
            <input
              type="checkbox"
              checked={viewed.includes(o.label)}
              onChange={(e) => setViewed((v) => (e.target.checked ? [...v, o.label] : v.filter((x) => x !== o.label)))}
            />
            {o.label}
          </label>
        ))}
      </fieldset>
      {eq && loaded ? <EqBandPanel {...eq} channelName={choice.label} /> : <p>{t('common.loading')}</p>}
    </section>
  );
}

/** A number input that commits on Enter or leaving, within its range; Escape restores. */
export function NumberField({
  label,
  value,
  min,
  max,
  step,
  disabled,
  onCommit,
}: {
  label: string;
  value: number;
  min: number;
  max: number;
  step: number;
  disabled?: boolean;
  onCommit(v: number): void;
}) {
  const [text, setText] = useState<string | null>(null);
  const commit = () => {
    if (text === null) return;
    const n = Number(text);
    setText(null);
    if (Number.isFinite(n) && text.trim() !== '') onCommit(Math.max(min, Math.min(max, n)));
  };
  return (
    <input
      type="number"
      aria-label={label}
      value={text ?? String(Math.round(value * 100) / 100)}
      min={min}
      max={max}
      step={step}
      disabled={disabled}
      onChange={(e) => setText(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => {
        if (e.key === 'Enter') commit();
        if (e.key === 'Escape') setText(null);
      }}
    />
  );
}
