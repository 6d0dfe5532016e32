/**
 * The A2B chain view: every DSP of a chain as one amplifier. Inputs and
 * outputs of all nodes in one bar, level row, delay tables and routing
 * matrix; each edit goes to the node that owns the channel. Channels of
 * different nodes can share their EQ in link groups.
 */
import './chain.css';
import { Fragment, useEffect, useMemo, useState, useSyncExternalStore, type WheelEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Navigate, useNavigate } from 'react-router-dom';
import { compareVersions, DeviceFamily, getFamilyDescriptor } from '@/catalog';
import { canOpenLinkedWindows, openLinkedWindow } from '@/desktop/session/openLinkedWindow';
import { ChainSlaveDropNotices } from '@/desktop/shell/ChainSlaveDropNotices';
import { QZ_FEATURE_GATES } from '@/devices/zuno/qz/protocol/featureGates';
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
  chainLinkGroups,
  dspDelayAside,
  groupEqChain,
  seedLinkGroup,
  type EqTarget,
} from '@/editors';
import {
  type ChannelGainModel,
  type ChannelLinkingModel,
  type ChannelScope,
  type DelayModel,
  type EqChainBand,
  type EqChainModel,
  type MeterModel,
  type PhaseModel,
  type XoverFilter,
  type XoverModel,
  EqsBypassPartnerError,
} from '@/models';
import { chainChannelKey } from '@/devices/zuno/qz/pages/chain/chainKeys';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { DelayTable } from '@/pages/DelayTable';
import { reportPartnerFailure, usePartnerFailureNotice, EndpointProvider, useScopedModelChanges } from '@/sessions';
import { EqResponseChart } from '@/tuning/EqResponseChart';
import {
  chainWeight,
  setChainWeight,
  useChainMeterConsumers,
  useChainModel,
  useChainSubscription,
  type ChainEntry,
  type ChainModel,
  type ChainNode,
} from '@/devices/zuno/qz/pages/chain/chainModel';
import { Modal } from '@/ui';
import { cellEntry, sumFix, sumWarning } from '@/pages';
import {
  canLinkPicks,
  chainColumnType,
  faderDragValue,
  FADER_DRAG_START_PX,
  forwardingRows,
  isA2bLinkCell,
  linkModeOffered,
  sendVerdict,
  sidewaysScroll,
  toggleChartMode,
  togglePick,
  type ChartModes,
  type LinkNode,
  type LinkPick,
} from './chainRules';
import { chainDelayAccess } from './chainDelay';
import { chainGroups, linkKeyOf, type ChainLinkGroup as LinkGroup } from './linkGroups';

type View = 'in' | 'out' | 'routing';
type Tab = 'parameter' | 'level' | 'delay';

const scopeOf = (e: Pick<ChainEntry, 'kind' | 'index'>): ChannelScope => ({
  kind: e.kind === 'out' ? 'per-output' : 'per-input',
  channel: e.index,
});
const gainOf = (n: ChainNode) => n.gain as ChannelGainModel;
const eqOf = (n: ChainNode) => n.eq as EqChainModel;
const linkNodeOf = (n: ChainNode): LinkNode => ({
  role: n.role,
  sendOutputs: n.a2bOutputs,
  receiveInputs: n.a2bInputs,
});
const entryName = (e: ChainEntry) => `${e.position} ${e.label}`;
const fmtDb = (db: number) => `${db > 0 ? '+' : ''}${db.toFixed(1)} dB`;

/** The node's firmware lacks slave notifications. */
function slaveEventsMissing(node: ChainNode): boolean {
  if (node.role !== 'slave') return false;
  const fw = String((node.engine as { firmware?: string }).firmware ?? '');
  const min = QZ_FEATURE_GATES['qz.slaveEvents'].minFirmware ?? '0';
  return fw !== '' && compareVersions(fw, min) < 0;
}

/** Scrolls a channel row sideways on a vertical wheel turn. */
function onRowWheel(e: WheelEvent<HTMLElement>) {
  const el = e.currentTarget;
  const dx = sidewaysScroll(e, el);
  if (dx === null) return;
  el.scrollLeft += dx;
  e.preventDefault();
}

