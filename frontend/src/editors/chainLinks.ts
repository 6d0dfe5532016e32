/**
 * Cross-device EQ link groups: channels of different amplifiers that share
 * their EQ bands and EQ bypass. The group store, the seeding copy that
 * starts a group, and an EQ model that writes every member.
 */
import { EqsBypassPartnerError, type ChannelScope, type EqChainBand, type EqChainModel } from '@/models';

/** A stored group: its members by channel key ("<endpoint>/<in|out>:<index>"). */
export interface LinkGroup {
  id: string;
  kind: 'in' | 'out';
  keys: string[];
  color: string;
}

/** The colour of the n-th group: a golden-angle hue, light. */
export const linkGroupColor = (n: number): string => `hsl(${Number(((n * 137.508 + 24) % 360).toFixed(3))} 78% 72%)`;

/** Where the groups are kept: the page's local storage, which every window of the app shares. */
export type GroupStorage = Pick<Storage, 'getItem' | 'setItem'>;

export const LINK_GROUPS_STORAGE_KEY = 'zuno.chainLinkGroups';

interface Stored {
  next: number;
  groups: LinkGroup[];
}

function parseStored(raw: string | null): Stored {
  try {
    const data = raw ? (JSON.parse(raw) as Partial<Stored>) : null;
    const groups = Array.isArray(data?.groups)
      ? data.groups.filter(
          (g): g is LinkGroup =>
            !!g &&
            typeof g.id === 'string' &&
            (g.kind === 'in' || g.kind === 'out') &&
            typeof g.color === 'string' &&
            Array.isArray(g.keys) &&
            g.keys.every((k) => typeof k === 'string'),
        )
      : [];
    const next = Number.isInteger(data?.next) && (data?.next ?? 0) > 0 ? (data?.next as number) : groups.length + 1;
    return { next, groups };
  } catch {
    return { next: 1, groups: [] };
  }
}

const pageStorage = (): GroupStorage | null => {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
};

/**
 * The cross-node link groups of this app (not written to the amplifiers).
 * They are kept in local storage, so they survive a restart and every window
 * sees the same groups; a group whose members are not all connected stays
 * stored until it is dissolved or its members join another group.
 */
export class LinkGroupStore {
  private state: Stored;
  private readonly listeners = new Set<() => void>();
  private unwatch: (() => void) | null = null;

  constructor(
    private readonly storage: GroupStorage | null = pageStorage(),
    private readonly key = LINK_GROUPS_STORAGE_KEY,
  ) {
    this.state = this.load();
  }

  get groups(): readonly LinkGroup[] {
    return this.state.groups;
  }

  groupOf(key: string): LinkGroup | null {
    return this.state.groups.find((g) => g.keys.includes(key)) ?? null;
  }

  /** A new group; its members leave any group they were in (a group left with one member dissolves). */
  createGroup(kind: 'in' | 'out', keys: readonly string[]): LinkGroup {
    const n = this.state.next;
    const group: LinkGroup = { id: `chain-link-${n}`, kind, keys: [...keys], color: linkGroupColor(n) };
    this.state = {
      next: n + 1,
      groups: [
        ...this.state.groups
          .map((g) => ({ ...g, keys: g.keys.filter((k) => !keys.includes(k)) }))
          .filter((g) => g.keys.length >= 2),
        group,
      ],
    };
    this.save();
    return group;
  }

  dissolveGroup(id: string): void {
    const groups = this.state.groups.filter((g) => g.id !== id);
    if (groups.length === this.state.groups.length) return;
    this.state = { ...this.state, groups };
    this.save();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    if (!this.unwatch && typeof window !== 'undefined') {
      // Another window changed the groups.
      const onStorage = (e: StorageEvent) => {
        if (e.key !== this.key) return;
        this.state = this.load();
        this.notify();
      };
      window.addEventListener('storage', onStorage);
      this.unwatch = () => window.removeEventListener('storage', onStorage);
    }
    return () => {
      this.listeners.delete(listener);
      if (this.listeners.size === 0) {
        this.unwatch?.();
        this.unwatch = null;
      }
    };
  };

  getSnapshot = (): readonly LinkGroup[] => this.state.groups;

  private load(): Stored {
    try {
      return parseStored(this.storage?.getItem(this.key) ?? null);
    } catch {
      return { next: 1, groups: [] };
    }
  }

  private save(): void {
    try {
      this.storage?.setItem(this.key, JSON.stringify(this.state));
    } catch (error) {
      // The groups still hold in this window.
      console.warn('[chain link] the link groups could not be stored:', error);
    }
    this.notify();
  }

  private notify(): void {
    for (const l of [...this.listeners]) l();
  }
}

/** The link groups of the app. */
export const chainLinkGroups = new LinkGroupStore();

/** A channel's EQ on its own node. */
export interface EqTarget {
  chain: EqChainModel;
  scope: ChannelScope;
  /** The channel's name in log lines. */
  key?: string;
  /** The preset active on the channel's amplifier: nothing is put back once another one is active. */
  preset?: () => number;
}

