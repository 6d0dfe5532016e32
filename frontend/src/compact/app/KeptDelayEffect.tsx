/**
 * The root effect that keeps the two put-aside delay stores (the DSP pages'
 * and the chain view's) in the preferences and hands their kept values back
 * when the same amplifier is read again after an app restart.
 */
import { useEffect } from 'react';
import { chainDelayAside, dspDelayAside } from '@/editors';
import {
  getFamilyPlugins,
  type FamilyEngine,
  type FamilyPlugin,
  connectedEndpoints,
  subscribeSessions,
} from '@/sessions';
import { createCompactPreferences } from '@/compact/state/preferences';
import { KeptDelayLedger, type LedgerKeys } from './keptDelayLedger';

const familyKeys: LedgerKeys = {
  parse(key) {
    for (const plugin of getFamilyPlugins()) {
      const parsed = plugin.compact?.keptDelays?.parseKey(key);
      if (parsed) return parsed;
    }
    return null;
  },
};

let ledgers: Promise<KeptDelayLedger[]> | null = null;

function startLedgers(): Promise<KeptDelayLedger[]> {
  if (!ledgers) {
    const prefs = createCompactPreferences();
    const made = [
      new KeptDelayLedger({
        store: dspDelayAside,
        keys: familyKeys,
        prefs,
        storageKey: 'delayPutAside.perDsp',
        now: Date.now,
        log: console,
      }),
      new KeptDelayLedger({
        store: chainDelayAside,
        keys: familyKeys,
        prefs,
        storageKey: 'delayPutAside.chain',
        now: Date.now,
        log: console,
      }),
    ];
    ledgers = Promise.all(made.map((l) => l.start())).then(() => made);
  }
  return ledgers;
}

/** Hands the engine's waiting kept values to both ledgers, unless it is reading a slot. */
function adoptFor(all: KeptDelayLedger[], plugin: FamilyPlugin, engine: FamilyEngine): void {
  const kept = plugin.compact?.keptDelays;
  const unit = plugin.engine.unitKey?.(engine) ?? null;
  if (!kept || !unit || kept.loadingSlot(engine)) return;
  for (const ledger of all) {
    ledger.adopt({
      unit,
      preset: kept.selectedPreset(engine),
      delayOf: (kind, index) => kept.delayOf(engine, kind, index),
      keyOf: (kind, index) => kept.keyOf(engine, kind, index),
    });
  }
}

export function KeptDelayEffect() {
  useEffect(() => {
    let live = true;
    const watched = new Map<FamilyEngine, () => void>();
    const pluginOf = (family: unknown) => getFamilyPlugins().find((p) => p.key === family);
    const follow = (all: KeptDelayLedger[]) => {
      const now = new Set<FamilyEngine>();
      for (const endpoint of connectedEndpoints()) {
        const plugin = pluginOf(endpoint.family);
        const engine = endpoint.engine;
        if (!engine || !plugin?.compact?.keptDelays) continue;
        now.add(engine);
        if (watched.has(engine)) continue;
        watched.set(
          engine,
          engine.on('stateLoaded', () => adoptFor(all, plugin, engine)),
        );
        adoptFor(all, plugin, engine);
      }
      for (const [engine, off] of watched) {
        if (now.has(engine)) continue;
        off();
        watched.delete(engine);
      }
    };
    let stopSessions: (() => void) | null = null;
    void startLedgers().then((all) => {
      if (!live) return;
      follow(all);
      stopSessions = subscribeSessions(() => follow(all));
    });
    return () => {
      live = false;
      stopSessions?.();
      for (const off of watched.values()) off();
      watched.clear();
    };
  }, []);
  return null;
}
