/**
 * The capture sequence of a guided run's survey or re-measure: the spatial
 * average's duration and level (fixed while it runs), the clock and the
 * compact live spectrum of the running take (enlarged in a dialog), and the
 * speakers with the one being measured highlighted.
 */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import type { CaptureRunnerView } from '@/measurement/guided/capture/useCaptureRunner';
import {
  captureSettingsOf,
  effectiveLevelRange,
  SIGNAL_LEVEL_STEPS_DBFS,
  WEDELN_DURATIONS_S,
  progressClock,
} from '@/measurement';
import { SWEEP_LENGTHS } from '@/measurement/spine/catalogue';
import { LiveSpectrumDialog, SpatialLiveSpectrum } from '@/measurement/workspace/LiveSpectrumPlot';
import { useLiveCaptureView } from '../workspace/useLiveCaptureView';
import { formatFixed, formatGrouped } from '@/ui';

export interface CaptureSequencePanelProps {
  run: MeasurementRun;
  bucket: 'preEq' | 'postEq' | 'timing' | 'verification';
  capture: Pick<CaptureRunnerView, 'busy' | 'phase' | 'progress'>;
  /** True while the sequence runs: the settings stay as they are. */
  running: boolean;
  onSettings(fields: { wedelnDurationS?: number; sweepLengthSamples?: number; levelDbfs?: number }): void;
}

/** The heading and the hint of each capture sequence. */
const BUCKET_TEXT_KEYS: Record<CaptureSequencePanelProps['bucket'], { title: string; hint: string }> = {
  preEq: { title: 'rtaSuite.guided.capture.preEqTitle', hint: 'rtaSuite.guided.capture.preEqHint' },
  postEq: { title: 'rtaSuite.guided.capture.postEqTitle', hint: 'rtaSuite.guided.capture.postEqHint' },
  timing: { title: 'rtaSuite.guided.capture.timingTitle', hint: 'rtaSuite.guided.capture.timingHint' },
  verification: {
    title: 'rtaSuite.guided.capture.verifyTitle',
    hint: 'rtaSuite.guided.capture.verifyHintPc',
  },
};

export function CaptureSequencePanel({ run, bucket, capture, running, onSettings }: CaptureSequencePanelProps) {
  const { t, i18n } = useTranslation();
  const [large, setLarge] = useState(false);
  const live = useLiveCaptureView(capture);
  const settings = captureSettingsOf(run.draft as Record<string, unknown>);
  const captures = run.captures[bucket] ?? {};
  // Timing and final checks measure by sweep; the surveys by spatial average.
  const sweep = bucket === 'timing' || bucket === 'verification';
  const activeId = run.activeOperation?.channelId;
  // The run keeps an accepted capture's result under its channel; a channel without one is still open.
  const isAccepted = (id: string) => {
    const entry = (captures as Record<string, unknown>)[id];
    return typeof entry === 'object' && entry !== null;
  };
  const done = run.requiredChannels.filter((c) => isAccepted(c.id)).length;
  const clock = progressClock(
    capture.progress.durationS ?? (sweep ? settings.sweepLengthSamples / 48000 : settings.durationS),
    capture.progress.elapsedS,
    capture.progress.progress,
  );
  const oneDecimal = { format: (value: number) => formatGrouped(value, 1, i18n.language) };
  const level = (value: number) => formatFixed(value, Number.isInteger(value) ? 0 : 1, i18n.language);
  const effective = effectiveLevelRange(run, settings.levelDbfs);
  return (
    <section className="zuno-hub-card" data-testid="hub-capture">
      <h3>{t(BUCKET_TEXT_KEYS[bucket].title)}</h3>
      <p>{t(BUCKET_TEXT_KEYS[bucket].hint)}</p>
      <div className="zuno-hub-row">
        {sweep ? (
          <label>
            {t('rtaSuite.guided.setup.sweepLength')}
            <select
              data-testid="capture-sweep-length"
              value={settings.sweepLengthSamples}
              disabled={running}
              onChange={(e) => onSettings({ sweepLengthSamples: Number(e.target.value) })}
            >
              {SWEEP_LENGTHS.map((n) => (
                <option key={n} value={n}>
                  {t('app.rtaSuite.hub.capture.seconds', { n: oneDecimal.format(n / 48000) })}
                </option>
              ))}
            </select>
          </label>
        ) : (
          <label>
            {t('rtaSuite.guided.setup.wedelnPerChannel')}
            <select
              data-testid="capture-duration"
              value={settings.durationS}
              disabled={running}
              onChange={(e) => onSettings({ wedelnDurationS: Number(e.target.value) })}
            >
              {WEDELN_DURATIONS_S.map((d) => (
                <option key={d} value={d}>
                  {t('app.rtaSuite.hub.capture.seconds', { n: d })}
                </option>
              ))}
            </select>
          </label>
        )}
        <label>
          {t('rtaSuite.guided.setup.level')}
          <select
            data-testid="capture-level"
            value={settings.levelDbfs}
            disabled={running}
            onChange={(e) => onSettings({ levelDbfs: Number(e.target.value) })}
          >
            {SIGNAL_LEVEL_STEPS_DBFS.map((l) => (
              <option key={l} value={l}>
                {l} dBFS
              </option>
            ))}
          </select>
        </label>
        {running && (
          <small className="zuno-hub-muted" data-testid="capture-level-locked">
            {t('rtaSuite.guided.setup.levelLocked')}
          </small>
        )}
        {effective && (
          <span data-testid="capture-level-effective">
            {effective.min === effective.max
              ? t('rtaSuite.guided.setup.levelEffective', { level: level(effective.min) })
              : t('rtaSuite.guided.setup.levelEffectiveRange', {
                  min: level(effective.min),
                  max: level(effective.max),
                })}
          </span>
        )}
        <span className="zuno-hub-muted" data-testid="capture-count">
          {t('app.rtaSuite.hub.capture.count', { done, total: run.requiredChannels.length })}
        </span>
      </div>
      <p className="zuno-hub-muted" data-testid="capture-hints">
        {t(sweep ? 'rtaSuite.guided.setup.sweepLengthHint' : 'rtaSuite.guided.setup.wedelnDurationHint')}{' '}
        {!running && t('rtaSuite.guided.setup.levelHint')}
      </p>
      {capture.busy && (
        <p className="zuno-hub-muted" data-testid="capture-clock">
          {t('rtaSuite.guided.capture.wedelnClock', {
            seconds: clock.seconds,
            total: oneDecimal.format(clock.durationS),
          })}
        </p>
      )}
      {live && <SpatialLiveSpectrum {...live} compact onOpenLarge={() => setLarge(true)} />}
      {live && large && <LiveSpectrumDialog {...live} onClose={() => setLarge(false)} />}
      <ul className="zuno-hub-channels">
        {run.requiredChannels.map((c) => {
          const accepted = isAccepted(c.id);
          return (
            <li key={c.id} className={accepted ? 'is-done' : c.id === activeId ? 'is-active' : undefined}>
              <span>{c.label}</span>
              <span>
                {accepted
                  ? t('app.rtaSuite.hub.capture.accepted')
                  : c.id === activeId
                    ? t('rtaSuite.guided.capture.measuring')
                    : t('app.rtaSuite.hub.capture.waiting')}
              </span>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
