// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { EqsBypassPartnerError, type ChannelScope, type EqChainBand, type EqChainModel } from '@/models';
import type { ChainEntry, ChainModel, ChainNode } from '@/devices/zuno/qz/pages/chain/chainModel';
import {
  groupEqChain,
  LinkGroupStore,
  LINK_GROUPS_STORAGE_KEY,
  linkGroupColor,
  seedLinkGroup,
  setGroupBypass,
  type EqTarget,
} from '@/editors';
import { chainGroups, linkKeyOf } from './linkGroups';

const band = (freq: number, gainDb = 0): EqChainBand => ({ filterType: 'peaking', freq, gainDb, q: 1, slope: 0 });

/** An EQ of one channel in memory; `failAt` makes that band write fail. */
function memoryEq(
  bands: EqChainBand[],
  bypassed = false,
  failAt: number | null = null,
  failBypass: 'never' | 'always' | 'putBack' = 'never',
): EqTarget & { bypassed: boolean; preset: () => number; setPreset(p: number): void } {
  const state = { bands: bands.map((b) => ({ ...b })), bypassed, preset: 0, bypassWrites: 0 };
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
      state.bypassWrites += 1;
      if (failBypass === 'always' || (failBypass === 'putBack' && state.bypassWrites > 1)) throw new Error('no bypass');
      state.bypassed = v;
    },
  } as unknown as EqChainModel;
  return {
    chain,
    scope: { kind: 'per-output', channel: 0 },
    preset: () => state.preset,
    setPreset: (p: number) => {
      state.preset = p;
    },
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
    const store = new LinkGroupStore(null);
    const first = store.createGroup('out', ['0:out:0', '1:out:0']);
    store.createGroup('out', ['1:out:0', '2:out:1']);
    expect(store.groups.map((g) => g.keys)).toEqual([['1:out:0', '2:out:1']]);
    expect(store.groupOf('0:out:0')).toBeNull();
    expect(store.groupOf('2:out:1')?.id).not.toBe(first.id);
    store.dissolveGroup(store.groups[0].id);
    expect(store.groups).toEqual([]);
  });
});

/** Local storage of one test. */
function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
    data,
  };
}

describe('stored link groups', () => {
  it('survive a new store on the same storage, with ids and colours by their running number', () => {
    const storage = memoryStorage();
    const first = new LinkGroupStore(storage);
    first.createGroup('out', ['QZ_GRAND:sn1/out:0', 'QZ_COMPACT:sn2/out:0']);
    const second = first.createGroup('in', ['QZ_GRAND:sn1/in:0', 'QZ_COMPACT:sn2/in:1']);
    first.dissolveGroup(second.id);
    const third = first.createGroup('in', ['QZ_GRAND:sn1/in:1', 'QZ_COMPACT:sn2/in:1']);
    expect(third).toMatchObject({ id: 'chain-link-3', color: linkGroupColor(3) });
    expect(linkGroupColor(1)).toBe('hsl(161.508 78% 72%)');
    const reopened = new LinkGroupStore(storage);
    expect(reopened.groups).toEqual(first.groups);
    expect(reopened.createGroup('out', ['a', 'b']).id).toBe('chain-link-4');
  });

  it.each([
    { name: 'no entry', raw: undefined, ids: [] },
    { name: 'broken text', raw: '{"groups": [', ids: [] },
    {
      name: 'a group with a wrong member',
      raw: '{"next":3,"groups":[{"id":"chain-link-2","kind":"out","color":"c","keys":[1,"x"]}]}',
      ids: [],
    },
    {
      name: 'a valid group',
      raw: '{"next":3,"groups":[{"id":"chain-link-2","kind":"in","color":"c","keys":["x","y"]}]}',
      ids: ['chain-link-2'],
    },
  ])('read from storage: $name', ({ raw, ids }) => {
    const storage = memoryStorage(raw === undefined ? {} : { [LINK_GROUPS_STORAGE_KEY]: raw });
    expect(new LinkGroupStore(storage).groups.map((g) => g.id)).toEqual(ids);
  });

  it('takes the groups another window stored', () => {
    const storage = memoryStorage();
    const here = new LinkGroupStore(storage);
    const listener = vi.fn();
    const off = here.subscribe(listener);
    new LinkGroupStore(storage).createGroup('out', ['a', 'b']);
    window.dispatchEvent(new StorageEvent('storage', { key: LINK_GROUPS_STORAGE_KEY }));
    expect(listener).toHaveBeenCalledTimes(1);
    expect(here.groups.map((g) => g.keys)).toEqual([['a', 'b']]);
    off();
  });
});

