/** The input delays of the device's enabled analog inputs, for families that have per-input delays. */
import { getModelSpec } from '@/catalog';
import type { ChannelModel, DelayModel } from '@/models';
import { DelayTable, type DelayChannel } from '@/pages/DelayTable';
import { modelOf, useEndpoint } from '@/sessions';
import { useTranslation } from 'react-i18next';

export interface InputDelayPanelProps {
  channelTag?: (channel: DelayChannel) => string;
  channelName?: (index: number) => string;
  /** Inputs whose delay a running measurement holds aside. */
  heldAside?: (index: number) => boolean;
}

export function InputDelayPanel({ channelTag, channelName, heldAside }: InputDelayPanelProps) {
  const { t } = useTranslation();
  const endpoint = useEndpoint();
  const delay = modelOf<DelayModel>(endpoint, 'createDelayModel');
  if (!delay || !delay.availableScopes.includes('per-input')) {
    return (
      <section className="zuno-panel" aria-label={t('app.inputDelay.title')}>
        <h3 className="zuno-panel__title">{t('app.inputDelay.title')}</h3>
        <p className="zuno-hint">{t('app.inputDelay.none')}</p>
      </section>
    );
  }
  const state = (endpoint.engine as { getState?: () => { model: number } } | null)?.getState?.();
  const analog = state ? getModelSpec(state.model, endpoint.family).analogInputs.count : 0;
  const inputs = modelOf<ChannelModel>(endpoint, 'createChannelModel')?.getChannels('in') ?? [];
  const channels: DelayChannel[] = inputs
    .filter((c) => c.index < analog && c.enabled && c.subtype !== 'digital')
    .map((c) => ({ index: c.index, label: channelName?.(c.index) ?? c.label }));
  return (
    <DelayTable
      channels={channels}
      direction="in"
      title={t('app.inputDelay.title')}
      emptyMessage={t('app.inputDelay.noInputs')}
      channelTag={channelTag}
      delay={delay}
      rowMark={heldAside ? (c) => (heldAside(c.index) ? <span className="zuno-tag">●</span> : null) : undefined}
    />
  );
}