interface EqSnapshot {
  bands: Array<EqChainBand | null>;
  bypassed: boolean | null;
}

function snapshot(t: EqTarget): EqSnapshot {
  const count = t.chain.getBandCount(t.scope);
  return {
    bands: Array.from({ length: count }, (_, i) => t.chain.getBand(t.scope, i)),
    bypassed: t.chain.isEqsBypassed ? t.chain.isEqsBypassed(t.scope) : null,
  };
}

const sameBand = (a: EqChainBand | null, b: EqChainBand): boolean =>
  !!a && a.filterType === b.filterType && a.freq === b.freq && a.gainDb === b.gainDb && a.q === b.q;

/** Writes the bands that differ, then the bypass flag. */
async function write(t: EqTarget, s: EqSnapshot): Promise<void> {
  const count = Math.min(t.chain.getBandCount(t.scope), s.bands.length);
  for (let i = 0; i < count; i++) {
    const band = s.bands[i];
    if (band && !sameBand(t.chain.getBand(t.scope, i), band)) await t.chain.setBand(t.scope, i, { ...band });
  }
  if (s.bypassed !== null && t.chain.setEqsBypassed && t.chain.isEqsBypassed?.(t.scope) !== s.bypassed) {
    await t.chain.setEqsBypassed(t.scope, s.bypassed);
  }
}

const samePreset = (t: EqTarget, preset: number | undefined): boolean => !t.preset || t.preset() === preset;

/**
 * Copies the seed's EQ bands and EQ bypass onto every target. When a write
 * fails, the targets already written are put back (where the same preset is
 * still active) and the failure is passed on.
 */
export async function seedLinkGroup(seed: EqTarget, targets: readonly EqTarget[]): Promise<void> {
  await seed.chain.ensureLoaded(seed.scope);
  for (const t of targets) await t.chain.ensureLoaded(t.scope);
  const source = snapshot(seed);
  const before = targets.map(snapshot);
  const presets = targets.map((t) => t.preset?.());
  const written: number[] = [];
  try {
    for (let i = 0; i < targets.length; i++) {
      written.push(i);
      await write(targets[i], source);
    }
  } catch (error) {
    for (const i of written) {
      if (!samePreset(targets[i], presets[i])) {
        console.warn(`[chain link] ${targets[i].key ?? i} EQ stays as copied: another preset is active now`);
        continue;
      }
      await write(targets[i], before[i]).catch(() => undefined);
    }
    throw error;
  }
}

/**
 * Sets the EQ bypass on every target, the first one (the edited channel)
 * first. When one refuses, the targets already changed are put back in
 * reverse order (each only while its preset is still the same) and an
 * `EqsBypassPartnerError` tells whether everything was put back; a refusal
 * by the first target itself is passed on as it is.
 */
export async function setGroupBypass(targets: readonly EqTarget[], value: boolean): Promise<void> {
  const before = targets.map((t) => t.chain.isEqsBypassed?.(t.scope) ?? null);
  const presets = targets.map((t) => t.preset?.());
  const changed: number[] = [];
  try {
    for (let i = 0; i < targets.length; i++) {
      const t = targets[i];
      if (!t.chain.setEqsBypassed) continue;
      await t.chain.setEqsBypassed(t.scope, value);
      changed.push(i);
    }
  } catch (failure) {
    if (changed.length === 0) throw failure;
    let restored = true;
    for (const i of [...changed].reverse()) {
      const t = targets[i];
      const old = before[i];
      if (old === null || old === value) continue;
      if (!samePreset(t, presets[i])) {
        console.warn(`[chain link] ${t.key ?? i} EQ bypass stays: another preset is active now`);
        restored = false;
        continue;
      }
      try {
        await t.chain.setEqsBypassed!(t.scope, old);
      } catch {
        console.warn(`[chain link] ${t.key ?? i} EQ bypass could not be put back`);
        restored = false;
      }
    }
    const message = failure instanceof Error ? failure.message : String(failure);
    throw new EqsBypassPartnerError(message, restored, { cause: failure });
  }
}

/**
 * The EQ model of a linked channel: band writes go to the channel and to
 * every other member of its group, the EQ bypass through `setGroupBypass`;
 * reads are the channel's own.
 */
export function groupEqChain(own: EqTarget, others: readonly EqTarget[]): EqChainModel {
  const base = own.chain;
  const all = <T>(work: (t: EqTarget) => Promise<T>) => Promise.all([own, ...others].map(work)).then(() => undefined);
  return Object.assign(Object.create(base) as EqChainModel, {
    setBand: (_scope: ChannelScope, index: number, band: EqChainBand) =>
      all((t) =>
        index < t.chain.getBandCount(t.scope) ? t.chain.setBand(t.scope, index, { ...band }) : Promise.resolve(),
      ),
    setEqsBypassed: base.setEqsBypassed
      ? (_scope: ChannelScope, bypassed: boolean) => setGroupBypass([own, ...others], bypassed)
      : undefined,
  });
}
