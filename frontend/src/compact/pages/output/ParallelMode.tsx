/**
 * The CHANNELS tab's parallel mode: per output pair with a plan its state
 * and the switch (asked first, applied only when the plan still holds),
 * configured pairs that cannot run in parallel with the reason, and where
 * parallel is possible at all.
 */
import './parallel.css';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { Button, Section } from '@/compact/controls/buttons';
import { describeError } from '@/i18n/errors';
import { findFamilyPlugin, useEndpoint, type CompactParallelPair } from '@/sessions';
import { samePlan } from '../logic/outputs';
import { bridgeablePairs, parallelRows, type ParallelRow } from '../logic/parallel';
import { ConfirmDialog } from '../shared/controls';
import { useLiveModel } from '../shared/hooks';
import { hasCompactPage } from '../index';

type PlanRow = Extract<ParallelRow, { kind: 'plan' }>;

const REFUSAL_KEY = {
  model: 'app.mobile.output.parallelRefusedModel',
  a2b: 'app.mobile.output.parallelRefusedA2b',
  types: 'app.mobile.output.parallelRefusedTypes',
} as const;

/** The family's parallel pairs of the endpoint, or null without parallel mode. */
export function useParallelPairs(): CompactParallelPair[] | null {
  const endpoint = useEndpoint();
  const parallel = findFamilyPlugin(endpoint.family)?.compact?.parallel;
  return parallel && endpoint.engine ? parallel.pairs(endpoint.engine) : null;
}

export function ParallelMode({ pairs }: { pairs: readonly CompactParallelPair[] }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const endpoint = useEndpoint();
  const linking = useLiveModel('createChannelLinking');
  const [ask, setAsk] = useState<PlanRow | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const parallel = findFamilyPlugin(endpoint.family)?.compact?.parallel;
  if (!parallel || pairs.length === 0) return null;
  const rows = parallelRows(pairs);
  const possible = bridgeablePairs(pairs);
  const wizard = hasCompactPage('wizard');
  const tag = (ch: number) => `CH ${ch + 1}`;

  const confirm = (row: PlanRow) => {
    setAsk(null);
    const engine = endpoint.engine;
    if (!engine) return;
    // The state may have changed while the question was open: only the same plan is applied.
    const now = parallelRows(parallel.pairs(engine)).find((r) => r.pair === row.pair);
    if (!now || now.kind !== 'plan' || !samePlan(now.plan, row.plan)) return;
    setFailure(null);
    parallel.apply(engine, row.plan).catch((error: unknown) => {
      console.warn('[ChannelsTab] parallel switch failed:', error);
      setFailure(t('app.mobile.output.parallelFailed', { message: describeError(error) }));
    });
  };
  const eqLinked = (row: PlanRow) => !!linking && linking.isLinked({ kind: 'per-output', pair: row.a >> 1 });

  return (
    <Section title={t('mobile.tuning.bridgeMode')}>
      <p className="note">{t('mobile.tuning.bridgeModeHint')}</p>
      <ul className="assign-list parallel-list">
        {rows.map((row) => (
          <li key={row.pair} className="assign-row is-on" data-pair={row.pair + 1}>
            <span className="row-tag">{t('mobile.tuning.pairN', { n: row.pair + 1 })}</span>
            <span className="row-label">
              {`${tag(row.a)} + ${tag(row.b)}`}
              {row.kind === 'plan' && row.parallel && !row.inactive && (
                <> · {t('mobile.tuning.primaryCh', { ch: row.plan.primary + 1 })}</>
              )}
              {row.kind === 'plan' && row.inactive && (
                <span className="warn-text">
                  {' '}
                  {t('mobile.output.parallelInactive')}: {t('mobile.output.parallelInactiveHint')}
                </span>
              )}
              {row.kind === 'refused' && (
                <small className="note"> {t(REFUSAL_KEY[row.reason], { pair: `${tag(row.a)} + ${row.b + 1}` })}</small>
              )}
            </span>
            {row.kind === 'plan' ? (
              <Button
                size="small"
                variant={row.inactive ? 'warn' : 'default'}
                selected={row.parallel && !row.inactive}
                onClick={() => setAsk(row)}
              >
                {row.inactive
                  ? t('app.mobile.output.split')
                  : row.parallel
                    ? t('mobile.tuning.bridged')
                    : t('mobile.tuning.bridge')}
              </Button>
            ) : (
              <Button
                size="small"
                disabled
                title={t(REFUSAL_KEY[row.reason], { pair: `${tag(row.a)} + ${row.b + 1}` })}
              >
                {t('mobile.tuning.bridge')}
              </Button>
            )}
          </li>
        ))}
      </ul>
      <p className="note">
        {possible.length > 0
          ? t('mobile.output.parallelWizardHint', { pairs: possible.join(', ') })
          : t('mobile.output.parallelNone')}
      </p>
      <Button
        disabled={!wizard}
        title={wizard ? undefined : t('app.mobile.output.wizardMissing')}
        onClick={() => navigate('/wizard')}
      >
        {t('mobile.output.openWizard')}
      </Button>
      {!wizard && <p className="note">{t('app.mobile.output.wizardMissing')}</p>}
      {failure && (
        <p className="write-failure" role="alert">
          {failure}
          <button
            type="button"
            className="write-failure-close"
            onClick={() => setFailure(null)}
            aria-label={t('mobile.common.close')}
          >
            ×
          </button>
        </p>
      )}
      {ask && (
        <ConfirmDialog
          title={t(ask.plan.mode === 'on' ? 'mobile.output.parallelOnTitle' : 'mobile.output.parallelOffTitle', {
            a: tag(ask.a),
            b: tag(ask.b),
          })}
          message={t(
            ask.plan.mode === 'off'
              ? 'mobile.output.parallelOffMessage'
              : eqLinked(ask)
                ? 'mobile.output.parallelOnMessageLinked'
                : 'mobile.output.parallelOnMessage',
            { primary: tag(ask.plan.primary), slave: tag(ask.plan.slave) },
          )}
          confirmLabel={t(
            ask.plan.mode === 'on' ? 'mobile.output.parallelOnConfirm' : 'mobile.output.parallelOffConfirm',
          )}
          onConfirm={() => confirm(ask)}
          onCancel={() => setAsk(null)}
        />
      )}
    </Section>
  );
}
