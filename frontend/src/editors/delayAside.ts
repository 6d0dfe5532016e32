/**
 * Delays set aside: a channel's delay written as 0 while its value is kept,
 * per channel key ("<unit>/<in|out>:<index>") and preset, until it is
 * restored. The chain view and the DSP pages keep a store each; a channel
 * held by one store cannot be toggled from the other.
 */
/** How a toggle reaches one channel's delay. */
export interface DelayAccess {
  /** The preset active on the channel's amplifier. */
  preset(): number;
  /** Makes sure the current delay is known (the amplifier was read). */
  ensureLoaded?(): Promise<void>;
  read(): number;
  write(samples: number): void | Promise<void>;
}

export interface AsideEntry {
  key: string;
  preset: number;
  samples: number;
  /** The set-aside the value belongs to, when several channels were set aside together. */
  batch?: string;
}

export type ToggleOutcome = 'aside' | 'restored' | 'dropped' | 'refused' | 'unchanged';

export class DelaySetAsideStore {
  private entries = new Map<string, AsideEntry>();
  private readonly listeners = new Set<() => void>();
  private busy = false;
  private version = 0;

  /** The delay set aside for the channel under this preset, or null. */
  savedFor(key: string, preset: number): number | null {
    const e = this.entries.get(key);
    return e && e.preset === preset ? e.samples : null;
  }

  /**
   * The channel counts as set aside while its delay is still 0: a delay
   * written since then (on any page) replaces the kept value.
   */
  heldFor(key: string, preset: number, current: number): number | null {
    return current === 0 ? this.savedFor(key, preset) : null;
  }

  /**
   * Sets the delay aside (keeps it, writes 0) or, when one is held, writes
   * the kept value back. Refused while `refuseWhileHeldBy` holds the channel;
   * a delay of 0 with nothing kept is left alone; a kept value of another
   * preset is dropped without a write. One toggle runs at a time.
   */
  async toggle(
    key: string,
    access: DelayAccess,
    options: { refuseWhileHeldBy?: DelaySetAsideStore | null } = {},
  ): Promise<ToggleOutcome> {
    if (this.busy) return 'unchanged';
    this.busy = true;
    try {
      await access.ensureLoaded?.();
      const preset = access.preset();
      const current = access.read();
      if (options.refuseWhileHeldBy?.heldFor(key, preset, current) != null) return 'refused';
      const entry = this.entries.get(key);
      if (entry && current === 0) {
        // A failed write keeps the value, so the restore can be tried again.
        if (entry.preset === preset) await access.write(entry.samples);
        this.entries.delete(key);
        this.changed();
        return entry.preset === preset ? 'restored' : 'dropped';
      }
      if (current <= 0) {
        if (entry) {
          this.entries.delete(key);
          this.changed();
        }
        return 'unchanged';
      }
      this.entries.set(key, { key, preset, samples: current });
      this.changed();
      try {
        await access.write(0);
      } catch (error) {
        this.entries.delete(key);
        this.changed();
        throw error;
      }
      return 'aside';
    } finally {
      this.busy = false;
    }
  }

  /** The kept values, oldest first. */
  list(): AsideEntry[] {
    return [...this.entries.values()].map((e) => ({ ...e }));
  }

  /** Takes a kept value back (after an app restart); it replaces one kept under the same key. */
  adopt(entry: AsideEntry): void {
    this.entries.set(entry.key, { ...entry });
    this.changed();
  }

  /** Forgets every kept value (tests, a new window state). */
  clear(): void {
    if (this.entries.size === 0) return;
    this.entries.clear();
    this.changed();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** A number that changes with every change of the kept values. */
  getSnapshot = (): number => this.version;

  private changed(): void {
    this.version += 1;
    for (const l of [...this.listeners]) l();
  }
}

/** The delays set aside in the chain view. */
export const chainDelayAside = new DelaySetAsideStore();
/** The delays set aside on the DSP pages of one amplifier. */
export const dspDelayAside = new DelaySetAsideStore();

/** What the set-aside needs of an amplifier's engine: its own delay values, without offsets a link adds. */
export interface DelayEngine {
  getState(): { selectedPreset: number };
  getOutputChannel(i: number): { delay: number } | undefined;
  getInputChannel(i: number): { delay: number } | undefined;
  setOutputDelay(i: number, samples: number, mirror?: boolean): Promise<void>;
  setInputDelay(i: number, samples: number): Promise<void>;
}

/** The delay of one channel as the amplifier holds it; a write settles with the amplifier's answer. */
export function engineDelayAccess(engine: DelayEngine, kind: 'in' | 'out', index: number): DelayAccess {
  const out = kind === 'out';
  return {
    preset: () => engine.getState().selectedPreset,
    read: () => (out ? engine.getOutputChannel(index) : engine.getInputChannel(index))?.delay ?? 0,
    write: (samples) => (out ? engine.setOutputDelay(index, samples, false) : engine.setInputDelay(index, samples)),
  };
}
