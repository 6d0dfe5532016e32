/** Output delays by time or by distance, with the delay budget of the tightest DSP core. */
import { useCallback, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Volume2, VolumeX } from 'lucide-react';
import { useFormatFixed } from '@/ui';
import type { DravoDSP } from '../engine/engine';
import { dravoChannelGain, dravoChannels, dravoDelay, dravoPhase } from '../adapters';
import { delayRowStep, delaysFromDistances, distancesFromDelays, msToSamples, samplesToCm, samplesToMs } from './logic';
import { NumberField } from './EqChainEditor';
import { usePolling, useSubscription } from './hooks';

export function DelayPage({ engine }: { engine: DravoDSP }) {
  const { t } = useTranslation();
  const fmt = useFormatFixed();
  const delay = dravoDelay(engine);
  const phase = dravoPhase(engine);
  const gain = dravoChannelGain(engine);
  const outputs = dravoChannels(engine)
    .getChannels('out')
    .filter((o) => o.enabled);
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
        stops.push(gain.subscribeAny(l));
        return () => stops.forEach((s) => s());
      },
      // eslint-disable-next-line react-hooks/exhaustive-deps
      [outputs.map((o) => o.index).join(','), delay, phase, gain],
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
  if (outputs.length === 0) return <p>{t('delay.noOutputs')}</p>;
  if (!delay.availableScopes.includes('per-output')) return <p>{t('delay.noScope')}</p>;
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
  const maxCm = Math.round(samplesToCm(max));
  // A focused row: Left/Right change its value, Up/Down move to the neighbouring row.
  const onRowKey = (e: KeyboardEvent<HTMLTableRowElement>, k: number) => {
    if (e.target !== e.currentTarget || e.ctrlKey || e.altKey || e.metaKey) return;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      const row = e.key === 'ArrowDown' ? e.currentTarget.nextElementSibling : e.currentTarget.previousElementSibling;
      if (row instanceof HTMLElement) row.focus();
      e.preventDefault();
      return;
    }
    const value = mode === 'distance' ? (distances[k] ?? 0) : samples[k];
    const next = delayRowStep(mode, value, e.key, e.shiftKey, mode === 'distance' ? maxCm : max);
    if (next === null) return;
    e.preventDefault();
    if (mode === 'distance') setDistance(k, next);
    else void delay.setSamples(scope(outputs[k].index), next);
  };
  return (
    <section className="zuno-dravo-delay">
      <header>
        <h3>{mode === 'delay' ? t('app.dravo.delay.title') : t('delay.distance')}</h3>
        {budget !== null && (
          <span title={t('app.dravo.delay.budgetHint')}>
            {/* eslint-disable-next-line zuno/no-literal-text -- the delay budget readout as the amplifier family writes it */}
            {`FREE ${budget} smp · ${fmt(samplesToMs(budget), 1)} ms`}
          </span>
        )}
      </header>
      <table>
        <thead>
          <tr>
            <th>{t('delay.channel')}</th>
            <th>{t('app.dravo.param.mute')}</th>
            <th>
              <button type="button" aria-pressed={mode === 'delay'} onClick={() => setMode('delay')}>
                {t('app.dravo.delay.title')}
              </button>
              <button type="button" aria-pressed={mode === 'distance'} onClick={toDistance}>
                {t('delay.distance')}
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
            const muted = gain.getMute(scope(o.index));
            return (
              <tr
                key={o.index}
                tabIndex={0}
                aria-label={`CH ${o.index + 1} ${o.label}`}
                data-testid={`delay-row-${o.index}`}
                onKeyDown={(e) => onRowKey(e, k)}
              >
                <th>
                  CH {o.index + 1} {o.label}
                </th>
                <td>
                  <button
                    type="button"
                    aria-pressed={muted}
                    title={muted ? t('app.dravo.param.unmute') : t('app.dravo.param.mute')}
                    aria-label={`${muted ? t('app.dravo.param.unmute') : t('app.dravo.param.mute')} CH ${o.index + 1}`}
                    onClick={() => void gain.setMute(scope(o.index), !muted)}
                  >
                    {muted ? <VolumeX size={16} aria-hidden="true" /> : <Volume2 size={16} aria-hidden="true" />}
                  </button>
                </td>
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
                      max={maxCm}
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
                    title={phase.supports(scope(o.index)) ? undefined : t('app.dravo.delay.noPhase')}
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
