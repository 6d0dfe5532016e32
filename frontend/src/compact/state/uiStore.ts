/**
 * The compact UI's one store: the connection as the pages see it and the
 * few choices kept across app starts (memory letter, channel, band, LED
 * colour), written together under the preferences key "app".
 */
import { createCompactPreferences, type CompactPreferences } from './preferences';
import { observable, useObservable } from './observable';

export type CompactConnection = 'disconnected' | 'connecting' | 'connected' | 'reconnecting';
export type CompactLink = 'usb' | 'ble' | 'wifi' | 'demo';
export type LossReason = 'link' | 'engine' | 'resync' | 'firmware';

export interface ConnectionLoss {
  reason: LossReason;
  link: CompactLink | null;
  firmwareUpdate?: { model: string };
}

export interface LedColour {
  r: number;
  g: number;
  b: number;
}

export interface CompactUiState {
  connection: CompactConnection;
  /** The family slug of the open device. */
  family: string | null;
  link: CompactLink | null;
  connectionLost: ConnectionLoss | null;
  memory: string;
  selectedChannel: number;
  selectedBand: number;
  led: LedColour;
}

export const APP_PREFERENCES_KEY = 'app';

const PERSISTED = ['memory', 'selectedChannel', 'selectedBand', 'led'] as const;
type Persisted = Pick<CompactUiState, (typeof PERSISTED)[number]>;

export const INITIAL_COMPACT_UI: CompactUiState = Object.freeze({
  connection: 'disconnected',
  family: null,
  link: null,
  connectionLost: null,
  memory: 'A',
  selectedChannel: 1,
  selectedBand: 1,
  led: { r: 0, g: 255, b: 0 },
});

export interface CompactUiStore {
  get(): CompactUiState;
  subscribe(listener: () => void): () => void;
  setConnection(connection: CompactConnection): void;
  setFamily(family: string | null): void;
  setLink(link: CompactLink | null): void;
  setConnectionLost(loss: ConnectionLoss | null): void;
  setMemory(memory: string): void;
  setSelectedChannel(channel: number): void;
  setSelectedBand(band: number): void;
  setLED(led: LedColour): void;
  /** Copies back those persisted fields the stored "app" record has. */
  hydrate(): Promise<void>;
}

const validField: { [K in keyof Persisted]: (v: unknown) => boolean } = {
  memory: (v) => typeof v === 'string' && v.length > 0,
  selectedChannel: (v) => Number.isInteger(v) && (v as number) >= 1,
  selectedBand: (v) => Number.isInteger(v) && (v as number) >= 1,
  led: (v) =>
    !!v && typeof v === 'object' && ['r', 'g', 'b'].every((c) => Number.isFinite((v as Record<string, unknown>)[c])),
};

export function createCompactUiStore(preferences: CompactPreferences = createCompactPreferences()): CompactUiStore {
  const state = observable<CompactUiState>(INITIAL_COMPACT_UI);
  const patch = (change: Partial<CompactUiState>) => state.update((s) => ({ ...s, ...change }));
  const persist = () => {
    const s = state.get();
    void preferences.set(APP_PREFERENCES_KEY, {
      memory: s.memory,
      selectedChannel: s.selectedChannel,
      selectedBand: s.selectedBand,
      led: s.led,
    });
  };
  const persisted = (change: Partial<Persisted>) => {
    patch(change);
    persist();
  };
  return {
    get: state.get,
    subscribe: state.subscribe,
    setConnection: (connection) => patch({ connection }),
    setFamily: (family) => patch({ family }),
    setLink: (link) => patch({ link }),
    setConnectionLost: (connectionLost) => patch({ connectionLost }),
    setMemory: (memory) => persisted({ memory }),
    setSelectedChannel: (selectedChannel) => persisted({ selectedChannel }),
    setSelectedBand: (selectedBand) => persisted({ selectedBand }),
    setLED: (led) => persisted({ led: { ...led } }),
    async hydrate() {
      const stored = await preferences.get<Record<string, unknown>>(APP_PREFERENCES_KEY);
      if (!stored || typeof stored !== 'object') return;
      const change: Partial<Record<keyof Persisted, unknown>> = {};
      for (const field of PERSISTED)
        if (field in stored && validField[field](stored[field])) change[field] = stored[field];
      patch(change as Partial<CompactUiState>);
    },
  };
}

let shared: CompactUiStore | null = null;

/** The app's store (made on first use). */
export function compactUiStore(): CompactUiStore {
  return (shared ??= createCompactUiStore());
}

/** Replaces the app's store (tests, or a shell with other preferences). */
export function installCompactUiStore(store: CompactUiStore | null): void {
  shared = store;
}

/** The store's state, re-rendering on change. */
export function useCompactUi(): CompactUiState {
  return useObservable(compactUiStore());
}
