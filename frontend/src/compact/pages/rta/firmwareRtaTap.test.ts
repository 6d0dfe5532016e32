import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RtaModel } from '@/models';
import { runFirmwareRtaTap, type TapView } from './firmwareRtaTap';

function rig(options: { refuse?: boolean } = {}) {
  const routes: Array<[number, number, number]> = [];
  const model: RtaModel = {
    available: () => true,
    setRouting: async (s, l, r) => {
      routes.push([s, l, r]);
      if (options.refuse && routes.length === 1) throw new Error('busy');
    },
  };
  let handler: ((l: number[], r: number[]) => void) | null = null;
  let users = 0;
  const engine = {
    generation: 1,
    acquireRtaBandsStream: () => {
      users++;
      return () => users--;
    },
    onRtaBands: (h: (l: number[], r: number[]) => void) => {
      handler = h;
      return () => (handler = null);
    },
    getState() {
      return { connectionGeneration: this.generation };
    },
  };
  const views: TapView[] = [];
  const start = (channel: number) =>
    runFirmwareRtaTap({
      model,
      engine,
      tap: { source: 'out', channel, name: `OUT ${channel + 1}`, label: '' },
      sourceChannels: [0, 1, 2, 3, 4],
      averaging: 1,
      connected: () => true,
      onView: (v) => views.push(v),
      now: () => Date.now(),
    });
  const send = (left: number[], right: number[]) => handler?.(left, right);
  return { routes, engine, views, start, send, users: () => users, last: () => views[views.length - 1] };
}

const bands = (v: number) => Array.from({ length: 31 }, () => v);

describe('firmware RTA tap', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('routes OUT 4 to the pair 3 + 4, reads the right half, and gives the route back when it stops', async () => {
    const r = rig();
    const stop = r.start(3);
    expect(r.routes).toEqual([[1, 2, 3]]);
    await vi.advanceTimersByTimeAsync(100);
    expect(r.last().status).toBe('routing');
    r.send(bands(-50), bands(-10));
    await vi.advanceTimersByTimeAsync(50);
    expect(r.last().frame).toBeNull(); // frames within 250 ms of the route are ignored
    await vi.advanceTimersByTimeAsync(500);
    expect(r.last().status).toBe('settling');
    r.send(bands(-50), bands(-10));
    await vi.advanceTimersByTimeAsync(50);
    expect(r.last().frame?.[0]).toBeCloseTo(-10, 9);
    await vi.advanceTimersByTimeAsync(1000);
    r.send(bands(-50), bands(-12));
    await vi.advanceTimersByTimeAsync(50);
    expect(r.last().status).toBe('live');
    await vi.advanceTimersByTimeAsync(500);
    expect(r.last().status).toBe('idle');
    expect(r.users()).toBe(1);
    stop();
    expect(r.users()).toBe(0);
    expect(r.routes[r.routes.length - 1]).toEqual([0, 0, 1]);
  });

  it('says waiting, then no frames after 3 s; after a reconnect of the same generation, idle', async () => {
    const r = rig();
    let stop = r.start(2);
    await vi.advanceTimersByTimeAsync(2000);
    expect(r.last().status).toBe('waiting');
    await vi.advanceTimersByTimeAsync(1100);
    expect(r.last().status).toBe('no-frames');
    r.send(bands(-20), bands(-30));
    await vi.advanceTimersByTimeAsync(50);
    expect(r.last().frame?.[0]).toBeCloseTo(-20, 9); // OUT 3 reads the left half
    stop();
    stop = r.start(2);
    await vi.advanceTimersByTimeAsync(3100);
    expect(r.last().status).toBe('idle');
    stop();
    r.engine.generation = 2;
    stop = r.start(2);
    await vi.advanceTimersByTimeAsync(3100);
    expect(r.last().status).toBe('no-frames');
    stop();
  });

  it('reports a refused route', async () => {
    const r = rig({ refuse: true });
    const stop = r.start(0);
    await vi.advanceTimersByTimeAsync(100);
    expect(r.last().status).toBe('route-failed');
    stop();
  });
});
