/** The compact wizard's DONE step: the summary, the tuning question of EDIT, and the finish hint. */
import { useTranslation } from 'react-i18next';
import { BridgeMode } from '@/catalog';
import { Button, KeyValueList, Section, type KeyValueRow } from '@/compact';
import type { InputMeasureReason } from '@/compact';
import { cableTreesOf } from '@/devices/zuno/qz/wizard/catalogues';
import { changedOutputs, setKeepTuning, speakerCounts, silentOutput, type MobileStepId } from './draft';
import { speakerLabel, type StepViewProps } from './SetupSteps';

export interface DoneStepProps extends StepViewProps {
  steps: readonly MobileStepId[];
  /** Why the input measurements were not offered, or null when they were. */
  notRun: InputMeasureReason | null;
  layoutTitle: string | null;
}

export function DoneStep({ draft, ctx, change, steps, notRun, layoutTitle }: DoneStepProps) {
  const { t } = useTranslation();
  const analog = draft.inputMode === 'analog' || draft.inputMode === 'both';
  const counts = speakerCounts(draft, ctx);
  const changed = changedOutputs(draft);
  const measured = (map: Record<number, unknown> | null) => Object.keys(map ?? {}).length;
  const measureText = (step: MobileStepId, done: () => string) => {
    if (draft.sensitivityMode === 'skip') return t('mobile.wizard.summary.calibrationSkipped');
    if (!steps.includes(step)) return t('mobile.wizard.summary.notMeasured');
    return done();
  };
  const rows: KeyValueRow[] = [
    {
      key: 'setup',
      label: t('mobile.wizard.summary.setup'),
      value: t(draft.mode === 'edit' ? 'wizard.fork.edit' : 'wizard.fork.new'),
    },
    {
      key: 'source',
      label: t('mobile.wizard.summary.inputSource'),
      value: draft.inputMode ? t(`mobile.wizard.summary.source.${draft.inputMode}`) : '—',
    },
  ];
  if (analog)
    rows.push(
      {
        key: 'type',
        label: t('mobile.wizard.summary.analogType'),
        value: t(draft.analogType === 'rca' ? 'mobile.wizard.analogRca' : 'mobile.wizard.analogHigh'),
      },
      {
        key: 'inputs',
        label: t('mobile.wizard.summary.analogInputs'),
        value: t('mobile.wizard.summary.inputsAssigned', {
          count: (draft.inputLabels ?? []).filter(Boolean).length,
        }),
      },
    );
  if (draft.cableTreeId)
    rows.push({
      key: 'tree',
      label: t('mobile.wizard.summary.cableTree'),
      value: cableTreesOf(ctx.model).find((tree) => tree.id === draft.cableTreeId)?.title ?? draft.cableTreeId,
    });
  else if (draft.mode === 'new')
    rows.push({
      key: 'layout',
      label: t('mobile.wizard.summary.layout'),
      value: layoutTitle ?? t('wizard.layout.custom'),
    });
  rows.push({
    key: 'outputs',
    label: t('mobile.wizard.summary.outputs'),
    value: t('mobile.wizard.summary.outputsAssigned', { assigned: counts.outputs, total: counts.total }),
  });
  if (analog) {
    const eqCount = measured(draft.inputLinearization);
    const delayCount = measured(draft.inputDelays);
    const flipped = Object.values(draft.inputPhases ?? {}).filter((p) => p === 180).length;
    rows.push(
      {
        key: 'level',
        label: t('mobile.wizard.summary.inputLevel'),
        value: draft.sensitivityMode ? t(`mobile.wizard.level.${draft.sensitivityMode}`) : '—',
      },
      {
        key: 'eq',
        label: t('mobile.wizard.summary.inputEq'),
        value: measureText('input-eq', () =>
          eqCount ? t('mobile.wizard.summary.eqCorrected', { count: eqCount }) : t('mobile.wizard.summary.skip'),
        ),
      },
      {
        key: 'timing',
        label: t('mobile.wizard.summary.inputTiming'),
        value: measureText('input-timing', () =>
          delayCount
            ? t('mobile.wizard.summary.timingAligned', { count: delayCount, flipped })
            : t('mobile.wizard.summary.skip'),
        ),
      },
    );
  }
  return (
    <>
      {changed.length > 0 && (
        <Section title={t('mobile.wizard.keepTuning')}>
          <p className="note">{t('mobile.wizard.tuningHint')}</p>
          {changed.map((o) => {
            const kept = draft.keepTuning.includes(o);
            return (
              <div key={o} className="wiz-parallel" data-output={o}>
                <span>
                  CH {o + 1} · {speakerLabel(t, draft.outputSpeakerTypes[o])}
                </span>
                <Button size="small" selected={kept} onClick={() => change((d) => setKeepTuning(d, [o], true))}>
                  {t('wizard.done.keep')}
                </Button>
                <Button size="small" selected={!kept} onClick={() => change((d) => setKeepTuning(d, [o], false))}>
                  {t('wizard.done.reset')}
                </Button>
              </div>
            );
          })}
          <div className="button-row">
            <Button size="small" onClick={() => change((d) => setKeepTuning(d, changed, true))}>
              {t('wizard.done.keepAll')}
            </Button>
            <Button size="small" onClick={() => change((d) => setKeepTuning(d, changed, false))}>
              {t('wizard.done.resetAll')}
            </Button>
          </div>
        </Section>
      )}
      <Section title={t('mobile.wizard.summaryTitle')}>
        <KeyValueList rows={rows} />
        {analog && notRun && <p className="note">{t(`mobile.wizard.inputMeasure.notRun.${notRun}`)}</p>}
      </Section>
      <Section title={t('mobile.wizard.outputSpeakers')}>
        <ul className="wiz-summary-speakers">
          {draft.outputSpeakerTypes.map((type, o) => {
            if (ctx.reserved.has(o))
              return (
                <li key={o}>
                  CH {o + 1}: {t('wizard.speakers.a2bOut')}
                </li>
              );
            if (draft.bridged[o] === BridgeMode.Second || kindIsNone(type)) return null;
            const pair = draft.bridged[o] === BridgeMode.First;
            const partner = o % 2 === 0 ? o + 1 : o - 1;
            return (
              <li key={o}>
                {pair ? `CH ${Math.min(o, partner) + 1}+${Math.max(o, partner) + 1}` : `CH ${o + 1}`}:{' '}
                {speakerLabel(t, type)}
                {pair && <span className="badge">{t('wizard.speakers.parallel')}</span>}
                {silentOutput(draft, ctx, o) && <span className="badge is-warn">{t('mobile.wizard.noSource')}</span>}
              </li>
            );
          })}
        </ul>
      </Section>
    </>
  );
}

const kindIsNone = (type: string) => type === 'NotConnected';
