/**
 * The OUTPUT page of the QZ app: the channel editor, the output levels, the
 * delay table of the enabled outputs and the live analyzer on an output.
 */
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { qzRtaPort } from '@/devices/zuno/qz/measurement/qzRtaPort';
import { useQzEngine } from '@/devices/zuno/qz/pages/qzEngine';
import { WorkspaceTuningTools } from '@/pages';
import { DelayTable, type DelayChannel } from '@/pages/DelayTable';
import { LevelPanel } from '@/pages/rta/LevelPanel';
import { RtaAnalyzer } from '@/pages/rta/RtaAnalyzer';
import { useStoredAudioConfig } from '@/pages/rta/useAudioConfig';
import { QzChannelEditor } from '@/devices/zuno/qz/pages/QzChannelEditor';
import { useModelChanges, useSemanticModel } from '@/sessions';
import { CarLayoutView } from './config/DevicesPage';

export type OutputTab = 'parameter' | 'level' | 'delay' | 'analyzer';
const TABS: readonly OutputTab[] = ['parameter', 'level', 'delay', 'analyzer'];

function OutputLevelTab() {
  const { t } = useTranslation();
  const gain = useSemanticModel('createChannelGainModel');
  const meters = useSemanticModel('createMeterModel');
  const channels = useSemanticModel('createChannelModel');
  useModelChanges(channels);
  useEffect(() => meters?.attach('output'), [meters]);
  const outputs = (channels?.getChannels('out') ?? []).filter((c) => c.enabled && !c.bridgedSecond);
  if (outputs.length === 0) return <p className="zuno-qzapp__pending">{t('app.qzApp.output.noOutputs')}</p>;
  return (
    <LevelPanel
      channels={outputs}
      gainKind="per-output"
      meterKind="output"
      title={t('app.qzApp.output.levelTitle')}
      pairing="per-channel"
      gain={gain}
      meters={meters}
    />
  );
}

function OutputAnalyzer() {
  const engine = useQzEngine() as DSP | null;
  const device = useMemo(() => (engine ? qzRtaPort(engine) : null), [engine]);
  const audioConfig = useStoredAudioConfig();
  return <RtaAnalyzer mode="output" device={device} audioConfig={audioConfig} />;
}

function OutputDelayTab() {
  const { t } = useTranslation();
  const engine = useQzEngine() as DSP | null;
  const channels = useSemanticModel('createChannelModel');
  const delay = useSemanticModel('createDelayModel');
  useModelChanges(channels);
  if (!delay || !delay.availableScopes.includes('per-output'))
    return <p className="zuno-qzapp__pending">{t('app.qzApp.output.noDelay')}</p>;
  const outputs: DelayChannel[] = (channels?.getChannels('out') ?? [])
    .filter((c) => c.enabled && !c.bridgedSecond)
    .map((c) => ({ index: c.index, label: c.label, subLabel: c.subLabel, bridged: c.bridged }));
  return (
    <>
      {engine && <CarLayoutView engine={engine} />}
      <DelayTable
        channels={outputs}
        direction="out"
        title={t('app.qzApp.output.delayTitle')}
        emptyMessage={t('app.qzApp.output.noOutputs')}
        allowDistanceMode
        showGroups
      />
    </>
  );
}

export function OutputPage() {
  const { t } = useTranslation();
  const [tab, setTab] = useState<OutputTab>('parameter');
  return (
    <div className="zuno-qz-output" data-output-tab={tab}>
      <div className="zuno-qz-tabs" role="tablist">
        {TABS.map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            className={`zuno-qz-tabs__tab${tab === id ? ' is-active' : ''}`}
            onClick={() => setTab(id)}
          >
            {t(`app.qzApp.output.${id}`)}
          </button>
        ))}
      </div>
      {tab === 'parameter' && (
        <>
          <div className="zuno-qz-output__tools">
            <WorkspaceTuningTools />
          </div>
          <QzChannelEditor direction="out" />
        </>
      )}
      {tab === 'level' && <OutputLevelTab />}
      {tab === 'delay' && <OutputDelayTab />}
      {tab === 'analyzer' && <OutputAnalyzer />}
    </div>
  );
}
