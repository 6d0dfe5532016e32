/**
 * The timing panel of a run (the solved delay and polarity per output, the
 * subwoofers' delays, the solution's quality against the baseline and the
 * notes of its quality gate) and the card of the StageFocus all-pass
 * decision. Solving and writing are the navigation's; these only show.
 */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { describeError } from '@/i18n/errors';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import type { RemeasureOffer, TimingSolveReport } from '@/measurement';
import { stageFocusView, timingView, TIMING_BASELINE_PERCENT } from '@/measurement';
import { useFormatFixed } from '@/ui';

type Obj = Record<string, unknown>;

export function TimingPanel({
  run,
  outputLabel,
  proposals,
  onConfirmEstimate,
}: {
  run: MeasurementRun;
  /** The speaker label of an output, else null. */
  outputLabel(output: number): string | null;
  /** The timing solve's report: its progress and the proposals that wait for the operator. */
  proposals?: Pick<TimingSolveReport, 'fallback' | 'estimate'> &
    Partial<Pick<TimingSolveReport, 'solving' | 'progress'>>;
  /** Previews the solution with the estimated delays; without it the confirmation is not offered. */
  onConfirmEstimate?(): Promise<void>;
}) {
  const { t, i18n } = useTranslation();
  const fixed = useFormatFixed();
  const [error, setError] = useState<string | null>(null);
  const progress = proposals?.solving ? (proposals.progress ?? null) : null;
  const fallback = !run.timing.solution ? (proposals?.fallback ?? null) : null;
  const estimate = proposals?.estimate ?? null;
  // a fallback waits for the operator's approval: it is shown as the solution it would be
  const view = timingView(fallback ? { ...run, timing: { ...run.timing, solution: fallback.solution } } : run);
  const fallbackQuality = fallback ? (fallback.qualityGate as { qualityPercent?: unknown }).qualityPercent : null;
  const name = (output: number) => outputLabel(output) ?? `OUT ${output + 1}`;
  const ms = (value: number) => fixed(value, 2);
  const weakest = view?.weakestTransitionId
    ? ((run.timing.solution?.transitions as Obj[] | undefined) ?? []).find(
        (tr) => (tr.transitionId ?? tr.id) === view.weakestTransitionId,
      )
    : undefined;
  const weakestLabel =
    weakest && typeof weakest.lowChannelIndex === 'number' && typeof weakest.highChannelIndex === 'number'
      ? `${name(weakest.lowChannelIndex)} ↔ ${name(weakest.highChannelIndex)}`
      : view?.weakestTransitionId;
  return (
    <section className="zuno-hub-card" data-testid="hub-timing">
      <h3>{t('rtaSuite.guided.timing.title')}</h3>
      <p className="zuno-hub-muted">
        {t(view && run.phase === 'timing-preview' ? 'rtaSuite.guided.timing.readyHint' : 'rtaSuite.guided.timing.hint')}
      </p>
      {progress && (
        <p role="status" data-testid="hub-timing-progress">
          <progress max={100} value={progress.percent} />{' '}
          {i18n.exists(progress.label) ? t(progress.label) : progress.label} · {fixed(progress.percent, 0)} %
        </p>
      )}
      {fallback && (
        <div className="zuno-hub-warning" data-testid="hub-timing-fallback">
          <strong>{t('rtaSuite.guided.timing.needDecision')}</strong>
          {typeof fallbackQuality === 'number' && (
            <p>{t('rtaSuite.guided.timing.continueAt', { score: fixed(fallbackQuality, 0) })}</p>
          )}
        </div>
      )}
      {estimate && (
        <div className="zuno-hub-warning" data-testid="hub-timing-estimate">
          <strong>{t('rtaSuite.guided.timing.estimateTitle')}</strong>
          <ul>
            {estimate.estimates.map((e) => (
              <li key={e.channelIndex}>
                {e.label}: {fixed(e.delayMs, 2)} ms · {t(`rtaSuite.guided.timing.estimateConfidence.${e.confidence}`)}
              </li>
            ))}
          </ul>
          <p>{t('rtaSuite.guided.timing.estimateConfirmHint')}</p>
          <button
            type="button"
            data-testid="hub-timing-estimate-confirm"
            disabled={!onConfirmEstimate}
            title={onConfirmEstimate ? undefined : t('app.rtaSuite.hub.nav.notYet')}
            onClick={() => {
              setError(null);
              void onConfirmEstimate?.().catch((e: unknown) => setError(describeError(e)));
            }}
          >
            {t('rtaSuite.guided.timing.estimateConfirm')}
          </button>
          {error && (
            <p role="alert" className="zuno-hub-error">
              {error}
            </p>
          )}
        </div>
      )}
      {view && view.qualityPercent !== null && (
        <div className="zuno-hub-quality" data-testid="hub-timing-quality">
          <meter
            min={0}
            max={100}
            low={TIMING_BASELINE_PERCENT}
            optimum={100}
            value={view.qualityPercent}
            aria-label={t('rtaSuite.guided.timing.qualityAria')}
          />
          <span>{t('rtaSuite.guided.done.score', { score: fixed(view.qualityPercent, 0) })}</span>
          {weakestLabel && view.channels.length > 2 && (
            <span className="zuno-hub-muted"> · {t('rtaSuite.guided.timing.weakest', { label: weakestLabel })}</span>
          )}
        </div>
      )}
      {view?.baselineMissed && (
        <div className="zuno-hub-warning" data-testid="hub-timing-baseline">
          <strong>{t('rtaSuite.guided.timing.baselineMissed')}</strong>
          <p>{t('rtaSuite.guided.timing.baselineMissedBody')}</p>
        </div>
      )}
      {view?.lowerGate && (
        <div className="zuno-hub-warning" data-testid="hub-timing-lower-gate">
          <strong>{t('rtaSuite.guided.timing.lowerGate')}</strong>
          <p>{t('rtaSuite.guided.timing.lowerGateBody')}</p>
        </div>
      )}
      {view?.guidedSymmetric && <p className="zuno-hub-muted">{t('rtaSuite.guided.timing.guidedSymmetricBody')}</p>}
      {view && (
        <>
          <ul className="zuno-hub-channels" data-testid="hub-timing-channels">
            {view.channels.map((c) => (
              <li key={c.channelIndex}>
                <span>{name(c.channelIndex)}</span>
                <span>
                  {ms(c.delayMs)} ms ·{' '}
                  {t(c.inverted ? 'rtaSuite.guided.timing.polarityInv' : 'rtaSuite.guided.timing.polarityOk')}
                </span>
              </li>
            ))}
          </ul>
          {view.channels
            .filter((c) => c.subwoofer)
            .map((c) => (
              <p key={c.channelIndex} data-testid="hub-timing-sub">
                {t('rtaSuite.guided.timing.subDelay', { ms: ms(c.delayMs) })}
              </p>
            ))}
          <p className="zuno-hub-muted">
            {t(view.verifyMandatory ? 'rtaSuite.guided.timing.verifyMandatory' : 'rtaSuite.guided.timing.verifyAfter')}
          </p>
        </>
      )}
    </section>
  );
}

