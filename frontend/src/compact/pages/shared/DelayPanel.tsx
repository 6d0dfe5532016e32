/** The delay panel of one channel: time by slider and entry, distance, and the list of every channel's delay. */
import { useTranslation } from 'react-i18next';
import { Section } from '@/compact/controls/buttons';
import type { ChannelScope, DelayModel } from '@/models';
import { useScopedModelChanges, useWriteRefusals } from '@/sessions';
import { useFormatFixed } from '@/ui';
import {
  cmToSamples,
  delayMax,
  msToSamples,
  outputDistanceCm,
  samplesForDistance,
  samplesToCm,
  samplesToMs,
} from '../logic/channels';
import { Slider } from './controls';
import { DelayAsideToggle } from './DelayAside';
import { NumericEntry } from './NumericEntry';
import { useScopesChanges } from './hooks';

export interface DelayPanelProps {
  delay: DelayModel;
  scope: ChannelScope;
  title: string;
  /** Inputs give the distance of the delay itself; outputs the listening distance of (max − delay). */
  mode: 'input' | 'output';
  entryTitle: string;
  distanceTitle?: string;
  list: ReadonlyArray<{ scope: ChannelScope; tag: string }>;
  listTitle: string;
  onSelect(channel: number): void;
  /** Decimals of the maximum in the footer (two unless the page asks otherwise). */
  footerDecimals?: number;
}

export function DelayPanel({
  delay,
  scope,
  title,
  mode,
  entryTitle,
  distanceTitle,
  list,
  listTitle,
  onSelect,
  footerDecimals = 2,
}: DelayPanelProps) {
  const { t } = useTranslation();
  const fmt = useFormatFixed();
  const refusals = useWriteRefusals();
  useScopedModelChanges(delay, scope);
  useScopesChanges(
    delay,
    list.map((x) => x.scope),
  );
  const rate = delay.sampleRate;
  const max = delayMax(delay.getMaxSamples(scope));
  const samples = delay.getSamples(scope);
  const write = (s: number) =>
    refusals.track('delay', delay.setSamples(scope, Math.max(0, Math.min(max, Math.round(s)))));
  const maxMs = samplesToMs(max, rate);
  const distance = (s: number, m: number) => (mode === 'output' ? outputDistanceCm(s, m, rate) : samplesToCm(s, rate));
  const maxCm = samplesToCm(max, rate);
  const failure = refusals.textOf('delay', t('mobile.tuning.delay'));
  return (
    <>
      <div className="delay-panel">
        <div className="panel-head">
          <span className="panel-title">{title}</span>
        </div>
        <div className="field-row">
          <span className="field-label">{t('mobile.output.time')}</span>
          <Slider value={samples} min={0} max={max} step={1} label={entryTitle} onChange={write} />
          <NumericEntry
            value={Number(samplesToMs(samples, rate).toFixed(2))}
            min={0}
            max={Number(maxMs.toFixed(2))}
            step={0.01}
            decimals={2}
            unit="ms"
            nudges={[-0.5, -0.01, 0.01, 0.5]}
            title={entryTitle}
            onCommit={(ms) => write(msToSamples(ms, rate, max))}
          />
        </div>
        <div className="field-row">
          <span className="field-label">{t('mobile.inputTuning.distanceSlider')}</span>
          {mode === 'input' ? (
            <>
              <Slider
                value={Number(samplesToCm(samples, rate).toFixed(1))}
                min={0}
                max={Number(maxCm.toFixed(1))}
                step={0.1}
                label={t('mobile.inputTuning.distanceSlider')}
                onChange={(cm) => write(cmToSamples(cm, rate, max))}
              />
              <span className="field-value">{fmt(samplesToCm(samples, rate), 1)} cm</span>
            </>
          ) : (
            <NumericEntry
              value={Number(distance(samples, max).toFixed(1))}
              min={0}
              max={Number(maxCm.toFixed(1))}
              step={0.1}
              decimals={1}
              unit="cm"
              nudges={[-10, -1, 1, 10]}
              title={distanceTitle}
              onCommit={(cm) => write(samplesForDistance(cm, max, rate))}
            />
          )}
        </div>
        {mode === 'output' && <p className="note">{t('mobile.output.distanceTapeHint')}</p>}
        <DelayAsideToggle delay={delay} scope={scope} />
        {failure && (
          <p className="write-failure" role="alert">
            {failure}
          </p>
        )}
        <p className="footer-note">
          {t(mode === 'output' ? 'mobile.output.delayFooter' : 'mobile.inputTuning.delayFooter', {
            sr: fmt(rate, 0),
            max: fmt(maxMs, footerDecimals),
          })}
        </p>
      </div>
      <Section title={listTitle}>
        {mode === 'output' && <p className="note">{t('mobile.output.distanceListHint')}</p>}
        <ul className="delay-list">
          {list.map((x) => {
            const s = delay.getSamples(x.scope);
            const m = delayMax(delay.getMaxSamples(x.scope));
            return (
              <li key={x.scope.channel} className={x.scope.channel === scope.channel ? 'is-selected' : undefined}>
                <button type="button" className="row-tag" onClick={() => onSelect(x.scope.channel)}>
                  {x.tag}
                </button>
                <span className="row-value">{fmt(samplesToMs(s, rate), 2)} ms</span>
                <span className="row-value">{fmt(distance(s, m), 1)} cm</span>
              </li>
            );
          })}
        </ul>
      </Section>
    </>
  );
}
