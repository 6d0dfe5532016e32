/** The OUTPUT page of the QZ app: the channel editor, and the delay table of the enabled outputs. */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ChannelEditor } from '@/editors/ChannelEditor';
import { DelayTable, type DelayChannel } from '@/pages/DelayTable';
import { useModelChanges, useSemanticModel } from '@/sessions/modelHooks';

export type OutputTab = 'parameter' | 'delay';
const TABS: readonly OutputTab[] = ['parameter', 'delay'];

function OutputDelayTab() {
  const { t } = useTranslation();
  const channels = useSemanticModel('createChannelModel');
  const delay = useSemanticModel('createDelayModel');
  useModelChanges(channels);
  if (!delay || !delay.availableScopes.includes('per-output'))
    return <p className="zuno-qzapp__pending">{t('qzApp.output.noDelay')}</p>;
  const outputs: DelayChannel[] = (channels?.getChannels('out') ?? [])
    .filter((c) => c.enabled && !c.bridgedSecond)
    .map((c) => ({ index: c.index, label: c.label, subLabel: c.subLabel, bridged: c.bridged }));
  return (
    <DelayTable
      channels={outputs}
      direction="out"
      title={t('qzApp.output.delayTitle')}
      emptyMessage={t('qzApp.output.noOutputs')}
      allowDistanceMode
      showGroups
    />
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
            {t(`qzApp.output.${id}`)}
          </button>
        ))}
      </div>
      {tab === 'parameter' ? <ChannelEditor direction="out" /> : <OutputDelayTab />}
    </div>
  );
}
