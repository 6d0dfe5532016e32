/** The compact output page: LEVEL, DELAY, X·OVER, EQ and CHANNELS of the connected amplifier's outputs. */
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { NavBar } from '@/compact/frame/NavBar';
import { PageFrame } from '@/compact/frame/PageFrame';
import { Button, Section } from '@/compact/controls/buttons';
import { useBreakpoint } from '@/compact/state/breakpoints';
import { usePageState } from '@/compact/state/pageStateCache';
import type { ChannelDescriptor, ChannelScope } from '@/models';
import { useWriteRefusals } from '@/sessions';
import { useFormatFixed } from '@/ui';
import { clampPosition, outputTag, resetPlan } from '../logic/channels';
import { DELAY_GROUPS, groupNumber, phaseFlipTargets } from '../logic/outputs';
import { ChannelPills, ConfirmDialog, TabBar } from '../shared/controls';
import { DelayPanel } from '../shared/DelayPanel';
import { useChannels, useLiveModel, useScopesChanges } from '../shared/hooks';
import { LevelPanel } from '../shared/LevelPanel';
import { EqEditor } from '../eq/EqEditor';
import { XoverTab } from './XoverTab';
import { OutputChannelsTab } from './OutputChannelsTab';

type OutputTab = 'level' | 'delay' | 'xover' | 'eq' | 'channels';
export const outScope = (channel: number): ChannelScope => ({ kind: 'per-output', channel });

export function OutputPage() {
  const { t } = useTranslation();
  const [tab, setTab] = usePageState<OutputTab>('output:tab', 'level');
  const outputs = useChannels('out');
  const enabled = outputs.filter((c) => c.enabled);
  const [position, setPosition] = usePageState<number>('output:channel', 1);
  const pos = clampPosition(position, enabled.length);
  const current = enabled[pos - 1] ?? null;
  const select = (channel: number) => setPosition(enabled.findIndex((c) => c.index === channel) + 1 || 1);
  const tabs = [
    { id: 'level' as const, label: t('mobile.tuning.tabLevel') },
    { id: 'delay' as const, label: t('mobile.tuning.tabDelay') },
    { id: 'xover' as const, label: t('mobile.tuning.tabXover') },
    { id: 'eq' as const, label: t('mobile.tuning.tabEq') },
    { id: 'channels' as const, label: t('mobile.tuning.tabChannels') },
  ];
  return (
    <PageFrame
      nav={<NavBar title={t('mobile.tuning.outputTuning')} />}
      subNav={<TabBar<OutputTab> tabs={tabs} value={tab} onChange={(id) => setTab(id)} />}
      className="page-output"
    >
      {tab === 'channels' ? (
        <OutputChannelsTab outputs={outputs} />
      ) : enabled.length === 0 || !current ? (
        <p className="empty-note">{t('mobile.output.noOutputs')}</p>
      ) : (
        <>
          <OutputPills
            outputs={enabled}
            current={current.index}
            onSelect={select}
            marks={tab === 'level' || tab === 'delay'}
          />
          {tab === 'level' && <OutputLevelTab outputs={enabled} current={current} onSelect={select} />}
          {tab === 'delay' && <OutputDelayTab outputs={enabled} current={current} onSelect={select} />}
          {tab === 'xover' && <XoverTab outputs={enabled} current={current} />}
          {tab === 'eq' && (
            <EqEditor
              kind="per-output"
              channel={current.index}
              channels={enabled.map((c) => ({ index: c.index, tag: outputTag(c) }))}
            />
          )}
        </>
      )}
    </PageFrame>
  );
}

