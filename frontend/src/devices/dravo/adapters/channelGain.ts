/** Channel gains and output mutes, with the device's gain scales. */
import type { DravoDSP } from '../engine/engine';
import type { GainGroup } from '../controller/controller';
import { byteToDb, dbToByte, type GainScale } from '../controller/registerMap';
import {
  DravoNotConnectedError,
  dravoWrite,
  KeyedListeners,
  keyOf,
  notOnThisChannel,
  onReload,
  type ChannelScope,
  type Listener,
  type Unsubscribe,
} from './shared';
import type { PendingWrite } from '@/models';

/** How long a local mute change wins over the device's mute reports (ms). */
export const MUTE_OPTIMISTIC_MS = 750;

interface GainEntry {
  valueDb: number;
  muted: boolean;
  loading: boolean;
  loaded: boolean;
  pending: number;
  optimisticUntil: number;
}

export function createChannelGainModel(engine: DravoDSP) {
  const caps = () => engine.state.capabilities;
  const listeners = new KeyedListeners();
  let entries = new Map<string, GainEntry>();
  let scales: Partial<Record<GainGroup, GainScale>> = {};
  let scaleRead: Promise<void> | null = null;
  let muteStop: Unsubscribe | null = null;
  let muteController: unknown = null;

  const digital = (s: ChannelScope) => s.kind === 'per-input' && s.channel >= caps().analogInputs;
  const wire = (s: ChannelScope): { group: GainGroup; n: number } =>
    s.kind === 'per-output'
      ? { group: 'out', n: s.channel + 1 }
      : digital(s)
        ? { group: 'spdif', n: s.channel - caps().analogInputs + 1 }
        : { group: 'in', n: s.channel + 1 };
  const scaleOf = (s: ChannelScope): GainScale | undefined => {
    const { group } = wire(s);
    return group === 'spdif' ? (scales.spdif ?? scales.in) : scales[group];
  };
  const supports = (s: ChannelScope) =>
    s.channel >= 0 &&
    (s.kind === 'per-output'
      ? s.channel < caps().outputChannels
      : s.channel < caps().analogInputs + caps().digitalInputs);

  function fetchScales(): Promise<void> {
    const controller = engine.getController();
    if (!controller) return Promise.resolve();
    if (scaleRead) return scaleRead;
    const groups: GainGroup[] = caps().digitalInputs > 0 ? ['in', 'out', 'spdif'] : ['in', 'out'];
    scaleRead = Promise.all(
      groups.map((g) =>
        controller.getGainScale(g).then(
          (scale) => {
            scales[g] = scale;
          },
          (error) => console.warn('[Dravo channel-gain] scale fetch failed:', error),
        ),
      ),
    ).then(() => {
      scaleRead = null;
      listeners.notifyAll();
    });
    return scaleRead;
  }

  function subscribeMutes(): void {
    const controller = engine.getController();
    if (!controller || muteController === controller) return;
    muteStop?.();
    muteController = controller;
    muteStop = controller.onOutputMuteChanged((mutes) => {
      const now = engine.clock.now();
      mutes.forEach((muted, i) => {
        const key = keyOf({ kind: 'per-output', channel: i });
        const entry = entries.get(key);
        if (!entry || now < entry.optimisticUntil || entry.muted === muted) return;
        entry.muted = muted;
        listeners.notify(key);
      });
    });
  }

  onReload(engine, (event) => {
    if (event === 'connected' && !engine.state.connected) {
      muteStop?.();
      muteStop = null;
      muteController = null;
      entries = new Map();
      scales = {};
      listeners.notifyAll();
      return;
    }
    entries = new Map();
    void fetchScales();
    subscribeMutes();
    listeners.notifyAll();
  });

  async function load(s: ChannelScope): Promise<void> {
    const controller = engine.getController();
    if (!controller || !supports(s)) return;
    subscribeMutes();
    if (!scaleOf(s)) {
      await fetchScales();
      if (!scaleOf(s)) return;
    }
    const key = keyOf(s);
    const map = entries;
    const entry = map.get(key) ?? {
      valueDb: 0,
      muted: false,
      loading: false,
      loaded: false,
      pending: 0,
      optimisticUntil: 0,
    };
    if (entry.loading) return;
    map.set(key, entry);
    entry.loading = true;
    const { group, n } = wire(s);
    try {
      const [byte, muted] = await Promise.all([
        controller.getChannelGain(group, n),
        s.kind === 'per-output' ? controller.getOutputMute(n) : Promise.resolve(false),
      ]);
      if (entry.pending === 0) {
        entry.valueDb = byteToDb(byte, scaleOf(s)!);
        if (engine.clock.now() >= entry.optimisticUntil) entry.muted = muted;
      }
      entry.loaded = true;
    } catch (error) {
      console.warn('[Dravo channel-gain] hydrate failed:', error);
    } finally {
      entry.loading = false;
    }
    if (entries === map) listeners.notify(key);
  }

  const notConnected = (): Promise<never> => Promise.reject(new DravoNotConnectedError());

  /** Waits for a write; a failed one reads the value back and fails on. */
  async function settle(s: ChannelScope, entry: GainEntry, what: string, write: Promise<unknown>): Promise<void> {
    try {
      await write;
      entry.pending--;
    } catch (error) {
      entry.pending--;
      console.warn(`[Dravo channel-gain] ${what} failed:`, error);
      await load(s);
      throw error;
    }
  }

  const entryOf = (s: ChannelScope) => {
    const key = keyOf(s);
    let entry = entries.get(key);
    if (!entry) {
      entry = { valueDb: 0, muted: false, loading: false, loaded: false, pending: 0, optimisticUntil: 0 };
      entries.set(key, entry);
    }
    return entry;
  };

  return {
    supports,
    getRange(s: ChannelScope) {
      const scale = supports(s) ? scaleOf(s) : undefined;
      if (!scale) return { minDb: 0, maxDb: 0, stepDb: 0 };
      return { minDb: byteToDb(scale.min, scale), maxDb: byteToDb(scale.max, scale), stepDb: Math.abs(scale.tick) };
    },
    getDb(s: ChannelScope): number {
      const entry = entries.get(keyOf(s));
      if (!entry?.loaded) void load(s);
      return entry?.valueDb ?? 0;
    },
    getMute(s: ChannelScope): boolean {
      if (s.kind !== 'per-output') return false;
      const entry = entries.get(keyOf(s));
      if (!entry?.loaded) void load(s);
      return entry?.muted ?? false;
    },
    setDb(s: ChannelScope, db: number): PendingWrite {
      const scale = scaleOf(s);
      const controller = engine.getController();
      if (!supports(s) || !scale) return notOnThisChannel('gain');
      const range = this.getRange(s);
      const byte = dbToByte(
        Math.max(range.minDb, Math.min(range.maxDb, Number.isFinite(db) ? db : range.minDb)),
        scale,
      );
      const entry = entryOf(s);
      entry.valueDb = byteToDb(byte, scale);
      entry.loaded = true;
      entry.optimisticUntil = engine.clock.now() + MUTE_OPTIMISTIC_MS;
      entry.pending++;
      listeners.notify(keyOf(s));
      const { group, n } = wire(s);
      return dravoWrite(engine, `gain:${keyOf(s)}`, () =>
        settle(s, entry, 'set', controller ? controller.setChannelGain(group, n, byte) : notConnected()),
      );
    },
    setMute(s: ChannelScope, muted: boolean): PendingWrite {
      const controller = engine.getController();
      if (s.kind !== 'per-output' || !supports(s)) return notOnThisChannel('mute');
      const entry = entryOf(s);
      entry.muted = muted;
      entry.optimisticUntil = engine.clock.now() + MUTE_OPTIMISTIC_MS;
      entry.pending++;
      listeners.notify(keyOf(s));
      return dravoWrite(engine, `mute:${keyOf(s)}`, () =>
        settle(s, entry, 'mute', controller ? controller.setOutputMute(s.channel + 1, muted) : notConnected()),
      );
    },
    subscribe: (s: ChannelScope | undefined, l: Listener): Unsubscribe =>
      s ? listeners.add(keyOf(s), l) : listeners.any.add(l),
    subscribeAny: (l: Listener): Unsubscribe => listeners.any.add(l),
    load,
    async ensureLoaded(scope?: ChannelScope): Promise<void> {
      if (scope) return load(scope);
      for (let i = 0; i < caps().outputChannels; i++) await load({ kind: 'per-output', channel: i });
      for (let i = 0; i < caps().analogInputs + caps().digitalInputs; i++)
        await load({ kind: 'per-input', channel: i });
    },
  };
}

export type DravoChannelGainModel = ReturnType<typeof createChannelGainModel>;
