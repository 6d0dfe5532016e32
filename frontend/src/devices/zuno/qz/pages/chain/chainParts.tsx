/** Pieces the chain views share: channel scopes and labels, the EQ link groups and their mode bar, the delay set-aside marks. */
import { useMemo, useState, useSyncExternalStore, type WheelEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { type ChannelGainModel, type ChannelScope, type DelayModel, type EqChainModel } from '@/models';
import { chainChannelKey } from '@/devices/zuno/qz/pages/chain/chainKeys';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { usePartnerFailureNotice } from '@/sessions';
import { type ChainEntry, type ChainModel, type ChainNode } from '@/devices/zuno/qz/pages/chain/chainModel';
import { Modal, formatDb } from '@/ui';
import { canLinkPicks, linkModeOffered, sidewaysScroll, togglePick, type LinkNode, type LinkPick } from './chainRules';
import { chainDelayAside, chainLinkGroups, dspDelayAside, seedLinkGroup, type EqTarget } from '@/editors';
import { chainDelayAccess } from './chainDelay';
import { chainGroups, linkKeyOf, type ChainLinkGroup as LinkGroup } from './linkGroups';

export const scopeOf = (e: Pick<ChainEntry, 'kind' | 'index'>): ChannelScope => ({
  kind: e.kind === 'out' ? 'per-output' : 'per-input',
  channel: e.index,
});
export const gainOf = (n: ChainNode) => n.gain as ChannelGainModel;
export const eqOf = (n: ChainNode) => n.eq as EqChainModel;
export const linkNodeOf = (n: ChainNode): LinkNode => ({
  role: n.role,
  sendOutputs: n.a2bOutputs,
  receiveInputs: n.a2bInputs,
});
export const entryName = (e: ChainEntry) => `${e.position} ${e.label}`;
/** A channel level as the LEVEL tab shows it ("+1.5 dB", "−9.0 dB"). */
export const fmtDb = (db: number, language: string) => formatDb(db, language, { signed: db > 0 });

/** Scrolls a channel row sideways on a vertical wheel turn. */
export function onRowWheel(e: WheelEvent<HTMLElement>) {
  const el = e.currentTarget;
  const dx = sidewaysScroll(e, el);
  if (dx === null) return;
  el.scrollLeft += dx;
  e.preventDefault();
}

/** The link groups active in this chain (members connected and enabled, on at least two DSPs). */
export function useLinkGroups(model: ChainModel): LinkGroup[] {
  const stored = useSyncExternalStore(
    chainLinkGroups.subscribe,
    chainLinkGroups.getSnapshot,
    chainLinkGroups.getSnapshot,
  );
  return useMemo(() => chainGroups(model, stored), [model, stored]);
}

/** The notice that a linked EQ bypass change failed on a member, with what was put back. */
export function BypassLeftNotice() {
  const { t } = useTranslation();
  const notice = usePartnerFailureNotice((k, p) => t(k, p ?? {}));
  if (!notice) return null;
  return (
    <div className="zuno-notice qz-chain__notice" role="status" data-notice="eq-bypass-left">
      <p>{notice.message}</p>
      <button type="button" className="zuno-btn" onClick={notice.dismiss}>
        {t('app.qzChain.ok')}
      </button>
    </div>
  );
}

/** Which store holds a channel's delay aside: this view, a DSP page, or none. */
export type AsideHolder = 'chain' | 'dsp' | null;

export function asideKeyOf(e: ChainEntry): string {
  return chainChannelKey(e.node, e.kind, e.index);
}

export function presetOf(e: ChainEntry): number {
  return (e.node.engine as DSP).getState().selectedPreset;
}

/** Re-renders on changes of either set-aside store. */
export function useAsideStores(): void {
  useSyncExternalStore(chainDelayAside.subscribe, chainDelayAside.getSnapshot, chainDelayAside.getSnapshot);
  useSyncExternalStore(dspDelayAside.subscribe, dspDelayAside.getSnapshot, dspDelayAside.getSnapshot);
}

export function asideHolder(e: ChainEntry): AsideHolder {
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
export function AsideMark({ entry }: { entry: ChainEntry }) {
  const { t } = useTranslation();
  const holder = asideHolder(entry);
  if (!holder) return null;
  const title =
    holder === 'chain' ? t('param.markDelayAside') : t('chain.markDelayAsideDsp', { page: t('app.qzChain.dspPages') });
  return (
    <span className="qz-chain__aside" data-aside={holder} title={title} aria-label={title}>
      ⏱
    </span>
  );
}

export function entryByKey(model: ChainModel, key: string): ChainEntry | undefined {
  return [...model.inputs, ...model.outputs].find((e) => e.key === key);
}

export const eqTarget = (e: ChainEntry): EqTarget => ({
  chain: eqOf(e.node),
  scope: scopeOf(e),
  key: `${e.node.tag} ${entryName(e)}`,
  preset: () => presetOf(e),
});

export function LinkModeBar({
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
      setError(t('chain.linkFailed'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="qz-chain__linkbar" data-link-mode={picking ? 'picking' : 'off'}>
      {!picking ? (
        <button type="button" title={t('chain.linkModeHint')} onClick={() => setPicking(true)}>
          {t('chain.linkMode')}
        </button>
      ) : (
        <>
          <span className="qz-hint">
            {seed ? t('chain.linkSourceHint', { name: entryName(seed) }) : t('chain.linkPickNone')}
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
          <button
            type="button"
            title={t('chain.linkConfirm')}
            disabled={!canLinkPicks(picks) || busy}
            onClick={() => void confirm()}
          >
            {t('chain.link', { count: picks.length })}
          </button>
          <button
            type="button"
            onClick={() => {
              setPicking(false);
              setPicks([]);
              setError(null);
            }}
          >
            {t('chain.linkCancel')}
          </button>
        </>
      )}
      {error && <p role="alert">{error}</p>}
    </div>
  );
}

export function GroupPopover({ model, group, onClose }: { model: ChainModel; group: LinkGroup; onClose(): void }) {
  const { t } = useTranslation();
  return (
    <Modal title={t('chain.linkMembers')} closeLabel={t('chain.linkCancel')} onClose={onClose}>
      <ul>
        {group.keys.map((k) => {
          const e = entryByKey(model, k);
          return e ? <li key={k}>{`${e.node.tag} · ${entryName(e)}`}</li> : null;
        })}
      </ul>
      <footer>
        <button type="button" onClick={onClose}>
          {t('chain.linkCancel')}
        </button>
        <button
          type="button"
          onClick={() => {
            chainLinkGroups.dissolveGroup(group.id);
            onClose();
          }}
        >
          {t('chain.unlinkGroup')}
        </button>
      </footer>
    </Modal>
  );
}