function OutputPills({
  outputs,
  current,
  onSelect,
  marks,
}: {
  outputs: ChannelDescriptor[];
  current: number;
  onSelect(channel: number): void;
  marks: boolean;
}) {
  const { t } = useTranslation();
  const wide = useBreakpoint('tablet');
  const gain = useLiveModel('createChannelGainModel');
  const phase = useLiveModel('createPhaseModel');
  const delay = useLiveModel('createDelayModel');
  const meters = useLiveModel('createMeterModel');
  const scopes = outputs.map((c) => outScope(c.index));
  useScopesChanges(gain, scopes);
  useScopesChanges(phase, scopes);
  useScopesChanges(delay, scopes);
  return (
    <ChannelPills
      title={t('mobile.tuning.channelSelect', { count: outputs.length })}
      columns={wide ? 8 : 4}
      items={outputs.map((c) => {
        const s = outScope(c.index);
        const group = delay?.supportsGroups(s) ? groupNumber(delay.getGroup(s)) : null;
        return {
          id: c.index,
          label: outputTag(c),
          sub: c.subLabel,
          clip: meters?.availableKinds.includes('output')
            ? meters.getDb({ kind: 'output', channel: c.index }) > -3
            : undefined,
          marks: marks ? (
            <>
              {gain?.supports(s) && gain.getMute(s) && <span className="mark">M</span>}
              {phase?.supports(s) && phase.isInverted(s) && <span className="mark">Ø</span>}
              {c.bridged && <span className="mark">BR</span>}
              {group !== null && (
                <span
                  className="mark"
                  style={{ color: DELAY_GROUPS[group - 1].color }}
                  title={t('mobile.output.delayGroup')}
                >
                  {group}
                </span>
              )}
            </>
          ) : undefined,
        };
      })}
      value={current}
      onChange={onSelect}
    />
  );
}

interface OutputTabProps {
  outputs: ChannelDescriptor[];
  current: ChannelDescriptor;
  onSelect(channel: number): void;
}

