/** The chain view's PARAMETER tab: the channel bar across the chain, the channel editor and its response chart. */
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import {
  ChannelBar,
  useEqPanelBinding,
  useLevelDelayPhaseBinding,
  useXoverBinding,
  CrossoverPanel,
  EqBandPanel,
  InputLevelDelayPhasePanel,
  LevelDelayPhasePanel,
  chainDelayAside,
  dspDelayAside,
  groupEqChain,
} from '@/editors';
import {
  type ChannelLinkingModel,
  type ChannelScope,
  type DelayModel,
  type EqChainBand,
  type EqChainModel,
  type PhaseModel,
  type XoverFilter,
  type XoverModel,
  EqsBypassPartnerError,
} from '@/models';
import { reportPartnerFailure, EndpointProvider, useScopedModelChanges } from '@/sessions';
import { EqResponseChart } from '@/tuning';
import { type ChainEntry, type ChainModel } from '@/devices/zuno/qz/pages/chain/chainModel';
import { toggleChartMode, type ChartModes } from './chainRules';
import { chainDelayAccess } from './chainDelay';
import { type ChainLinkGroup as LinkGroup } from './linkGroups';
import {
  scopeOf,
  gainOf,
  eqOf,
  entryName,
  onRowWheel,
  useLinkGroups,
  asideKeyOf,
  useAsideStores,
  asideHolder,
  entryByKey,
  eqTarget,
  LinkModeBar,
  GroupPopover,
} from './chainParts';

export function ParameterTab({
  model,
  kind,
  current,
  onSelect,
}: {
  model: ChainModel;
  kind: 'in' | 'out';
  current: ChainEntry | null;
  onSelect(e: ChainEntry): void;
}) {
  const { t } = useTranslation();
  const groups = useLinkGroups(model);
  useAsideStores();
  const entries = kind === 'in' ? model.inputs : model.outputs;
  const [openGroup, setOpenGroup] = useState<LinkGroup | null>(null);
  return (
    <>
      <LinkModeBar model={model} kind={kind} pickable={(e) => e.enabled && !e.a2b} />
      <div className="qz-chain__bar" onWheel={onRowWheel}>
        {model.nodes.map((node) => {
          const list = entries.filter((e) => e.node === node);
          if (list.length === 0) return null;
          const gain = gainOf(node);
          const linking = node.linking as ChannelLinkingModel | null;
          const scopeKind = kind === 'out' ? 'per-output' : 'per-input';
          const pairs = new Map<number, boolean>();
          for (const e of list) {
            const partner = list.find((p) => p.index === e.index + 1);
            if (e.index % 2 === 0 && partner && e.enabled && partner.enabled && linking?.supported) {
              pairs.set(e.index / 2, linking.isLinked({ kind: scopeKind, pair: e.index / 2 }));
            }
          }
          return (
            <div key={node.endpoint.endpointId} className="qz-chain__group" data-node={node.tag}>
              <div className="qz-chain__divider">{node.tag}</div>
              <ChannelBar
                channels={list.map((e) => e.index)}
                labels={barLabels(list)}
                selected={current?.node === node ? current.index : -1}
                onSelect={(i) => {
                  const e = list.find((x) => x.index === i);
                  if (e) onSelect(e);
                }}
                disabled={new Set(list.filter((e) => !e.enabled).map((e) => e.index))}
                muted={new Set(list.filter((e) => gain.getMute(scopeOf(e))).map((e) => e.index))}
                aside={new Set(list.filter((e) => asideHolder(e) !== null).map((e) => e.index))}
                onMuteToggle={(i, m) => gain.setMute({ kind: scopeKind, channel: i }, m)}
                linkedPairs={pairs}
                onLink={
                  linking
                    ? (pair, dir) => linking.link({ kind: scopeKind, pair }, dir === 'a' ? 'even' : 'odd')
                    : undefined
                }
                onUnlink={linking ? (pair) => linking.unlink({ kind: scopeKind, pair }) : undefined}
              />
              <div className="qz-chain__badges">
                {list.map((e) => {
                  const g = groups.find((x) => x.keys.includes(e.key));
                  return g ? (
                    <button
                      key={e.key}
                      type="button"
                      className="qz-chain__badge"
                      style={{ background: g.color }}
                      title={t('chain.linkBadge', { name: entryName(e) })}
                      onClick={() => setOpenGroup(g)}
                    >
                      {e.position}
                    </button>
                  ) : null;
                })}
              </div>
            </div>
          );
        })}
      </div>
      {current && (
        <EndpointProvider endpointId={current.node.endpoint.endpointId}>
          <ChainChannelEditor
            key={current.key}
            entry={current}
            group={groups.find((g) => g.keys.includes(current.key)) ?? null}
            model={model}
          />
        </EndpointProvider>
      )}
      {openGroup && <GroupPopover model={model} group={openGroup} onClose={() => setOpenGroup(null)} />}
    </>
  );
}

