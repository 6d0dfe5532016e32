import { describe, expect, it } from 'vitest';
import { MorvikRole, MorvikZone } from '../engine/speakers';
import { linkedPartnerLevel } from '../plugin/levelLinks';
import {
  MorvikInputSource,
  changeAssignment,
  inputLevelDb,
  inputLevelRaw,
  memoryKey,
  memoryName,
  memoryWriteCount,
  mixRowSum,
  pairMaxRaw,
  pairsForSource,
  parseMemory,
  parseRtaSnapshot,
  passwordCheck,
  reportedInputRaws,
  rtaBarShare,
  rtaTap,
  rtaTapLabel,
  sourceForInput,
} from './compactLogic';

describe('compact Morvik input levels', () => {
  it.each([
    // pair, MAX input setting, highest raw, highest dB
    [0, 0, 120, 0],
    [1, 1, 132, 6],
    [2, 2, 138, 9],
    [3, 2, 120, 0],
  ])('pair %i with MAX input %i reaches raw %i (%i dB)', (pair, setting, raw, db) => {
    expect(pairMaxRaw(pair, setting)).toBe(raw);
    expect(inputLevelDb(raw)).toBe(db);
    expect(inputLevelRaw(db)).toBe(raw);
  });

  it('shows the analog pairs the variant offers for an analog source and the digital pair otherwise', () => {
    expect(pairsForSource(MorvikInputSource.Analog, 6)).toEqual({ shown: [0, 1, 2], folded: [3] });
    expect(pairsForSource(MorvikInputSource.Analog, 4)).toEqual({ shown: [0, 1], folded: [3] });
    expect(pairsForSource(MorvikInputSource.Spdif, 6)).toEqual({ shown: [3], folded: [0, 1, 2] });
    expect(pairsForSource(MorvikInputSource.Streaming, 4)).toEqual({ shown: [3], folded: [0, 1] });
  });

  it('keeps the factory values until the amplifier reports any level above 0', () => {
    expect(reportedInputRaws([null, null, null, null])).toBeNull();
    expect(reportedInputRaws([0, 0, 0, 0])).toBeNull();
    expect(reportedInputRaws([100, null, 0, 130])).toEqual([100, 120, 0, 130]);
  });

  it('switches the source to S/PDIF only for the digital inputs', () => {
    expect([0, 5, 6, 7].map(sourceForInput)).toEqual([
      MorvikInputSource.Analog,
      MorvikInputSource.Analog,
      MorvikInputSource.Spdif,
      MorvikInputSource.Spdif,
    ]);
  });
});

describe('compact Morvik input mix sums', () => {
  const row = [10, 0, 0, 0, 0, 0, 60, 60];
  it.each([
    [MorvikInputSource.Analog, 10],
    [MorvikInputSource.Spdif, 120],
    [MorvikInputSource.Streaming, 120],
  ])('source %i counts %i %%', (source, sum) => expect(mixRowSum(row, source)).toBe(sum));
  it('counts the digital columns of a four-input variant', () =>
    expect(mixRowSum([50, 50, 0, 0, 30, 30], MorvikInputSource.Spdif)).toBe(60));
});

describe('compact Morvik speaker assignment', () => {
  const entries: Array<[number, number]> = Array.from({ length: 8 }, () => [MorvikRole.Woofer, MorvikZone.FL]);
  it('gives a new role its first zone and writes all eight outputs', () => {
    const next = changeAssignment(entries, 2, { role: MorvikRole.Subwoofer });
    expect(next).toHaveLength(8);
    expect(next[2]).toEqual({ area: MorvikRole.Subwoofer, num: MorvikZone.SubBottom });
    expect(next[1]).toEqual({ area: MorvikRole.Woofer, num: MorvikZone.FL });
    expect(changeAssignment(entries, 0, { role: MorvikRole.None })[0]).toEqual({ area: 0, num: 0 });
  });
  it('keeps the role when only the zone changes', () =>
    expect(changeAssignment(entries, 5, { zone: MorvikZone.RR })[5]).toEqual({
      area: MorvikRole.Woofer,
      num: MorvikZone.RR,
    }));
});

