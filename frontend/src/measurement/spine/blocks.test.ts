import { describe, expect, it } from 'vitest';
import { createUiTranslator } from '@/i18n';
import { makeError } from '@/i18n/errors';
import {
  averageRecords,
  blockFor,
  classifyErrorText,
  createBlockContext,
  reasonText,
  sourceRecords,
  workspaceErrorText,
} from './blocks';

const en = createUiTranslator('en');
const speakers = [0, 1, 2].map((channelIndex) => ({
  channelIndex,
  speakerType: 'WooferFL',
  label: `S${channelIndex}`,
}));

describe('capture blocks', () => {
  it('a failing second capture keeps the first record and explains the failure with its detail', async () => {
    const context = createBlockContext({
      speakers,
      captureOne: async (s) => {
        if (s.channelIndex === 1) throw new Error('input stream closed');
        return { id: `r${s.channelIndex}` };
      },
    });
    const result = await blockFor('sweep')!.run!({}, context);
    expect(result.records).toEqual([{ id: 'r0' }]);
    expect(result.issues).toHaveLength(1);
    expect(result.issues[0].code).toBe('capture-failed');
    expect(result.issues[0].message).toMatch(/microphone.*\(Technical details: input stream closed\)/);
  });

  it('a cancel during the last capture keeps its record', async () => {
    let cancelled = false;
    const context = createBlockContext({
      speakers,
      isCancelled: () => cancelled,
      captureOne: async (s) => {
        if (s.channelIndex === 2) cancelled = true;
        return { id: `r${s.channelIndex}` };
      },
    });
    const result = await blockFor('verify-spatial')!.run!({}, context);
    expect(result.records.map((r) => r.id)).toEqual(['r0', 'r1', 'r2']);
    expect(result.issues.map((i) => i.code)).toEqual(['capture-cancelled']);
  });

  it('needs speakers and a capture function', async () => {
    expect(blockFor('spatial')!.validate({ speakers: [{ speakerType: 'WooferFL' }] })[0].code).toBe('missing-speakers');
    expect((await blockFor('spatial')!.run!({ speakers }, createBlockContext({}))).issues[0].code).toBe(
      'missing-capture',
    );
  });

  it.each([
    [{ mode: 'workspace' }, 'rta-workspace'],
    [{ mode: 'auto', runId: ' run-7 ' }, 'run-7'],
    [{ mode: 'auto', ownerId: 'me' }, 'me'],
  ] as const)('block context %j is owned by %s', (fields, owner) => {
    expect(createBlockContext(fields).ownerId).toBe(owner);
  });

  it('an auto context with no owner is refused', () => {
    expect(() => createBlockContext({ mode: 'auto' })).toThrow(/requires an ownerId/);
  });
});

describe('error texts', () => {
  it.each([
    ['input stream timed out', 'rtaSuite.guided.error.micProblem'],
    ['Signal generator busy', 'rtaSuite.guided.error.outputProblem'],
    ['serial port vanished', 'rtaSuite.guided.error.deviceProblem'],
    ['microphones', 'rtaSuite.guided.error.micProblem'],
    ['', 'rtaSuite.guided.error.generic'],
    ['nothing known', 'rtaSuite.guided.error.generic'],
  ])('%s → %s', (text, key) => {
    expect(classifyErrorText(text)).toBe(key);
  });

  it('keyed errors keep their own text; reasons fall back to the unknown text', () => {
    expect(workspaceErrorText(makeError('rtaSuite.errors.mute.snapshotMissing', undefined, undefined, en), en)).toBe(
      'Strict output-mute snapshot is missing.',
    );
    expect(reasonText('rtaSuite.guided.phaseFail', '', en)).toBe('Phase/crossover solution blocked: –');
  });
});

describe('source blocks and averaging', () => {
  const rec = (id: string, peak: number, node: string, impulse: number[] = [1, 0]) => ({
    id,
    channelIndex: 2,
    freq: [10, 100, 1000],
    magnitude: [-3, 0, -6],
    phase: [0, 0.5, 1],
    peakLevelDb: peak,
    impulse,
    capture: { recipeNodeId: node },
  });

  it('averages 0 dB and 3 dB to the same curve at about 1.75 dB', () => {
    const [avg] = averageRecords([rec('a', 0, 'n1'), rec('b', 3, 'n2')], 'n9', en);
    expect(avg.peakLevelDb).toBeCloseTo(10 * Math.log10((1 + 10 ** 0.3) / 2), 9);
    expect((avg.magnitude as number[]).map((v) => Number(v.toFixed(9)))).toEqual([-3, 0, -6]);
    expect(avg).toMatchObject({
      id: 'avg-2-a+b',
      name: 'OUT 3 average',
      capture: { recipeNodeId: 'n9', averagedFrom: ['a', 'b'] },
    });
    expect((avg.phase as number[])[1]).toBeCloseTo(0.5, 12);
    expect((avg.positionSpreadDb as number[])[1]).toBeCloseTo(3, 12);
  });

  it('uses a record named by two sources once, and drops impulses of different lengths', () => {
    const records = [rec('a', 0, 'n1'), rec('b', 0, 'n2', [1, 0, 0])];
    expect(sourceRecords({ records, sources: ['n1', 'a'] }).map((r) => r.id)).toEqual(['a']);
    expect(blockFor('use-measurement')!.validate({ records, sources: ['n1', 'n2'] })).toEqual([
      { code: 'use-source', message: 'rtaSuite.errors.pipeline.useOneSource' },
    ]);
    expect(averageRecords(records)[0].impulse).toBeNull();
  });

  it('looks up blocks through the legacy aliases, with placeholders for the others', () => {
    expect(blockFor('apply-timing')).toMatchObject({ id: 'write-timing', kind: 'apply' });
    expect(blockFor('loop')).toMatchObject({ id: 'loop', kind: 'wiring', ports: { in: [], out: [] } });
    expect(blockFor('nope')).toBeNull();
  });
});
