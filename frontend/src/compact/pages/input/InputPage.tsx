/** The compact input page: LEVEL, DELAY, EQ and CHANNELS of the connected amplifier's inputs. */
import { Link2 } from 'lucide-react';
import { lazy, Suspense, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { PageFrame } from '@/compact/frame/PageFrame';
import { NavBar } from '@/compact/frame/NavBar';
import { Button, Section } from '@/compact/controls/buttons';
import { usePageState } from '@/compact/state/pageStateCache';
import type { ChannelDescriptor, ChannelScope } from '@/models';
import { findFamilyPlugin, useEndpoint, useWriteRefusals } from '@/sessions';
import { useCompactUi } from '@/compact/state/uiStore';
import { useFormatFixed } from '@/ui';
import { customLabel, digitalSourceKey, inputTag, resetPlan } from '../logic/channels';
import { ChannelPills, ConfirmDialog, LevelBar, TabBar } from '../shared/controls';
import { useChannels, useLiveModel, useScopesChanges, useFamilyFeature } from '../shared/hooks';
import { LevelPanel } from '../shared/LevelPanel';
import { DelayPanel } from '../shared/DelayPanel';
import { EqEditor } from '../eq/EqEditor';
import { NoisePlayBlock } from './NoisePlayBlock';

type InputTab = 'level' | 'delay' | 'eq' | 'channels';
const inScope = (channel: number): ChannelScope => ({ kind: 'per-input', channel });

export function InputPage() {
  const { t } = useTranslation();
  const [tab, setTab] = usePageState<InputTab>('input:tab', 'level');
  const channels = useChannels('in');
  const enabled = channels.filter((c) => c.enabled);
  const [stored, setChannel] = usePageState<number>('input:channel', enabled[0]?.index ?? 0);
  const selected = enabled.some((c) => c.index === stored) ? stored : (enabled[0]?.index ?? null);
  const tabs = [
    { id: 'level' as const, label: t('mobile.tuning.tabLevel') },
    { id: 'delay' as const, label: t('mobile.tuning.tabDelay') },
    { id: 'eq' as const, label: t('mobile.tuning.tabEq') },
    { id: 'channels' as const, label: t('mobile.tuning.tabChannels') },
  ];
  return (
    <PageFrame
      nav={<NavBar title={t('mobile.tuning.inputTuning')} />}
      subNav={<TabBar<InputTab> tabs={tabs} value={tab} onChange={(id) => setTab(id)} />}
      className="page-input"
    >
      {tab === 'level' && <LevelTab inputs={enabled} selected={selected} onSelect={setChannel} />}
      {tab === 'delay' && <InputDelayTab inputs={enabled} selected={selected} onSelect={setChannel} />}
      {tab === 'eq' && <InputEqTab inputs={enabled} selected={selected} onSelect={setChannel} />}
      {tab === 'channels' && <ChannelsTab channels={channels} />}
    </PageFrame>
  );
}

interface TabProps {
  inputs: ChannelDescriptor[];
  selected: number | null;
  onSelect(channel: number): void;
}

function useFirmwareLacks() {
  const level = useFamilyFeature('inputRouterLevel');
  const mute = useFamilyFeature('inputMuting');
  const phase = useFamilyFeature('inputPhase');
  const lack = (s: typeof level) => !s.supported && s.whenMissing === 'disable';
  return {
    level: lack(level),
    mute: lack(mute),
    phase: lack(phase),
    missing: [
      ...(lack(level) ? ['inputRouterLevel'] : []),
      ...(lack(mute) ? ['inputMuting'] : []),
      ...(lack(phase) ? ['inputPhase'] : []),
    ],
  };
}

export function LevelTab({ inputs, selected, onSelect }: TabProps) {
  const { t } = useTranslation();
  const fmt = useFormatFixed();
  const gain = useLiveModel('createChannelGainModel');
  const phase = useLiveModel('createPhaseModel');
  const meters = useLiveModel('createMeterModel');
  const linking = useLiveModel('createChannelLinking');
  const settings = useLiveModel('createDeviceSettings');
  const refusals = useWriteRefusals();
  const lacks = useFirmwareLacks();
  useScopesChanges(
    gain,
    inputs.map((c) => inScope(c.index)),
  );
  const [reset, setReset] = useState<'analog' | 'digital' | null>(null);
  const [calibrating, setCalibrating] = useState(false);
  const calibration = useCalibrationWindow();
  const current = inputs.find((c) => c.index === selected) ?? null;
  const scope = current ? inScope(current.index) : null;
  const pair = current ? { kind: 'per-input' as const, pair: current.index >> 1 } : null;
  const partnerIndex = current ? current.index ^ 1 : -1;
  const partner = inputs.find((c) => c.index === partnerIndex);
  const levelLinked = !!(linking && pair && linking.isLevelLinked(pair));
  const linked = !!(linking && pair && linking.isLinked(pair));
  const digital = settings?.getDigitalInput() ?? null;
  const groups = {
    analog: inputs.filter((c) => c.subtype !== 'digital'),
    digital: inputs.filter((c) => c.subtype === 'digital'),
  };
  const signed = (v: number) => `${v > 0 ? '+' : ''}${fmt(v, 1)}`;
  const resetEntries = (group: 'analog' | 'digital') =>
    groups[group]
      .filter((c) => gain?.supports(inScope(c.index)))
      .map((c) => ({ channel: c.index, db: gain!.getDb(inScope(c.index)) }));
  const runReset = (group: 'analog' | 'digital') => {
    const plan = resetPlan(resetEntries(group));
    for (const channel of plan.order)
      refusals.track('reset', gain?.setDb(inScope(channel), 0, { mirrorLevelLink: false }));
    setReset(null);
  };
  const source = digital ? digitalSourceKey(digital.activeSource) : null;
  return (
    <div className="tab-body split-columns">
      <div className="main-column">
        <ChannelPills
          title={t('mobile.tuning.channelSelect', { count: inputs.length })}
          items={inputs.map((c) => ({
            id: c.index,
            label: inputTag(c),
            sub: customLabel(c),
            clip: meters?.availableKinds.includes('input')
              ? meters.getDb({ kind: 'input', channel: c.index }) > -3
              : undefined,
            marks:
              linking &&
              (linking.isLinked({ kind: 'per-input', pair: c.index >> 1 }) ||
                linking.isLevelLinked({ kind: 'per-input', pair: c.index >> 1 })) ? (
                <Link2 size={12} aria-hidden />
              ) : undefined,
          }))}
          value={selected}
          onChange={onSelect}
        />
        {!current && <p className="empty-note">{t('mobile.inputTuning.noInputs')}</p>}
        {current && scope && gain && !gain.supports(scope) && (
          <p className="empty-note">{t('mobile.tuning.noPerInput')}</p>
        )}
        {current && scope && gain?.supports(scope) && (
          <LevelPanel
            gain={gain}
            phase={phase}
            meters={meters}
            scope={scope}
            refusals={refusals}
            lacks={lacks}
            title={
              <>
                {inputTag(current)} {customLabel(current) && <small>{customLabel(current)}</small>}
              </>
            }
            entryTitle={t('mobile.inputTuning.levelEntry', { ch: inputTag(current) })}
            nudges={(step) => [-3, -step, step, 3]}
            notes={
              levelLinked && partner ? (
                <p className="note">{t('mobile.inputTuning.levelLinkedWith', { ch: inputTag(partner) })}</p>
              ) : null
            }
            extraButtons={
              linking && pair && partner && !linked ? (
                <Button selected={levelLinked} onClick={() => linking.setLevelLinked(pair, !levelLinked)}>
                  {levelLinked ? t('mobile.inputTuning.levelLinked') : t('mobile.inputTuning.linkLevel')}
                </Button>
              ) : null
            }
          />
        )}
        {lacks.missing.length > 0 && (
          <p className="note fw-note">
            {t('mobile.fwFloor.controlOff', {
              features: lacks.missing.map((f) => t(`mobile.fwFloor.feature.${f}`)).join(', '),
            })}
          </p>
        )}
      </div>
      <aside className="side-column">
        <Section title={t('mobile.inputTuning.overview')}>
          {(['analog', 'digital'] as const).map((group) =>
            groups[group].length === 0 ? null : (
              <div key={group} className="input-group">
                <div className="group-head">
                  <span className="group-name">
                    {t(group === 'analog' ? 'mobile.inputTuning.analogGroup' : 'mobile.inputTuning.digitalGroup')}
                  </span>
                  {group === 'digital' && digital?.groupActive && source && (
                    <span className="badge">
                      {t('mobile.inputTuning.digitalActive', {
                        source: source.key ? t(source.key, source.params) : source.name,
                      })}
                    </span>
                  )}
                  {group === 'analog' && calibration.shown && (
                    <Button size="small" disabled={!calibration.connected} onClick={() => setCalibrating(true)}>
                      {t('mobile.inputTuning.calibration')}
                    </Button>
                  )}
                  <Button size="small" disabled={lacks.level || !gain} onClick={() => setReset(group)}>
                    {t('mobile.common.reset')}
                  </Button>
                </div>
                {groups[group].map((c) => {
                  const s = inScope(c.index);
                  const muted = !!gain?.supports(s) && gain.getMute(s);
                  return (
                    <button
                      key={c.index}
                      type="button"
                      className={`input-row${c.index === selected ? ' is-selected' : ''}`}
                      onClick={() => onSelect(c.index)}
                    >
                      <span className="row-tag">{inputTag(c)}</span>
                      <span className="row-label">{customLabel(c)}</span>
                      <LevelBar meters={meters} kind="input" channel={c.index} />
                      <span className="row-value">
                        {muted
                          ? t('mobile.inputTuning.markMuted')
                          : gain?.supports(s)
                            ? `${signed(gain.getDb(s))} dB`
                            : '—'}
                      </span>
                    </button>
                  );
                })}
              </div>
            ),
          )}
          {refusals.textOf('reset', t('mobile.common.reset')) && (
            <p className="write-failure" role="alert">
              {refusals.textOf('reset', t('mobile.common.reset'))}
            </p>
          )}
        </Section>
      </aside>
      {calibrating && calibration.Window && calibration.engine && (
        <Suspense fallback={null}>
          <calibration.Window
            engine={calibration.engine}
            signal={(host) => <NoisePlayBlock host={host} />}
            onClose={() => setCalibrating(false)}
          />
        </Suspense>
      )}
      {reset && (
        <GroupResetDialog
          group={reset}
          entries={resetEntries(reset)}
          onConfirm={() => runReset(reset)}
          onCancel={() => setReset(null)}
        />
      )}
    </div>
  );
}

/** The family's input calibration window, loaded when first needed. */
function useCalibrationWindow() {
  const endpoint = useEndpoint();
  const { connection } = useCompactUi();
  const loader = findFamilyPlugin(endpoint.family)?.compact?.inputCalibration;
  const Window = useMemo(() => (loader ? lazy(loader) : null), [loader]);
  return {
    shown: !!Window,
    Window,
    engine: endpoint.engine,
    connected: connection === 'connected' && !!endpoint.engine,
  };
}

function GroupResetDialog({
  group,
  entries,
  onConfirm,
  onCancel,
}: {
  group: 'analog' | 'digital';
  entries: Array<{ channel: number; db: number }>;
  onConfirm(): void;
  onCancel(): void;
}) {
  const { t } = useTranslation();
  const fmt = useFormatFixed();
  const plan = resetPlan(entries);
  const word = t(group === 'analog' ? 'mobile.inputTuning.analogWord' : 'mobile.inputTuning.digitalWord');
  const count = entries.length;
  const message =
    count === 1
      ? t('mobile.inputTuning.resetMessageOne', { group: word })
      : count === 2
        ? t('mobile.inputTuning.resetMessageBoth', { group: word })
        : t('mobile.inputTuning.resetMessage', { group: word, count });
  const raise = plan.danger
    ? t(count === 1 ? 'mobile.inputTuning.resetRaiseOne' : 'mobile.inputTuning.resetRaise', {
        raise: fmt(plan.raise, 1),
      })
    : null;
  return (
    <ConfirmDialog
      title={t('mobile.inputTuning.resetTitle', { group: word })}
      message={
        <>
          <p>{message}</p>
          {raise && <p className="danger-text">{raise}</p>}
        </>
      }
      confirmLabel={t('mobile.common.reset')}
      danger={plan.danger}
      onConfirm={onConfirm}
      onCancel={onCancel}
    />
  );
}

export function InputDelayTab({ inputs, selected, onSelect }: TabProps) {
  const { t } = useTranslation();
  const delay = useLiveModel('createDelayModel');
  const analog = inputs.filter((c) => c.subtype !== 'digital' && !c.a2b);
  if (!delay || !delay.availableScopes.includes('per-input'))
    return <p className="empty-note">{t('mobile.inputTuning.noPerInputDelay')}</p>;
  if (analog.length === 0) return <p className="empty-note">{t('mobile.inputTuning.noAnalog')}</p>;
  const current = analog.find((c) => c.index === selected) ?? analog[0];
  return (
    <div className="tab-body">
      <ChannelPills
        title={t('mobile.inputTuning.analogInputs', { count: analog.length })}
        items={analog.map((c) => ({ id: c.index, label: inputTag(c), sub: customLabel(c) }))}
        value={current.index}
        onChange={onSelect}
      />
      <DelayPanel
        delay={delay}
        scope={inScope(current.index)}
        title={`${t('mobile.tuning.delay')} · ${inputTag(current)}`}
        mode="input"
        entryTitle={t('mobile.inputTuning.delayEntryTitle', { ch: inputTag(current) })}
        list={analog.map((c) => ({ scope: inScope(c.index), tag: inputTag(c) }))}
        listTitle={t('mobile.inputTuning.allAnalog')}
        onSelect={onSelect}
      />
    </div>
  );
}

export function InputEqTab({ inputs, selected, onSelect }: TabProps) {
  const { t } = useTranslation();
  const types = useLiveModel('createAnalogInputTypeModel');
  const active = types?.availableTypes().find((x) => x.id === types.getActiveId());
  const analog = inputs.filter((c) => c.subtype !== 'digital');
  const shownAnalog = active ? analog.slice(0, active.analogChannelCount) : analog;
  const list = [...shownAnalog, ...inputs.filter((c) => c.subtype === 'digital')];
  const current = list.find((c) => c.index === selected) ?? list[0] ?? null;
  return (
    <div className="tab-body">
      <ChannelPills
        title={t('mobile.tuning.channelSelect', { count: list.length })}
        items={list.map((c) => ({ id: c.index, label: inputTag(c), sub: customLabel(c) }))}
        value={current?.index ?? null}
        onChange={onSelect}
      />
      {current ? (
        <EqEditor
          kind="per-input"
          channel={current.index}
          channels={list.map((c) => ({ index: c.index, tag: inputTag(c) }))}
        />
      ) : (
        <p className="empty-note">{t('mobile.inputTuning.noPerInputEq')}</p>
      )}
    </div>
  );
}

function ChannelsTab({ channels }: { channels: ChannelDescriptor[] }) {
  const { t } = useTranslation();
  const info = useLiveModel('createDeviceInfo')?.get();
  const endpoint = useEndpoint();
  const slave = endpoint.role === 'slave';
  const analog = channels.filter((c) => c.subtype !== 'digital');
  const digital = channels.filter((c) => c.subtype === 'digital');
  const row = (c: ChannelDescriptor) => {
    const unavailable = slave && c.subtype !== 'digital' && (c.index === 8 || c.index === 9);
    const state = unavailable
      ? t('mobile.inputTuning.slaveUnavailable')
      : !c.enabled
        ? t('mobile.inputTuning.notConnected')
        : (customLabel(c) ?? t('mobile.inputTuning.connected'));
    return (
      <li key={c.index} className={`assign-row${c.enabled && !unavailable ? ' is-on' : ''}`}>
        <span className="row-tag">{inputTag(c)}</span>
        <span className="row-label">{state}</span>
      </li>
    );
  };
  const analogCount = info?.analogInputs || analog.length;
  const digitalCount = info?.digitalInputs || digital.length;
  return (
    <div className="tab-body">
      <Section title={t('mobile.inputTuning.analogInputs', { count: analogCount })}>
        {analog.length === 0 ? (
          <p className="empty-note">{t('mobile.inputTuning.noAnalogInputs')}</p>
        ) : (
          <ul className="assign-list">{analog.map(row)}</ul>
        )}
      </Section>
      <Section title={t('mobile.inputTuning.digitalInputs', { count: digitalCount })}>
        {digital.length === 0 ? (
          <p className="empty-note">{t('mobile.inputTuning.noDigitalInputs')}</p>
        ) : (
          <ul className="assign-list">{digital.map(row)}</ul>
        )}
      </Section>
      <p className="note">{t('mobile.inputTuning.assignmentHint')}</p>
    </div>
  );
}