export function OutputLevelTab({ outputs, current, onSelect }: OutputTabProps) {
  const { t } = useTranslation();
  const fmt = useFormatFixed();
  const gain = useLiveModel('createChannelGainModel');
  const phase = useLiveModel('createPhaseModel');
  const delay = useLiveModel('createDelayModel');
  const meters = useLiveModel('createMeterModel');
  const linking = useLiveModel('createChannelLinking');
  const refusals = useWriteRefusals();
  const scopes = outputs.map((c) => outScope(c.index));
  useScopesChanges(gain, scopes);
  const [ask, setAsk] = useState<{ kind: 'one' | 'all'; channels: number[] } | null>(null);
  const [resetDone, setResetDone] = useState<string | null>(null);
  const scope = outScope(current.index);
  const pair = { kind: 'per-output' as const, pair: current.index >> 1 };
  const partner = outputs.find((c) => c.index === (current.index ^ 1));
  const levelLinked = !!linking && linking.isLevelLinked(pair);
  const eqLinked = !!linking && linking.isLinked(pair);
  const supported = outputs.filter((c) => gain?.supports(outScope(c.index)));
  const signed = (v: number) => `${v > 0 ? '+' : ''}${fmt(v, 1)}`;
  const listed = outputs.map((c) => c.index);
  const groupOf = (ch: number) => (delay?.supportsGroups(outScope(ch)) ? delay.getGroup(outScope(ch)) : 'None');
  const entries = (channels: number[]) => channels.map((channel) => ({ channel, db: gain!.getDb(outScope(channel)) }));
  const doReset = (channels: number[]) => {
    const plan = resetPlan(entries(channels));
    for (const ch of plan.order) refusals.track('reset', gain?.setDb(outScope(ch), 0, { mirrorLevelLink: false }));
    setResetDone(t('mobile.output.resetDone', { list: plan.order.map((ch) => `CH ${ch + 1}`).join(', ') }));
    setAsk(null);
  };
  const resetChannels = levelLinked && partner ? [current.index, partner.index] : [current.index];
  const askReset = () => {
    if (resetPlan(entries(resetChannels)).danger) setAsk({ kind: 'one', channels: resetChannels });
    else doReset(resetChannels);
  };
  const flipPhase = (inverted: boolean) => {
    for (const ch of phaseFlipTargets(current.index, listed, groupOf)) {
      const s = outScope(ch);
      if (phase?.supports(s))
        refusals.track('phase', phase.setInverted(s, ch === current.index ? inverted : !phase.isInverted(s)));
    }
  };
  const allMuted = supported.length > 0 && supported.every((c) => gain!.getMute(outScope(c.index)));
  const mutedCount = supported.filter((c) => gain!.getMute(outScope(c.index))).length;
  const group = groupNumber(groupOf(current.index));
  if (!gain || !gain.supports(scope)) return <p className="empty-note">{t('mobile.tuning.noPerOutput')}</p>;
  const askPlan = ask ? resetPlan(entries(ask.channels)) : null;
  return (
    <div className="tab-body split-columns">
      <div className="main-column">
        <LevelPanel
          gain={gain}
          phase={phase}
          meters={meters}
          scope={scope}
          refusals={refusals}
          stepButtons
          title={`${t('mobile.tuning.level')} · ${outputTag(current)}`}
          entryTitle={t('mobile.output.levelEntryTitle', { ch: outputTag(current) })}
          nudges={(step) => [-6 * step, -step, step, 6 * step]}
          onPhase={flipPhase}
          notes={
            <>
              {levelLinked && partner && (
                <p className="note">{t('mobile.output.levelLinkedWith', { ch: outputTag(partner) })}</p>
              )}
              {eqLinked && partner && <p className="note">{t('mobile.output.eqLinked', { ch: outputTag(partner) })}</p>}
            </>
          }
          extraButtons={
            <>
              <Button onClick={askReset}>{t('mobile.common.reset')}</Button>
              {linking && partner && (
                <Button selected={levelLinked} onClick={() => linking.setLevelLinked(pair, !levelLinked)}>
                  {t(levelLinked ? 'mobile.output.levelLinkOn' : 'mobile.output.levelLinkOff', {
                    a: (current.index & ~1) + 1,
                    b: (current.index | 1) + 1,
                  })}
                </Button>
              )}
            </>
          }
        />
        {resetDone && <p className="note">{resetDone}</p>}
        {levelLinked && partner && (
          <p className="note">{t('mobile.output.resetLinkedHint', { a: outputTag(current), b: outputTag(partner) })}</p>
        )}
        {group !== null && <p className="note">{t('mobile.output.phaseGroupHint', { n: group })}</p>}
      </div>
      <aside className="side-column">
        <Section title={t('mobile.output.allOutputs')}>
          <ul className="output-list">
            {supported.map((c) => {
              const s = outScope(c.index);
              const muted = gain.getMute(s);
              return (
                <li key={c.index} className={c.index === current.index ? 'is-selected' : undefined}>
                  <button type="button" className="row-tag" onClick={() => onSelect(c.index)}>
                    {outputTag(c)} <small>{c.subLabel}</small>
                  </button>
                  <span className="row-value">{signed(gain.getDb(s))} dB</span>
                  <Button
                    size="small"
                    variant={muted ? 'danger' : 'default'}
                    selected={muted}
                    onClick={() => refusals.track('mute', gain.setMute(s, !muted))}
                  >
                    {muted ? t('mobile.output.unmuteChannel') : t('mobile.output.muteChannel')}
                  </Button>
                </li>
              );
            })}
          </ul>
          <div className="button-row">
            <Button
              variant={allMuted ? 'danger' : 'default'}
              onClick={() => {
                for (const c of supported) {
                  const s = outScope(c.index);
                  if (gain.getMute(s) !== !allMuted) refusals.track('mute', gain.setMute(s, !allMuted));
                }
              }}
            >
              {allMuted ? t('mobile.output.unmuteAll') : t('mobile.output.muteAll')}
            </Button>
            <Button variant="danger" onClick={() => setAsk({ kind: 'all', channels: supported.map((c) => c.index) })}>
              {t('mobile.output.resetAll')}
            </Button>
          </div>
          <p className="note">{t('mobile.output.mutedCount', { muted: mutedCount, total: supported.length })}</p>
        </Section>
      </aside>
      {ask && askPlan && (
        <ConfirmDialog
          danger
          title={
            ask.kind === 'all'
              ? t('mobile.output.resetAllTitle')
              : t('mobile.output.resetConfirmTitle', { ch: outputTag(current) })
          }
          message={
            ask.kind === 'all'
              ? t('mobile.output.resetAllMessage')
              : ask.channels.length > 1 && partner
                ? t('mobile.output.resetConfirmPairMessage', {
                    a: outputTag(current),
                    b: outputTag(partner),
                    raise: fmt(askPlan.raise, 1),
                  })
                : t('mobile.output.resetConfirmMessage', {
                    ch: outputTag(current),
                    db: signed(gain.getDb(scope)),
                    raise: fmt(askPlan.raise, 1),
                  })
          }
          confirmLabel={t('mobile.output.resetConfirm')}
          onConfirm={() => doReset(ask.channels)}
          onCancel={() => setAsk(null)}
        />
      )}
      {refusals.textOf('reset', t('mobile.common.reset')) && (
        <p className="write-failure" role="alert">
          {refusals.textOf('reset', t('mobile.common.reset'))}
        </p>
      )}
    </div>
  );
}

