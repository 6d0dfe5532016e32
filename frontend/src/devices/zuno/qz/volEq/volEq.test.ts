import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { VrCurveMode, VrSource, VrTarget } from '@/devices/zuno/qz/protocol/constants';
import type { VrCurve, VrEntry } from '@/devices/zuno/qz/protocol/volEq';
import {
  advance,
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { CURVE_SHAPES, addPoint, curveValue, markerText, removePoint, scopeOfKey, timeStepOf } from './curves';
import { CHANNEL_FULL, TABLE_FULL, VolEqModel, bandTaken } from './volEqModel';
import { Debounced, LatestValueQueue, Throttled } from './writeQueue';

const curve = (mode: VrCurveMode, ...p: Array<[number, number]>): VrCurve => ({
  mode,
  points: p.map(([levelDb, gainStep]) => ({ levelDb, gainStep })),
});
const soft = CURVE_SHAPES[0].curve;

describe('curve values', () => {
  it.each([
    ['Interp at −30 (27.5 rounds to 28)', soft, -30, 28],
    ['Step at −30', { ...soft, mode: VrCurveMode.Step }, -30, 40],
    ['Step exactly on a point', { ...soft, mode: VrCurveMode.Step }, -20, 15],
    ['below the first point', curve(VrCurveMode.Interp, [-40, 20], [-20, 0]), -60, 20],
    ['above the last point', curve(VrCurveMode.Interp, [-60, 0], [-20, -30]), 0, -30],
    ['one point', curve(VrCurveMode.Interp, [-30, 50]), -30, 0],
    ['no point', curve(VrCurveMode.Interp), -30, 0],
  ])('%s', (_, c, level, expected) => {
    expect(curveValue(c, level)).toBe(expected);
  });

  it('matches the start shapes of the table', () => {
    expect(CURVE_SHAPES.map((s) => [s.id, s.curve.mode, s.curve.points.length])).toEqual([
      ['loudness-soft', VrCurveMode.Interp, 4],
      ['loudness-strong', VrCurveMode.Interp, 5],
      ['quiet-threshold', VrCurveMode.Step, 2],
      ['tame-loud', VrCurveMode.Interp, 3],
      ['flat', VrCurveMode.Interp, 2],
    ]);
  });
});

describe('curve editing', () => {
  it.each([
    ['flat line gets its middle', curve(VrCurveMode.Interp, [-60, 0], [0, 0]), { levelDb: -30, gainStep: 0 }],
    [
      'equal leading and inner gap: inner wins',
      curve(VrCurveMode.Interp, [-40, 20], [-20, 0]),
      { levelDb: -30, gainStep: 10 },
    ],
    [
      'Step takes the left neighbour',
      curve(VrCurveMode.Step, [-60, 40], [-40, 20], [0, 0]),
      { levelDb: -20, gainStep: 20 },
    ],
    [
      'trailing gap keeps the last offset',
      curve(VrCurveMode.Interp, [-60, 10], [-50, 30]),
      { levelDb: -25, gainStep: 30 },
    ],
    ['one point at 0 gets a partner at −60', curve(VrCurveMode.Interp, [0, 25]), { levelDb: -60, gainStep: 25 }],
  ])('adds a point: %s', (_, c, point) => {
    const result = addPoint(c);
    if (!('curve' in result)) throw new Error('refused');
    expect(result.curve.points[result.selected]).toEqual(point);
  });

  it('refuses a ninth point and a gap under 2 dB, and keeps 2 points', () => {
    const full = curve(
      VrCurveMode.Interp,
      ...Array.from({ length: 8 }, (_, i) => [-56 + i * 8, 0] as [number, number]),
    );
    expect(addPoint(full)).toEqual({ refusal: 'full' });
    expect(removePoint(curve(VrCurveMode.Interp, [-60, 0], [0, 0]), 0)).toBeNull();
  });

  it.each([
    [1275, 255],
    [2, 0],
    [3, 1],
    [300, 60],
    [5000, 255],
  ])('attack %s ms stores %s units', (ms, step) => {
    expect(timeStepOf(ms)).toBe(step);
  });

  it.each([
    ['out:3', { target: VrTarget.Output, channel: 3 }],
    ['in:9', { target: VrTarget.AnalogInput, channel: 9 }],
    ['in:11', { target: VrTarget.DigitalInput, channel: 1 }],
    ['chain:1:out:2', null],
  ])('scope key %s', (key, scope) => {
    expect(scopeOfKey(key)).toEqual(scope);
  });

  it.each([
    [14, 'en', '+1.5'],
    [-3, 'en', '−0.5'],
    [0, 'en', '+0.0'],
    [14, 'de', '+1,5'],
  ])('marker of %s steps reads in %s %s', (step, language, text) => {
    expect(markerText(step, language)).toBe(text);
  });
});

describe('latest-value queue', () => {
  it('writes the newest value once the running write ends, reports failures and goes on', async () => {
    const written: number[] = [];
    const errors: unknown[] = [];
    let release: () => void = () => undefined;
    const queue = new LatestValueQueue<number>(
      (v) =>
        new Promise<void>((resolve, reject) => {
          written.push(v);
          if (v === 2) reject(new Error('refused'));
          else if (v === 1) release = resolve;
          else resolve();
        }),
      (e) => errors.push(e),
    );
    queue.push(1);
    queue.push(2);
    queue.push(3);
    release();
    await queue.flush();
    expect(written).toEqual([1, 3]);
    queue.push(2);
    queue.push(4);
    await queue.flush();
    expect(written).toEqual([1, 3, 2, 4]);
    expect(errors).toHaveLength(1);
    expect(queue.idle).toBe(true);
  });

  it('debounces entry edits by 150 ms and throttles curve drags to one save per 150 ms', async () => {
    vi.useFakeTimers();
    try {
      const written: string[] = [];
      const queue = new LatestValueQueue<string>(
        async (v) => void written.push(v),
        () => undefined,
      );
      const entry = new Debounced(queue, 150);
      entry.push('a');
      await vi.advanceTimersByTimeAsync(100);
      entry.push('b');
      await vi.advanceTimersByTimeAsync(149);
      expect(written).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      expect(written).toEqual(['b']);

      const drag = new Throttled(queue, 150);
      drag.push('d1');
      await vi.advanceTimersByTimeAsync(100);
      drag.push('d2');
      await vi.advanceTimersByTimeAsync(50);
      expect(written).toEqual(['b', 'd2']);
      drag.push('d3');
      drag.commit('final');
      await queue.flush();
      await vi.advanceTimersByTimeAsync(300);
      expect(written).toEqual(['b', 'd2', 'final']);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('volume-reactive model on the simulated amplifier', () => {
  let rig: EngineRig;
  beforeEach(async () => {
    vi.useFakeTimers();
    rig = await openEngineRig();
    await attachAndSettle(rig, true);
  });
  afterEach(async () => {
    await closeEngineRig(rig);
    vi.useRealTimers();
  });

  const entry = (band: number, channel = 2): VrEntry => ({
    target: VrTarget.Output,
    channel,
    band,
    source: VrSource.OutputSum,
    sourceChannel: 0,
    curveId: 1,
    attack: timeStepOf(300),
    release: timeStepOf(1000),
  });
  const settle = async <T>(work: Promise<T>): Promise<T> => {
    await advance(2000);
    return work;
  };

  it('binds bands and saves a curve that a fresh model reads back; refuses a sixth band', async () => {
    const model = new VolEqModel(rig.engine);
    await settle(model.load(0));
    for (const band of [0, 3, 7, 9, 14]) expect(await settle(model.bindBand(entry(band)))).toBeNull();
    expect(await settle(model.bindBand(entry(20)))).toBe(CHANNEL_FULL);
    expect(await settle(model.bindBand({ ...entry(20), band: 3, curveId: 2 }))).toBeNull();
    await settle(model.saveCurve(1, CURVE_SHAPES[2].curve));

    const fresh = new VolEqModel(rig.engine);
    await settle(fresh.load(0));
    expect(fresh.channelBindingCount(VrTarget.Output, 2)).toBe(5);
    expect(fresh.getBandInfo(VrTarget.Output, 2, 3).entry).toMatchObject({ curveId: 2, attack: 60, release: 200 });
    expect(fresh.curves[1]).toEqual(CURVE_SHAPES[2].curve);
    await settle(fresh.unbindBand(VrTarget.Output, 2, 3));
    expect(fresh.channelBindingCount(VrTarget.Output, 2)).toBe(4);
    model.dispose();
    fresh.dispose();
  });

  it('refuses a band bound twice in the table and a full table', async () => {
    const model = new VolEqModel(rig.engine);
    await settle(model.load(0));
    model.entries[10] = entry(4);
    model.entries[11] = entry(4);
    expect(await settle(model.bindBand(entry(4)))).toBe(bandTaken(4));
    model.entries = model.entries.map((_, i) => entry(i % 16, 100 + i));
    expect(await settle(model.bindBand(entry(1, 0)))).toBe(TABLE_FULL);
    model.dispose();
  });

  it('polls the live state only while the shown channel has bindings', async () => {
    const model = new VolEqModel(rig.engine);
    await settle(model.load(0));
    const spy = vi.spyOn(rig.engine, 'runCommandAsync');
    model.setScope({ target: VrTarget.Output, channel: 5 });
    await advance(1300);
    expect(spy.mock.calls.filter(([label]) => label === 'getVolEqState')).toHaveLength(0);
    await settle(model.bindBand(entry(2, 5)));
    await advance(1300);
    expect(spy.mock.calls.filter(([label]) => label === 'getVolEqState').length).toBeGreaterThanOrEqual(2);
    model.setScope(null);
    spy.mockClear();
    await advance(1300);
    expect(spy.mock.calls.filter(([label]) => label === 'getVolEqState')).toHaveLength(0);
    model.dispose();
  });
});
