import { describe, expect, it } from 'vitest';
import type { ChannelDescriptor } from '@/models';
import type { CompactChainNode } from '@/sessions';
import {
  canLink,
  attachViewMeters,
  groupHistoryOwner,
  linkKeyOf,
  linkOffered,
  linkPickable,
  chainChannels,
  inDelayView,
  inLevelView,
  levelRange,
  rangeLabel,
  selectedChannel,
  stepLevel,
} from './chainView';

const node = (tag: string, role: 'master' | 'slave', bus: number[]): CompactChainNode => ({
  endpointId: tag,
  unitKey: `SN-${tag}`,
  tag,
  name: `${tag} amp`,
  role,
  a2bOutputs: role === 'master' ? bus : [],
  a2bInputs: role === 'slave' ? bus : [],
});
const ch = (index: number, over: Partial<ChannelDescriptor> = {}): ChannelDescriptor => ({
  index,
  enabled: true,
  label: `C${index + 1}`,
  ...over,
});

describe('A2B chain page rules', () => {
  const master = node('M', 'master', [2, 3]);
  const slave = node('S1', 'slave', [4, 5]);
  const outs: Record<string, ChannelDescriptor[]> = {
    M: [ch(0), ch(1, { enabled: false }), ch(2, { enabled: false }), ch(3)],
    S1: [ch(0), ch(1)],
  };
  const ins: Record<string, ChannelDescriptor[]> = {
    M: [ch(0), ch(1, { subtype: 'digital' })],
    S1: [ch(0), ch(1, { enabled: false }), ch(2), ch(3), ch(4, { subtype: 'digital' }), ch(5, { subtype: 'digital' })],
  };

  it('numbers channels across the chain and marks the bus channels', () => {
    const list = chainChannels([master, slave], 'out', (n) => outs[n.tag]);
    expect(list.map((c) => [c.position, c.node.tag, c.index, c.a2b])).toEqual([
      [1, 'M', 0, false],
      [2, 'M', 1, false],
      [3, 'M', 2, true],
      [4, 'M', 3, true],
      [5, 'S1', 0, false],
      [6, 'S1', 1, false],
    ]);
    expect(rangeLabel(list.filter((c) => c.node === slave))).toBe('CH 5–6');
    // A single node carries no A2B marks.
    expect(chainChannels([master], 'out', (n) => outs[n.tag]).some((c) => c.a2b)).toBe(false);
  });

  it('the level view shows enabled or A2B channels; the delay view enabled outputs and enabled analog inputs', () => {
    const o = chainChannels([master, slave], 'out', (n) => outs[n.tag]);
    expect(o.filter(inLevelView).map((c) => c.position)).toEqual([1, 3, 4, 5, 6]);
    expect(o.filter(inDelayView).map((c) => c.position)).toEqual([1, 4, 5, 6]);
    const i = chainChannels([master, slave], 'in', (n) => ins[n.tag]);
    expect(i.filter(inDelayView).map((c) => `${c.node.tag}:${c.index}`)).toEqual(['M:0', 'S1:0', 'S1:2', 'S1:3']);
    expect(i.filter(inLevelView).map((c) => `${c.node.tag}:${c.index}`)).toEqual([
      'M:0',
      'M:1',
      'S1:0',
      'S1:2',
      'S1:3',
      'S1:4',
      'S1:5',
    ]);
  });

  it('a stored selection that became disabled falls back to the first enabled channel', () => {
    const o = chainChannels([master, slave], 'out', (n) => outs[n.tag]);
    expect(selectedChannel(o, 'S1:out:1')?.key).toBe('S1:out:1');
    expect(selectedChannel(o, 'M:out:1')?.key).toBe('M:out:0');
    expect(selectedChannel(o, null)?.key).toBe('M:out:0');
    expect(selectedChannel([], null)).toBeNull();
  });

  it.each([
    { range: { minDb: -40, maxDb: 6, stepDb: 1 }, value: -3.4, out: -3 },
    { range: null, value: 20, out: 12 },
    { range: { minDb: 0, maxDb: 0 }, value: -61, out: -60 },
    { range: { minDb: -20, maxDb: 0 }, value: -2.3, out: -2.5 },
  ])('level $value in $range → $out', ({ range, value, out }) => {
    expect(stepLevel(value, levelRange(range))).toBe(out);
  });

  it('link picks: non-A2B enabled channels, at least two nodes, keys by the amplifier', () => {
    const o = chainChannels([master, slave], 'out', (n) => outs[n.tag]);
    const pickable = o.filter((c) => linkPickable(c, 'parameter'));
    expect(pickable.map((c) => c.position)).toEqual([1, 5, 6]);
    expect(linkOffered(pickable)).toBe(true);
    expect(linkOffered(pickable.filter((c) => c.node === slave))).toBe(false);
    expect(canLink([pickable[1], pickable[2]])).toBe(false);
    expect(canLink([pickable[0], pickable[2]])).toBe(true);
    expect(linkKeyOf(pickable[2])).toBe('SN-S1/out:1');
    const i = chainChannels([master, slave], 'in', (n) => ins[n.tag]);
    expect(i.filter((c) => linkPickable(c, 'delay')).map((c) => `${c.node.tag}:${c.index}`)).toEqual([
      'M:0',
      'S1:0',
      'S1:2',
      'S1:3',
    ]);
  });
});

describe('the EQ history a link group shares', () => {
  const m = node('M', 'master', []);
  const s1 = node('S1', 'slave', []);
  const ch = (n: CompactChainNode, index: number) => ({ node: n, kind: 'out' as const, index });
  const seed = ch(m, 0);
  const follower = ch(s1, 13);
  const other = ch(s1, 2);
  it.each([
    ['the seed, seen from a follower', ['SN-M/out:0', 'SN-S1/out:13'], [follower, seed], seed],
    ['the seed, seen from itself', ['SN-M/out:0', 'SN-S1/out:13'], [seed, follower], seed],
    [
      'the next member while the seed is off the chain',
      ['SN-X/out:0', 'SN-S1/out:13', 'SN-M/out:0'],
      [seed, follower],
      follower,
    ],
    ['nobody outside the group', ['SN-M/out:0', 'SN-S1/out:13'], [other], null],
    ['nobody without a group', [], [follower], null],
  ])('%s', (_, keys, members, owner) => {
    expect(groupHistoryOwner(keys, members)).toBe(owner);
  });
});

describe('the meters a chain view holds', () => {
  const meters = (kinds: Array<'input' | 'output'>, log: string[], name: string) => ({
    availableKinds: kinds,
    attach: (kind: 'input' | 'output') => {
      log.push(`+${name}:${kind}`);
      return () => log.push(`-${name}:${kind}`);
    },
  });
  it.each([
    ['output', ['+M:output', '+S1:output'], ['-M:output', '-S1:output']],
    ['input', ['+M:input'], ['-M:input']],
  ] as const)('%s view: every node that offers the kind, released together', (kind, attached, released) => {
    const log: string[] = [];
    const release = attachViewMeters(
      [meters(['input', 'output'], log, 'M'), meters(['output'], log, 'S1'), null],
      kind,
    );
    expect(log).toEqual(attached);
    release();
    expect(log).toEqual([...attached, ...released]);
  });
});