/** Bar labels by hardware index: the chain number and the label ("A2B" for the A2B path). */
function barLabels(list: readonly ChainEntry[]): string[] {
  const labels: string[] = [];
  for (const e of list) labels[e.index] = `${e.position} ${e.a2b ? 'A2B' : e.label}`;
  return labels;
}

/**
 * A group's EQ model whose bypass failures are reported to the notice that
 * an EQ bypass was left (the band panel logs and shows them too).
 */
function reportingBypass(model: EqChainModel, name: string): EqChainModel {
  const set = model.setEqsBypassed;
  if (!set) return model;
  return Object.assign(Object.create(model) as EqChainModel, {
    setEqsBypassed: (scope: ChannelScope, bypassed: boolean) =>
      set.call(model, scope, bypassed).catch((error: unknown) => {
        if (error instanceof EqsBypassPartnerError) reportPartnerFailure({ restored: error.restored, channel: name });
        throw error;
      }),
  });
}

function ChainChannelEditor({
  entry,
  group,
  model,
}: {
  entry: ChainEntry;
  group: LinkGroup | null;
  model: ChainModel;
}) {
  const { t } = useTranslation();
  const node = entry.node;
  const scope = useMemo(() => scopeOf(entry), [entry]);
  const others = useMemo(
    () =>
      (group?.keys ?? [])
        .filter((k) => k !== entry.key)
        .map((k) => entryByKey(model, k))
        .filter((e): e is ChainEntry => !!e)
        .map(eqTarget),
    [group, entry.key, model],
  );
  const own = eqOf(node);
  const eqModel = useMemo(
    () => (others.length > 0 ? reportingBypass(groupEqChain(eqTarget(entry), others), entryName(entry)) : own),
    [own, entry, others],
  );
  useScopedModelChanges(own, scope);
  const eq = useEqPanelBinding(eqModel, null, scope);
  const xover = node.xover as XoverModel;
  const hpf = useXoverBinding(xover, scope, 'hpf');
  const lpf = useXoverBinding(xover, scope, 'lpf');
  const delayModel = node.delay as DelayModel;
  const ldpBase = useLevelDelayPhaseBinding(gainOf(node), delayModel, node.phase as PhaseModel, scope);
  const aside = useDelayAsideToggle(entry, delayModel);
  const ldp = ldpBase && {
    ...ldpBase,
    delay: ldpBase.delay && { ...ldpBase.delay, toggle: aside.toggle },
  };
  const analog = entry.subtype !== 'digital';
  const title =
    entry.kind === 'out'
      ? t('app.qzChain.eqOut', { name: entryName(entry) })
      : t(analog ? 'app.qzChain.eqInAnalog' : 'app.qzChain.eqInDigital', { name: entry.label });
  return (
    <div className="zuno-channel-editor qz-chain__editor" data-editing={entry.key}>
      {(hpf || lpf) && (
        <div className="zuno-channel-editor__xover">
          {hpf && <CrossoverPanel leg="hpf" filter={hpf.filter} onChange={hpf.onChange} refusal={hpf.refusal} />}
          {lpf && <CrossoverPanel leg="lpf" filter={lpf.filter} onChange={lpf.onChange} refusal={lpf.refusal} />}
        </div>
      )}
      {ldp &&
        (entry.kind === 'out' ? (
          <LevelDelayPhasePanel {...ldp} />
        ) : (
          <InputLevelDelayPhasePanel {...ldp} analog={analog} />
        ))}
      {aside.note && <p className="zuno-ldp__note">{aside.note}</p>}
      {own.availableScopes.includes(scope.kind) && (
        <ChainResponseChart
          entry={entry}
          eq={own}
          xover={xover}
          phase={node.phase as PhaseModel | null}
          delay={delayModel}
          hpf={hpf?.filter ?? null}
          lpf={lpf?.filter ?? null}
        />
      )}
      {eq && <EqBandPanel {...eq} channelName={title} scopeKey={`chain:${node.index}:${entry.kind}:${entry.index}`} />}
    </div>
  );
}

