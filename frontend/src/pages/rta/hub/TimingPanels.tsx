/**
 * The timing panel of a run (the solved delay and polarity per output, the
 * subwoofers' delays, the solution's quality against the baseline and the
 * notes of its quality gate) and the card of the StageFocus all-pass
 * decision. Solving and writing are the navigation's; these only show.
 */
import { useTranslation } from 'react-i18next';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import { stageFocusView, timingView, TIMING_BASELINE_PERCENT } from '@/measurement';
import { useFormatFixed } from '@/ui';

type Obj = Record<string, unknown>;

export function TimingPanel({
  run,
  outputLabel,
}: {
  run: MeasurementRun;
  /** The speaker label of an output, else null. */
  outputLabel(output: number): string | null;
}) {
  const { t } = useTranslation();
  const fixed = useFormatFixed();
  const view = timingView(run);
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
