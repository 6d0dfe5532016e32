import { describe, expect, it, vi } from 'vitest';
import type { MeterScope } from '@/models';
import {
  createLoopDrain,
  displayDeviceName,
  drainAfterStop,
  type DrainClock,
  type DrainMeters,
  type DrainResult,
} from './noiseDrain';

/** A clock whose time moves only when the test says so. */
function manualClock(start = 0) {
  let now = start;
  let timers: Array<{ at: number; fn: () => void; id: number }> = [];
  let ids = 0;
  const clock: DrainClock = {
    now: () => now,
    setTimeout(fn, ms) {
      const id = ++ids;
      timers.push({ at: now + ms, fn, id });
      return id;
    },
    clearTimeout(id) {
      timers = timers.filter((t) => t.id !== id);
    },
  };
  return {
    clock,
    async advance(ms: number) {
      const end = now + ms;
      for (;;) {
        const due = timers.filter((t) => t.at <= end).sort((a, b) => a.at - b.at)[0];
        if (!due) break;
        timers = timers.filter((t) => t !== due);
        now = due.at;
        due.fn();
        await Promise.resolve();
        await Promise.resolve();
      }
      now = end;
      await Promise.resolve();
    },
  };
}

/** Input meters whose readings the test pushes, one update at a time. */
function fakeMeters(channels: number) {
  let levels = new Array<number>(channels).fill(-20);
  const listeners = new Set<() => void>();
  let attached = 0;
  const meters: DrainMeters = {
    availableKinds: ['input', 'output'],
    getDb: (scope: MeterScope) => levels[scope.channel],
    attach() {
      attached++;
      return () => void attached--;
    },
    subscribe(_scope, listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
  return {
    meters,
    attached: () => attached,
    listeners: () => listeners.size,
    update(next: number[]) {
      levels = next;
      listeners.forEach((l) => l());
    },
  };
}

const settle = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

describe('drain before the speakers come back', () => {
  // Each row: the meter updates after the 500 ms floor (time since the stop, levels of inputs 0 and 2),
  // the result, and when it came (ms after the stop).
  it.each<[string, Array<[number, number[]]>, DrainResult, number]>([
    [
      'two quiet updates in a row',
      [
        [600, [-50, -99]],
        [700, [-46, -Infinity]],
      ],
      'quiet',
      700,
    ],
    [
      'one quiet update, then loud, then quiet twice',
      [
        [600, [-50, -60]],
        [700, [-50, -30]],
        [800, [-60, -60]],
        [900, [-60, -60]],
      ],
      'quiet',
      900,
    ],
    [
      'an input at exactly -45 dB is not quiet',
      [
        [600, [-45, -60]],
        [700, [-60, -45]],
      ],
      'timeout',
      3000,
    ],
    ['never quiet: the limit after the stop', [[600, [-10, -10]]], 'timeout', 3000],
  ])('%s', async (_name, updates, result, at) => {
    const { clock, advance } = manualClock(10_000);
    const m = fakeMeters(3);
    const onTimeout = vi.fn();
    let settled: { result: DrainResult; at: number } | null = null;
    void drainAfterStop(10_000, { meters: m.meters, channels: [0, 2], clock, onTimeout }).then((r) => {
      settled = { result: r, at: clock.now() - 10_000 };
    });
    await advance(499);
    expect(m.attached()).toBe(0);
    await advance(1);
    await settle();
    expect(m.attached()).toBe(1);
    let time = 500;
    for (const [when, levels] of updates) {
      await advance(when - time);
      time = when;
      m.update([levels[0], -20, levels[1]]);
      await settle();
    }
    await advance(3000 - time);
    await settle();
    expect(settled).toEqual({ result, at });
    expect(onTimeout).toHaveBeenCalledTimes(result === 'timeout' ? 1 : 0);
    // Input reporting is off again and nothing listens.
    expect(m.attached()).toBe(0);
    expect(m.listeners()).toBe(0);
  });

  it.each<[string, number | null, boolean, number[], DrainResult, number]>([
    ['nothing sounded', null, true, [0], 'none', 0],
    ['no meters: the fixed wait only', 1000, false, [0], 'floor', 500],
    ['no inputs to watch', 1000, true, [], 'floor', 500],
    ['stopped long ago: the floor is behind', -5000, false, [0], 'floor', 0],
  ])('%s', async (_name, stoppedAt, withMeters, channels, result, waited) => {
    const { clock, advance } = manualClock(1000);
    const m = fakeMeters(1);
    let done: { result: DrainResult; at: number } | null = null;
    void drainAfterStop(stoppedAt, { meters: withMeters ? m.meters : null, channels, clock }).then((r) => {
      done = { result: r, at: clock.now() - 1000 };
    });
    await settle();
    await advance(600);
    await settle();
    expect(done).toEqual({ result, at: waited });
    expect(m.attached()).toBe(0);
  });

  it.each([
    ['during the fixed wait', 200],
    ['while watching the inputs', 800],
  ])('a disposal %s ends the drain and switches reporting off', async (_name, when) => {
    const { clock, advance } = manualClock(0);
    const m = fakeMeters(1);
    const abort = new AbortController();
    const onTimeout = vi.fn();
    let result: DrainResult | null = null;
    void drainAfterStop(0, { meters: m.meters, channels: [0], clock, signal: abort.signal, onTimeout }).then(
      (r) => (result = r),
    );
    await advance(when);
    await settle();
    abort.abort();
    await settle();
    expect(result).toBe('cancelled');
    await advance(5000);
    expect(onTimeout).not.toHaveBeenCalled();
    expect(m.attached()).toBe(0);
    expect(m.listeners()).toBe(0);
  });
});

describe('drain over several players', () => {
  const player = (stop: number | null) => {
    let pending = stop;
    return { pendingStop: () => pending, clearPendingStop: () => void (pending = null) };
  };

  it.each<[string, Array<number | null>, number | null]>([
    ['none pending', [null, null], null],
    ['the noise only', [1200, null], 1200],
    ['the one that stopped last counts', [1200, 1900], 1900],
    ['order does not matter', [2500, 1900], 2500],
  ])('%s', async (_name, stops, drained) => {
    const players = stops.map(player);
    const run = vi.fn((at: number) => Promise.resolve<DrainResult>(at > 0 ? 'quiet' : 'floor'));
    const drain = createLoopDrain(() => players, run);
    expect(await drain()).toBe(drained === null ? 'none' : 'quiet');
    if (drained === null) expect(run).not.toHaveBeenCalled();
    else expect(run.mock.calls).toEqual([[drained]]);
    // The others' pending drains are cleared: a second call has nothing left.
    expect(players.map((p) => p.pendingStop())).toEqual(stops.map(() => null));
    expect(await drain()).toBe('none');
  });

  it('a caller that finds nothing newer waits for the drain that runs', async () => {
    const players = [player(100)];
    let finish: (r: DrainResult) => void = () => undefined;
    const drain = createLoopDrain(
      () => players,
      () => new Promise<DrainResult>((r) => (finish = r)),
    );
    const first = drain();
    let second: DrainResult | null = null;
    void drain().then((r) => (second = r));
    await settle();
    expect(second).toBeNull();
    finish('timeout');
    expect(await first).toBe('timeout');
    await settle();
    expect(second).toBe('timeout');
  });
});

describe('sink name', () => {
  it.each([
    ['DONTAPPLYCEVOLUME_Radio', 'Radio'],
    ['dontapplycevolume: Car Kit', 'Car Kit'],
    ['dontapplycevolume-  JBL', 'JBL'],
    ['My dontapplycevolume', 'My dontapplycevolume'],
    ['Radio', 'Radio'],
  ])('%s shows as %s', (name, shown) => expect(displayDeviceName(name)).toBe(shown));
});
