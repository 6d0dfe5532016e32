/**
 * The A2B chain page: every DSP of a chain side by side. INPUT and OUTPUT
 * show each channel's editor (PARAMETER), the levels and mutes (LEVEL) and
 * the delays and phases (DELAY) of all nodes; ROUTING shows each node's own
 * mix. Every node's controls work on that node's models (its endpoint's
 * scope); the page keeps only view state.
 */
import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Navigate } from 'react-router-dom';
import { NavBar } from '@/compact/frame/NavBar';
import { PageFrame } from '@/compact/frame/PageFrame';
import { Button, PillGroup, Section } from '@/compact/controls/buttons';
import { useConnectedEndpoints } from '@/compact/app/familyOf';
import { usePageState } from '@/compact/state/pageStateCache';
import { useGuiDevMode } from '@/firmware';
import {
  chainDelayAside,
  chainLinkGroups,
  dspDelayAside,
  groupEqChain,
  historyKeyOf,
  seedLinkGroup,
  type EqTarget,
  type LinkGroup,
} from '@/editors';
import { CompactModal } from '@/compact/controls/Modal';
import type { ChannelDescriptor, ChannelScope, EqChainModel, GainModel, MeterModel, RoutingModel } from '@/models';
import {
  setA2bControlPolicy,
  useA2bControlPolicy,
  EndpointProvider,
  useEndpoint,
  findFamilyPlugin,
  modelFor,
  type CompactChainNode,
  useModelChanges,
  useSubscriptionVersion,
  getEndpoint,
  useWriteRefusals,
} from '@/sessions';
import { useFormatFixed } from '@/ui/numberFormat';
import { EqEditor, type EqChainBinding } from '../eq/EqEditor';
import { DelayAsideStoreContext, delayAsideMark } from '../shared/DelayAside';
import { InputDelayTab, LevelTab as InputLevelTab } from '../input/InputPage';
import { OutputDelayTab, OutputLevelTab } from '../output/OutputPage';
import { XoverTab } from '../output/XoverTab';
import { phaseFlipTargets } from '../logic/outputs';
import { delayMax, msToSamples } from '../logic/channels';
import { RoutingMatrix, type RoutingChainContext } from '../routing/RoutingPage';
import { LevelBar, TabBar } from '../shared/controls';
import { NumericEntry } from '../shared/NumericEntry';
import { useFamilyFeature, useLiveModel } from '../shared/hooks';
import {
  canLink,
  chainChannels,
  inDelayView,
  linkKeyOf,
  attachViewMeters,
  groupHistoryOwner,
  linkOffered,
  linkPickable,
  inLevelView,
  levelRange,
  numberLabel,
  rangeLabel,
  selectedChannel,
  stepLevel,
  type ChainChannel,
  type ChainKind,
} from './chainView';
import './chain.css';

type ChainViewName = 'input' | 'output' | 'routing';
type SubTab = 'parameter' | 'level' | 'delay';
type EditorTab = 'level' | 'delay' | 'xover' | 'eq';

interface SideState {
  tab: SubTab;
  selectedKey: string | null;
  outputTab: EditorTab;
  inputTab: EditorTab;
}
const INITIAL_SIDE: SideState = { tab: 'parameter', selectedKey: null, outputTab: 'level', inputTab: 'level' };

const scopeOf = (c: Pick<ChainChannel, 'kind' | 'index'>): ChannelScope => ({
  kind: c.kind === 'out' ? 'per-output' : 'per-input',
  channel: c.index,
});

/** The chain of the current family, re-read on every registry change; null outside a chain. */
function useChainNodes(): CompactChainNode[] | null {
  const endpoints = useConnectedEndpoints();
  const endpoint = useEndpoint();
  const family = endpoints[0]?.family ?? endpoint.family;
  return findFamilyPlugin(family)?.compact?.chainNodes?.() ?? null;
}

/** Each node's channels of a kind, read from its channel model. */
function channelsOf(kind: ChainKind) {
  return (node: CompactChainNode): ChannelDescriptor[] => {
    const endpoint = getEndpoint(node.endpointId);
    const model = endpoint
      ? (modelFor(endpoint.family, endpoint.engine, 'createChannelModel') as {
          getChannels(d: 'in' | 'out'): ChannelDescriptor[];
        } | null)
      : null;
    return model?.getChannels(kind) ?? [];
  };
}

/** Re-renders on changes of every node's channel model. */
function useChainChannelChanges(nodes: readonly CompactChainNode[]): number {
  const ids = nodes.map((n) => n.endpointId).join(',');
  const subscribe = useMemo(
    () => (listener: () => void) => {
      const offs = ids.split(',').map((id) => {
        const e = getEndpoint(id);
        const m = e
          ? (modelFor(e.family, e.engine, 'createChannelModel') as { subscribe(l: () => void): () => void } | null)
          : null;
        return m?.subscribe(listener);
      });
      return () => offs.forEach((off) => off?.());
    },
    [ids],
  );
  return useSubscriptionVersion(subscribe);
}