/** A chain of nodes whose entries are given as [node, kind, index, enabled]. */
function fakeChain(serials: number[], list: Array<[number, 'in' | 'out', number, boolean]>): ChainModel {
  const nodes = serials.map(
    (sn, index) =>
      ({
        index,
        tag: index === 0 ? 'M' : `S${index}`,
        engine: {
          getState: () => ({
            model: 4,
            serialNumber: sn,
            connectionGeneration: 1,
            selectedPreset: 0,
            outputChannels: [],
          }),
        },
      }) as unknown as ChainNode,
  );
  const entries = list.map(
    ([n, kind, index, enabled]) =>
      ({ key: `${n}:${kind}:${index}`, node: nodes[n], kind, index, enabled }) as ChainEntry,
  );
  return {
    nodes,
    inputs: entries.filter((e) => e.kind === 'in'),
    outputs: entries.filter((e) => e.kind === 'out'),
  };
}

describe('groups of a chain', () => {
  const model = fakeChain(
    [11, 22],
    [
      [0, 'out', 0, true],
      [0, 'out', 1, true],
      [1, 'out', 0, true],
      [1, 'out', 1, false],
      [1, 'in', 0, true],
    ],
  );
  const key = (n: number, kind: 'in' | 'out', i: number) =>
    linkKeyOf({ node: model.nodes[n], kind, index: i } as ChainEntry);
  it.each([
    {
      name: 'two DSPs, both enabled',
      kind: 'out',
      keys: [key(0, 'out', 0), key(1, 'out', 0)],
      active: ['0:out:0', '1:out:0'],
    },
    { name: 'one DSP only', kind: 'out', keys: [key(0, 'out', 0), key(0, 'out', 1)], active: null },
    { name: 'the other member disabled', kind: 'out', keys: [key(0, 'out', 0), key(1, 'out', 1)], active: null },
    { name: 'a member not connected', kind: 'out', keys: [key(0, 'out', 0), 'QZ_GRAND:sn99/out:0'], active: null },
    {
      name: 'three members, one disabled',
      kind: 'out',
      keys: [key(0, 'out', 1), key(1, 'out', 1), key(1, 'out', 0)],
      active: ['0:out:1', '1:out:0'],
    },
    { name: 'a member of the other kind', kind: 'out', keys: [key(0, 'out', 0), key(1, 'in', 0)], active: null },
  ] as const)('$name', ({ kind, keys, active }) => {
    const groups = chainGroups(model, [{ id: 'chain-link-1', kind, keys: [...keys], color: 'c' }]);
    expect(groups[0]?.keys ?? null).toEqual(active);
  });
});

describe('EQ bypass of a link group', () => {
  const bands = [band(100)];
  it('puts the changed members back in reverse order when one refuses', async () => {
    const own = memoryEq(bands, false);
    const a = memoryEq(bands, false);
    const refusing = memoryEq(bands, false, null, 'always');
    const failure = await setGroupBypass([own, a, refusing], true).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(EqsBypassPartnerError);
    expect((failure as EqsBypassPartnerError).restored).toBe(true);
    expect([own.bypassed, a.bypassed, refusing.bypassed]).toEqual([false, false, false]);
  });

  it('reports a member it could not put back, or one whose preset changed meanwhile', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const own = memoryEq(bands, false);
    const stuck = memoryEq(bands, false, null, 'putBack');
    const refusing = memoryEq(bands, false, null, 'always');
    const failure = (await setGroupBypass([own, stuck, refusing], true).catch(
      (e: unknown) => e,
    )) as EqsBypassPartnerError;
    expect(failure.restored).toBe(false);
    expect([own.bypassed, stuck.bypassed]).toEqual([false, true]);

    const moved = memoryEq(bands, false);
    const again = (await setGroupBypass(
      [moved, { ...memoryEq(bands, false, null, 'always'), preset: () => 0 }].map((t, i) =>
        i === 0 ? { ...t, chain: wrapSet(t.chain, () => moved.setPreset(1)) } : t,
      ),
      true,
    ).catch((e: unknown) => e)) as EqsBypassPartnerError;
    expect(again.restored).toBe(false);
    expect(moved.bypassed).toBe(true);
    expect(warn).toHaveBeenCalledWith(expect.stringContaining('EQ bypass stays: another preset is active now'));
    warn.mockRestore();
  });

  it('passes a refusal of the edited channel itself on as it is', async () => {
    const own = memoryEq(bands, false, null, 'always');
    const other = memoryEq(bands, false);
    await expect(setGroupBypass([own, other], true)).rejects.toThrow('no bypass');
    expect(other.bypassed).toBe(false);
  });
});

/** The chain with `after` run once its bypass write went through (another preset loaded meanwhile). */
function wrapSet(chain: EqChainModel, after: () => void): EqChainModel {
  return Object.assign(Object.create(chain) as EqChainModel, {
    setEqsBypassed: async (s: ChannelScope, v: boolean) => {
      await chain.setEqsBypassed!(s, v);
      after();
    },
  });
}
