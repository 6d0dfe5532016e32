/**
 * The panel of a run after its re-measure: whether the written EQ is
 * confirmed, within tolerance, needs refining or has reached the limit of
 * refinements, per channel its improvement and its deviation from the
 * prediction, and the refinement itself. Freezing is the navigation's.
 */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { describeError } from '@/i18n/errors';
import type { MeasurementRun } from '@/measurement/spine/runTypes';
import { POST_EQ_VERDICT_KEYS, postEqView } from '@/measurement';
import { useFormatFixed } from '@/ui';

export function PostEqPanel({
  run,
  busy,
  onRefine,
}: {
  run: MeasurementRun;
  /** True while the flow works: no refinement starts then. */
  busy: boolean;
  /** Solves the EQ again from the re-measure; without it the refinement is shown disabled. */
  onRefine?(): Promise<void>;
}) {
  const { t } = useTranslation();
  const fixed = useFormatFixed();
  const [refining, setRefining] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const view = postEqView(run);
  if (!view) return null;
  const db = (value: number | null) => (value === null ? '—' : `${fixed(value, 1)} dB`);
  const offerRefine = view.status === 'refine' || (view.refineAvailable && view.status === 'within-tolerance');
  return (
    <section className="zuno-hub-card" data-testid="hub-post-eq" data-status={view.status}>
      <h3>{t(view.titleKey)}</h3>
      <p className="zuno-hub-muted">{t(view.hintKey, { db: fixed(view.toleranceDb, 1) })}</p>
      {view.round > 0 && (
        <p data-testid="hub-post-eq-round">
          {t('rtaSuite.guided.eq.refineMax', { n: view.round, max: view.maxRounds })}
        </p>
      )}
      <table className="zuno-hub-table" data-testid="hub-post-eq-channels">
        <thead>
          <tr>
            <th />
            <th />
            <th>{t('rtaSuite.guided.eq.improvement')}</th>
            <th>{t('rtaSuite.guided.eq.deviation')}</th>
          </tr>
        </thead>
        <tbody>
          {view.channels.map((c) => {
            const verdict = POST_EQ_VERDICT_KEYS[c.verdict];
            return (
              <tr key={c.channelId} data-verdict={c.verdict}>
                <td>{c.label}</td>
                <td>
                  {verdict ? t(verdict) : '—'}
                  {c.reason && <span className="zuno-hub-muted"> · {c.reason}</span>}
                </td>
                <td>{db(c.improvementDb)}</td>
                <td>{db(c.realizationRmsDb)}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
      {offerRefine && (
        <button
          type="button"
          data-testid="hub-post-eq-refine"
          disabled={!onRefine || busy || refining}
          title={onRefine ? t('rtaSuite.guided.eq.refineHint') : t('app.rtaSuite.hub.nav.notYet')}
          onClick={() => {
            setError(null);
            setRefining(true);
            void onRefine?.()
              .catch((e: unknown) => setError(describeError(e)))
              .finally(() => setRefining(false));
          }}
        >
          {t('rtaSuite.guided.eq.refineN', { n: view.round + 1 })}
        </button>
      )}
      {refining && <p role="status">{t('rtaSuite.guided.eq.refining')}</p>}
      {error && (
        <p role="alert" className="zuno-hub-error" data-testid="hub-post-eq-error">
          {error}
        </p>
      )}
    </section>
  );
}