/** While the INPUT or OUTPUT view is open, every node's meters of that side stay attached. */
function useViewMeters(nodes: readonly CompactChainNode[] | null, kind: 'input' | 'output' | null): void {
  const ids = (nodes ?? []).map((n) => n.endpointId).join(',');
  useEffect(() => {
    if (!nodes || !kind) return undefined;
    const models = nodes.map((n) => {
      const e = getEndpoint(n.endpointId);
      return e ? (modelFor(e.family, e.engine, 'createMeterModel') as MeterModel | null) : null;
    });
    return attachViewMeters(models, kind);
    // The nodes are read afresh each render; the attachment follows their ids.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ids, kind]);
}

export function ChainPage() {
  const { t } = useTranslation();
  const nodes = useChainNodes();
  const [view, setView] = usePageState<ChainViewName>('chain:page', 'output', 'session');
  const [sides, setSides] = usePageState<{ in: SideState; out: SideState }>(
    'chain:channels',
    { in: INITIAL_SIDE, out: INITIAL_SIDE },
    'session',
  );
  useChainChannelChanges(nodes ?? []);
  useViewMeters(nodes, view === 'input' ? 'input' : view === 'output' ? 'output' : null);
  const [link, setLink] = useState<{ kind: ChainKind; picks: string[] } | null>(null);
  const groups = useSyncExternalStore(chainLinkGroups.subscribe, chainLinkGroups.getSnapshot);
  useSyncExternalStore(chainDelayAside.subscribe, chainDelayAside.getSnapshot);
  useSyncExternalStore(dspDelayAside.subscribe, dspDelayAside.getSnapshot);
  // Read afresh on every render: the channel lists are short and each node's channel model re-renders the page.
  const all = nodes
    ? { in: chainChannels(nodes, 'in', channelsOf('in')), out: chainChannels(nodes, 'out', channelsOf('out')) }
    : null;
  if (!nodes || !all) return <Navigate to="/home" replace />;
  const kind: ChainKind = view === 'input' ? 'in' : 'out';
  const side = sides[kind];
  const setSide = (patch: Partial<SideState>) => {
    if (patch.tab && patch.tab !== side.tab) setLink(null);
    setSides({ ...sides, [kind]: { ...side, ...patch } });
  };
  const multi = nodes.length > 1;
  const linkTab = view !== 'routing' && (side.tab === 'parameter' || side.tab === 'delay') ? side.tab : null;
  const pickable = linkTab ? all[kind].filter((c) => linkPickable(c, linkTab)) : [];
  const linkState: LinkState = {
    picking: link !== null && link.kind === kind && linkTab !== null,
    picks: link?.picks ?? [],
    toggle: (c) =>
      setLink((l) =>
        l ? { ...l, picks: l.picks.includes(c.key) ? l.picks.filter((k) => k !== c.key) : [...l.picks, c.key] } : l,
      ),
    pickable: (c) => pickable.some((p) => p.key === c.key),
    groupOf: (c) => groups.find((g) => g.kind === c.kind && g.keys.includes(linkKeyOf(c))) ?? null,
    all: [...all.in, ...all.out],
  };

  return (
    <PageFrame
      nav={<NavBar title={t('mobile.chain.title')} />}
      subNav={
        <div className="chain-view-switch">
          <span className="chain-view-label">{t('mobile.chain.view')}</span>
          <PillGroup<ChainViewName>
            value={view}
            onChange={(v) => setView(v)}
            options={[
              { value: 'input', label: t('app.mobile.chain.viewInput') },
              { value: 'output', label: t('app.mobile.chain.viewOutput') },
              { value: 'routing', label: t('app.mobile.chain.viewRouting') },
            ]}
          />
        </div>
      }
      className="page-chain"
    >
      <div className="tab-body">
        <LinkContext.Provider value={linkState}>
          <Overview nodes={nodes} />
          {view === 'routing' ? (
            <RoutingView nodes={nodes} />
          ) : (
            <>
              <div className="chain-subtabs">
                <TabBar<SubTab>
                  tabs={[
                    { id: 'parameter', label: t('app.mobile.chain.tabParameter') },
                    { id: 'level', label: t('app.mobile.chain.tabLevel') },
                    { id: 'delay', label: t('app.mobile.chain.tabDelay') },
                  ]}
                  value={side.tab}
                  onChange={(tab) => setSide({ tab })}
                />
              </div>
              {linkTab && linkOffered(pickable) && (
                <LinkBar
                  state={linkState}
                  kind={kind}
                  onStart={() => setLink({ kind, picks: [] })}
                  onEnd={() => setLink(null)}
                />
              )}
              {side.tab === 'parameter' && <ParameterView list={all[kind]} side={side} onSide={setSide} kind={kind} />}
              {side.tab === 'level' && (
                <LevelView
                  nodes={nodes}
                  list={all[kind]}
                  kind={kind}
                  multi={multi}
                  onOpen={(c) =>
                    setSide({
                      tab: 'parameter',
                      selectedKey: c.key,
                      [kind === 'out' ? 'outputTab' : 'inputTab']: 'level',
                    })
                  }
                />
              )}
              {side.tab === 'delay' && (
                <DelayView
                  nodes={nodes}
                  list={all[kind]}
                  kind={kind}
                  onOpen={(c) =>
                    setSide({
                      tab: 'parameter',
                      selectedKey: c.key,
                      [kind === 'out' ? 'outputTab' : 'inputTab']: 'delay',
                    })
                  }
                />
              )}
            </>
          )}
        </LinkContext.Provider>
      </div>
    </PageFrame>
  );
}

// ── EQ link groups across DSPs ──────────────────────────────────────────────

interface LinkState {
  picking: boolean;
  picks: string[];
  toggle(c: ChainChannel): void;
  pickable(c: ChainChannel): boolean;
  groupOf(c: ChainChannel): LinkGroup | null;
  all: ChainChannel[];
}

const LinkContext = createContext<LinkState | null>(null);

const chipName = (c: ChainChannel): string => `${c.node.tag} ${c.position}`;

/** A channel's EQ history key inside the chain view ("chain:<node>:<in|out>:<index>" on its endpoint). */
const chainHistoryKey = (c: ChainChannel): string =>
  historyKeyOf(c.node.endpointId, `chain:${c.nodeIndex}:${c.kind}:${c.index}`);

/** The put-aside mark of a channel's delay (chain-wide or on its DSP's page), or null. */
function asideMarkOf(t: (key: string, options?: Record<string, unknown>) => string, c: ChainChannel): string | null {
  const e = getEndpoint(c.node.endpointId);
  const kept = e ? findFamilyPlugin(e.family)?.compact?.keptDelays : undefined;
  if (!e?.engine || !kept) return null;
  const key = kept.keyOf(e.engine, c.kind, c.index);
  return delayAsideMark(t, key, c.kind, kept.selectedPreset(e.engine), kept.delayOf(e.engine, c.kind, c.index));
}

/** The EQ of a channel on its own DSP, as the link seeding copies it. */
function eqTargetOf(c: ChainChannel): EqTarget | null {
  const e = getEndpoint(c.node.endpointId);
  const chain = e ? (modelFor(e.family, e.engine, 'createEqChain') as EqChainModel | null) : null;
  return chain ? { chain, scope: scopeOf(c), key: chipName(c) } : null;
}

function LinkBar({
  state,
  kind,
  onStart,
  onEnd,
}: {
  state: LinkState;
  kind: ChainKind;
  onStart(): void;
  onEnd(): void;
}) {
  const { t } = useTranslation();
  const [ask, setAsk] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const picks = state.picks.map((k) => state.all.find((c) => c.key === k)).filter((c): c is ChainChannel => !!c);
  if (!state.picking)
    return (
      <div className="chain-linkbar">
        <Button size="small" onClick={onStart}>
          {t('mobile.chain.linkMode')}
        </Button>
      </div>
    );
  const confirm = async () => {
    setAsk(false);
    setBusy(true);
    setFailed(false);
    try {
      const [seed, ...rest] = picks.map(eqTargetOf);
      // eslint-disable-next-line zuno/no-literal-text -- caught below: the page shows its own failure text
      if (!seed || rest.some((x) => !x)) throw new Error('a picked channel has no EQ');
      await seedLinkGroup(seed, rest as EqTarget[]);
      chainLinkGroups.createGroup(kind, picks.map(linkKeyOf));
      onEnd();
    } catch (error) {
      console.warn('[Chain] seeding a link group failed:', error);
      setFailed(true);
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="chain-linkbar is-picking" role="region" aria-label={t('mobile.chain.linkMode')}>
      <p className="note">
        {picks[0] ? t('app.mobile.chain.seedHint', { name: chipName(picks[0]) }) : t('app.mobile.chain.pickHint')}
      </p>
      {failed && (
        <p className="write-failure" role="alert">
          {t('mobile.chain.linkFailed')}
        </p>
      )}
      <div className="chain-linkbar-actions">
        <Button size="small" variant="ghost" disabled={busy} onClick={onEnd}>
          {t('mobile.common.cancel')}
        </Button>
        <Button size="small" variant="primary" disabled={busy || !canLink(picks)} onClick={() => setAsk(true)}>
          {t('app.mobile.chain.link', { count: picks.length })}
        </Button>
      </div>
      {ask && (
        <CompactModal
          title={t('mobile.chain.linkConfirmTitle', { count: picks.length })}
          body={t('mobile.chain.linkConfirmBody', {
            source: chipName(picks[0]),
            targets: picks.slice(1).map(chipName).join(', '),
          })}
          onClose={() => setAsk(false)}
          actions={
            <>
              <Button variant="ghost" onClick={() => setAsk(false)}>
                {t('mobile.common.cancel')}
              </Button>
              <Button variant="primary" onClick={() => void confirm()}>
                {t('app.mobile.chain.link', { count: picks.length })}
              </Button>
            </>
          }
        />
      )}
    </div>
  );
}

/** The link mark of a channel in a group; it opens the group's members with UNLINK. */
function LinkBadge({ c }: { c: ChainChannel }) {
  const { t } = useTranslation();
  const state = useContext(LinkContext);
  const [open, setOpen] = useState(false);
  const group = state?.groupOf(c) ?? null;
  if (!group || !state) return null;
  const members = state.all.filter((x) => x.kind === group.kind && group.keys.includes(linkKeyOf(x)));
  return (
    <>
      <button
        type="button"
        className="chain-link-badge"
        style={{ background: group.color }}
        aria-label={t('app.mobile.chain.linkedTitle')}
        onClick={(e) => {
          e.stopPropagation();
          setOpen(true);
        }}
      />
      {open && (
        <CompactModal
          title={t('app.mobile.chain.linkedTitle')}
          body={t('mobile.chain.linkGroupHint')}
          onClose={() => setOpen(false)}
          actions={
            <>
              <Button variant="ghost" onClick={() => setOpen(false)}>
                {t('mobile.common.close')}
              </Button>
              <Button
                variant="danger"
                onClick={() => {
                  chainLinkGroups.dissolveGroup(group.id);
                  setOpen(false);
                }}
              >
                {t('app.mobile.chain.unlink')}
              </Button>
            </>
          }
        >
          <ul className="chain-link-members">
            {members.map((m) => (
              <li key={m.key}>
                {m.node.tag} {m.position} · {m.label}
              </li>
            ))}
          </ul>
        </CompactModal>
      )}
    </>
  );
}

function Overview({ nodes }: { nodes: CompactChainNode[] }) {
  const { t } = useTranslation();
  const dev = useGuiDevMode();
  const policy = useA2bControlPolicy();
  return (
    <Section title={t('app.mobile.chain.strip')}>
      <div className="chain-strip">
        {nodes.map((node, i) => (
          <span key={node.endpointId} className="chain-strip-item">
            {i > 0 && <span className="chain-arrow">→</span>}
            <EndpointProvider endpointId={node.endpointId}>
              <NodeChip node={node} />
            </EndpointProvider>
          </span>
        ))}
      </div>
      {nodes
        .filter((n) => n.role === 'slave')
        .map((node) => (
          <EndpointProvider key={node.endpointId} endpointId={node.endpointId}>
            <SlaveFirmwareNote />
          </EndpointProvider>
        ))}
      {dev && (
        <div className="chain-policy">
          <span>{t('mobile.chain.policyTitle')}</span>
          <PillGroup<'per-dsp' | 'chain-global'>
            value={policy}
            onChange={(p) => setA2bControlPolicy(p)}
            options={[
              { value: 'per-dsp', label: t('mobile.chain.policyPerDsp') },
              { value: 'chain-global', label: t('mobile.chain.policyChain') },
            ]}
          />
          <p className="note">{t('mobile.chain.policyHint')}</p>
        </div>
      )}
    </Section>
  );
}

function NodeChip({ node }: { node: CompactChainNode }) {
  const events = useFamilyFeature('slaveEvents');
  return (
    <span className={`chain-chip is-${node.role}`}>
      <strong>{node.tag}</strong> {node.name}
      {node.role === 'slave' && !events.supported && <span className="badge is-warn">FW</span>}
    </span>
  );
}

function SlaveFirmwareNote() {
  const { t } = useTranslation();
  const events = useFamilyFeature('slaveEvents');
  if (events.supported) return null;
  return <p className="note fw-note">{t('app.mobile.chain.fwNote', { fw: events.requiredFirmware ?? '26.9.3' })}</p>;
}

// ── PARAMETER ───────────────────────────────────────────────────────────────

function ParameterView({
  list,
  side,
  onSide,
  kind,
}: {
  list: ChainChannel[];
  side: SideState;
  onSide(patch: Partial<SideState>): void;
  kind: ChainKind;
}) {
  const { t } = useTranslation();
  const shown = list.filter(inLevelView);
  const selected = selectedChannel(shown, side.selectedKey);
  const nodeIndices = [...new Set(shown.map((c) => c.nodeIndex))];
  const editorTab = kind === 'out' ? side.outputTab : side.inputTab;
  const link = useContext(LinkContext);
  const group = selected ? (link?.groupOf(selected) ?? null) : null;
  const groupKeys = group ? group.keys.join(',') : '';
  const binding = useMemo<EqChainBinding | undefined>(() => {
    const own = selected ? eqTargetOf(selected) : null;
    if (!selected || !own) return undefined;
    const members = (link?.all ?? []).filter(
      (x) => x.kind === selected.kind && x.key !== selected.key && groupKeys.split(',').includes(linkKeyOf(x)),
    );
    const others = members.map(eqTargetOf).filter((x): x is EqTarget => !!x);
    // A link group keeps one EQ history, its seed's; the members' own keys still share switched-off bands.
    const owner = groupHistoryOwner(groupKeys ? groupKeys.split(',') : [], [selected, ...members]) ?? selected;
    return {
      chain: others.length > 0 ? groupEqChain(own, others) : own.chain,
      historyKey: chainHistoryKey(owner),
      linkedKeys: [selected, ...members].filter((x) => x !== owner).map(chainHistoryKey),
    };
    // The binding follows the selected channel and its group's members.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selected?.key, groupKeys]);
  const tags = list
    .filter((c) => selected && c.node === selected.node)
    .map((c) => ({ index: c.index, tag: numberLabel(c) }));
  const mark = selected ? asideMarkOf(t, selected) : null;
  const tabs: Array<{ id: EditorTab; label: string }> = [
    { id: 'level', label: t('mobile.tuning.tabLevel') },
    { id: 'delay', label: t('mobile.tuning.tabDelay') },
    ...(kind === 'out' ? [{ id: 'xover' as const, label: t('mobile.tuning.tabXover') }] : []),
    { id: 'eq', label: t('mobile.tuning.tabEq') },
  ];
  return (
    <>
      <div className="chain-chips" role="listbox" aria-label={t('app.mobile.chain.tabParameter')}>
        {nodeIndices.map((ni) => (
          <div key={ni} className="chain-chip-row">
            <span className="chain-divider">{shown.find((c) => c.nodeIndex === ni)!.node.tag}</span>
            {shown
              .filter((c) => c.nodeIndex === ni)
              .map((c) => (
                <button
                  key={c.key}
                  type="button"
                  role="option"
                  aria-selected={selected?.key === c.key}
                  className={`chain-channel-chip${selected?.key === c.key ? ' is-selected' : ''}`}
                  ref={(el) => {
                    if (el && selected?.key === c.key) el.scrollIntoView?.({ block: 'nearest', inline: 'center' });
                  }}
                  onClick={() => (link?.picking ? link.pickable(c) && link.toggle(c) : onSide({ selectedKey: c.key }))}
                  data-picked={link?.picking && link.picks.includes(c.key) ? 'true' : undefined}
                >
                  <LinkBadge c={c} />
                  <strong>{c.position}</strong> {c.a2b ? 'A2B' : (c.subLabel ?? c.label)}
                </button>
              ))}
          </div>
        ))}
      </div>
      {selected ? (
        <EndpointProvider endpointId={selected.node.endpointId}>
          <div className="chain-editor-head">
            <strong>{numberLabel(selected)}</strong> {selected.label} · {selected.node.tag} {selected.node.name}
            {selected.kind === 'out' ? ` · CH ${selected.index + 1}` : ` · ${selected.label}`}
            {mark && <small className="chain-aside-mark"> · {mark}</small>}
          </div>
          <div className="chain-editor-tabs">
            <TabBar<EditorTab>
              tabs={tabs}
              value={tabs.some((x) => x.id === editorTab) ? editorTab : 'level'}
              onChange={(tab) => onSide(kind === 'out' ? { outputTab: tab } : { inputTab: tab })}
            />
          </div>
          <NodeEditor
            kind={kind}
            tab={editorTab}
            channel={selected.index}
            binding={binding}
            tags={tags}
            onSelect={(index) =>
              onSide({ selectedKey: list.find((c) => c.node === selected.node && c.index === index)?.key ?? null })
            }
          />
        </EndpointProvider>
      ) : (
        <p className="note">{t('mobile.chain.notOnNode')}</p>
      )}
    </>
  );
}

/** The compact output or input editor of one channel, on the node in scope; its stepper moves among the node's enabled channels. */
function NodeEditor({
  kind,
  tab,
  channel,
  binding,
  tags: chainTags,
  onSelect,
}: {
  kind: ChainKind;
  tab: EditorTab;
  channel: number;
  /** The EQ as the chain view binds it (chain-linked writes, its own history). */
  binding?: EqChainBinding;
  /** The node's channels named by their chain-wide number. */
  tags: ReadonlyArray<{ index: number; tag: string }>;
  onSelect(index: number): void;
}) {
  const { t } = useTranslation();
  const model = useLiveModel('createChannelModel');
  useModelChanges(model);
  const channels = model?.getChannels(kind) ?? [];
  const enabled = channels.filter((c) => c.enabled);
  const current = enabled.find((c) => c.index === channel);
  if (!current) return <p className="note">{t('mobile.chain.notOnNode')}</p>;
  const tags = chainTags.filter((c) => enabled.some((e) => e.index === c.index));
  if (tab === 'eq')
    return (
      <EqEditor
        kind={kind === 'out' ? 'per-output' : 'per-input'}
        channel={current.index}
        channels={tags}
        binding={binding}
      />
    );
  if (kind === 'out') {
    if (tab === 'delay')
      return (
        <DelayAsideStoreContext.Provider value="chain">
          <OutputDelayTab outputs={enabled} current={current} onSelect={onSelect} />
        </DelayAsideStoreContext.Provider>
      );
    if (tab === 'xover') return <XoverTab outputs={enabled} current={current} />;
    return <OutputLevelTab outputs={enabled} current={current} onSelect={onSelect} />;
  }
  if (tab === 'delay') return <InputDelayTab inputs={enabled} selected={current.index} onSelect={onSelect} />;
  return <InputLevelTab inputs={enabled} selected={current.index} onSelect={onSelect} />;
}

// ── LEVEL ───────────────────────────────────────────────────────────────────

function hiddenNote(t: (k: string, o?: Record<string, unknown>) => string, kind: ChainKind, count: number): ReactNode {
  if (count === 0) return null;
  return (
    <p className="note">
      {t(kind === 'out' ? 'app.mobile.chain.hiddenOutputs' : 'mobile.chain.inputsHidden', { count })}
    </p>
  );
}

function LevelView({
  nodes,
  list,
  kind,
  multi,
  onOpen,
}: {
  nodes: CompactChainNode[];
  list: ChainChannel[];
  kind: ChainKind;
  multi: boolean;
  onOpen(c: ChainChannel): void;
}) {
  return (
    <div className="chain-blocks">
      {nodes.map((node) => (
        <EndpointProvider key={node.endpointId} endpointId={node.endpointId}>
          <NodeLevelBlock
            node={node}
            list={list.filter((c) => c.node === node)}
            kind={kind}
            multi={multi}
            onOpen={onOpen}
          />
        </EndpointProvider>
      ))}
    </div>
  );
}

function NodeLevelBlock({
  node,
  list,
  kind,
  multi,
  onOpen,
}: {
  node: CompactChainNode;
  list: ChainChannel[];
  kind: ChainKind;
  multi: boolean;
  onOpen(c: ChainChannel): void;
}) {
  const { t } = useTranslation();
  const gain = useLiveModel('createChannelGainModel');
  const meters = useLiveModel('createMeterModel');
  const master = useLiveModel('createGainModel') as GainModel | null;
  const subscribe = useMemo(() => (gain ? (l: () => void) => gain.subscribeAny(l) : null), [gain]);
  useSubscriptionVersion(subscribe);
  const levelFeature = useFamilyFeature('inputRouterLevel');
  const muteFeature = useFamilyFeature('inputMuting');
  const refusals = useWriteRefusals();
  const fmt = useFormatFixed();
  const shown = list.filter(inLevelView);
  const masterMuted = !!master?.list().find((g) => g.id === 'master')?.muted;
  const lacksLevel = kind === 'in' && !levelFeature.supported;
  const lacksMute = kind === 'in' && !muteFeature.supported;
  const arrow = multi
    ? kind === 'out' && node.role === 'master'
      ? '→ A2B'
      : kind === 'in' && node.role === 'slave'
        ? 'A2B →'
        : ''
    : '';
  const lacking = [lacksLevel && 'inputRouterLevel', lacksMute && 'inputMuting'].filter(Boolean) as string[];
  return (
    <section className="chain-block" data-node={node.tag}>
      <header className="chain-block-head">
        <strong>{node.tag}</strong> {node.name} <span className="chain-range">{rangeLabel(list)}</span>
        {arrow && <span className="badge">{arrow}</span>}
        {masterMuted && <span className="badge is-warn">{t('mobile.chain.masterMuted')}</span>}
      </header>
      {lacking.length > 0 && (
        <p className="note fw-note">
          {t('mobile.fwFloor.controlOff', {
            features: lacking.map((f) => t(`mobile.fwFloor.feature.${f}`)).join(', '),
          })}
        </p>
      )}
      {shown.length === 0 && <p className="note">{t('app.mobile.chain.noChannels')}</p>}
      {gain &&
        shown.map((c) => {
          const scope = scopeOf(c);
          const range = levelRange(gain.supports(scope) ? gain.getRange(scope) : null);
          const db = gain.getDb(scope);
          const muted = gain.getMute(scope);
          const set = (v: number) => refusals.track(`level:${c.key}`, gain.setDb(scope, stepLevel(v, range)));
          const sub = [
            c.a2b
              ? c.kind === 'out'
                ? '→ A2B'
                : 'A2B'
              : c.subtype === 'digital'
                ? t('app.mobile.chain.digital')
                : t('app.mobile.chain.analog'),
            !c.enabled ? t('app.mobile.chain.notConnected') : null,
            asideMarkOf(t, c),
          ]
            .filter(Boolean)
            .join(' · ');
          const editable = c.enabled && gain.supports(scope);
          return (
            <div key={c.key} className="chain-row" data-channel={c.key}>
              <button type="button" className="chain-row-num" onClick={() => onOpen(c)}>
                {c.position} ›
              </button>
              <div className="chain-row-label">
                <span>{c.label}</span>
                <small>{sub}</small>
              </div>
              <div className="chain-row-level">
                <Button
                  size="small"
                  disabled={!editable || lacksLevel}
                  onClick={() => set(db - range.stepDb)}
                  aria-label="−"
                >
                  −
                </Button>
                <NumericEntry
                  value={db}
                  min={range.minDb}
                  max={range.maxDb}
                  step={range.stepDb}
                  decimals={1}
                  signed
                  unit="dB"
                  title={`${numberLabel(c)} ${c.label}`}
                  nudges={[-6 * range.stepDb, -range.stepDb, range.stepDb, 6 * range.stepDb]}
                  disabled={!editable || lacksLevel}
                  onCommit={set}
                />
                <Button
                  size="small"
                  disabled={!editable || lacksLevel}
                  onClick={() => set(db + range.stepDb)}
                  aria-label="+"
                >
                  +
                </Button>
                <Button
                  size="small"
                  selected={muted}
                  variant={muted ? 'warn' : 'default'}
                  disabled={!editable || lacksMute}
                  onClick={() => refusals.track(`mute:${c.key}`, gain.setMute(scope, !muted))}
                >
                  {muted ? t('mobile.chain.muted') : t('app.mobile.chain.mute')}
                </Button>
              </div>
              <LevelBar
                meters={meters}
                kind={c.kind === 'out' ? 'output' : 'input'}
                channel={c.index}
                disabled={!c.enabled}
                label={`${numberLabel(c)} ${fmt(db, 1)} dB`}
              />
              <RowFailure refusals={refusals} controls={[`level:${c.key}`, `mute:${c.key}`]} label={numberLabel(c)} />
            </div>
          );
        })}
      {hiddenNote(t, kind, list.length - shown.length)}
    </section>
  );
}

/** The first refused write of a row's controls, as a notice under the row. */
function RowFailure({
  refusals,
  controls,
  label,
}: {
  refusals: ReturnType<typeof useWriteRefusals>;
  controls: readonly string[];
  label: string;
}) {
  const text = controls.map((c) => refusals.textOf(c, label)).find((x) => !!x);
  return text ? (
    <p className="write-failure" role="alert">
      {text}
    </p>
  ) : null;
}

// ── DELAY ───────────────────────────────────────────────────────────────────

function DelayView({
  nodes,
  list,
  kind,
  onOpen,
}: {
  nodes: CompactChainNode[];
  list: ChainChannel[];
  kind: ChainKind;
  onOpen(c: ChainChannel): void;
}) {
  return (
    <div className="chain-blocks">
      {nodes.map((node) => (
        <EndpointProvider key={node.endpointId} endpointId={node.endpointId}>
          <NodeDelayBlock node={node} list={list.filter((c) => c.node === node)} kind={kind} onOpen={onOpen} />
        </EndpointProvider>
      ))}
    </div>
  );
}

function NodeDelayBlock({
  node,
  list,
  kind,
  onOpen,
}: {
  node: CompactChainNode;
  list: ChainChannel[];
  kind: ChainKind;
  onOpen(c: ChainChannel): void;
}) {
  const { t } = useTranslation();
  const fmt = useFormatFixed();
  const delay = useLiveModel('createDelayModel');
  const phase = useLiveModel('createPhaseModel');
  const phaseFeature = useFamilyFeature('inputPhase');
  const refusals = useWriteRefusals();
  const link = useContext(LinkContext);
  const shown = list.filter(inDelayView);
  const scopes = useMemo(() => shown.map(scopeOf), [shown.map((c) => c.key).join(',')]); // eslint-disable-line react-hooks/exhaustive-deps
  const subscribe = useMemo(
    () =>
      delay
        ? (l: () => void) => {
            const offs = scopes.map((s) => delay.subscribe(s, l));
            return () => offs.forEach((off) => off());
          }
        : null,
    [delay, scopes],
  );
  useSubscriptionVersion(subscribe);
  const [, redraw] = useState(0);
  const groupOf = (ch: number) => {
    const s: ChannelScope = { kind: 'per-output', channel: ch };
    return delay?.supportsGroups(s) ? delay.getGroup(s) : 'None';
  };
  const flip = (c: ChainChannel) => {
    if (!phase) return;
    const inverted = !phase.isInverted(scopeOf(c));
    const targets =
      c.kind === 'out'
        ? phaseFlipTargets(
            c.index,
            shown.filter((x) => x.kind === 'out').map((x) => x.index),
            groupOf,
          )
        : [c.index];
    for (const ch of targets) {
      const s: ChannelScope = { kind: scopeOf(c).kind, channel: ch };
      if (phase.supports(s))
        refusals.track(`phase:${c.key}`, phase.setInverted(s, ch === c.index ? inverted : !phase.isInverted(s)));
    }
    redraw((n) => n + 1);
  };
  return (
    <section className="chain-block" data-node={node.tag}>
      <header className="chain-block-head">
        <strong>{node.tag}</strong> {node.name} <span className="chain-range">{rangeLabel(list)}</span>
      </header>
      {shown.length === 0 && <p className="note">{t('app.mobile.chain.noChannels')}</p>}
      {delay &&
        shown.map((c) => {
          const scope = scopeOf(c);
          const rate = delay.sampleRate || 48000;
          const max = delayMax(delay.getMaxSamples(scope));
          const maxMs = (max / rate) * 1000;
          const ms = (delay.getSamples(scope) / rate) * 1000;
          const group = c.kind === 'out' ? groupOf(c.index) : 'None';
          const hasPhase = !!phase?.supports(scope) && (c.kind === 'out' || phaseFeature.supported);
          const inverted = hasPhase && phase!.isInverted(scope);
          return (
            <div key={c.key} className="chain-row" data-channel={c.key}>
              {link?.picking ? (
                <button
                  type="button"
                  className="chain-row-num"
                  aria-pressed={link.picks.includes(c.key)}
                  disabled={!link.pickable(c)}
                  onClick={() => link.toggle(c)}
                >
                  {link.picks.includes(c.key) ? '☑' : '☐'} {c.position}
                </button>
              ) : (
                <button type="button" className="chain-row-num" onClick={() => onOpen(c)}>
                  {c.position} ›
                </button>
              )}
              <div className="chain-row-label">
                <span>
                  {c.label} <LinkBadge c={c} />
                </span>
                {group !== 'None' && <small className="chain-group">{group.replace('Group', 'G')}</small>}
                {asideMarkOf(t, c) && <small className="chain-aside-mark">{asideMarkOf(t, c)}</small>}
              </div>
              <div className="chain-row-level">
                <NumericEntry
                  value={ms}
                  min={0}
                  max={maxMs}
                  step={0.01}
                  decimals={2}
                  unit="ms"
                  title={`${numberLabel(c)} ${c.label}`}
                  nudges={[-0.5, -0.01, 0.01, 0.5]}
                  rangeText={t('app.mobile.chain.delayRange', { min: fmt(0, 2), max: fmt(maxMs, 2), unit: 'ms' })}
                  disabled={!c.enabled}
                  onCommit={(v) => refusals.track(`delay:${c.key}`, delay.setSamples(scope, msToSamples(v, rate, max)))}
                />
                {(c.kind === 'out' || phaseFeature.supported) && (
                  <Button
                    size="small"
                    selected={inverted}
                    disabled={!hasPhase}
                    aria-label={t('app.mobile.chain.phase')}
                    onClick={() => flip(c)}
                  >
                    Ø
                  </Button>
                )}
              </div>
              <RowFailure refusals={refusals} controls={[`delay:${c.key}`, `phase:${c.key}`]} label={numberLabel(c)} />
            </div>
          );
        })}
      {hiddenNote(t, kind, list.length - shown.length)}
    </section>
  );
}

// ── ROUTING ─────────────────────────────────────────────────────────────────

function RoutingView({ nodes }: { nodes: CompactChainNode[] }) {
  const { t } = useTranslation();
  const firstForwarding = nodes.findIndex((n) => (routingOf(n)?.fixedOutputs?.length ?? 0) > 0);
  return (
    <>
      <p className="note">{t('mobile.chain.routingHint')}</p>
      {nodes.map((node, i) => (
        <EndpointProvider key={node.endpointId} endpointId={node.endpointId}>
          <NodeRouting node={node} chain={routingChain(nodes, i, i === firstForwarding)} />
        </EndpointProvider>
      ))}
    </>
  );
}

function routingOf(node: CompactChainNode): RoutingModel | null {
  const e = getEndpoint(node.endpointId);
  return e ? (modelFor(e.family, e.engine, 'createRoutingModel') as RoutingModel | null) : null;
}

/** A node's input label as its routing or channel model names it. */
function inputName(node: CompactChainNode, input: number): string {
  return (
    routingOf(node)?.colLabels?.[input] ??
    channelsOf('in')(node).find((c) => c.index === input)?.label ??
    `IN ${input + 1}`
  );
}

/** Where the A2B inputs of node i come from and where its forwarding outputs go. */
function routingChain(nodes: readonly CompactChainNode[], i: number, forwardHint: boolean): RoutingChainContext {
  const node = nodes[i];
  const up = i > 0 ? nodes[i - 1] : null;
  const down = nodes[i + 1] ?? null;
  return {
    tag: node.tag,
    forwardHint,
    a2bSource(input) {
      const k = node.a2bInputs.indexOf(input);
      if (k < 0 || !up) return null;
      if (up.role === 'master') {
        const output = up.a2bOutputs[k];
        return output === undefined ? null : `← ${up.tag} CH ${output + 1}`;
      }
      const forward = routingOf(up)?.fixedOutputs?.[k];
      return forward ? `← ${up.tag} ${forward.label}` : null;
    },
    forwardTarget(k) {
      const input = down?.a2bInputs[k];
      return down && input !== undefined ? `${down.tag} ${inputName(down, input)}` : null;
    },
  };
}

function NodeRouting({ node, chain }: { node: CompactChainNode; chain: RoutingChainContext }) {
  const { t } = useTranslation();
  const routing = useLiveModel('createRoutingModel');
  const hasRouter = !!routing && routing.shape === 'full-matrix';
  const sends = node.role === 'master' && node.a2bOutputs.length > 0;
  return (
    <Section
      title={
        <>
          <strong>{node.tag}</strong> {node.name}
        </>
      }
    >
      {hasRouter ? (
        <RoutingMatrix
          routing={routing}
          chain={chain}
          tilesOnly
          reset={{
            label: t('app.mobile.chain.reset'),
            title: t('app.mobile.chain.resetTitle', { name: node.name }),
            body: t(sends ? 'app.mobile.chain.resetBodyMaster' : 'mobile.chain.resetBody', { name: node.name }),
          }}
        />
      ) : (
        <p className="note">{t('mobile.chain.noRouter')}</p>
      )}
    </Section>
  );
}
