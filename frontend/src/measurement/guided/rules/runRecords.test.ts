import { describe, expect, it } from 'vitest';
import { currentNodeId } from '@/measurement/spine/pipeline';
import { newRun } from '@/measurement/spine/runFixtures';
import type { MeasurementRun, PipelineRecord } from '@/measurement/spine/runTypes';
import { captureRecord, newestRecord, pipelineSourceRecord, recordsMatchSolutionEq } from './runRecords';

type Obj = Record<string, unknown>;
const ofRun = (id: string, runId: string | null, capturedAt?: string, extra: Obj = {}) => ({
  id,
  ...(capturedAt ? { capturedAt } : {}),
  ...(runId ? { capture: { measurementRun: { runId } } } : {}),
  ...extra,
});

describe('run records', () => {
  it.each([
    [
      'the newest of this run, another run newer still',
      [
        ofRun('a', 'run-1', '2026-01-01T10:00:00Z'),
        ofRun('b', 'run-1', '2026-01-01T11:00:00Z'),
        ofRun('c', 'other', '2026-01-02T00:00:00Z'),
      ],
      'b',
    ],
    [
      'all records when none is of this run',
      [ofRun('a', null, '2026-01-01T12:00:00Z'), ofRun('b', 'other', '2026-01-01T11:00:00Z')],
      'a',
    ],
    [
      'a record without a time loses to one with a time',
      [ofRun('a', 'run-1', '2026-01-01T10:00:00Z'), ofRun('b', 'run-1')],
      'a',
    ],
    [
      'equal times go to the later record',
      [ofRun('a', 'run-1', '2026-01-01T10:00:00Z'), ofRun('b', 'run-1', '2026-01-01T10:00:00Z')],
      'b',
    ],
    ['no records', [], null],
  ])('newest record: %s', (_name, records, id) => {
    expect(newestRecord(records as Obj[], { runId: 'run-1' })?.id ?? null).toBe(id);
  });

  it('reads a capture from the workspace record its summary names, the summary itself only when the workspace has none', () => {
    const run = newRun();
    const summary = { id: 'rec-1', name: 'Woofer FL before EQ', channelIndex: 0 };
    const withCapture = {
      ...run,
      captures: { ...run.captures, preEq: { 'out-1': { measurementId: 'rec-1', record: summary } } },
    } as MeasurementRun;
    const full = { id: 'rec-1', freq: [100, 200], magnitude: [0, 1] };
    expect(captureRecord(withCapture, 'preEq', 'out-1', { records: [full] })).toBe(full);
    expect(captureRecord(withCapture, 'preEq', 'out-1', { records: [] })).toBe(summary);
    expect(captureRecord(withCapture, 'preEq', 'out-2', { records: [full] })).toBeNull();
  });

  it('takes the current recipe node source record on the channel id, else on its primary output', () => {
    const pipeline: PipelineRecord = {
      recipeId: 'r',
      label: 'r',
      stages: [{ id: 'spatial' }],
      cursor: 0,
      history: [],
      graph: {
        start: 'n1',
        nodes: [{ id: 'n1', stageId: 'spatial', x: 0, y: 0, config: { sources: ['pre'] } }],
        edges: [],
      },
      choices: {},
      pendingChoice: null,
    };
    const run: MeasurementRun = { ...newRun(), pipeline };
    expect(currentNodeId(pipeline)).toBe('n1');
    const rec = (id: string, node: string, channelIndex: number, capturedAt: string) =>
      ofRun(id, 'run-1', capturedAt, {
        channelIndex,
        capture: { recipeNodeId: node, measurementRun: { runId: 'run-1' } },
      });
    const records = [
      rec('old', 'pre', 0, '2026-01-01T10:00:00Z'),
      rec('new', 'pre', 0, '2026-01-01T11:00:00Z'),
      rec('elsewhere', 'post', 0, '2026-01-01T12:00:00Z'),
      rec('sub', 'pre', 2, '2026-01-01T09:00:00Z'),
    ];
    const channel = (id: string, channelIndexes: number[]) => ({
      id,
      label: id,
      role: 'speaker' as const,
      timingMethod: 'phase-overlap' as const,
      channelIndexes,
    });
    expect(pipelineSourceRecord({ records }, run, channel('out-1', [0]))?.id).toBe('new');
    // A group named after its first output finds its record on that output; an unrelated id falls back to the primary output.
    expect(pipelineSourceRecord({ records }, run, channel('sub-group', [2, 3]))?.id).toBe('sub');
    // The sources given for the node replace its own.
    expect(pipelineSourceRecord({ records }, run, channel('out-1', [0]), { n1: ['post'] })?.id).toBe('elsewhere');
    expect(pipelineSourceRecord({ records }, newRun(), channel('out-1', [0]))).toBeNull();
  });

  it('holds records to a solution EQ only with one record per channel and the bands on both', () => {
    const band = { freq: 100, gain: -3, q: 2, mode: 'Parametric' };
    const solution = {
      channels: {
        0: { channelIndex: 0, eqsBypass: false, eqBands: [band] },
        1: { channelIndex: 1, eqsBypass: false, eqBands: [] },
      },
    };
    const rec = (channelIndex: number, eqBands: Obj[], eqsBypass = false) => ({
      channelIndex,
      channelState: { eqsBypass, eqBands },
    });
    const cases: [string, Obj[], Obj, boolean][] = [
      ['every channel holds its bands', [rec(0, [{ ...band, freq: 100.4, gain: -3.05 }]), rec(1, [])], solution, true],
      ['a record missing', [rec(0, [band])], solution, false],
      ['two records for one channel', [rec(0, [band]), rec(0, [band]), rec(1, [])], solution, false],
      ['a record taken with the EQ bypassed', [rec(0, [band], true), rec(1, [])], solution, false],
      ['a band off by 0.2 dB', [rec(0, [{ ...band, gain: -3.2 }]), rec(1, [])], solution, false],
      [
        'a solution with the EQ bypassed',
        [rec(0, [band]), rec(1, [])],
        { channels: [{ channelIndex: 0, eqsBypass: true, eqBands: [band] }] },
        false,
      ],
      ['a solution without channels', [rec(0, [band])], {}, false],
    ];
    for (const [name, records, sol, matches] of cases) expect(recordsMatchSolutionEq(records, sol), name).toBe(matches);
  });
});
