/**
 * Cross-node EQ link groups of the chain view: channels of different DSPs
 * that share their EQ bands and EQ bypass. The group store, the seeding copy
 * that starts a group, and an EQ model that writes every member.
 */
import type { ChannelScope, EqChainBand, EqChainModel } from '@/models/semantics';
import { chainColor } from '@/sessions/chainModel';

export interface LinkGroup {
  id: string;
  kind: 'in' | 'out';
  keys: string[];
  color: string;
}

export class LinkGroupStore {
  private list: LinkGroup[] = [];
  private next = 1;
  private readonly listeners = new Set<() => void>();

  get groups(): readonly LinkGroup[] {
    return this.list;
  }

  groupOf(key: string): LinkGroup | null {
    return this.list.find((g) => g.keys.includes(key)) ?? null;
  }

  /** A new group; its members leave any group they were in (a group left with one member dissolves). */
  createGroup(kind: 'in' | 'out', keys: readonly string[]): LinkGroup {
    const id = `link-${this.next}`;
    const group: LinkGroup = { id, kind, keys: [...keys], color: chainColor(this.next * 5 + 3) };
    this.next += 1;
    this.list = [
      ...this.list
        .map((g) => ({ ...g, keys: g.keys.filter((k) => !keys.includes(k)) }))
        .filter((g) => g.keys.length >= 2),
      group,
    ];
    this.changed();
    return group;
  }

  dissolveGroup(id: string): void {
    const before = this.list.length;
    this.list = this.list.filter((g) => g.id !== id);
    if (this.list.length !== before) this.changed();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): readonly LinkGroup[] => this.list;

  private changed(): void {
    for (const l of [...this.listeners]) l();
  }
}

/** One window's link groups (the chain view of that window). */
export const chainLinkGroups = new LinkGroupStore();

/** A channel's EQ on its own node. */
export interface EqTarget {
  chain: EqChainModel;
  scope: ChannelScope;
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

async function write(t: EqTarget, s: EqSnapshot): Promise<void> {
  const count = Math.min(t.chain.getBandCount(t.scope), s.bands.length);
  for (let i = 0; i < count; i++) {
    const band = s.bands[i];
    if (band) await t.chain.setBand(t.scope, i, { ...band });
  }
  if (s.bypassed !== null && t.chain.setEqsBypassed) await t.chain.setEqsBypassed(t.scope, s.bypassed);
}

/**
 * Copies the seed's EQ bands and EQ bypass onto every target. When a write
 * fails, the targets already written are put back (as far as they take it)
 * and the failure is passed on.
 */
export async function seedLinkGroup(seed: EqTarget, targets: readonly EqTarget[]): Promise<void> {
  await seed.chain.ensureLoaded(seed.scope);
  for (const t of targets) await t.chain.ensureLoaded(t.scope);
  const source = snapshot(seed);
  const before = targets.map(snapshot);
  const written: number[] = [];
  try {
    for (let i = 0; i < targets.length; i++) {
      written.push(i);
      await write(targets[i], source);
    }
  } catch (error) {
    for (const i of written) await write(targets[i], before[i]).catch(() => undefined);
    throw error;
  }
}

/**
 * The EQ model of a linked channel: band and bypass writes go to the channel
 * and to every other member of its group; reads are the channel's own.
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
      ? (_scope: ChannelScope, bypassed: boolean) =>
          all((t) => t.chain.setEqsBypassed?.(t.scope, bypassed) ?? Promise.resolve())
      : undefined,
  });
}
