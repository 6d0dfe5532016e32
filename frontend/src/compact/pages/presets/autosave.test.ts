import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAutosaveSwitch, startAutosave } from './autosave';

describe('autosave', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const rig = (over: Partial<ReturnType<Parameters<typeof startAutosave>[0]['state']>> = {}) => {
    const state = {
      enabled: true,
      firmwareReportsPeers: true,
      activeSlot: 2,
      peerAttached: false,
      outputsHeld: false,
      dirty: true,
      ...over,
    };
    const saves: number[] = [];
    const results: Array<{ slot: number; error: unknown }> = [];
    let fail = false;
    const stop = startAutosave({
      state: () => state,
      save: async (slot) => {
        saves.push(slot);
        if (fail) throw new Error('flash busy');
        state.dirty = false;
      },
      onResult: (r) => results.push(r),
    });
    return { state, saves, results, stop, failNext: (v: boolean) => (fail = v) };
  };

  it('writes the active slot of a changed preset within 10 s, and only once', async () => {
    const r = rig();
    await vi.advanceTimersByTimeAsync(9999);
    expect(r.saves).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(r.saves).toEqual([2]);
    await vi.advanceTimersByTimeAsync(30000);
    expect(r.saves).toEqual([2]);
    r.stop();
  });

  it.each([
    ['an unchanged preset', { dirty: false }],
    ['another tuner attached', { peerAttached: true }],
    ['outputs held for a measurement', { outputsHeld: true }],
    ['firmware without host-client reporting', { firmwareReportsPeers: false }],
    ['the switch off', { enabled: false }],
  ])('writes nothing with %s', async (_, over) => {
    const r = rig(over);
    await vi.advanceTimersByTimeAsync(60000);
    expect(r.saves).toEqual([]);
    r.stop();
  });

  it('reports a failed write and tries again on the next tick', async () => {
    const r = rig();
    r.failNext(true);
    await vi.advanceTimersByTimeAsync(10000);
    expect(r.results).toHaveLength(1);
    expect(String(r.results[0].error)).toContain('flash busy');
    r.failNext(false);
    await vi.advanceTimersByTimeAsync(10000);
    expect(r.saves).toEqual([2, 2]);
    expect(r.results[1]).toEqual({ slot: 2, error: null });
    r.stop();
  });

  it('keeps the switch in memory when web storage fails and notifies readers', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
    };
    const sw = createAutosaveSwitch(broken);
    const heard = vi.fn();
    sw.subscribe(heard);
    expect(sw.get()).toBe(false);
    sw.set(true);
    expect(sw.get()).toBe(true);
    expect(heard).toHaveBeenCalledTimes(1);
    const store = new Map<string, string>();
    const ok = createAutosaveSwitch({ getItem: (k) => store.get(k) ?? null, setItem: (k, v) => void store.set(k, v) });
    ok.set(true);
    expect(store.get('zuno-mobile-autosave')).toBe('1');
  });
});