/**
 * The timing solve's offer to measure the speakers whose direct impulse peak
 * was unreliable again (once per run generation); the solve runs anew after.
 */
export function TimingRemeasureOffer({
  offer,
  solving,
  onRemeasure,
}: {
  offer: RemeasureOffer | null;
  solving: boolean;
  /** Measures the offered channels again and solves anew; without it the offer is shown disabled. */
  onRemeasure?(): Promise<void>;
}) {
  const { t } = useTranslation();
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  if (!offer && !error) return null;
  return (
    <section className="zuno-hub-card zuno-hub-warning" data-testid="hub-timing-remeasure">
      {offer && (
        <>
          <strong>{t('rtaSuite.guided.timing.remeasureTitle')}</strong>
          <p>{t('rtaSuite.guided.timing.remeasureHint', { channels: offer.labels.join(', ') })}</p>
          <button
            type="button"
            data-testid="hub-timing-remeasure-button"
            disabled={!onRemeasure || running || solving}
            title={onRemeasure ? undefined : t('app.rtaSuite.hub.nav.notYet')}
            onClick={() => {
              setError(null);
              setRunning(true);
              void onRemeasure?.()
                .catch((e: unknown) => setError(describeError(e)))
                .finally(() => setRunning(false));
            }}
          >
            {t('rtaSuite.guided.timing.remeasureButton')}
          </button>
        </>
      )}
      {error && (
        <p role="alert" className="zuno-hub-error" data-testid="hub-timing-remeasure-error">
          {error}
        </p>
      )}
    </section>
  );
}

export function StageFocusCard({ run }: { run: Pick<MeasurementRun, 'stageFocus'> }) {
  const { t } = useTranslation();
  const fixed = useFormatFixed();
  const view = stageFocusView(run);
  if (!view) return null;
  const side = (s: 'L' | 'R') => t(s === 'L' ? 'rtaSuite.guided.focus.left' : 'rtaSuite.guided.focus.right');
  const deg = (value: number) => t('rtaSuite.guided.focus.phaseRms', { deg: fixed(value, 1) });
  return (
    <section className="zuno-hub-card" data-testid="hub-stage-focus">
      <h4>{t('rtaSuite.guided.focus.title')}</h4>
      <p className="zuno-hub-muted">
        {t(view.source === 'ir' ? 'rtaSuite.guided.focus.fromIr' : 'rtaSuite.guided.focus.fromLr')}
      </p>
      {!view.valid ? (
        <p>{t('rtaSuite.guided.focus.invalid')}</p>
      ) : view.allpass ? (
        <p data-testid="hub-stage-focus-allpass">
          {t('rtaSuite.guided.focus.allpassOn', {
            label: `${side(view.allpass.side)} · ${fixed(view.allpass.freq, 0)} Hz · Q ${fixed(view.allpass.q, 1)}`,
          })}
        </p>
      ) : (
        <p>
          {t('rtaSuite.guided.focus.none')} — {t('rtaSuite.guided.focus.alreadyOk')}
        </p>
      )}
      {view.phaseRmsBeforeDeg !== null && (
        <p data-testid="hub-stage-focus-phase">
          {deg(view.phaseRmsBeforeDeg)}
          {view.allpass && view.phaseRmsAfterDeg !== null && ` → ${deg(view.phaseRmsAfterDeg)}`}
        </p>
      )}
      {view.valid && (
        <p data-testid="hub-stage-focus-written">
          {t(
            !view.allpass
              ? 'rtaSuite.guided.focus.unchanged'
              : view.written
                ? 'rtaSuite.guided.focus.written'
                : 'rtaSuite.guided.focus.notWritten',
          )}
        </p>
      )}
    </section>
  );
}
