/** The output page: parameters of one output (crossover, level and delay, response, EQ), the level list and the delay list. */
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import {
  ChannelBar,
  CHANNEL_NAV_EVENT,
  SELECT_CHANNEL_EVENT,
  nextEnabledChannel,
  CrossoverPanel,
  EqBandPanel,
  LevelDelayPhasePanel,
  useEqPanelBinding,
  useLevelDelayPhaseBinding,
  useXoverBinding,
} from '@/editors';
import { DelayTable } from '@/pages/DelayTable';
import { useModelChanges, useSemanticModel, useSubscriptionVersion } from '@/sessions';
import type { ChannelScope } from '@/models';
import { HorizontalFader, useNumberFormat } from '@/ui';
import { QUELLA_XOVER_TYPES } from '@/devices/quella/semantics/xover';
import { ResponseChart } from './ResponseChart';
import { Tabs } from './Tabs';

const TABS = ['parameter', 'level', 'delay'] as const;
type Tab = (typeof TABS)[number];
const XOVER_IDS = QUELLA_XOVER_TYPES.map((t) => t.id);
const slopesOf = (type: string) =>
  QUELLA_XOVER_TYPES.find((t) => t.id === type)?.slopes ?? QUELLA_XOVER_TYPES[0].slopes;

/** Whether the arrow keys belong to the focused element rather than to the channel selection. */
function keysTaken(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.closest !== 'function') return false;
  return !!el.closest('input, select, textarea, [role="slider"], [contenteditable="true"], .zuno-ldp');
}

