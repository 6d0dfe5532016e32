/**
 * Small stores that carry failures of background device work (pair links,
 * partner writes, aborted preset work, held-back unmutes, dropped parallel
 * pairs) to whatever page shows them, with their texts.
 */
import { useEffect, useSyncExternalStore } from 'react';
import { i18n } from '@/i18n';
import { describeError } from '@/i18n/errors';
import { noticeSources, type ChainDropNotice, type DroppedPairNotice, type HeldBackView } from './familyPlugins';
import { joinedListStore } from './familyStores';
import { pairLinkFailureText, type PairLinkReason } from './pairs/pairLink';
import { partnerFailureText, isRefusalAwaited, type DeviceWriteEvents, type EngineEventSource } from '@/models';
import type { FamilyEngineEventName, FamilyEngineEvents, PresetAbortNotice } from './engineEvents';
import type { FamilyEngine } from './familyPlugins';
import { bridgePairLabel } from './pairs/pairLink';
import { listEndpoints } from './registry';

export type Translate = (key: string, params?: Record<string, unknown>) => string;
const defaultTranslate: Translate = (key, params) => i18n.t(key, params ?? {}) as string;

/** A value with listeners. */
export class NoticeStore<T> {
  private value: T | null = null;
  private readonly listeners = new Set<() => void>();

  get = (): T | null => this.value;

  set(value: T | null): void {
    this.value = value;
    for (const l of [...this.listeners]) l();
  }

  clear = (): void => this.set(null);

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
}

export interface NoticeView {
  message: string;
  dismiss: () => void;
}

function useStore<T>(store: NoticeStore<T>): T | null {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}

// ── Pair-link refusal ───────────────────────────────────────────────────────

export const pairLinkNotice = new NoticeStore<{ reason: PairLinkReason; pair: number }>();

export function pairLinkNoticeText(
  value: { reason: PairLinkReason } | null,
  t: Translate = defaultTranslate,
): string | null {
  return value ? pairLinkFailureText(value.reason, (k) => t(k)) : null;
}

export function usePairLinkNotice(t: Translate = defaultTranslate): NoticeView | null {
  const value = useStore(pairLinkNotice);
  const message = pairLinkNoticeText(value, t);
  return message === null ? null : { message, dismiss: pairLinkNotice.clear };
}

// ── Partner EQ-bypass failure ───────────────────────────────────────────────

export const partnerFailureNotice = new NoticeStore<{ restored: boolean; channels: string }>();

/** Keeps `restored` only while every report since the last clear was restored; lists the channels not restored. */
export function reportPartnerFailure(report: { restored: boolean; channel: number | string }): void {
  const current = partnerFailureNotice.get();
  const names = current?.channels ? current.channels.split(', ') : [];
  const name = typeof report.channel === 'number' ? `CH${report.channel + 1}` : report.channel;
  if (!report.restored && !names.includes(name)) names.push(name);
  partnerFailureNotice.set({ restored: (current?.restored ?? true) && report.restored, channels: names.join(', ') });
}

export function usePartnerFailureNotice(t: Translate = defaultTranslate): NoticeView | null {
  const value = useStore(partnerFailureNotice);
  return value
    ? { message: partnerFailureText(value.restored, (k) => t(k)), dismiss: partnerFailureNotice.clear }
    : null;
}

// ── Held-back unmute, dropped parallel pairs, dropped chain devices ─────────
// (stores the families' engines keep and register as notice sources)

const heldBackStore = joinedListStore(() => noticeSources('heldBackUnmutes'));
const droppedPairsStore = joinedListStore(() => noticeSources('droppedPairs'));
const chainDropSources = () => noticeSources('chainDrops');
const chainDropStore = joinedListStore<ChainDropNotice>(chainDropSources);

/** The notices of dropped chain devices of every family, and their dismiss. */
export const chainDropNotices = {
  get: chainDropStore.get,
  subscribe: chainDropStore.subscribe,
  /** The text of a notice, from the family that keeps it. */
  text(notice: ChainDropNotice): { key: string; params?: Record<string, unknown> } {
    const source = chainDropSources().find((s) => s.get().includes(notice));
    return (source ?? chainDropSources()[0]).text(notice);
  },
  dismissAll: (): void => chainDropSources().forEach((s) => s.dismissAll()),
};

