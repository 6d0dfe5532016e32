/**
 * The window's EQ undo store: one history per endpoint and EQ scope, kept
 * consistent across EQ-linked pairs and across the engine's pair copies.
 *
 * Keys are "{endpoint}|{scope}" with the scope "[chain:{node}:]out:{ch}" or
 * "[chain:{node}:]in:{ch}"; the base key is the key without the chain prefix.
 */
import {
  disableBand,
  EMPTY_HISTORY,
  enableAllBands,
  enableBand,
  isBandDisabled,
  type BandSnapshot,
  type HistoryState,
} from './history';
import { findFamilyPlugin, type FamilyEngine } from '@/sessions/familyPlugins';
import type { DeviceFamily } from '@/catalog';

type Listener = () => void;
type Kind = 'out' | 'in';
export type PartnerFn = (kind: Kind, channel: number) => number | null;

const histories = new Map<string, HistoryState>();
const listeners = new Map<string, Set<Listener>>();
const partners = new Map<string, PartnerFn>();
const detachers = new Map<string, () => void>();
/** Target states remembered by a pair copy until its revert: "{endpoint}|{kind}:{to}" → key → state. */
const pendingCopies = new Map<string, Map<string, HistoryState>>();

interface ParsedKey {
  endpoint: string;
  prefix: string;
  kind: Kind;
  channel: number;
}

function parseKey(key: string): ParsedKey | null {
  const bar = key.lastIndexOf('|');
  if (bar < 0) return null;
  const m = /^((?:chain:\d+:)?)(out|in):(\d+)$/.exec(key.slice(bar + 1));
  if (!m) return null;
  return { endpoint: key.slice(0, bar), prefix: m[1], kind: m[2] as Kind, channel: Number(m[3]) };
}

const keyOf = (endpoint: string, prefix: string, kind: Kind, channel: number): string =>
  `${endpoint}|${prefix}${kind}:${channel}`;

export function baseKey(key: string): string {
  const p = parseKey(key);
  return p ? keyOf(p.endpoint, '', p.kind, p.channel) : key;
}

export function partnerKey(key: string): string | null {
  const p = parseKey(key);
  if (!p) return null;
  const partner = partners.get(p.endpoint)?.(p.kind, p.channel);
  if (typeof partner !== 'number' || !Number.isInteger(partner) || partner < 0 || partner === p.channel) return null;
  return keyOf(p.endpoint, '', p.kind, partner);
}

function notify(key: string): void {
  for (const listener of [...(listeners.get(key) ?? [])]) {
    try {
      listener();
    } catch (error) {
      console.warn('[eqHistory] listener failed:', error);
    }
  }
}

export function getHistory(key: string): HistoryState {
  return histories.get(key) ?? EMPTY_HISTORY;
}

function put(key: string, next: HistoryState): void {
  if (histories.get(key) === next || (next === EMPTY_HISTORY && !histories.has(key))) return;
  if (next === EMPTY_HISTORY) histories.delete(key);
  else histories.set(key, next);
  notify(key);
}

export function updateHistory(key: string, change: (state: HistoryState) => HistoryState): void {
  const current = getHistory(key);
  const next = change(current);
  if (next !== current) put(key, next);
}

export function subscribeHistory(key: string, listener: Listener): () => void {
  let set = listeners.get(key);
  if (!set) {
    set = new Set();
    listeners.set(key, set);
  }
  set.add(listener);
  return () => {
    set.delete(listener);
    if (set.size === 0) listeners.delete(key);
  };
}

export function clearEndpointHistory(endpoint: string): void {
  const removed = [...histories.keys()].filter(
    (k) => k.startsWith(`${endpoint}|`) && parseKey(k)?.endpoint === endpoint,
  );
  for (const k of removed) histories.delete(k);
  for (const k of [...pendingCopies.keys()]) if (k.startsWith(`${endpoint}|`)) pendingCopies.delete(k);
  removed.forEach(notify);
}

/** The key and each extra key, each as its base key and that base key's partner key, without duplicates. */
export function historyKeysFor(key: string, extraKeys: readonly string[] = []): string[] {
  const out: string[] = [];
  for (const k of [key, ...extraKeys]) {
    const base = baseKey(k);
    const partner = partnerKey(base);
    for (const candidate of [base, partner]) if (candidate && !out.includes(candidate)) out.push(candidate);
  }
  return out;
}

export function isBandOff(key: string, index: number): boolean {
  return isBandDisabled(getHistory(baseKey(key)), index);
}

export function switchBandOff(key: string, index: number, band: BandSnapshot, extraKeys: readonly string[] = []): void {
  for (const k of historyKeysFor(key, extraKeys)) updateHistory(k, (s) => disableBand(s, index, band));
}

/** Switches the band on everywhere and gives back the snapshot saved in the base key. */
export function switchBandOn(key: string, index: number, extraKeys: readonly string[] = []): BandSnapshot | undefined {
  const saved = getHistory(baseKey(key)).saved[index];
  for (const k of historyKeysFor(key, extraKeys)) updateHistory(k, (s) => enableBand(s, index));
  return saved;
}

export function switchAllBandsOn(key: string, extraKeys: readonly string[] = []): void {
  for (const k of historyKeysFor(key, extraKeys)) updateHistory(k, enableAllBands);
}

