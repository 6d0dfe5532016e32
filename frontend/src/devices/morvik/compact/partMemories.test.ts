import { describe, expect, it } from 'vitest';
import { PendingWrite, refused, CONFIRMED, type EqChainBand } from '@/models';
import { memoryWriteCount, type MemoryData } from './compactLogic';
import { PartLoadRefused, loadPart, readPart, type PartModels } from './partMemories';

function fakeModels(refuseAt = -1): { models: PartModels; writes: string[] } {
  const writes: string[] = [];
  const bands = new Map<string, EqChainBand>();
  const outcome = (what: string) => {
    writes.push(what);
    return writes.length - 1 === refuseAt
      ? PendingWrite.settled(refused('device', new Error('refused by the amplifier')))
      : PendingWrite.settled(CONFIRMED);
  };
  const models = {
    outputs: [0, 1, 2, 3, 4, 5, 6],
    inputs: [0, 1],
    eq: {
      getBandCount: () => 10,
      getBand: (s: { channel: number }, i: number) => bands.get(`${s.channel}:${i}`) ?? null,
      defaultBand: () => ({ filterType: 'PEQ', freq: 1000, gainDb: 0, q: 1, slope: 0 }),
      setBand: async (s: { kind: string; channel: number }, i: number, b: EqChainBand) => {
        writes.push(`eq ${s.kind} ${s.channel}:${i} ${b.gainDb}`);
        if (writes.length - 1 === refuseAt) throw new Error('band refused');
      },
    },
    gain: {
      getDb: (s: { channel: number }) => -s.channel,
      getMute: (s: { channel: number }) => s.channel === 2,
      setDb: (s: { channel: number }, db: number) => outcome(`db ${s.channel} ${db}`),
      setMute: (s: { channel: number }, m: boolean) => outcome(`mute ${s.channel} ${m}`),
    },
    delay: null,
    xover: {
      getHpf: () => ({ freq: 80, slope: 12, filterType: 'BW', q: 0.7, bypass: false }),
      getLpf: () => null,
      setHpf: (s: { channel: number }, f: object) => outcome(`hpf ${s.channel} ${JSON.stringify(f)}`),
      setLpf: (s: { channel: number }, f: object) => outcome(`lpf ${s.channel} ${JSON.stringify(f)}`),
    },
  } as unknown as PartModels;
  return { models, writes };
}

describe('compact Morvik part memories', () => {
  it('loads 7 outputs of 10 EQ bands in 70 writes and counts up to 70 of 70', async () => {
    const { models, writes } = fakeModels();
    const entry = readPart('outEq', models);
    const total = memoryWriteCount(entry);
    const counts: string[] = [];
    await loadPart(entry, models, (done, all) => counts.push(`${done}/${all}`), total);
    expect(total).toBe(70);
    expect(writes).toHaveLength(70);
    expect(counts.at(-1)).toBe('70/70');
    expect(writes[0]).toBe('eq per-output 0:0 0');
  });

  it('writes levels as level then mute, and a missing crossover leg as bypassed', async () => {
    const { models, writes } = fakeModels();
    const level = readPart('level', models);
    await loadPart(level, models, () => undefined, memoryWriteCount(level));
    expect(writes.slice(0, 6)).toEqual(['db 0 0', 'mute 0 false', 'db 1 -1', 'mute 1 false', 'db 2 -2', 'mute 2 true']);
    writes.length = 0;
    const xover = readPart('xover', models);
    await loadPart(xover, models, () => undefined, memoryWriteCount(xover));
    expect(writes.slice(0, 2)).toEqual([
      'hpf 0 {"freq":80,"slope":12,"bypass":false,"filterType":"BW"}',
      'lpf 0 {"bypass":true}',
    ]);
  });

  it.each([
    ['a refused level write', 'level', 3],
    ['a band write that throws', 'inEq', 5],
  ] as const)('stops at %s and writes nothing after it', async (_name, domain, at) => {
    const { models, writes } = fakeModels(at);
    const entry: MemoryData = readPart(domain, models);
    let last = 0;
    await expect(loadPart(entry, models, (done) => (last = done), memoryWriteCount(entry))).rejects.toBeInstanceOf(
      PartLoadRefused,
    );
    expect(writes).toHaveLength(at + 1);
    expect(last).toBe(at);
  });
});