export function heldUnmuteText(view: HeldBackView, t: Translate = defaultTranslate): string {
  if (view.failed) return t('heldUnmute.failed');
  return t('heldUnmute.notice', { peers: view.peers.length > 0 ? view.peers.join(', ') : t('hostPeers.unknown') });
}

export function useHeldUnmuteNotice(t: Translate = defaultTranslate): string | null {
  const watches = useSyncExternalStore(heldBackStore.subscribe, heldBackStore.get, heldBackStore.get);
  return watches.length > 0 ? heldUnmuteText(watches[watches.length - 1].view, t) : null;
}

export function droppedPairsText(notices: readonly DroppedPairNotice[], t: Translate = defaultTranslate): string {
  const pairs = notices
    .map((n) =>
      n.slot === null || n.slot === undefined
        ? bridgePairLabel(n.pairStart)
        : t('parallelPairs.droppedEntry', { pair: bridgePairLabel(n.pairStart), slot: n.slot + 1 }),
    )
    .join(', ');
  return t('parallelPairs.dropped', { pairs });
}

export function useDroppedPairsNotice(t: Translate = defaultTranslate): NoticeView | null {
  const notices = useSyncExternalStore(droppedPairsStore.subscribe, droppedPairsStore.get, droppedPairsStore.get);
  return notices.length > 0
    ? { message: droppedPairsText(notices, t), dismiss: () => noticeSources('droppedPairs').forEach((s) => s.clear()) }
    : null;
}

/** The A2B slaves that were not opened, as one notice with a dismiss for all. */
export function useChainSlaveDropNotice(
  t: Translate = defaultTranslate,
): { messages: string[]; dismiss: () => void } | null {
  const notices = useSyncExternalStore(chainDropNotices.subscribe, chainDropNotices.get, chainDropNotices.get);
  if (notices.length === 0) return null;
  return {
    messages: notices.map((n) => {
      const text = chainDropNotices.text(n);
      return t(text.key, text.params);
    }),
    dismiss: chainDropNotices.dismissAll,
  };
}

// ── A mute that a closed tool could not give back ──────────────────────────

/** A tool left without its own close (e.g. a route change) could not put the speakers' mute back. */
export const muteRestoreNotice = new NoticeStore<{ error: string }>();

export function useMuteRestoreNotice(t: Translate = defaultTranslate): NoticeView | null {
  const value = useStore(muteRestoreNotice);
  return value
    ? { message: t('app.muteRestore.failed', { error: value.error }), dismiss: muteRestoreNotice.clear }
    : null;
}

// ── Device writes that did not take effect ─────────────────────────────────

/** The last write an amplifier refused, or an input mute its firmware does not have. */
export const deviceWriteNotice = new NoticeStore<
  { kind: 'refused'; label: string } | { kind: 'inputMuteUnsupported'; channel: number }
>();

export function deviceWriteText(
  value: NonNullable<ReturnType<typeof deviceWriteNotice.get>>,
  t: Translate = defaultTranslate,
): string {
  return value.kind === 'refused'
    ? t('app.deviceWrite.refused', { label: value.label })
    : t('app.deviceWrite.inputMuteUnsupported', { n: value.channel + 1 });
}

/**
 * Feeds the notice from the engine's "writeRefused" and "inputMuteUnsupported"
 * events; returns the unsubscribe. A refusal that carries its error waits
 * until the write's outcome has reached its callers: one who awaited it shows
 * it next to the control, so the page-wide notice leaves it out.
 */
export function watchDeviceWrites(engine: EngineEventSource<DeviceWriteEvents>): () => void {
  let stopped = false;
  const timers = new Set<ReturnType<typeof setTimeout>>();
  const unlessAwaited = (error: unknown, show: () => void) => {
    if (error === undefined) {
      show();
      return;
    }
    const timer = setTimeout(() => {
      timers.delete(timer);
      if (!stopped && !isRefusalAwaited(error)) show();
    }, 0);
    timers.add(timer);
  };
  const offs = [
    engine.on('writeRefused', (p) =>
      unlessAwaited(p.error, () => deviceWriteNotice.set({ kind: 'refused', label: p.label })),
    ),
    engine.on('inputMuteUnsupported', (p) =>
      unlessAwaited(p.error, () => deviceWriteNotice.set({ kind: 'inputMuteUnsupported', channel: p.channel })),
    ),
  ];
  return () => {
    stopped = true;
    timers.forEach((timer) => clearTimeout(timer));
    offs.forEach((off) => off());
  };
}