export default function ChainPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const model = useChainModel();
  useChainSubscription(model);
  const [view, setView] = useState<View>('out');
  const [tab, setTab] = useState<Tab>('parameter');
  const [selected, setSelected] = useState<string | null>(null);
  if (!model) return <Navigate to="/app" replace />;

  const multi = model.nodes.length > 1;
  const linkable = canOpenLinkedWindows();
  const entries = view === 'in' ? model.inputs : model.outputs;
  const current = entries.find((e) => e.key === selected && e.enabled) ?? entries.find((e) => e.enabled) ?? null;

  return (
    <section className="qz-chain" data-page="qz-chain">
      <header className="qz-chain__head">
        <div>
          <div className="qz-chain__eyebrow">{t('qzChain.eyebrow')}</div>
          <h1>{t('qzChain.title')}</h1>
          <p className="qz-hint">
            {t('qzChain.counts', {
              nodes: model.nodes.length,
              inputs: model.inputs.length,
              outputs: model.outputs.length,
            })}
          </p>
        </div>
        <div className="qz-chain__chips">
          {model.nodes.map((n, i) => (
            <Fragment key={n.endpoint.endpointId}>
              {i > 0 && <span aria-hidden="true">→</span>}
              <span className="qz-chain__chip" data-node={n.tag}>
                <strong>{n.tag}</strong> {n.name}
                {slaveEventsMissing(n) && (
                  <em
                    title={t('qzChain.fwMissing', { fw: QZ_FEATURE_GATES['qz.slaveEvents'].minFirmware })}
                    className="qz-chain__fw"
                  >
                    FW
                  </em>
                )}
                {linkable && (
                  <button
                    type="button"
                    className="qz-chain__open"
                    title={t('qzChain.openNode', { name: n.name })}
                    aria-label={t('qzChain.openNode', { name: n.name })}
                    onClick={() =>
                      openLinkedWindow(
                        { endpointId: n.endpoint.endpointId, view: 'dsp', name: n.name },
                        '[Chain] opening a linked window failed:',
                      )
                    }
                  >
                    ↗
                  </button>
                )}
              </span>
            </Fragment>
          ))}
        </div>
        <div className="qz-chain__actions">
          {linkable && (
            <button
              type="button"
              onClick={() =>
                openLinkedWindow(
                  { view: 'chain', name: t('qzChain.eyebrow') },
                  '[Chain] opening a linked window failed:',
                )
              }
            >
              {t('qzChain.ownWindow')}
            </button>
          )}
          <button type="button" onClick={() => navigate('/app')}>
            {t('qzChain.dspView')}
          </button>
        </div>
      </header>
      <ChainSlaveDropNotices />
      <BypassLeftNotice />
      <div className="qz-chain__body">
        <nav className="qz-chain__rail" aria-label={t('qzChain.views')}>
          {(['in', 'out', 'routing'] as const).map((v) => (
            <button key={v} type="button" aria-pressed={view === v} onClick={() => setView(v)}>
              {t(`qzChain.view.${v}`)}
            </button>
          ))}
        </nav>
        <div className="qz-chain__main">
          {view === 'routing' ? (
            <RoutingView model={model} />
          ) : (
            <>
              <div className="qz-tabs" role="tablist">
                {(['parameter', 'level', 'delay'] as const).map((id) => (
                  <button key={id} type="button" role="tab" aria-selected={tab === id} onClick={() => setTab(id)}>
                    {t(`qzChain.tab.${id}`)}
                  </button>
                ))}
              </div>
              {tab === 'parameter' && (
                <ParameterTab model={model} kind={view} current={current} onSelect={(e) => setSelected(e.key)} />
              )}
              {tab === 'level' && (
                <LevelTab
                  model={model}
                  kind={view}
                  multi={multi}
                  onPick={(e) => {
                    setSelected(e.key);
                    setTab('parameter');
                  }}
                />
              )}
              {tab === 'delay' && <DelayTab model={model} kind={view} />}
            </>
          )}
        </div>
      </div>
    </section>
  );
}

// ── PARAMETER ─────────────────────────────────────────────────────────────

/** The link groups active in this chain (members connected and enabled, on at least two DSPs). */
function useLinkGroups(model: ChainModel): LinkGroup[] {
  const stored = useSyncExternalStore(
    chainLinkGroups.subscribe,
    chainLinkGroups.getSnapshot,
    chainLinkGroups.getSnapshot,
  );
  return useMemo(() => chainGroups(model, stored), [model, stored]);
}