/** The delay toggle of a channel: sets its delay aside in this view, refused while a DSP page holds it. */
function useDelayAsideToggle(entry: ChainEntry, delay: DelayModel | null) {
  const { t } = useTranslation();
  useAsideStores();
  const [error, setError] = useState<string | null>(null);
  const scope = scopeOf(entry);
  if (!delay || !delay.availableScopes.includes(scope.kind) || delay.getMaxSamples(scope) <= 0) {
    return { toggle: null, note: null };
  }
  const key = asideKeyOf(entry);
  const access = chainDelayAccess(entry);
  const holder = asideHolder(entry);
  const elsewhereNote = t('chain.markDelayAsideDsp', { page: t('app.qzChain.dspPages') });
  const settle = (step: Promise<unknown>) =>
    step
      .then((outcome) => {
        if (outcome === 'refused') setError(elsewhereNote);
      })
      .catch((e: unknown) => {
        console.warn('[Chain] setting the delay aside failed:', e);
        setError(t('app.qzChain.delayAsideFailed'));
      });
  const run = () => {
    setError(null);
    void settle(chainDelayAside.toggle(key, access, { refuseWhileHeldBy: dspDelayAside }));
  };
  // A delay a DSP page put aside can be written back from here as well.
  const restoreFromDsp = () => {
    setError(null);
    void settle(dspDelayAside.restoreOne(key, access, { refuseWhileHeldBy: chainDelayAside }));
  };
  const leftAlone = holder === 'chain' ? chainDelayAside.leftAloneFor(key, access.preset()) : [];
  return {
    toggle: {
      asideHere: holder === 'chain',
      onSetAside: run,
      onRestore: run,
      elsewhere: holder === 'dsp' ? { note: elsewhereNote, onRestore: restoreFromDsp } : null,
      leftAloneNote: leftAlone.length
        ? t('delay.asideLeftAlone', { list: leftAlone.map((c) => c.label).join(', ') })
        : null,
    },
    note: error ?? (holder === 'chain' ? t('param.markDelayAside') : null),
  };
}

/** The response of the channel's EQ and crossover, with its phase and delay: FREQ and PHASE, LOG or LIN. */
function ChainResponseChart({
  entry,
  eq,
  xover,
  phase,
  delay,
  hpf,
  lpf,
}: {
  entry: ChainEntry;
  eq: EqChainModel;
  xover: XoverModel | null;
  phase: PhaseModel | null;
  delay: DelayModel | null;
  hpf: XoverFilter | null;
  lpf: XoverFilter | null;
}) {
  const { t } = useTranslation();
  const [modes, setModes] = useState<ChartModes>({ freq: true, phase: false });
  const [scale, setScale] = useState<'log' | 'lin'>('lin');
  const scope = scopeOf(entry);
  useScopedModelChanges(eq, scope);
  useScopedModelChanges(xover, scope);
  const bypassed = eq.isEqsBypassed?.(scope) ?? false;
  const bands = bypassed
    ? []
    : Array.from({ length: eq.getBandCount(scope) }, (_, i) => eq.getBand(scope, i))
        .filter((b): b is EqChainBand => !!b)
        .map((b) => ({ freq: b.freq, gain: b.gainDb, q: b.q, mode: b.filterType }));
  const name = entryName(entry);
  return (
    <figure className="qz-chain__response" aria-label={t('app.qzChain.chart', { name })} data-chart-scale={scale}>
      <div className="qz-chain__charttools">
        {(['freq', 'phase'] as const).map((m) => (
          <button
            key={m}
            type="button"
            aria-pressed={modes[m]}
            data-chart-mode={m}
            onClick={() => setModes((cur) => toggleChartMode(cur, m))}
          >
            {t(`app.qzChain.chart.${m}`)}
          </button>
        ))}
        {(['log', 'lin'] as const).map((s) => (
          <button key={s} type="button" aria-pressed={scale === s} data-chart-scale={s} onClick={() => setScale(s)}>
            {t(`app.qzChain.chart.${s}`)}
          </button>
        ))}
      </div>
      <EqResponseChart
        eqBands={bands}
        hpf={hpf}
        lpf={lpf}
        scale={scale}
        responseModes={modes}
        dbMin={-24}
        dbMax={12}
        phaseInverted={!!phase?.supports(scope) && phase.isInverted(scope)}
        delaySamples={delay?.availableScopes.includes(scope.kind) ? delay.getSamples(scope) : 0}
        sampleRate={delay?.sampleRate || undefined}
      />
    </figure>
  );
}
