import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RtaModel } from '@/models';
import { holdRtaRoute, runFirmwareRtaTap, type TapView } from './firmwareRtaTap';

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

describe('RTA route given back after the link came back', () => {
  /** A model whose link drops and comes back; `load` ends the state load of the link that is up. */
  function linkRig(device: { serial: string; route: [number, number, number]; readFails?: boolean }) {
    const writes: Array<[number, number, number]> = [];
    let link = { serial: device.serial, generation: 1, up: true };
    let loadedGeneration = 1;
    const waiting = new Set<() => void>();
    const model: RtaModel = {
      available: () => link.up,
      setRouting: async (s, l, r) => {
        writes.push([s, l, r]);
        device.route = [s, l, r];
      },
      readRouting: async () => {
        if (device.readFails) throw new Error('no answer');
        const [source, left, right] = device.route;
        return { source, left, right };
      },
      link: () => ({ ...link }),
      whenLoaded(listener) {
        if (link.up && loadedGeneration === link.generation) {
          listener();
          return () => undefined;
        }
        waiting.add(listener);
        return () => waiting.delete(listener);
      },
    };
    return {
      model,
      writes,
      device,
      drop: () => (link = { ...link, up: false }),
      comeBack: (serial = link.serial) => (link = { serial, generation: link.generation + 1, up: true }),
      load() {
        loadedGeneration = link.generation;
        for (const l of [...waiting]) {
          waiting.delete(l);
          l();
        }
      },
    };
  }
  const outPair23 = { sourceCode: 1 as const, left: 2, right: 3, readRight: true };

  let warn: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  });
  afterEach(() => warn.mockRestore());

  it.each([
    ['the same amplifier still on the route gets the default back', 'A', null, false, [0, 0, 1], 0],
    ['another amplifier is left alone', 'B', null, false, [1, 2, 3], 1],
    ['a route changed while the link was down is left alone', 'A', [0, 4, 5], false, [0, 4, 5], 0],
    ['a routing read that fails is logged and nothing is written', 'A', null, true, [1, 2, 3], 1],
  ] as const)('%s', async (_name, serialAfter, changed, readFails, routeAfter, warnings) => {
    const r = linkRig({ serial: 'A', route: [0, 0, 1] });
    const share = holdRtaRoute(r.model, outPair23);
    await share.ready;
    expect(r.device.route).toEqual([1, 2, 3]);
    r.drop();
    share.release();
    await Promise.resolve();
    expect(r.writes).toHaveLength(1); // nothing is sent while the link is down
    r.comeBack(serialAfter);
    if (changed) r.device.route = [...changed];
    r.device.readFails = readFails;
    await Promise.resolve();
    expect(r.writes).toHaveLength(1); // nor before the new link's state is loaded
    r.load();
    await vi.waitFor(() => expect(r.device.route).toEqual(routeAfter));
    await new Promise((done) => setTimeout(done, 0));
    expect(r.device.route).toEqual(routeAfter);
    expect(warn).toHaveBeenCalledTimes(warnings);
  });

  it('gives the route back at once on the link it was set on, and after a reconnect that has loaded', async () => {
    const r = linkRig({ serial: 'A', route: [0, 0, 1] });
    holdRtaRoute(r.model, outPair23).release();
    expect(r.writes).toEqual([
      [1, 2, 3],
      [0, 0, 1],
    ]);
    const share = holdRtaRoute(r.model, outPair23);
    r.comeBack();
    r.load();
    share.release();
    await vi.waitFor(() => expect(r.writes).toHaveLength(4));
    expect(r.device.route).toEqual([0, 0, 1]);
  });

  it('drops a waiting give-back when the route is taken again', async () => {
    const r = linkRig({ serial: 'A', route: [0, 0, 1] });
    const first = holdRtaRoute(r.model, outPair23);
    r.drop();
    first.release();
    r.comeBack();
    const second = holdRtaRoute(r.model, { sourceCode: 0, left: 4, right: 5, readRight: false });
    r.load();
    await new Promise((done) => setTimeout(done, 0));
    expect(r.device.route).toEqual([0, 4, 5]);
    second.release();
    expect(r.device.route).toEqual([0, 0, 1]);
  });
});
