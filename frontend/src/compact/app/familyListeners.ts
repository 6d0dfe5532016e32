/**
 * Follows the family engines: an engine's "connected" event names the open
 * family, unless a connect or reconnect is running; a loss reported by an
 * engine while the link lives goes to the transport's engine-loss handler,
 * or, without one, sets the store to disconnected.
 */
import { getFamilyPlugins, type FamilyPlugin } from '@/sessions';
import type { CompactUiStore } from '@/compact/state/uiStore';

export interface FamilyListenerDeps {
  store: CompactUiStore;
  plugins?: () => FamilyPlugin[];
  /** A connect or a reconnect is running. */
  busy(): boolean;
  /** The transport's handler for an engine that lost its session, while it is registered. */
  engineLossHandler(): (() => void) | null;
}

const engineConnected = (plugin: FamilyPlugin): boolean => {
  try {
    return plugin.connection.session?.live() ?? false;
  } catch {
    return false;
  }
};

/** Starts the listeners; returns their stop. */
export function startFamilyListeners(deps: FamilyListenerDeps): () => void {
  const plugins = (deps.plugins ?? getFamilyPlugins)();
  const stops: (() => void)[] = [];
  const lost = () => {
    if (deps.busy() || plugins.some(engineConnected)) return;
    const handler = deps.engineLossHandler();
    if (deps.store.get().connection === 'connected' && handler) handler();
    else {
      deps.store.setConnection('disconnected');
      deps.store.setFamily(null);
    }
  };
  for (const plugin of plugins) {
    let engine;
    try {
      engine = plugin.engine.current();
    } catch {
      continue;
    }
    const on = engine.on as (event: string, listener: (payload?: unknown) => void) => () => void;
    stops.push(
      on.call(engine, 'connected', (payload?: unknown) => {
        const up = (payload as { connected?: boolean } | undefined)?.connected !== false;
        if (!up) return lost();
        if (deps.busy()) return;
        deps.store.setFamily(plugin.descriptor.slug);
        deps.store.setConnection('connected');
      }),
    );
    stops.push(on.call(engine, 'disconnected', () => lost()));
  }
  return () => stops.forEach((stop) => stop());
}