describe('compact Morvik RTA', () => {
  const words = { before: (s: string) => `${s} Before In EQ`, after: (s: string) => `${s} After In EQ` };
  it.each([
    [1, 'CH1 Before In EQ', 1, 1],
    [3, 'CH2 Before In EQ', 2, 1],
    [12, 'CH6 After In EQ', 32, 2],
    [13, 'Digital L Before In EQ', 64, 1],
    [16, 'Digital R After In EQ', 128, 2],
    [17, 'MIC', 0, 0],
  ])('tap %i reads "%s" with mask %i and flag %i', (code, label, mask, flag) => {
    const tap = rtaTap(code);
    expect(rtaTapLabel(tap, words)).toBe(label);
    expect([tap.mask, tap.flag]).toEqual([mask, flag]);
  });

  it('recalls a snapshot by its tap, or an older one by its label', () => {
    const labels = (code: number) => [rtaTapLabel(rtaTap(code), words)];
    expect(parseRtaSnapshot(JSON.stringify({ tapCode: 3, bins: [1, 2] }), labels)).toEqual({
      tapCode: 3,
      bins: [1, 2],
    });
    expect(parseRtaSnapshot(JSON.stringify({ label: 'CH2 Before In EQ', bins: [0] }), labels)?.tapCode).toBe(3);
    expect(parseRtaSnapshot(JSON.stringify({ label: 'MIC', bins: [] }), labels)?.tapCode).toBe(17);
    expect(parseRtaSnapshot('{broken', labels)).toBeNull();
    expect(parseRtaSnapshot(JSON.stringify({ label: 'nothing', bins: [] }), labels)).toBeNull();
  });

  it.each([
    [-80, 0],
    [-60, 0],
    [0, 0.5],
    [60, 1],
    [90, 1],
  ])('draws %i as %f of the height', (value, share) => expect(rtaBarShare(value)).toBe(share));
});

describe('compact Morvik level links', () => {
  const range = { minDb: -60, maxDb: 0, stepDb: 0.5 };
  it('moves the partner by the same difference, rounded and clamped', () => {
    expect(linkedPartnerLevel(-10, -8, -4, range)).toBe(-2);
    expect(linkedPartnerLevel(-10, -7.3, -4, range)).toBe(-1.5);
    expect(linkedPartnerLevel(-3, -1, -1, range)).toBe(0);
  });
  it('leaves a partner at the top of the range where it is', () =>
    expect(linkedPartnerLevel(-4, -2, 0, range)).toBeNull());
});

describe('compact Morvik part memories', () => {
  it('keys entries by serial, domain and slot and names them A1 … B5', () => {
    expect(memoryKey('S123', 'level', 'B')).toBe('morvik.memory.S123.level.B');
    expect(memoryKey(null, 'outEq', 'A')).toBe('morvik.memory.unknown.outEq.A');
    expect(memoryName('outEq', 'A')).toBe('A1');
    expect(memoryName('xover', 'B')).toBe('B5');
  });
  it('counts 70 writes for 7 outputs of 10 bands, and twice the outputs for levels', () => {
    const band = { filterType: 'peq', freq: 1000, gainDb: 0, q: 1, slope: 0 };
    const eq = {
      domain: 'outEq' as const,
      data: Array.from({ length: 7 }, (_, c) => ({ channel: c, bands: Array(10).fill(band) })),
    };
    expect(memoryWriteCount(eq)).toBe(70);
    expect(memoryWriteCount({ domain: 'level', data: [{ channel: 0, db: 0, muted: false }] })).toBe(2);
    expect(memoryWriteCount({ domain: 'delay', data: [{ channel: 0, samples: 3 }] })).toBe(1);
  });
  it('ignores entries of another schema or domain', () => {
    const entry = { schema: 1, domain: 'delay', savedAt: '', name: '', data: [] };
    expect(parseMemory(entry, 'delay')).toEqual(entry);
    expect(parseMemory({ ...entry, schema: 2 }, 'delay')).toBeNull();
    expect(parseMemory(entry, 'level')).toBeNull();
    expect(parseMemory(null, 'level')).toBeNull();
  });
});

describe('compact Morvik update password', () => {
  it.each([
    ['', false, false],
    ['58031', false, false],
    ['580318', false, true],
    ['5803170', false, true],
    ['580317', true, false],
  ])('"%s" → ok %s, wrong shown %s', (entry, ok, wrong) =>
    expect(passwordCheck(entry, '580317')).toEqual({ ok, wrong }),
  );
});