/** The notice that a linked EQ bypass change failed on a member, with what was put back. */
function BypassLeftNotice() {
  const { t } = useTranslation();
  const notice = usePartnerFailureNotice((k, p) => t(k, p ?? {}));
  if (!notice) return null;
  return (
    <div className="zuno-notice qz-chain__notice" role="status" data-notice="eq-bypass-left">
      <p>{notice.message}</p>
      <button type="button" className="zuno-btn" onClick={notice.dismiss}>
        {t('qzChain.ok')}
      </button>
    </div>
  );
}

/** Which store holds a channel's delay aside: this view, a DSP page, or none. */
type AsideHolder = 'chain' | 'dsp' | null;

function asideKeyOf(e: ChainEntry): string {
  return chainChannelKey(e.node, e.kind, e.index);
}

function presetOf(e: ChainEntry): number {
  return (e.node.engine as DSP).getState().selectedPreset;
}

/** Re-renders on changes of either set-aside store. */
function useAsideStores(): void {
  useSyncExternalStore(chainDelayAside.subscribe, chainDelayAside.getSnapshot, chainDelayAside.getSnapshot);
  useSyncExternalStore(dspDelayAside.subscribe, dspDelayAside.getSnapshot, dspDelayAside.getSnapshot);
}

function asideHolder(e: ChainEntry): AsideHolder {
  const delay = e.node.delay as DelayModel | null;
  const scope = scopeOf(e);
  if (!delay || !delay.availableScopes.includes(scope.kind) || delay.getMaxSamples(scope) <= 0) return null;
  const current = chainDelayAccess(e).read();
  const key = asideKeyOf(e);
  if (chainDelayAside.heldFor(key, presetOf(e), current) !== null) return 'chain';
  if (dspDelayAside.heldFor(key, presetOf(e), current) !== null) return 'dsp';
  return null;
}

/** The delay-aside mark of a channel head. */
function AsideMark({ entry }: { entry: ChainEntry }) {
  const { t } = useTranslation();
  const holder = asideHolder(entry);
  if (!holder) return null;
  const title =
    holder === 'chain'
      ? t('qzChain.delayAsideKept')
      : t('qzChain.delayAsideElsewhere', { page: t('qzChain.dspPages') });
  return (
    <span className="qz-chain__aside" data-aside={holder} title={title} aria-label={title}>
      ⏱
    </span>
  );
}