function OutputParameter() {
  const { t } = useTranslation();
  const channels = useSemanticModel('createChannelModel');
  const chain = useSemanticModel('createEqChain');
  const xover = useSemanticModel('createXoverModel');
  const gain = useSemanticModel('createChannelGainModel');
  const delay = useSemanticModel('createDelayModel');
  const phase = useSemanticModel('createPhaseModel');
  useModelChanges(channels);
  const list = channels?.getChannels('out') ?? [];
  const enabled = list.map((c) => c.enabled);
  const [selected, setSelected] = useState(0);
  const channel = list[selected] ? selected : Math.max(0, enabled.indexOf(true));
  const scope = useMemo<ChannelScope>(() => ({ kind: 'per-output', channel }), [channel]);

  useEffect(() => {
    const onSelect = (e: Event) => {
      const index = Number((e as CustomEvent).detail);
      if (Number.isInteger(index) && index >= 0) setSelected(index);
    };
    const onNav = (e: Event) =>
      setSelected((c) => nextEnabledChannel(enabled, c, Number((e as CustomEvent).detail) < 0 ? -1 : 1));
    const onKey = (e: KeyboardEvent) => {
      if ((e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') || keysTaken(e.target) || enabled.length === 0) return;
      e.preventDefault();
      setSelected((c) => nextEnabledChannel(enabled, c, e.key === 'ArrowLeft' ? -1 : 1));
    };
    window.addEventListener(SELECT_CHANNEL_EVENT, onSelect);
    window.addEventListener(CHANNEL_NAV_EVENT, onNav);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener(SELECT_CHANNEL_EVENT, onSelect);
      window.removeEventListener(CHANNEL_NAV_EVENT, onNav);
      window.removeEventListener('keydown', onKey);
    };
  }, [enabled.join(',')]); // eslint-disable-line react-hooks/exhaustive-deps

  const eq = useEqPanelBinding(chain, null, scope);
  const hpf = useXoverBinding(xover, scope, 'hpf');
  const lpf = useXoverBinding(xover, scope, 'lpf');
  const ldp = useLevelDelayPhaseBinding(gain, delay, phase, scope);
  const current = list[channel];
  const muted = new Set(
    list.filter((c) => gain?.getMute({ kind: 'per-output', channel: c.index })).map((c) => c.index),
  );
  const title = current?.subLabel
    ? t('jwxQuella.param.eqTitle', { ch: current.label, name: current.subLabel })
    : t('jwxQuella.param.eqTitleBare', { ch: current?.label ?? '' });

  return (
    <div className="zuno-quella__output" data-output={channel}>
      <ChannelBar
        labels={list.map((c) => (c.subLabel ? `${c.label} · ${c.subLabel}` : c.label))}
        selected={channel}
        onSelect={setSelected}
        muted={muted}
        onMuteToggle={gain ? (ch, m) => gain.setMute({ kind: 'per-output', channel: ch }, m) : undefined}
      />
      <div className="zuno-channel-editor__xover">
        {hpf && (
          <CrossoverPanel
            leg="hpf"
            filter={hpf.filter}
            onChange={hpf.onChange}
            refusal={hpf.refusal}
            slopeOptions={slopesOf}
            typeOptions={XOVER_IDS}
          />
        )}
        {lpf && (
          <CrossoverPanel
            leg="lpf"
            filter={lpf.filter}
            onChange={lpf.onChange}
            refusal={lpf.refusal}
            slopeOptions={slopesOf}
            typeOptions={XOVER_IDS}
          />
        )}
      </div>
      {ldp && (
        <div className="zuno-ldp">
          <LevelDelayPhasePanel
            {...ldp}
            level={{ ...ldp.level, min: Math.max(-60, ldp.level.min), max: Math.min(0, ldp.level.max) }}
          />
        </div>
      )}
      {chain && <ResponseChart chain={chain} selected={channel} labels={list.map((c) => c.label)} />}
      {eq && <EqBandPanel {...eq} title={title} channelName={current?.label} />}
    </div>
  );
}

/** A fader per channel of a direction, on the channel gain model. */
export function LevelList({ direction, title }: { direction: 'in' | 'out'; title: string }) {
  const num = useNumberFormat();
  const channels = useSemanticModel('createChannelModel');
  const gain = useSemanticModel('createChannelGainModel');
  useModelChanges(channels);
  const any = useMemo(() => (gain ? (l: () => void) => gain.subscribeAny(l) : null), [gain]);
  useSubscriptionVersion(any);
  const kind = direction === 'out' ? 'per-output' : 'per-input';
  const list = (channels?.getChannels(direction) ?? []).filter((c) => gain?.supports({ kind, channel: c.index }));
  return (
    <section className="zuno-quella__levels" aria-label={title}>
      <h3>{title}</h3>
      {list.map((c) => {
        const scope = { kind, channel: c.index } as const;
        const range = gain!.getRange(scope);
        const db = gain!.getDb(scope);
        return (
          <div key={c.index} className="zuno-quella__level">
            <span>{c.subLabel ? `${c.label} · ${c.subLabel}` : c.label}</span>
            <HorizontalFader
              value={db}
              min={range.minDb}
              max={range.maxDb}
              step={range.stepDb}
              ariaLabel={c.label}
              valueText={num.db(db)}
              onChange={(v) => gain!.setDb(scope, v)}
            />
            <span className="zuno-quella__value">{num.db(db)}</span>
          </div>
        );
      })}
    </section>
  );
}

export function OutputPage() {
  const { t } = useTranslation();
  const [tab, setTab] = useState<Tab>('parameter');
  const channels = useSemanticModel('createChannelModel');
  useModelChanges(channels);
  const list = channels?.getChannels('out') ?? [];
  return (
    <div className="zuno-quella__page" data-page="quella-output">
      <Tabs<Tab> tabs={TABS} value={tab} onChange={setTab} label={t('app.jwxQuella.menu.output')} />
      {tab === 'parameter' && <OutputParameter />}
      {tab === 'level' && <LevelList direction="out" title={t('app.jwxQuella.output.levels')} />}
      {tab === 'delay' && (
        <DelayTable
          channels={list.map((c) => ({ index: c.index, label: c.label, subLabel: c.subLabel }))}
          direction="out"
          title={t('app.jwxQuella.output.delays')}
          allowDistanceMode
          showGroups={false}
        />
      )}
    </div>
  );
}
