/** Output delays by time or by distance, with the delay budget of the tightest DSP core. */
import { useCallback, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useFormatFixed } from '@/ui/numberFormat';
import type { DravoDSP } from '../engine/engine';
import { dravoChannels, dravoDelay, dravoPhase } from '../adapters';
import { delaysFromDistances, distancesFromDelays, msToSamples, samplesToCm, samplesToMs } from './logic';
import { NumberField } from './EqChainEditor';
import { usePolling, useSubscription } from './hooks';

export function DelayPage({ engine }: { engine: DravoDSP }) {
  const { t } = useTranslation();
  const fmt = useFormatFixed();
  const delay = dravoDelay(engine);
  const phase = dravoPhase(engine);
  const outputs = dravoChannels(engine).getChannels('out');
  const [mode, setMode] = useState<'delay' | 'distance'>('delay');
  const [distances, setDistances] = useState<number[]>([]);
  const [budget, setBudget] = useState<number | null>(null);
  useSubscription(
    useCallback(
      (l: () => void) => {
        const stops = outputs.flatMap((o) => [
          delay.subscribe({ kind: 'per-output', channel: o.index }, l),
          phase.subscribe({ kind: 'per-output', channel: o.index }, l),
        ]);
        return () => stops.forEach((s) => s());
      },
      [outputs, delay, phase],
    ),
  );
  usePolling(
    async () => {
      try {
        const left = await engine.getController()?.getRemainingDelayBudget();
        if (left && left.length) setBudget(Math.min(...left));
      } catch {
        // the indicator keeps its last value
      }
    },
    2000,
    engine.state.connected,
  );
  if (outputs.length === 0) return <p>{t('dravo.delay.noOutputs')}</p>;
  if (!delay.availableScopes.includes('per-output')) return <p>{t('dravo.delay.noScope')}</p>;
  const scope = (i: number) => ({ kind: 'per-output' as const, channel: i });
  const samples = outputs.map((o) => delay.getSamples(scope(o.index)));
  const max = delay.getMaxSamples(scope(0));
  const toDistance = () => {
    setDistances(distancesFromDelays(samples));
    setMode('distance');
  };
  const setDistance = (i: number, cm: number) => {
    const next = outputs.map((o, k) => (k === i ? Math.max(0, Math.round(cm)) : (distances[k] ?? 0)));
    setDistances(next);
    delaysFromDistances(next, max).forEach((s, k) => void delay.setSamples(scope(outputs[k].index), s));
  };
  return (
    <section className="zuno-dravo-delay">
      <header>
        <h3>{mode === 'delay' ? t('dravo.delay.title') : t('dravo.delay.distance')}</h3>
        {budget !== null && (
          <span title={t('dravo.delay.budgetHint')}>{`FREE ${budget} smp · ${fmt(samplesToMs(budget), 1)} ms`}</span>
        )}
      </header>
      <table>
        <thead>
          <tr>
            <th>{t('dravo.delay.channel')}</th>
            <th>
              <button type="button" aria-pressed={mode === 'delay'} onClick={() => setMode('delay')}>
                {t('dravo.delay.title')}
              </button>
              <button type="button" aria-pressed={mode === 'distance'} onClick={toDistance}>
                {t('dravo.delay.distance')}
              </button>
            </th>
            <th>ms</th>
            <th>cm</th>
            <th>180°</th>
          </tr>
        </thead>
        <tbody>
          {outputs.map((o, k) => {
            const s = samples[k];
            const inverted = phase.isInverted(scope(o.index));
            return (
              <tr key={o.index}>
                <th>
                  CH {o.index + 1} {o.label}
                </th>
                <td>
                  {mode === 'delay' ? (
                    <input
                      aria-label={`CH ${o.index + 1}`}
                      type="range"
                      min={0}
                      max={max}
                      value={s}
                      onChange={(e) => void delay.setSamples(scope(o.index), Number(e.target.value))}
                    />
                  ) : (
                    <input
                      aria-label={`CH ${o.index + 1}`}
                      type="range"
                      min={0}
                      max={Math.round(samplesToCm(max))}
                      value={distances[k] ?? 0}
                      onChange={(e) => setDistance(k, Number(e.target.value))}
                    />
                  )}
                </td>
                <td>
                  {mode === 'delay' ? (
                    <NumberField
                      label="ms"
                      value={samplesToMs(s)}
                      min={0}
                      max={samplesToMs(max)}
                      step={0.01}
                      onCommit={(ms) => void delay.setSamples(scope(o.index), Math.min(max, msToSamples(ms)))}
                    />
                  ) : (
                    fmt(samplesToMs(s), 2)
                  )}
                </td>
                <td>
                  {mode === 'distance' ? (
                    <NumberField
                      label="cm"
                      value={distances[k] ?? 0}
                      min={0}
                      max={100000}
                      step={1}
                      onCommit={(cm) => setDistance(k, cm)}
                    />
                  ) : (
                    fmt(samplesToCm(s), 1)
                  )}
                </td>
                <td>
                  <button
                    type="button"
                    aria-pressed={inverted}
                    disabled={!phase.supports(scope(o.index))}
                    title={phase.supports(scope(o.index)) ? undefined : t('dravo.delay.noPhase')}
                    onClick={() => void phase.setInverted(scope(o.index), !inverted)}
                  >
                    {inverted ? '180°' : '0°'}
                  </button>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </section>
  );
}
