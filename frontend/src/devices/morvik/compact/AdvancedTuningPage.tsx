/**
 * Advanced tuning: LEVEL, DELAY, X·OVER and EQ of the selected output (the
 * compact output editors on this amplifier's models), the input EQ, and RTA,
 * which opens the amplifier's own analyser.
 */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import {
  BackButton,
  Button,
  ConfirmDialog,
  EqEditor,
  NavBar,
  OutputDelayTab,
  OutputLevelTab,
  PageFrame,
  PillGroup,
  TabBar,
  WriteFailure,
  XoverTab,
  outputTag,
  usePageState,
} from '@/compact';
import { describeError } from '@/i18n/errors';
import { isRcaOutput } from '../engine/state';
import { useMorvikChannels, useMorvikCompact } from './useMorvikCompact';

type Tab = 'level' | 'delay' | 'xover' | 'eq' | 'rta';
type Scope = 'out' | 'in';

const clampPos = (pos: number, count: number) => Math.min(Math.max(1, pos), Math.max(1, count));

export default function AdvancedTuningPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { controller, variant } = useMorvikCompact();
  const outputs = useMorvikChannels('out').filter((c) => c.enabled);
  const inputs = useMorvikChannels('in').filter((c) => c.enabled);
  const [tab, setTab] = usePageState<Tab>('output:tab', 'level');
  const [position, setPosition] = usePageState<number>('output:channel', 1);
  const [scope, setScope] = usePageState<Scope>('eq:scope', 'out');
  const [inputPos, setInputPos] = usePageState<number>('input:channel', 1);
  const [askReset, setAskReset] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const current = outputs[clampPos(position, outputs.length) - 1] ?? null;
  const input = inputs[clampPos(inputPos, inputs.length) - 1] ?? null;
  const select = (channel: number) => setPosition(outputs.findIndex((c) => c.index === channel) + 1 || 1);
  const tabs = [
    { id: 'level' as const, label: t('mobile.tuning.tabLevel') },
    { id: 'delay' as const, label: t('mobile.tuning.tabDelay') },
    { id: 'xover' as const, label: t('mobile.tuning.tabXover') },
    { id: 'eq' as const, label: t('mobile.tuning.tabEq') },
    { id: 'rta' as const, label: t('app.mobile.morvik.hub.rta') },
  ];
  const resetCrossover = async () => {
    setAskReset(false);
    setFailure(null);
    if (!current) return;
    try {
      if (!controller) throw new Error(t('app.mobile.morvik.notConnected'));
      await controller.cmds.resetChannelCrossover(1 << current.index);
    } catch (error) {
      setFailure(describeError(error));
    }
  };
  const showInputs = tab === 'eq' && scope === 'in';
  return (
    <PageFrame
      nav={<NavBar title={t('app.mobile.morvik.tuning.title')} left={<BackButton to="/home" />} />}
      subNav={<TabBar<Tab> tabs={tabs} value={tab} onChange={(id) => (id === 'rta' ? navigate('/rta') : setTab(id))} />}
    >
      {outputs.length === 0 || !current ? (
        <p className="empty-note">{t('mobile.output.noOutputs')}</p>
      ) : (
        <>
          {tab === 'eq' && (
            <PillGroup<Scope>
              label={t('mobile.morvik.eq.scope')}
              value={scope}
              onChange={setScope}
              options={[
                { value: 'out', label: t('mobile.morvik.eq.output') },
                { value: 'in', label: t('mobile.morvik.eq.input') },
              ]}
            />
          )}
          {showInputs ? (
            <>
              <PillGroup<number>
                label={t('app.mobile.morvik.tuning.inputs')}
                value={input?.index ?? 0}
                onChange={(i) => setInputPos(inputs.findIndex((c) => c.index === i) + 1 || 1)}
                options={inputs.map((c) => ({ value: c.index, label: c.label }))}
              />
              <Button size="small" onClick={() => navigate('/input-select')}>
                {t('app.mobile.morvik.tuning.inputSelect')}
              </Button>
            </>
          ) : (
            <PillGroup<number>
              label={t('app.mobile.morvik.tuning.outputs')}
              value={current.index}
              onChange={select}
              options={outputs.map((c) => ({ value: c.index, label: outputTag(c) }))}
            />
          )}
          {tab === 'level' && isRcaOutput(variant, current.index) && (
            <p className="note" data-rca-hint>
              {t('morvikOutput.rcaLevelHint')}
            </p>
          )}
          {tab === 'level' && <OutputLevelTab outputs={outputs} current={current} onSelect={select} />}
          {tab === 'delay' && (
            <OutputDelayTab outputs={outputs} current={current} onSelect={select} footerDecimals={1} />
          )}
          {tab === 'xover' && (
            <>
              <XoverTab outputs={outputs} current={current} rememberType={false} />
              <WriteFailure text={failure} onDismiss={() => setFailure(null)} />
              <Button variant="warn" fullWidth disabled={!controller} onClick={() => setAskReset(true)}>
                {t('mobile.morvik.xover.reset')}
              </Button>
            </>
          )}
          {tab === 'eq' &&
            (showInputs ? (
              input ? (
                <EqEditor
                  kind="per-input"
                  channel={input.index}
                  channels={inputs.map((c) => ({ index: c.index, tag: c.label }))}
                />
              ) : (
                <p className="empty-note">{t('app.mobile.morvik.tuning.noInputEq')}</p>
              )
            ) : (
              <EqEditor
                kind="per-output"
                channel={current.index}
                channels={outputs.map((c) => ({ index: c.index, tag: outputTag(c) }))}
              />
            ))}
        </>
      )}
      {askReset && current && (
        <ConfirmDialog
          title={t('mobile.morvik.xover.resetTitle', { ch: outputTag(current) })}
          message={t('mobile.morvik.xover.resetMessage')}
          confirmLabel={t('mobile.morvik.xover.reset')}
          onConfirm={() => void resetCrossover()}
          onCancel={() => setAskReset(false)}
        />
      )}
    </PageFrame>
  );
}