export function OutputDelayTab({
  outputs,
  current,
  onSelect,
  footerDecimals,
}: OutputTabProps & { footerDecimals?: number }) {
  const { t } = useTranslation();
  const delay = useLiveModel('createDelayModel');
  const refusals = useWriteRefusals();
  const scopes = outputs.map((c) => outScope(c.index));
  useScopesChanges(delay, scopes);
  if (!delay || !delay.availableScopes.includes('per-output'))
    return <p className="empty-note">{t('mobile.tuning.noPerOutput')}</p>;
  const scope = outScope(current.index);
  const groups = delay.supportsGroups(scope);
  const active = groups ? delay.getGroup(scope) : 'None';
  return (
    <div className="tab-body">
      <DelayPanel
        delay={delay}
        scope={scope}
        title={`${t('mobile.tuning.delay')} · ${outputTag(current)}`}
        mode="output"
        entryTitle={t('mobile.output.delayTimeTitle', { ch: outputTag(current) })}
        distanceTitle={t('mobile.output.delayDistanceTitle', { ch: outputTag(current) })}
        list={outputs.map((c) => ({ scope: outScope(c.index), tag: outputTag(c) }))}
        listTitle={t('mobile.output.allOutputs')}
        onSelect={onSelect}
        footerDecimals={footerDecimals}
      />
      {groups && (
        <Section title={t('mobile.output.delayGroup')}>
          <div className="group-chips">
            {DELAY_GROUPS.map((g) => (
              <Button
                key={g.id}
                size="small"
                selected={active === g.id}
                style={{ borderColor: g.color }}
                onClick={() => refusals.track('group', delay.setGroup(scope, active === g.id ? 'None' : g.id))}
              >
                {g.n}
              </Button>
            ))}
          </div>
          {groupNumber(active) !== null && (
            <p className="note">
              {t('mobile.output.delayGroupMembers', {
                n: groupNumber(active),
                list: outputs
                  .filter((c) => delay.getGroup(outScope(c.index)) === active && !c.bridgedSecond)
                  .map((c) => outputTag(c))
                  .join(', '),
              })}
            </p>
          )}
          <p className="note">{t('mobile.output.delayGroupHint')}</p>
          {refusals.textOf('group', t('mobile.output.delayGroup')) && (
            <p className="write-failure" role="alert">
              {refusals.textOf('group', t('mobile.output.delayGroup'))}
            </p>
          )}
        </Section>
      )}
    </div>
  );
}
