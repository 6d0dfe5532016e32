/** Band list and response graph of one Dravo EQ chain, with other chains as overlays. */
import { useCallback, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { DravoDSP } from '../engine/engine';
import { dravoEqChain } from '../adapters';
import { CASCADES, FILTER_TYPE_CATALOGUE } from '../adapters/cascades';
import type { DravoEqScope } from '../adapters/eqChain';
import { graphFrequencies } from './logic';
import { ResponsePlot } from './ResponsePlot';
import { errorText, useSubscription } from './hooks';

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
  const [error, setError] = useState<string | null>(null);
  const subscribe = useCallback(
    (l: () => void) => {
      const stops = [choice, ...overlays].map((c) => chain.subscribe(c.scope, l));
      return () => stops.forEach((s) => s());
    },
    [chain, choice, overlays],
  );
  useSubscription(subscribe);
  const count = chain.getBandCount(choice.scope);
  const loaded = chain.getBand(choice.scope, 0) !== null || count === 0;
  const groups = chain.getBandGroups(choice.scope);
  const curves = useMemo(
    () => [
      { magnitudeDb: chain.getCurve(choice.scope, FREQS).magnitudeDb, color: COLORS[0] },
      ...overlays
        .filter((o) => viewed.includes(o.label) && o.label !== choice.label)
        .map((o, i) => ({
          magnitudeDb: chain.getCurve(o.scope, FREQS).magnitudeDb,
          color: COLORS[(i + 1) % COLORS.length],
          label: o.label,
        })),
    ],
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [chain, choice, overlays, viewed, groups],
  );

  const write = (index: number, patch: Partial<{ filterType: string; freq: number; gainDb: number; q: number }>) => {
    const current = chain.getBand(choice.scope, index) ?? chain.defaultBand(choice.scope, index);
    setError(null);
    chain.setBand(choice.scope, index, { ...current, ...patch }).catch((e) => setError(errorText(e)));
  };

  if (count === 0) return <p>{t('dravo.eq.noChain')}</p>;
  return (
    <section className="zuno-dravo-eq">
      <h3>{title}</h3>
      <ResponsePlot freqs={FREQS} curves={curves} title={title} />
      <fieldset className="zuno-dravo-chview">
        <legend>{t('dravo.eq.chView')}</legend>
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
      {error && (
        <p className="zuno-dravo-error" role="alert">
          {error}
        </p>
      )}
      {!loaded ? (
        <p>{t('common.loading')}</p>
      ) : (
        <div className={groups.length > 16 ? 'zuno-dravo-bands zuno-dravo-scroll' : 'zuno-dravo-bands'}>
          <table>
            <thead>
              <tr>
                <th>{t('dravo.eq.band')}</th>
                <th>{t('dravo.eq.type')}</th>
                <th>{t('dravo.eq.freq')}</th>
                <th>{t('dravo.eq.gain')}</th>
                <th>{t('dravo.eq.q')}</th>
              </tr>
            </thead>
            <tbody>
              {groups.map((g) => {
                const cascade = g.slotCount > 1;
                const type = FILTER_TYPE_CATALOGUE.find((f) => f.id === g.variantId);
                return (
                  <tr key={g.startIndex}>
                    <td>{cascade ? `${g.startIndex + 1}–${g.startIndex + g.slotCount}` : g.startIndex + 1}</td>
                    <td>
                      <select
                        aria-label={t('dravo.eq.type')}
                        value={g.variantId}
                        onChange={(e) => write(g.startIndex, { filterType: e.target.value })}
                      >
                        {FILTER_TYPE_CATALOGUE.map((f) => (
                          <option key={f.id} value={f.id}>
                            {f.label}
                          </option>
                        ))}
                        {CASCADES.map((c) => (
                          <option key={c.id} value={c.id} disabled={g.startIndex + c.steps.length > count}>
                            {c.label}
                          </option>
                        ))}
                      </select>
                    </td>
                    <td>
                      <NumberField
                        label={t('dravo.eq.freq')}
                        value={g.freq}
                        min={10}
                        max={24000}
                        step={1}
                        onCommit={(v) => write(g.startIndex, { freq: v })}
                      />
                    </td>
                    <td>
                      <NumberField
                        label={t('dravo.eq.gain')}
                        value={g.gainDb}
                        min={-24}
                        max={12}
                        step={0.1}
                        disabled={cascade || !type?.hasGain}
                        onCommit={(v) => write(g.startIndex, { gainDb: v })}
                      />
                    </td>
                    <td>
                      <NumberField
                        label={t('dravo.eq.q')}
                        value={g.q}
                        min={0.1}
                        max={20}
                        step={0.01}
                        disabled={cascade || !type?.hasQ}
                        onCommit={(v) => write(g.startIndex, { q: v })}
                      />
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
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