export function useDeviceWriteNotice(
  engine: EngineEventSource<DeviceWriteEvents> | null | undefined,
  t: Translate = defaultTranslate,
): NoticeView | null {
  useEffect(() => (engine && typeof engine.on === 'function' ? watchDeviceWrites(engine) : undefined), [engine]);
  const value = useStore(deviceWriteNotice);
  return value ? { message: deviceWriteText(value, t), dismiss: deviceWriteNotice.clear } : null;
}

// ── Preset work ─────────────────────────────────────────────────────────────

const SAVE_REASONS = new Set([
  'notConnected',
  'connectionLost',
  'presetChanged',
  'presetReloaded',
  'slotChanged',
  'measurement',
]);

export function presetSaveReasonText(reason: string, t: Translate = defaultTranslate): string {
  return t(SAVE_REASONS.has(reason) ? `presetSave.reason.${reason}` : 'presetSave.reason.device');
}

export function presetAbortText(notice: PresetAbortNotice, t: Translate = defaultTranslate): string {
  const slot = notice.slot + 1;
  switch (notice.kind) {
    case 'wizard':
      return t('presetAbort.wizard', { slot });
    case 'import':
      return t('presetAbort.import', { slot });
    case 'load':
      return t('presetAbort.load', { slot, target: (notice.target ?? notice.slot) + 1 });
    case 'edits':
      return notice.target !== undefined && notice.target !== notice.slot
        ? t('presetAbort.editsSwitched', { slot, target: notice.target + 1 })
        : t('presetAbort.edits', { slot });
    default:
      return t('presetAbort.write', { slot });
  }
}

/** An error's text, a keyed one in the current language. */
const messageOf = (error: unknown): string => describeError(error);

export function presetErrorText(error: unknown, t: Translate = defaultTranslate): string {
  if (
    error instanceof Error &&
    error.name === 'ForeignPresetLoadError' &&
    typeof (error as { slot?: unknown }).slot === 'number'
  ) {
    return presetAbortText({ kind: 'wizard', slot: (error as unknown as { slot: number }).slot }, t);
  }
  return messageOf(error);
}

export function presetSaveErrorText(error: unknown, t: Translate = defaultTranslate): string {
  if (error instanceof Error && error.name === 'PeerHostError') {
    const peers = (error as { peers?: string[] }).peers ?? [];
    return t('hostPeers.saveRefused', { peers: peers.length > 0 ? peers.join(', ') : t('hostPeers.unknown') });
  }
  if (error instanceof Error && error.name === 'PresetSaveError') {
    const e = error as unknown as { slot: number; reason: string };
    return t('presetSave.failed', { slot: e.slot + 1, reason: presetSaveReasonText(e.reason, t) });
  }
  return messageOf(error);
}

/** The given engine and every endpoint's engine, each once. */
function endpointEngines(engine: FamilyEngine | null | undefined): FamilyEngine[] {
  const out: FamilyEngine[] = [];
  for (const e of [engine, ...listEndpoints().map((x) => x.engine)]) {
    if (e && typeof e.on === 'function' && !out.includes(e)) out.push(e);
  }
  return out;
}

/** Subscribes the engines to an event while mounted. */
export function subscribeEndpointEngines<K extends FamilyEngineEventName>(
  engine: FamilyEngine | null | undefined,
  event: K,
  handler: (payload: FamilyEngineEvents[K]) => void,
): () => void {
  const offs = endpointEngines(engine).map((e) => e.on(event, handler));
  return () => offs.forEach((off) => off());
}

export function useOnPresetSaveFailed(
  engine: FamilyEngine | null | undefined,
  callback: (failure: { slot: number; reason: string }) => void,
): void {
  useEffect(
    () => subscribeEndpointEngines(engine, 'presetSaveFailed', (p) => callback({ slot: p.preset, reason: p.reason })),
    [engine, callback],
  );
}

export function useOnPresetWorkAborted(
  engine: FamilyEngine | null | undefined,
  callback: (notice: PresetAbortNotice) => void,
): void {
  useEffect(() => subscribeEndpointEngines(engine, 'presetWorkAborted', callback), [engine, callback]);
}
