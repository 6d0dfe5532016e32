import { describe, expect, it } from 'vitest';
import type { ChannelScope, EqChainBand, EqChainModel } from '@/models/semantics';
import { groupEqChain, LinkGroupStore, seedLinkGroup, type EqTarget } from './linkGroups';

const band = (freq: number, gainDb = 0): EqChainBand => ({ filterType: 'peaking', freq, gainDb, q: 1, slope: 0 });

/** An EQ of one channel in memory; `failAt` makes that band write fail. */
function memoryEq(
  bands: EqChainBand[],
  bypassed = false,
  failAt: number | null = null,
): EqTarget & { bypassed: boolean } {
  const state = { bands: bands.map((b) => ({ ...b })), bypassed };
  const chain = {
    getBandCount: () => state.bands.length,
    getBand: (_s: ChannelScope, i: number) => ({ ...state.bands[i] }),
    setBand: async (_s: ChannelScope, i: number, b: EqChainBand) => {
      if (i === failAt) throw new Error('refused');
      state.bands[i] = { ...b };
    },
    ensureLoaded: async () => undefined,
    isEqsBypassed: () => state.bypassed,
    setEqsBypassed: async (_s: ChannelScope, v: boolean) => {
      state.bypassed = v;
    },
  } as unknown as EqChainModel;
  return {
    chain,
    scope: { kind: 'per-output', channel: 0 },
    get bypassed() {
      return state.bypassed;
    },
  };
}
const freqs = (t: EqTarget) =>
  Array.from({ length: t.chain.getBandCount(t.scope) }, (_, i) => t.chain.getBand(t.scope, i)!.freq);

describe('cross-node link groups', () => {
  it('copies the seed EQ and bypass to every target', async () => {
    const seed = memoryEq([band(100, 3), band(1000, -2)], true);
    const a = memoryEq([band(50), band(60)]);
    const b = memoryEq([band(70), band(80), band(90)]);
    await seedLinkGroup(seed, [a, b]);
    expect(freqs(a)).toEqual([100, 1000]);
    expect(freqs(b)).toEqual([100, 1000, 90]);
    expect([a.bypassed, b.bypassed]).toEqual([true, true]);
  });

  it('puts written targets back when a later target refuses', async () => {
    const seed = memoryEq([band(100), band(1000)], true);
    const a = memoryEq([band(50), band(60)]);
    const b = memoryEq([band(70), band(80)], false, 1);
    await expect(seedLinkGroup(seed, [a, b])).rejects.toThrow('refused');
    expect(freqs(a)).toEqual([50, 60]);
    expect(a.bypassed).toBe(false);
    expect(freqs(b)[0]).toBe(70);
  });

  it('writes a band edit and the bypass to every member', async () => {
    const own = memoryEq([band(100), band(200)]);
    const other = memoryEq([band(100), band(200)]);
    const linked = groupEqChain(own, [other]);
    await linked.setBand(own.scope, 1, band(2500, 4));
    await linked.setEqsBypassed!(own.scope, true);
    expect(freqs(own)).toEqual([100, 2500]);
    expect(freqs(other)).toEqual([100, 2500]);
    expect([own.bypassed, other.bypassed]).toEqual([true, true]);
    expect(linked.getBand(own.scope, 1)!.gainDb).toBe(4);
  });

  it('moves channels into a new group and dissolves groups left with one member', () => {
    const store = new LinkGroupStore();
    const first = store.createGroup('out', ['0:out:0', '1:out:0']);
    store.createGroup('out', ['1:out:0', '2:out:1']);
    expect(store.groups.map((g) => g.keys)).toEqual([['1:out:0', '2:out:1']]);
    expect(store.groupOf('0:out:0')).toBeNull();
    expect(store.groupOf('2:out:1')?.id).not.toBe(first.id);
    store.dissolveGroup(store.groups[0].id);
    expect(store.groups).toEqual([]);
  });
});
