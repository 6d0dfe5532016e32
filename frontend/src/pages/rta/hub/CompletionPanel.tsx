/**
 * The completion card of a finished run: how its result was accepted, the
 * quality of its transitions, and the ways on from there (the impulse
 * peaks, the workspace, measuring a step again). Every action is the flow's.
 */
import { useTranslation } from 'react-i18next';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import { completionCard, completionReruns, type CompletionRerun, type CompletionTransition } from '@/measurement';
import { useFormatFixed } from '@/ui';

export interface CompletionPanelProps {
  run: MeasurementRun;
  /** The speaker label of an output, else null. */
  outputLabel(output: number): string | null;
  /** True while the flow is busy: no step can be measured again then. */
  busy: boolean;
  onRerun(step: CompletionRerun): void;
  onViewPeaks(): void;
  onViewWorkspace(): void;
}

export function CompletionPanel({
  run,
  outputLabel,
  busy,
  onRerun,
  onViewPeaks,
  onViewWorkspace,
}: CompletionPanelProps) {
  const { t } = useTranslation();
  const fixed = useFormatFixed();
  const card = completionCard(run);
  if (!card) return null;
  const name = (output: number | null) => (output === null ? '—' : (outputLabel(output) ?? `OUT ${output + 1}`));
  const label = (tr: CompletionTransition) => `${name(tr.lowChannelIndex)} ↔ ${name(tr.highChannelIndex)}`;
  const score = (value: number) => t('rtaSuite.guided.done.score', { score: fixed(value, 1) });
  return (
    <section className={`zuno-hub-completion is-${card.kind}`} data-testid="hub-completion" data-kind={card.kind}>
      <h4>{t(card.titleKey)}</h4>
      <p>{t(card.hintKey)}</p>
      {card.kind === 'limit' && <p className="zuno-hub-muted">{t('rtaSuite.guided.done.acousticLimit')}</p>}
      {card.average !== null && (
        <dl
          className="zuno-hub-quality"
          data-testid="hub-completion-quality"
          aria-label={t('rtaSuite.guided.done.quality')}
        >
          <dt>{t('rtaSuite.guided.done.average')}</dt>
          <dd>{score(card.average)}</dd>
          {card.weakest && card.transitions.length > 1 && (
            <>
              <dt>{t('rtaSuite.guided.done.weakest')}</dt>
              <dd>
                {label(card.weakest)} · {score(card.weakest.score!)}
              </dd>
            </>
          )}
        </dl>
      )}
      {card.transitions.length > 0 && (
        <ul className="zuno-hub-channels" data-testid="hub-completion-transitions">
          {card.transitions.map((tr) => (
            <li key={tr.transitionId}>
              <span>{label(tr)}</span>
              <span>
                {tr.score !== null ? score(tr.score) : '—'}
                {tr.bestEffort && ` · ${t('rtaSuite.guided.done.bestEffortTag')}`}
                {tr.acousticLimit && ` · ${t('rtaSuite.guided.done.limit')}`}
              </span>
            </li>
          ))}
        </ul>
      )}
      <div className="zuno-hub-row">
        {run.timing.solution && (
          <button type="button" data-testid="hub-completion-peaks" onClick={onViewPeaks}>
            {t('rtaSuite.guided.done.viewPeaks')}
          </button>
        )}
        <button type="button" data-testid="hub-completion-workspace" onClick={onViewWorkspace}>
          {t('rtaSuite.guided.done.viewWorkspace')}
        </button>
        {completionReruns(run).map((offer) => (
          <button
            key={offer.step}
            type="button"
            data-testid={`hub-completion-rerun-${offer.step}`}
            disabled={busy || offer.blockedKey !== null}
            title={offer.blockedKey ? t(offer.blockedKey) : undefined}
            onClick={() => onRerun(offer.step)}
          >
            {t(offer.labelKey)}
          </button>
        ))}
      </div>
    </section>
  );
}
