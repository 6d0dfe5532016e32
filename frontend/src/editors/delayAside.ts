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
  /**
   * Writes the channel's delay; with `moveWith`, the channels of its delay
   * group named by `companions` move by the same step where it says yes.
   */
  write(samples: number, moveWith?: (key: string) => boolean): void | Promise<void>;
  /** Channels of the same amplifier whose delay moves with this one (its delay group). */
  companions?(): DelayCompanion[];
}

export interface DelayCompanion {
  key: string;
  label: string;
  read(): number;
}

export interface AsideEntry {
  key: string;
  preset: number;
  samples: number;
  /** The set-aside the value belongs to, when several channels were set aside together. */
  batch?: string;
  /** Channels of the delay group that did not go to 0 with it: their delay was already put aside. */
  leftAlone?: { key: string; label: string }[];
}

/** A channel of a batch set-aside: its key, the active preset and its delay now. */
export interface BatchChannel {
  key: string;
  preset: number;
  samples: number;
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
      if (entry && current === 0) return await this.writeBack(entry, access, options.refuseWhileHeldBy ?? null);
      if (current <= 0) {
        if (entry) {
          this.entries.delete(key);
          this.changed();
        }
        return 'unchanged';
      }
      const companions = access.companions?.() ?? [];
      const other = options.refuseWhileHeldBy ?? null;
      const leftAlone = companions.filter(
        (c) => this.heldFor(c.key, preset, c.read()) !== null || other?.heldFor(c.key, preset, c.read()) != null,
      );
      const aside = new Set(leftAlone.map((c) => c.key));
      this.entries.set(key, {
        key,
        preset,
        samples: current,
        ...(leftAlone.length ? { leftAlone: leftAlone.map(({ key: k, label }) => ({ key: k, label })) } : {}),
      });
      this.changed();
      try {
        await (companions.length ? access.write(0, (k) => !aside.has(k)) : access.write(0));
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

  /**
   * Writes the kept value of the channel back (when its preset is still
   * active and its delay still 0) and forgets it; a delay written since, or
   * another preset, only drops it. Refused while `refuseWhileHeldBy` holds it.
   */
  async restoreOne(
    key: string,
    access: DelayAccess,
    options: { refuseWhileHeldBy?: DelaySetAsideStore | null } = {},
  ): Promise<ToggleOutcome> {
    if (this.busy) return 'unchanged';
    const entry = this.entries.get(key);
    if (!entry) return 'unchanged';
    this.busy = true;
    try {
      await access.ensureLoaded?.();
      const current = access.read();
      if (options.refuseWhileHeldBy?.heldFor(key, access.preset(), current) != null) return 'refused';
      if (current !== 0) {
        this.entries.delete(key);
        this.changed();
        return 'dropped';
      }
      return await this.writeBack(entry, access, options.refuseWhileHeldBy ?? null);
    } finally {
      this.busy = false;
    }
  }

  /**
   * The channels of the delay group left alone when this channel's delay was
   * put aside under this preset (their delay was already put aside).
   */
  leftAloneFor(key: string, preset: number): { key: string; label: string }[] {
    const e = this.entries.get(key);
    return e && e.preset === preset && e.leftAlone ? e.leftAlone.map((c) => ({ ...c })) : [];
  }

  /** The kept value back under the same preset (the group members that went to 0 with it move back too). */
  private async writeBack(
    entry: AsideEntry,
    access: DelayAccess,
    other: DelaySetAsideStore | null,
  ): Promise<ToggleOutcome> {
    const same = entry.preset === access.preset();
    if (same) {
      const companions = access.companions?.() ?? [];
      // Members put aside on their own since then stay at 0.
      const stay = new Set(
        companions
          .filter(
            (c) =>
              entry.leftAlone?.some((l) => l.key === c.key) ||
              this.heldFor(c.key, entry.preset, c.read()) !== null ||
              other?.heldFor(c.key, entry.preset, c.read()) != null,
          )
          .map((c) => c.key),
      );
      // A failed write keeps the value, so the restore can be tried again.
      await (companions.length ? access.write(entry.samples, (k) => !stay.has(k)) : access.write(entry.samples));
    }
    this.entries.delete(entry.key);
    this.changed();
    return same ? 'restored' : 'dropped';
  }

  /**
   * Puts several channels aside together under one batch (a chain's outputs
   * or inputs as a whole): each channel with a delay above 0 that neither
   * store holds is kept and written as 0; the others are left alone. A write
   * that fails forgets that channel and the ones not yet written, and fails;
   * the channels written so far stay put aside.
   */
  async setAsideAll(
    batch: string,
    channels: readonly BatchChannel[],
    zero: (key: string) => void | Promise<void>,
    options: { refuseWhileHeldBy?: DelaySetAsideStore | null } = {},
  ): Promise<{ aside: string[]; leftAlone: string[] }> {
    if (this.busy) return { aside: [], leftAlone: [] };
    this.busy = true;
    try {
      const other = options.refuseWhileHeldBy ?? null;
      const held = (c: BatchChannel) =>
        this.heldFor(c.key, c.preset, c.samples) !== null || other?.heldFor(c.key, c.preset, c.samples) != null;
      const leftAlone = channels.filter(held).map((c) => c.key);
      const todo = channels.filter((c) => c.samples > 0 && !held(c));
      for (const c of todo) this.entries.set(c.key, { key: c.key, preset: c.preset, samples: c.samples, batch });
      this.changed();
      const aside: string[] = [];
      try {
        for (const c of todo) {
          await zero(c.key);
          aside.push(c.key);
        }
      } catch (error) {
        for (const c of todo) if (!aside.includes(c.key)) this.entries.delete(c.key);
        this.changed();
        throw error;
      }
      return { aside, leftAlone };
    } finally {
      this.busy = false;
    }
  }

  /**
   * Writes back every value of a batch whose channel still has the same
   * preset and a delay of 0; a channel written since, on another preset or
   * gone only drops its value; one the other store holds now is refused and
   * stays kept. A failed write keeps that value and the ones not yet written.
   */
  async restoreAll(
    batch: string,
    current: (key: string) => { preset: number; samples: number } | null,
    restore: (key: string, samples: number) => void | Promise<void>,
    options: { refuseWhileHeldBy?: DelaySetAsideStore | null } = {},
  ): Promise<{ restored: string[]; dropped: string[]; refused: string[] }> {
    const out = { restored: [] as string[], dropped: [] as string[], refused: [] as string[] };
    if (this.busy) return out;
    this.busy = true;
    try {
      for (const e of [...this.entries.values()].filter((x) => x.batch === batch)) {
        const now = current(e.key);
        if (now && options.refuseWhileHeldBy?.heldFor(e.key, now.preset, now.samples) != null) {
          out.refused.push(e.key);
          continue;
        }
        if (now && now.preset === e.preset && now.samples === 0) {
          await restore(e.key, e.samples);
          out.restored.push(e.key);
        } else out.dropped.push(e.key);
        this.entries.delete(e.key);
        this.changed();
      }
      return out;
    } finally {
      this.busy = false;
    }
  }

  /** The keys kept under a batch. */
  batchKeys(batch: string): string[] {
    return [...this.entries.values()].filter((e) => e.batch === batch).map((e) => e.key);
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
  getState(): { selectedPreset: number; outputChannels?: readonly unknown[] };
  getOutputChannel(i: number): { delay: number; delayGroup?: string } | undefined;
  getInputChannel(i: number): { delay: number } | undefined;
  setOutputDelay(i: number, samples: number, mirror?: boolean, keep?: (channel: number) => boolean): Promise<void>;
  setInputDelay(i: number, samples: number): Promise<void>;
}

/** How the page names the channels of one amplifier (for the delay group's companions). */
export interface DelayChannelNames {
  keyOf(kind: 'in' | 'out', index: number): string;
  labelOf(kind: 'in' | 'out', index: number): string;
}

const NO_GROUP = 'None';

/**
 * The delay of one channel as the amplifier holds it; a write settles with
 * the amplifier's answer. With `names`, an output's delay group members are
 * its companions: setting it to 0 moves them by the same step unless the
 * caller keeps them.
 */
export function engineDelayAccess(
  engine: DelayEngine,
  kind: 'in' | 'out',
  index: number,
  names?: DelayChannelNames,
): DelayAccess {
  const out = kind === 'out';
  const group = () => (out ? engine.getOutputChannel(index)?.delayGroup : undefined);
  const companions = (): DelayCompanion[] => {
    const g = group();
    if (!names || !g || g === NO_GROUP) return [];
    const count = engine.getState().outputChannels?.length ?? 0;
    const found: DelayCompanion[] = [];
    for (let i = 0; i < count; i++) {
      if (i === index || engine.getOutputChannel(i)?.delayGroup !== g) continue;
      found.push({
        key: names.keyOf('out', i),
        label: names.labelOf('out', i),
        read: () => engine.getOutputChannel(i)?.delay ?? 0,
      });
    }
    return found;
  };
  return {
    preset: () => engine.getState().selectedPreset,
    read: () => (out ? engine.getOutputChannel(index) : engine.getInputChannel(index))?.delay ?? 0,
    write: (samples, moveWith) => {
      if (!out) return engine.setInputDelay(index, samples);
      if (!moveWith || !names) return engine.setOutputDelay(index, samples, false);
      return engine.setOutputDelay(index, samples, true, (c) => moveWith(names.keyOf('out', c)));
    },
    companions,
  };
}
