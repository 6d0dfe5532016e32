/** The compact wizard's DONE step: the summary, the tuning question of EDIT, and the finish hint. */
import { useTranslation } from 'react-i18next';
import { BridgeMode } from '@/catalog';
import { Button, KeyValueList, Section, type KeyValueRow } from '@/compact';
import type { InputMeasureReason } from '@/compact';
import { cableTreesOf } from '@/devices/zuno/qz/wizard/catalogues';
import { changedOutputs, setKeepTuning, speakerCounts, silentOutput, type MobileStepId } from './draft';
import { inputModeKeys, speakerLabel, type StepViewProps } from './SetupSteps';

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
  const silent = draft.outputSpeakerTypes.filter((_, o) => silentOutput(draft, ctx, o)).length;
  const measured = (map: Record<number, unknown> | null) => Object.keys(map ?? {}).length;
  const measureText = (step: MobileStepId, done: () => string) => {
    if (draft.sensitivityMode === 'skip') return t('app.mobile.wizard.summary.calibrationSkipped');
    if (!steps.includes(step)) return t('app.mobile.wizard.summary.notMeasured');
    return done();
  };
  const rows: KeyValueRow[] = [
    {
      key: 'setup',
      label: t('mobile.wizard.setupMode'),
      value: t(draft.mode === 'edit' ? 'mobile.wizard.modeEdit' : 'mobile.wizard.modeNew'),
    },
    {
      key: 'source',
      label: t('mobile.wizard.inputSource'),
      value: draft.inputMode ? t(inputModeKeys(ctx.role === 'slave')[draft.inputMode].word) : '—',
    },
  ];
  if (analog)
    rows.push(
      {
        key: 'type',
        label: t('mobile.wizard.analogType'),
        value: t(draft.analogType === 'rca' ? 'mobile.wizard.rca' : 'mobile.wizard.highLevel'),
      },
      {
        key: 'inputs',
        label: t('mobile.wizard.analogInputs'),
        value: t('mobile.wizard.inputsAssigned', {
          count: (draft.inputLabels ?? []).filter(Boolean).length,
        }),
      },
    );
  if (draft.cableTreeId)
    rows.push({
      key: 'tree',
      label: t('app.mobile.wizard.summary.cableTree'),
      value: cableTreesOf(ctx.model).find((tree) => tree.id === draft.cableTreeId)?.title ?? draft.cableTreeId,
    });
  else if (draft.mode === 'new')
    rows.push({
      key: 'layout',
      label: t('mobile.wizard.layout'),
      value: layoutTitle ?? t('wizard.layoutCard.custom'),
    });
  rows.push({
    key: 'outputs',
    label: t('mobile.wizard.outputs'),
    value: t('mobile.wizard.outputsAssigned', { assigned: counts.outputs, total: counts.total }),
  });
  if (analog) {
    const eqCount = measured(draft.inputLinearization);
    const delayCount = measured(draft.inputDelays);
    const flipped = Object.values(draft.inputPhases ?? {}).filter((p) => p === 180).length;
    rows.push(
      {
        key: 'level',
        label: t('mobile.wizard.sensitivity'),
        value: draft.sensitivityMode ? t(`mobile.wizard.${draft.sensitivityMode}`) : '—',
      },
      {
        key: 'eq',
        label: t('mobile.wizard.inputMeasure.eqRow'),
        value: measureText('input-eq', () =>
          eqCount
            ? t('mobile.wizard.inputMeasure.eqInputs', { count: eqCount })
            : t('mobile.wizard.inputMeasure.stageSkipped'),
        ),
      },
      {
        key: 'timing',
        label: t('mobile.wizard.inputMeasure.timingRow'),
        value: measureText('input-timing', () =>
          delayCount
            ? t('mobile.wizard.inputMeasure.timingInputs', { count: delayCount, flipped })
            : t('mobile.wizard.inputMeasure.stageSkipped'),
        ),
      },
    );
  }
  return (
    <>
      {changed.length > 0 && (
        <Section title={t('mobile.wizard.tuningTitle')}>
          <p className="note">{t('mobile.wizard.tuningHint')}</p>
          {changed.map((o) => {
            const kept = draft.keepTuning.includes(o);
            return (
              <div key={o} className="wiz-parallel" data-output={o}>
                <span>
                  CH {o + 1} · {speakerLabel(t, draft.outputSpeakerTypes[o])}
                </span>
                <Button size="small" selected={kept} onClick={() => change((d) => setKeepTuning(d, [o], true))}>
                  {t('mobile.wizard.keep')}
                </Button>
                <Button size="small" selected={!kept} onClick={() => change((d) => setKeepTuning(d, [o], false))}>
                  {t('mobile.wizard.reset')}
                </Button>
              </div>
            );
          })}
          <div className="button-row">
            <Button size="small" onClick={() => change((d) => setKeepTuning(d, changed, true))}>
              {t('mobile.wizard.keepAll')}
            </Button>
            <Button size="small" onClick={() => change((d) => setKeepTuning(d, changed, false))}>
              {t('mobile.wizard.resetAll')}
            </Button>
          </div>
        </Section>
      )}
      <Section title={t('mobile.wizard.summary')}>
        <KeyValueList rows={rows} />
        {analog && notRun && <p className="note">{t(`mobile.wizard.inputMeasure.notRun.${notRun}`)}</p>}
      </Section>
      <Section title={t('mobile.wizard.outputSpeakers')}>
        {silent > 0 && <p className="note is-warn">{t('mobile.wizard.silentOutputs.summary', { count: silent })}</p>}
        <ul className="wiz-summary-speakers">
          {draft.outputSpeakerTypes.map((type, o) => {
            if (ctx.reserved.has(o))
              return (
                <li key={o}>
                  CH {o + 1}: {t('mobile.wizard.a2bOut')}
                </li>
              );
            if (draft.bridged[o] === BridgeMode.Second || kindIsNone(type)) return null;
            const pair = draft.bridged[o] === BridgeMode.First;
            const partner = o % 2 === 0 ? o + 1 : o - 1;
            return (
              <li key={o}>
                {pair ? `CH ${Math.min(o, partner) + 1}+${Math.max(o, partner) + 1}` : `CH ${o + 1}`}:{' '}
                {speakerLabel(t, type)}
                {pair && <span className="badge">{t('app.wizard.speakers.parallel')}</span>}
                {silentOutput(draft, ctx, o) && (
                  <span className="badge is-warn">{t('mobile.wizard.silentOutputs.card')}</span>
                )}
              </li>
            );
          })}
        </ul>
      </Section>
    </>
  );
}

const kindIsNone = (type: string) => type === 'NotConnected';
