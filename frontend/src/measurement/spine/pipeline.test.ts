import { describe, expect, it } from 'vitest';
import {
  bandsText,
  buildPipelineRecord,
  comparisonSnapshot,
  comparisonStore,
  completePipelineStage,
  eqIntentFromSolution,
  markWriteIntentWritten,
  polarityCheckIntents,
  proposeWriteIntent,
  retreatPipeline,
  timingIntentsFromSolution,
} from './pipeline';
import { newRun } from './runFixtures';

describe('pipeline bookkeeping', () => {
  it('a loop without a way back is walked through, and the cursor advances only over stages done by evidence', () => {
    const recipe = { stages: ['speakers', 'loop', 'spatial'], recipeId: 'custom' };
    const run = newRun();
    const record = buildPipelineRecord(run, recipe);
    expect(record.stages.map((s) => s.id)).toEqual(['speakers', 'spatial']);
    expect(record.cursor).toBe(0);
    const history = [{ index: 0, id: 'speakers', ok: true, at: null, summary: null }];
    const done = { ...run, pipeline: { ...record, history } };
    expect(buildPipelineRecord(done, recipe, { history }).cursor).toBe(1);
  });

  it('completing write-timing while on sweep jumps past it without recording the skipped stages', () => {
    const record = buildPipelineRecord(
      newRun(),
      { stages: ['sweep', 'impulse', 'write-timing', 'verify-sweep'], recipeId: 'custom' },
      { cursor: 0 },
    );
    const next = completePipelineStage(record, { id: 'write-timing', at: 't' });
    expect(next.stages.map((x) => x.id)).toEqual([
      'sweep',
      'impulse',
      'write-crossover',
      'write-timing',
      'verify-sweep',
    ]);
    expect(next.cursor).toBe(4);
    expect(next.history.map((h) => h.id)).toEqual(['write-timing']);
    expect(completePipelineStage(record, { id: 'report' })).toBe(record);
  });

  it('retreat over auto-run stages that are done by evidence changes nothing', () => {
    const run = newRun();
    const record = buildPipelineRecord(run, { stages: ['loop', 'loop', 'spatial'], recipeId: 'custom' }, { cursor: 2 });
    expect(retreatPipeline(run, record)).toBe(record);
  });

  it('two EQ proposals: the first is superseded, the second is pass 2 and gets written', () => {
    const solution = {
      solutionId: 's',
      channels: {
        0: {
          eqBands: [
            { freq: 100, gain: -2, q: 1 },
            { freq: 200, gain: 0, q: 1 },
          ],
        },
      },
    };
    let intents = proposeWriteIntent([], eqIntentFromSolution(solution, 't1'));
    intents = proposeWriteIntent(intents, eqIntentFromSolution(solution, 't2'));
    intents = markWriteIntentWritten(intents, 'eq', 't3');
    expect(intents.map((i) => [i.id, i.status])).toEqual([
      ['write-eq-1', 'superseded'],
      ['write-eq-2', 'written'],
    ]);
    expect(intents[1].summary).toBe('1 channel · 1 band');
    expect(intents[1].channels[0].eqBands).toEqual([{ freq: 100, gain: -2, q: 1, mode: 'Parametric' }]);
  });

  it('a sub-phase timing solution yields a timing intent only', () => {
    const filter = { freq: 80, slope: 24, filterType: 'LinkwitzRiley', bypass: false };
    const solution = {
      solutionId: 't',
      channels: [{ channelIndex: 0, delayMs: 1, polarityInverted: true, hpf: filter }],
      diagnostics: { pipelineStages: ['impulse', 'sub-phase'] },
    };
    const intents = timingIntentsFromSolution(solution, null);
    expect(intents.map((i) => i.layer)).toEqual(['timing']);
    expect(intents[0].summary).toBe('1 channel · delay · 1× 180°');
    expect(
      timingIntentsFromSolution({ ...solution, diagnostics: { pipelineStages: ['phase'] } }, null).map((i) => i.layer),
    ).toEqual(['timing', 'crossover']);
    expect(
      bandsText(
        [1, 2, 3, 4, 5].map((n) => ({
          freq: n * 100,
          gain: n === 1 ? 0 : -1.25,
          q: 1,
          mode: n === 2 ? 'Allpass' : 'Parametric',
        })),
      ),
    ).toBe('100 Hz +0.0 dB · 200 Hz AP · 300 Hz -1.3 dB · 400 Hz -1.3 dB · +1');
  });

  it.each([
    ['a solution solved at the phase stage', ['phase']],
    ['a solution from the impulse stage', ['impulse']],
    ['a solution without stages', undefined],
  ])('a resolved polarity check proposes its timing only, from its own stage: %s', (_name, stages) => {
    const filter = { freq: 80, slope: 24, filterType: 'LinkwitzRiley', q: 0.707, bypass: false };
    const solution = {
      solutionId: 'refined-1',
      channels: [
        {
          channelIndex: 0,
          delayMs: 0.5,
          polarityInverted: true,
          hpf: filter,
          eqBands: [
            { freq: 300, gain: 0, q: 0.7, mode: 'Allpass' },
            { freq: 100, gain: -3, q: 1, mode: 'Parametric' },
          ],
        },
        { channelIndex: 1, delayMs: 0, polarityInverted: false, lpf: filter },
      ],
      diagnostics: stages ? { pipelineStages: stages } : {},
    };
    const intents = polarityCheckIntents(solution, 't', { 0: 'Woofer left' });
    expect(intents.map((i) => [i.layer, i.sourceStage, i.solutionId, i.at])).toEqual([
      ['timing', 'polarity-check', 'refined-1', 't'],
    ]);
    expect(intents[0].summary).toBe('2 channels · delay · 1× 180°');
    expect(intents[0].channels).toEqual([
      {
        channelIndex: 0,
        label: 'Woofer left',
        delayMs: 0.5,
        inverted: true,
        eqBands: [{ freq: 300, gain: 0, q: 0.7, mode: 'Allpass' }],
      },
      { channelIndex: 1, label: 'OUT 2', delayMs: 0, inverted: false, eqBands: [] },
    ]);
  });

  it('the ninth comparison snapshot pushes the oldest out; unreadable storage counts as empty', () => {
    const data = new Map<string, string>([['zuno.rta.pipelineCompare', '{broken']]);
    const store = comparisonStore({
      getItem: (k) => data.get(k) ?? null,
      setItem: (k, v) => void data.set(k, v),
      removeItem: (k) => void data.delete(k),
    });
    for (let i = 0; i < 9; i += 1) store.save(comparisonSnapshot(newRun(), `t${i}`));
    expect(store.list().map((s) => s.at)).toEqual(['t1', 't2', 't3', 't4', 't5', 't6', 't7', 't8']);
    store.clear();
    expect(store.list()).toEqual([]);
  });
});