function ParameterTab({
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
                      title={t('qzChain.linkedBadge', { name: entryName(e) })}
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

function entryByKey(model: ChainModel, key: string): ChainEntry | undefined {
  return [...model.inputs, ...model.outputs].find((e) => e.key === key);
}

const eqTarget = (e: ChainEntry): EqTarget => ({
  chain: eqOf(e.node),
  scope: scopeOf(e),
  key: `${e.node.tag} ${entryName(e)}`,
  preset: () => presetOf(e),
});

/**
 * A group's EQ model whose bypass failures are logged and reported to the
 * notice that an EQ bypass was left (the band panel shows them too).
 */
function reportingBypass(model: EqChainModel, name: string): EqChainModel {
  const set = model.setEqsBypassed;
  if (!set) return model;
  return Object.assign(Object.create(model) as EqChainModel, {
    setEqsBypassed: (scope: ChannelScope, bypassed: boolean) =>
      set.call(model, scope, bypassed).catch((error: unknown) => {
        console.warn('[EQ bypass] toggle failed:', error);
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
      ? t('qzChain.eqOut', { name: entryName(entry) })
      : t(analog ? 'qzChain.eqInAnalog' : 'qzChain.eqInDigital', { name: entry.label });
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
  const elsewhereNote = t('qzChain.delayAsideElsewhere', { page: t('qzChain.dspPages') });
  const run = () => {
    setError(null);
    chainDelayAside
      .toggle(key, access, { refuseWhileHeldBy: dspDelayAside })
      .then((outcome) => {
        if (outcome === 'refused') setError(elsewhereNote);
      })
      .catch((e: unknown) => {
        console.warn('[Chain] setting the delay aside failed:', e);
        setError(t('qzChain.delayAsideFailed'));
      });
  };
  return {
    toggle: {
      asideHere: holder === 'chain',
      onSetAside: run,
      onRestore: run,
      elsewhere: holder === 'dsp' ? { note: elsewhereNote } : null,
    },
    note: error ?? (holder === 'chain' ? t('qzChain.delayAsideKept') : null),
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
    <figure className="qz-chain__response" aria-label={t('qzChain.chart', { name })} data-chart-scale={scale}>
      <div className="qz-chain__charttools">
        {(['freq', 'phase'] as const).map((m) => (
          <button
            key={m}
            type="button"
            aria-pressed={modes[m]}
            data-chart-mode={m}
            onClick={() => setModes((cur) => toggleChartMode(cur, m))}
          >
            {t(`qzChain.chart.${m}`)}
          </button>
        ))}
        {(['log', 'lin'] as const).map((s) => (
          <button key={s} type="button" aria-pressed={scale === s} data-chart-scale={s} onClick={() => setScale(s)}>
            {t(`qzChain.chart.${s}`)}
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

function LinkModeBar({
  model,
  kind,
  pickable,
}: {
  model: ChainModel;
  kind: 'in' | 'out';
  pickable(e: ChainEntry): boolean;
}) {
  const { t } = useTranslation();
  const [picking, setPicking] = useState(false);
  const [picks, setPicks] = useState<LinkPick[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const entries = (kind === 'in' ? model.inputs : model.outputs).filter(pickable);
  const candidates = entries.map((e) => ({ key: e.key, node: e.node.index }));
  if (!linkModeOffered(candidates)) return null;
  const seed = picks[0] ? entryByKey(model, picks[0].key) : undefined;
  const confirm = async () => {
    const chosen = picks.map((p) => entryByKey(model, p.key)).filter((e): e is ChainEntry => !!e);
    setBusy(true);
    setError(null);
    try {
      await seedLinkGroup(eqTarget(chosen[0]), chosen.slice(1).map(eqTarget));
      chainLinkGroups.createGroup(kind, chosen.map(linkKeyOf));
      setPicking(false);
      setPicks([]);
    } catch (e) {
      console.warn('[Chain] seeding a link group failed:', e);
      setError(t('qzChain.linkFailed'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="qz-chain__linkbar" data-link-mode={picking ? 'picking' : 'off'}>
      {!picking ? (
        <button type="button" title={t('qzChain.linkModeHint')} onClick={() => setPicking(true)}>
          {t('qzChain.linkAcross')}
        </button>
      ) : (
        <>
          <span className="qz-hint">
            {seed ? t('qzChain.seedHint', { name: entryName(seed) }) : t('qzChain.pickHint')}
          </span>
          <div className="qz-chain__picks">
            {entries.map((e) => (
              <label key={e.key} data-pick={e.key}>
                <input
                  type="checkbox"
                  checked={picks.some((p) => p.key === e.key)}
                  onChange={() => setPicks((p) => togglePick(p, { key: e.key, node: e.node.index }))}
                />
                {e.node.tag} {entryName(e)}
              </label>
            ))}
          </div>
          <button type="button" disabled={!canLinkPicks(picks) || busy} onClick={() => void confirm()}>
            {t('qzChain.linkCount', { count: picks.length })}
          </button>
          <button
            type="button"
            onClick={() => {
              setPicking(false);
              setPicks([]);
              setError(null);
            }}
          >
            {t('qzChain.cancel')}
          </button>
        </>
      )}
      {error && <p role="alert">{error}</p>}
    </div>
  );
}

function GroupPopover({ model, group, onClose }: { model: ChainModel; group: LinkGroup; onClose(): void }) {
  const { t } = useTranslation();
  return (
    <Modal title={t('qzChain.eqLinked')} closeLabel={t('qzChain.cancel')} onClose={onClose}>
      <ul>
        {group.keys.map((k) => {
          const e = entryByKey(model, k);
          return e ? <li key={k}>{`${e.node.tag} · ${entryName(e)}`}</li> : null;
        })}
      </ul>
      <footer>
        <button type="button" onClick={onClose}>
          {t('qzChain.cancel')}
        </button>
        <button
          type="button"
          onClick={() => {
            chainLinkGroups.dissolveGroup(group.id);
            onClose();
          }}
        >
          {t('qzChain.unlink')}
        </button>
      </footer>
    </Modal>
  );
}

// ── LEVEL ─────────────────────────────────────────────────────────────────

function LevelTab({
  model,
  kind,
  multi,
  onPick,
}: {
  model: ChainModel;
  kind: 'in' | 'out';
  multi: boolean;
  onPick(e: ChainEntry): void;
}) {
  const { t } = useTranslation();
  const groups = useLinkGroups(model);
  useAsideStores();
  const entries = kind === 'in' ? model.inputs : model.outputs;
  // The meters stream while the level row shows them.
  useChainMeterConsumers(model, kind === 'out' ? 'output' : 'input');
  return (
    <div className="qz-chain__levels" onWheel={onRowWheel}>
      {model.nodes.map((node) => {
        const list = entries.filter((e) => e.node === node);
        if (list.length === 0) return null;
        const mark =
          multi && kind === 'out' && node.role === 'master'
            ? ' → A2B'
            : multi && kind === 'in' && node.role === 'slave'
              ? ' A2B →'
              : '';
        return (
          <div key={node.endpoint.endpointId} className="qz-chain__levelgroup">
            <h4>
              {node.tag} · {node.name} · {t('qzChain.channelCount', { count: list.length })}
              {mark}
            </h4>
            <div className="qz-chain__strips">
              {list.map((e) => (
                <LevelStrip
                  key={e.key}
                  entry={e}
                  group={groups.find((g) => g.keys.includes(e.key)) ?? null}
                  onPick={onPick}
                />
              ))}
            </div>
          </div>
        );
      })}
    </div>
  );
}

function LevelStrip({
  entry,
  group,
  onPick,
}: {
  entry: ChainEntry;
  group: LinkGroup | null;
  onPick(e: ChainEntry): void;
}) {
  const { t } = useTranslation();
  const gain = gainOf(entry.node);
  const scope = scopeOf(entry);
  useScopedModelChanges<ChannelScope>(gain, scope);
  const range = gain.getRange(scope);
  const db = gain.getDb(scope);
  const muted = gain.getMute(scope);
  const sub = entry.a2b
    ? entry.kind === 'out'
      ? '→ A2B'
      : 'A2B'
    : !entry.enabled
      ? t('qzChain.notConnected')
      : (entry.subLabel ?? (entry.subtype === 'digital' ? t('qzChain.digital') : t('qzChain.analog')));
  return (
    <div className="qz-chain__strip" data-strip={entry.key}>
      <button type="button" className="qz-chain__striphead" onClick={() => onPick(entry)}>
        <strong>
          {entry.position}
          <AsideMark entry={entry} />
        </strong>{' '}
        {entry.label}
        <small>{sub}</small>
      </button>
      {group && <span className="qz-chain__badge" style={{ background: group.color }} />}
      <Meter node={entry.node} entry={entry} />
      <LevelFader
        value={db}
        range={range}
        disabled={!entry.enabled}
        label={entryName(entry)}
        onChange={(v) => gain.setDb(scope, v)}
      />
      <output>{fmtDb(db)}</output>
      <button type="button" aria-pressed={muted} disabled={!entry.enabled} onClick={() => gain.setMute(scope, !muted)}>
        MUTE
      </button>
    </div>
  );
}

function Meter({ node, entry }: { node: ChainNode; entry: ChainEntry }) {
  const meters = node.meters as MeterModel | null;
  const scope = useMemo(
    () => ({ kind: entry.kind === 'out' ? ('output' as const) : ('input' as const), channel: entry.index }),
    [entry],
  );
  const subscribe = useMemo(
    () => (l: () => void) => (meters?.subscribe ? meters.subscribe(scope, l) : () => undefined),
    [meters, scope],
  );
  const db = useSyncExternalStore(subscribe, () => meters?.getDb?.(scope) ?? -60);
  const fill = Math.max(0, Math.min(1, (db + 60) / 60));
  return (
    <div className="qz-chain__meter" aria-hidden="true">
      <span style={{ height: `${fill * 100}%` }} />
    </div>
  );
}

function LevelFader({
  value,
  range,
  disabled,
  label,
  onChange,
}: {
  value: number;
  range: { minDb: number; maxDb: number; stepDb?: number };
  disabled: boolean;
  label: string;
  onChange(v: number): void;
}) {
  const [drag, setDrag] = useState<{ start: number; y: number; moved: boolean; height: number } | null>(null);
  const step = range.stepDb || 0.5;
  const pos = (value - range.minDb) / (range.maxDb - range.minDb);
  return (
    <div
      className="qz-chain__fader"
      role="slider"
      tabIndex={disabled ? -1 : 0}
      aria-label={label}
      aria-valuemin={range.minDb}
      aria-valuemax={range.maxDb}
      aria-valuenow={value}
      aria-disabled={disabled}
      onKeyDown={(e) => {
        if (disabled) return;
        const d = e.key === 'ArrowUp' ? step : e.key === 'ArrowDown' ? -step : 0;
        if (d) {
          e.preventDefault();
          onChange(Math.min(range.maxDb, Math.max(range.minDb, value + d)));
        }
      }}
      onPointerDown={(e) => {
        if (disabled) return;
        e.currentTarget.setPointerCapture?.(e.pointerId);
        setDrag({ start: value, y: e.clientY, moved: false, height: e.currentTarget.clientHeight });
      }}
      onPointerMove={(e) => {
        if (!drag) return;
        if (!drag.moved && Math.abs(e.clientY - drag.y) < FADER_DRAG_START_PX) return;
        if (!drag.moved) setDrag({ ...drag, moved: true });
        const next = faderDragValue(drag.start, drag.y, e.clientY, drag.height, range);
        if (next !== value) onChange(next);
      }}
      onPointerUp={() => setDrag(null)}
      onPointerCancel={() => setDrag(null)}
    >
      <span className="qz-chain__knob" style={{ bottom: `${pos * 100}%` }} />
    </div>
  );
}

// ── DELAY ─────────────────────────────────────────────────────────────────

function DelayTab({ model, kind }: { model: ChainModel; kind: 'in' | 'out' }) {
  const { t } = useTranslation();
  useAsideStores();
  const entries = kind === 'in' ? model.inputs : model.outputs;
  return (
    <div className="qz-chain__delays">
      <LinkModeBar
        model={model}
        kind={kind}
        pickable={(e) => e.enabled && !e.a2b && (kind === 'out' || e.subtype !== 'digital')}
      />
      {model.nodes.map((node) => {
        const list = entries.filter(
          (e) => e.node === node && (kind === 'out' || (e.enabled && e.subtype !== 'digital' && !e.a2b)),
        );
        return (
          <EndpointProvider key={node.endpoint.endpointId} endpointId={node.endpoint.endpointId}>
            <DelayTable
              channels={list.map((e) => ({ index: e.index, label: e.label, subLabel: e.subLabel }))}
              direction={kind}
              title={`${node.tag} · ${node.name}`}
              emptyMessage={t('qzChain.noDelay')}
              allowDistanceMode={kind === 'out'}
              showGroups={kind === 'out'}
              channelTag={(c) => String(list.find((e) => e.index === c.index)?.position ?? c.index + 1)}
              rowMark={(c) => {
                const e = list.find((x) => x.index === c.index);
                return e ? <AsideMark entry={e} /> : null;
              }}
              delay={node.delay as DelayModel}
              phase={node.phase as PhaseModel}
              gain={gainOf(node)}
            />
          </EndpointProvider>
        );
      })}
    </div>
  );
}

// ── ROUTING ───────────────────────────────────────────────────────────────

function RoutingView({ model }: { model: ChainModel }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [editing, setEditing] = useState<{ out: string; input: string; text: string } | null>(null);
  const [reset, setReset] = useState<ChainNode | null>(null);
  const [resetError, setResetError] = useState<string | null>(null);
  const multi = model.nodes.length > 1;
  const inputs = model.inputs;
  const types = inputs.map((e) => chainColumnType(e.subtype, e.a2b));

  useEffect(() => {
    if (!editing) return undefined;
    const close = (e: PointerEvent) => {
      if (!(e.target as Element | null)?.closest?.('.qz-chain__cell.is-editing')) setEditing(null);
    };
    window.addEventListener('pointerdown', close);
    return () => window.removeEventListener('pointerdown', close);
  }, [editing]);

  const feedsBus = (e: ChainEntry) => multi && e.node.role === 'master' && e.node.a2bOutputs.includes(e.index);
  const rowOf = (out: ChainEntry) => inputs.filter((i) => i.node === out.node).map((i) => chainWeight(out, i) ?? 0);
  const verdictOf = (out: ChainEntry) => sendVerdict(out.enabled, rowOf(out));
  const sendWarnings = model.outputs.filter(feedsBus).filter((o) => verdictOf(o) !== 'ok');
  const warnText = (o: ChainEntry) =>
    verdictOf(o) === 'unset'
      ? t('qzChain.sendUnset', { ch: entryName(o) })
      : t('qzChain.sendSilent', { label: entryName(o) });
  const commit = () => {
    if (!editing) return;
    const out = entryByKey(model, editing.out);
    const input = entryByKey(model, editing.input);
    if (out && input) setChainWeight(out, input, cellEntry(editing.text, chainWeight(out, input) ?? 0));
    setEditing(null);
  };

  const cell = (out: ChainEntry, input: ChainEntry, index: number) => {
    const key = `${out.key}|${input.key}`;
    const weight = chainWeight(out, input);
    if (weight === null) {
      const link = isA2bLinkCell(linkNodeOf(out.node), out.index, linkNodeOf(input.node), input.index);
      return (
        <td key={key} className={`qz-chain__cell ${link ? 'is-a2b' : ''}`}>
          {link && (
            <span title={t('qzChain.a2bLink', { from: entryName(out), to: `${input.node.tag} ${entryName(input)}` })}>
              A2B
            </span>
          )}
        </td>
      );
    }
    const inert = !out.enabled || !input.enabled;
    if (editing?.out === out.key && editing.input === input.key) {
      return (
        <td key={key} className="qz-chain__cell is-editing">
          <input
            autoFocus
            inputMode="numeric"
            aria-label={t('qzChain.weight')}
            value={editing.text}
            onChange={(e) => setEditing({ ...editing, text: e.target.value })}
            onBlur={commit}
            onKeyDown={(e) => {
              if (e.key === 'Enter') commit();
              if (e.key === 'Escape') setEditing(null);
            }}
          />
        </td>
      );
    }
    return (
      <td
        key={key}
        className={`qz-chain__cell ${weight > 0 ? 'is-routed' : ''}`}
        data-cell={`${out.position}:${index + 1}`}
      >
        {weight > 0 ? (
          <>
            <button
              type="button"
              disabled={inert}
              onClick={() => setEditing({ out: out.key, input: input.key, text: String(weight) })}
            >
              {`${weight}%`}
            </button>
            <button
              type="button"
              className="qz-chain__clear"
              disabled={inert}
              aria-label={t('qzChain.clear')}
              onClick={() => setChainWeight(out, input, 0)}
            >
              ×
            </button>
          </>
        ) : (
          <button type="button" disabled={inert} onClick={() => setChainWeight(out, input, 100)}>
            ·
          </button>
        )}
      </td>
    );
  };

  return (
    <div className="qz-chain__routing" data-qz-view="chain-routing">
      {sendWarnings.map((o) => (
        <p key={o.key} role="alert" className="qz-chain__send" data-send={verdictOf(o)}>
          {warnText(o)}{' '}
          {verdictOf(o) === 'unset' && (
            <button
              type="button"
              onClick={() =>
                navigate(`${getFamilyDescriptor(DeviceFamily.QZ).routePrefix}/app`, { state: { openQzWizard: true } })
              }
            >
              {t('qzChain.wizard')}
            </button>
          )}
        </p>
      ))}
      <div className="qz-chain__matrixwrap">
        <table className="qz-chain__matrix">
          <thead>
            <tr>
              <th />
              {model.nodes.map((n) => {
                const span = inputs.filter((i) => i.node === n).length;
                return span === 0 ? null : (
                  <th key={n.endpoint.endpointId} colSpan={span} className="qz-chain__nodehead">
                    {n.tag} · {n.name}{' '}
                    {n.routing && (
                      <button type="button" onClick={() => setReset(n)}>
                        {t('qzChain.reset')}
                      </button>
                    )}
                  </th>
                );
              })}
            </tr>
            <tr>
              <th />
              {inputs.map((i) => (
                <th key={i.key} className={i.enabled ? '' : 'is-off'}>
                  {i.a2b ? `A2B ${i.label}` : i.label}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {model.nodes.map((node, ni) => {
              const outs = model.outputs.filter((o) => o.node === node);
              const next = model.nodes[ni + 1]?.tag ?? null;
              const fixed = forwardingRows(
                (node.routing as { fixedOutputs?: { id: string; label: string; sourceInput: number }[] } | null)
                  ?.fixedOutputs,
                next,
              );
              return (
                <Fragment key={node.endpoint.endpointId}>
                  {outs.map((o) => {
                    const row = inputs.map((i) => chainWeight(o, i) ?? 0);
                    const idx = inputs.map((_, k) => k).filter((k) => inputs[k].node === node);
                    const warn = o.enabled ? sumWarning(row, idx, types) : null;
                    const verdict = feedsBus(o) ? verdictOf(o) : 'ok';
                    return (
                      <tr key={o.key} className={o.enabled ? '' : 'is-off'} data-row={o.position}>
                        <th scope="row">
                          {verdict !== 'ok' && <span title={warnText(o)}>⚠ </span>}
                          {entryName(o)}
                          {warn && (
                            <div className="qz-chain__sum" role="alert">
                              <span>{t('qzChain.sumExceeds')}</span>
                              {warn.analog !== null && <span>{t('qzChain.sumAnalog', { sum: warn.analog })}</span>}
                              {warn.digital !== null && <span>{t('qzChain.sumDigital', { sum: warn.digital })}</span>}
                              <button
                                type="button"
                                onClick={() => {
                                  for (const w of sumFix(row, idx, types)) setChainWeight(o, inputs[w.input], w.weight);
                                }}
                              >
                                {t('qzChain.fix')}
                              </button>
                            </div>
                          )}
                        </th>
                        {inputs.map((i, k) => cell(o, i, k))}
                      </tr>
                    );
                  })}
                  {fixed.map((f) => (
                    <tr key={`${node.tag}:${f.id}`} className="qz-chain__fixed" data-fixed={f.id}>
                      <th scope="row">
                        {f.label}
                        <small>
                          {t('qzChain.autoForward')} · {f.next ? `→ ${f.next}` : t('qzChain.noDownstream')}
                        </small>
                      </th>
                      {inputs.map((i) => (
                        <td key={i.key} className="qz-chain__cell is-fixed">
                          {i.node === node && i.index === f.sourceInput ? '100%' : ''}
                        </td>
                      ))}
                    </tr>
                  ))}
                </Fragment>
              );
            })}
          </tbody>
        </table>
      </div>
      {resetError && <p role="alert">{resetError}</p>}
      <p className="qz-hint">{t('qzChain.routingHint')}</p>
      <p className="qz-chain__legend">
        <span className="is-free">{t('qzChain.legendFree')}</span>
        <span className="is-routed">{t('qzChain.legendRouted')}</span>
        <span className="is-a2b">{t('qzChain.legendA2b')}</span>
      </p>
      {reset && (
        <Modal
          title={t('qzChain.resetTitle', { name: reset.name })}
          closeLabel={t('qzChain.cancel')}
          onClose={() => setReset(null)}
        >
          <p>
            {t(
              multi && reset.role === 'master' && reset.a2bOutputs.length > 0
                ? 'qzChain.resetBodyMaster'
                : 'qzChain.resetBody',
              { name: reset.name },
            )}
          </p>
          <footer>
            <button type="button" onClick={() => setReset(null)}>
              {t('qzChain.cancelCaps')}
            </button>
            <button
              type="button"
              onClick={() => {
                const node = reset;
                setReset(null);
                setResetError(null);
                void Promise.resolve((node.routing as { reset(): Promise<void> | void } | null)?.reset()).catch(
                  (e: unknown) => {
                    console.warn('[Chain] routing reset failed:', e);
                    setResetError(t('qzChain.resetFailed', { name: node.name }));
                  },
                );
              }}
            >
              {t('qzChain.reset')}
            </button>
          </footer>
        </Modal>
      )}
    </div>
  );
}
