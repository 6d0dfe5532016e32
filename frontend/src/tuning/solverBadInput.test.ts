/**
 * Degenerate measurements through every solver task (silence, a single
 * point, NaN, mismatched grids): a clear refusal with its reason, never a
 * setting that is not a finite number.
 */
import { describe, expect, it } from 'vitest';
import { handleSolverMessage, type SolverResponse } from './solverProtocol';
import { SOLVER_TASKS } from './solverTasks';
import { LR24 as LR, timingRecord } from './testing/syntheticCar';

const FS = 96000;
const ok = (n: number) => Array.from({ length: n }, (_, i) => (i === 300 ? 1 : 0));
const measurement = (channelIndex: number, speakerType: string, impulse: unknown) => ({
  channelIndex,
  speakerType,
  result: { impulse_response: impulse, sample_rate: FS },
});
const IMPULSES: Array<[string, unknown]> = [
  ['silence', new Array(4096).fill(0)],
  ['a single point', [1]],
  ['a NaN sample', [...ok(1000).slice(0, 999), NaN]],
  ['an infinite sample', [...ok(1000).slice(0, 999), Infinity]],
];

/** Every number anywhere in a result is finite. */
function allFinite(v: unknown): boolean {
  if (typeof v === 'number')
    return Number.isFinite(v) || v === Infinity || v === -Infinity ? Number.isFinite(v) : false;
  if (Array.isArray(v)) return v.every(allFinite);
  if (v && typeof v === 'object') return Object.values(v).every(allFinite);
  return true;
}

const run = (name: string, args: unknown[]) => {
  let out: SolverResponse | null = null;
  handleSolverMessage({ id: 1, name, args }, (m) => {
    if (!('progress' in m)) out = m;
  });
  return out as unknown as { ok: boolean; result: unknown };
};

describe('bad input through the solver tasks', () => {
  it('every task of the table is covered here', () => {
    expect(Object.keys(SOLVER_TASKS).sort()).toEqual([
      'fdwSmooth',
      'fractionalOctaveSmooth',
      'optimizeCrossovers',
      'solveCompletePhaseCrossoverSystem',
      'solvePeq',
      'solvePhaseAlignedDelays',
      'workspaceSeries',
    ]);
  });

  it.each([
    ['a record without data', [{ id: 'empty' }, 'spl', {}], [{ freq: [], values: [], unit: 'dB' }]],
    ['a view nobody knows', [{ id: 'empty' }, 'nonsense', {}], []],
    [
      'a record whose levels hold NaN',
      [{ id: 'nan', freq: [100, 200], magnitude: [NaN, -3] }, 'spl', { smoothing: '1/3' }],
      null,
    ],
  ])('workspaceSeries with %s answers without failing', (_, args, want) => {
    const r = run('workspaceSeries', args);
    expect(r.ok).toBe(true);
    if (want) expect(r.result).toEqual(want);
    else expect((r.result as Array<{ values: number[] }>)[0].values[1]).toBeCloseTo(-3, 9);
  });

  it('workspaceSeries refuses what is not a record, with its reason', () => {
    expect(run('workspaceSeries', [null, 'spl', {}])).toMatchObject({
      ok: false,
      error: { message: 'The plot series need a measurement record' },
    });
  });

  it.each(IMPULSES)('optimizeCrossovers with %s on the high side skips the transition with its reason', (_, ir) => {
    const r = run('optimizeCrossovers', [
      [measurement(0, 'MidrangeFL', ok(4096)), measurement(1, 'TweeterFL', ir)],
      [{ lowChannel: 0, highChannel: 1, fc: 3000 }],
      {},
    ]);
    expect(r.ok).toBe(true);
    const [t] = r.result as Array<{ skipped: boolean; reason: string; best: unknown }>;
    expect(t.skipped).toBe(true);
    expect(t.reason).toMatch(/^impulse-(missing|silent|non-finite)$/);
    expect(t.best).toBeNull();
  });

  it.each(IMPULSES)('solvePhaseAlignedDelays with %s leaves that channel out and stays finite', (_, ir) => {
    const r = run('solvePhaseAlignedDelays', [
      [measurement(0, 'MidrangeFL', ok(4096)), measurement(1, 'TweeterFL', ir)],
      [{ lowChannel: 0, highChannel: 1, fc: 3000, groupId: 'FL' }],
      {},
    ]);
    expect(r.ok).toBe(true);
    const res = r.result as { perChannel: Array<{ channelIndex: number }>; transitions: Array<{ skipped?: boolean }> };
    expect(res.perChannel.map((c) => c.channelIndex)).toEqual([0]);
    expect(res.transitions[0].skipped).toBe(true);
    expect(allFinite(res)).toBe(true);
  });

  it.each([
    ['mismatched grids', [0, 1, 2], [0, 0], [100, 200, 300]],
    ['a NaN level', [0, NaN, 0, 0], [0, 0, 0, 0], [100, 200, 300, 400]],
    ['silence (minus infinity)', [-Infinity, -Infinity, -Infinity], [0, 0, 0], [100, 200, 300]],
  ])('solvePeq with %s gives no band', (_, m, t, f) => {
    const r = run('solvePeq', [m, t, f, {}]);
    expect(r).toMatchObject({ ok: true, result: [] });
  });

  it.each([
    ['mismatched grids', 'fractionalOctaveSmooth', [[100, 200, 300], [-1, -2], '1/3']],
    ['a malformed fraction', 'fractionalOctaveSmooth', [[100, 200, 300], [-1, -2, -3], '1/0']],
    [
      'mismatched grids',
      'fdwSmooth',
      [
        [-1, -2],
        [100, 200, 300],
      ],
    ],
    ['no points', 'fdwSmooth', [[], []]],
  ])('%s through %s gives the levels back unchanged', (_, name, args) => {
    const levels = name === 'fdwSmooth' ? args[0] : args[1];
    expect(run(name, args)).toEqual({ id: 1, ok: true, result: levels });
  });

  it('smoothing a level that is not a number keeps it out of its neighbours', () => {
    const r = run('fractionalOctaveSmooth', [[100, 110, 120, 130], [-10, NaN, -10, -10], '1/3']);
    expect(r.ok).toBe(true);
    expect((r.result as number[]).filter((_, i) => i !== 1).every((v) => Math.abs(v + 10) < 1e-9)).toBe(true);
  });

  it.each([
    [
      'silence',
      (r: Record<string, unknown>) => (r.magnitude = (r.magnitude as number[]).map(() => -Infinity)),
      'magnitude',
    ],
    [
      'a single point',
      (r: Record<string, unknown>) => Object.assign(r, { freq: [1000], magnitude: [0], phase: [0] }),
      'freq',
    ],
    ['a NaN phase', (r: Record<string, unknown>) => ((r.phase as number[])[5] = NaN), 'phase'],
    ['mismatched grids', (r: Record<string, unknown>) => (r.magnitude as number[]).pop(), 'array-length'],
  ])('solveCompletePhaseCrossoverSystem with %s refuses with "invalid-record" and the field', (_, edit, field) => {
    const ds = [
      { channelIndex: 0, speakerType: 'WooferFL', arrivalMs: 2, lpf: LR(400) },
      { channelIndex: 1, speakerType: 'MidrangeFL', arrivalMs: 2, hpf: LR(400) },
    ];
    const records = ds.map(timingRecord);
    edit(records[1]);
    const r = run('solveCompletePhaseCrossoverSystem', [records, ds, {}]);
    expect(r.ok).toBe(true);
    expect(r.result).toMatchObject({ ok: false, reason: 'invalid-record', channelIndex: 1, field });
  });
});