export function refreshSavedBand(
  key: string,
  index: number,
  band: BandSnapshot,
  extraKeys: readonly string[] = [],
): boolean {
  if (!isBandOff(key, index)) return false;
  for (const k of historyKeysFor(key, extraKeys)) {
    updateHistory(k, (s) => (isBandDisabled(s, index) ? disableBand(s, index, band) : s));
  }
  return true;
}

export function patchSavedBand(key: string, index: number, patch: Partial<BandSnapshot>): boolean {
  if (!isBandOff(key, index)) return false;
  for (const k of historyKeysFor(key)) {
    updateHistory(k, (s) => {
      const saved = s.saved[index];
      if (!isBandDisabled(s, index) || !saved) return s;
      const merged = { ...saved };
      for (const f of ['gain', 'freq', 'q', 'mode'] as const)
        if (patch[f] !== undefined) (merged as Record<string, unknown>)[f] = patch[f];
      return { ...s, saved: { ...s.saved, [index]: merged } };
    });
  }
  return true;
}

/** Chain prefixes ("" for the base scope) that have keys for any of the channels on the endpoint. */
function prefixesFor(endpoint: string, kind: Kind, channels: readonly number[]): string[] {
  const out = new Set<string>(['']);
  for (const k of histories.keys()) {
    const p = parseKey(k);
    if (p && p.endpoint === endpoint && p.kind === kind && channels.includes(p.channel)) out.add(p.prefix);
  }
  return [...out];
}

const fresh = (source: HistoryState): HistoryState => ({
  entries: [],
  cursor: 0,
  disabled: [...source.disabled],
  saved: { ...source.saved },
});
const isEmpty = (s: HistoryState): boolean =>
  s.entries.length === 0 && s.disabled.length === 0 && Object.keys(s.saved).length === 0;

export function copyHistoryToChannel(
  fromEndpoint: string,
  toEndpoint: string,
  kind: Kind,
  fromChannel: number,
  toChannel: number,
): void {
  const source = getHistory(keyOf(fromEndpoint, '', kind, fromChannel));
  const targets = [toChannel];
  const partner = partners.get(toEndpoint)?.(kind, toChannel);
  if (typeof partner === 'number' && partner >= 0 && partner !== toChannel) targets.push(partner);
  for (const prefix of prefixesFor(toEndpoint, kind, targets)) {
    for (const ch of targets) {
      const key = keyOf(toEndpoint, prefix, kind, ch);
      const next = prefix === '' ? fresh(source) : EMPTY_HISTORY;
      if (isEmpty(getHistory(key)) && isEmpty(next)) continue;
      put(key, next);
    }
  }
}

// ── Engine hooks ────────────────────────────────────────────────────────────

const kindOf = (kind: string): Kind | null => (kind === 'output' ? 'out' : kind === 'input' ? 'in' : null);

function mirrorPairCopy(endpoint: string, kind: Kind, from: number, to: number): void {
  const remembered = new Map<string, HistoryState>();
  for (const prefix of prefixesFor(endpoint, kind, [from, to])) {
    const targetKey = keyOf(endpoint, prefix, kind, to);
    const source = getHistory(keyOf(endpoint, prefix, kind, from));
    const target = getHistory(targetKey);
    if (isEmpty(target) && source.disabled.length === 0) continue;
    remembered.set(targetKey, target);
    put(targetKey, fresh(source));
  }
  pendingCopies.set(`${endpoint}|${kind}:${to}`, remembered);
}

function revertPairCopy(endpoint: string, kind: Kind, to: number, bands: readonly number[], whole: boolean): void {
  const id = `${endpoint}|${kind}:${to}`;
  const remembered = pendingCopies.get(id);
  pendingCopies.delete(id);
  if (!remembered || bands.length === 0) return;
  for (const [key, old] of remembered) {
    const now = getHistory(key);
    const untouched = now.entries.length === 0 && now.cursor === 0;
    if (whole && untouched) {
      put(key, old);
      continue;
    }
    updateHistory(key, (s) => {
      let next = s;
      for (const band of bands) {
        const saved = old.saved[band];
        next = isBandDisabled(old, band) && saved ? disableBand(next, band, saved) : enableBand(next, band);
      }
      return next;
    });
  }
}

/**
 * Follows the endpoint's engine: every engine's preset replacements, and
 * where the family has them, its EQ-linked partners and pair copies.
 */
export function attachEndpointHistory(
  endpoint: string,
  family: DeviceFamily,
  engine: FamilyEngine | null | undefined,
): void {
  detachEndpointHistory(endpoint, false);
  if (!engine || typeof engine.on !== 'function') return;
  const offs = [engine.on('presetReplaced', () => clearEndpointHistory(endpoint))];
  const source = findFamilyPlugin(family)?.engine.eqHistory?.(engine);
  if (source) {
    partners.set(endpoint, (kind, ch) => source.partner(kind === 'out' ? 'output' : 'input', ch));
    offs.push(
      source.onPairCopied((p) => {
        const kind = kindOf(p.kind);
        if (kind) mirrorPairCopy(endpoint, kind, p.from, p.to);
      }),
      source.onPairCopyReverted((p) => {
        const kind = kindOf(p.kind);
        if (kind) revertPairCopy(endpoint, kind, p.to, p.bands, p.whole);
      }),
    );
  }
  detachers.set(endpoint, () => offs.forEach((off) => off()));
}

export function detachEndpointHistory(endpoint: string, clear = true): void {
  detachers.get(endpoint)?.();
  detachers.delete(endpoint);
  partners.delete(endpoint);
  if (clear) clearEndpointHistory(endpoint);
}
