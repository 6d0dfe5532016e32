import { describe, expect, it, vi } from 'vitest';
import { DelaySetAsideStore } from '@/editors';
import { KEPT_DELAY_MAX_AGE_MS, KeptDelayLedger, parseKeptDelays, type LedgerUnit } from './keptDelayLedger';

const DAY = 24 * 60 * 60 * 1000;
const KEY = 'delayPutAside.perDsp';

/** Keys as "e<n>:<unit>/<kind>:<index>": the engine number is not part of the unit. */
const keys = {
  parse(key: string) {
    const m = /^e\d+:([^/]+)\/(in|out):(\d+)$/.exec(key);
    return m ? { unit: m[1], kind: m[2] as 'in' | 'out', index: Number(m[3]) } : null;
  },
};

function setup(stored: unknown, now = 100 * DAY) {
  const saved = new Map<string, unknown>([[KEY, stored]]);
  const prefs = {
    get: async <T>(k: string) => (saved.get(k) ?? null) as T | null,
    set: vi.fn(async (k: string, v: unknown) => void saved.set(k, v)),
  };
  const store = new DelaySetAsideStore();
  const clock = { now };
  const ledger = new KeptDelayLedger({
    store,
    keys,
    prefs,
    storageKey: KEY,
    now: () => clock.now,
    log: { warn: vi.fn() },
  });
  const written = () => (saved.get(KEY) as { entries: unknown[] }).entries;
  return { ledger, store, prefs, clock, written };
}

const entry = (over: Record<string, unknown> = {}) => ({
  unit: 'GRAND:sn7',
  kind: 'out',
  index: 2,
  preset: 1,
  samples: 48,
  batch: 'b1',
  at: 99 * DAY,
  ...over,
});

function unit(delays: Record<string, number>, preset = 1, engine = 5): LedgerUnit {
  return {
    unit: 'GRAND:sn7',
    preset,
    delayOf: (kind, index) => delays[`${kind}:${index}`] ?? 0,
    keyOf: (kind, index) => `e${engine}:GRAND:sn7/${kind}:${index}`,
  };
}

describe('kept-delay ledger', () => {
  it.each([
    ['wrong version', { v: 2, entries: [entry()] }, 0],
    ['no list', { v: 1 }, 0],
    ['negative index', { v: 1, entries: [entry({ index: -1 })] }, 0],
    ['zero samples', { v: 1, entries: [entry({ samples: 0 })] }, 0],
    ['bad kind', { v: 1, entries: [entry({ kind: 'side' })] }, 0],
    ['fractional preset', { v: 1, entries: [entry({ preset: 0.5 })] }, 0],
    ['empty unit', { v: 1, entries: [entry({ unit: '' })] }, 0],
    ['valid and invalid mixed', { v: 1, entries: [entry(), entry({ samples: -3 }), null] }, 1],
  ])('drops invalid stored entries: %s', (_name, raw, count) => {
    expect(parseKeptDelays(raw, 0)).toHaveLength(count);
  });

  it('stamps entries without a time on load and saves once', async () => {
    const { ledger, written, prefs } = setup({ v: 1, entries: [entry({ at: undefined })] }, 50 * DAY);
    await ledger.start();
    expect(prefs.set).toHaveBeenCalledTimes(1);
    expect(written()).toEqual([entry({ at: 50 * DAY })]);
  });

  it('writes the store entries, keeps first-seen times and never writes entries older than 30 days', async () => {
    const { ledger, store, clock, written } = setup({ v: 1, entries: [entry({ index: 5, at: 10 * DAY })] });
    await ledger.start();
    // The stored entry is 90 days old: gone at the first save.
    expect(written()).toEqual([]);
    store.adopt({ key: 'e3:GRAND:sn7/in:1', preset: 0, samples: 12, batch: 'x' });
    expect(written()).toEqual([
      { unit: 'GRAND:sn7', kind: 'in', index: 1, preset: 0, samples: 12, batch: 'x', at: 100 * DAY },
    ]);
    clock.now = 100 * DAY + KEPT_DELAY_MAX_AGE_MS;
    store.adopt({ key: 'e3:GRAND:sn7/in:1', preset: 0, samples: 13, batch: 'x' });
    expect(written()).toEqual([
      { unit: 'GRAND:sn7', kind: 'in', index: 1, preset: 0, samples: 13, batch: 'x', at: 100 * DAY },
    ]);
    clock.now += 1;
    store.adopt({ key: 'e3:GRAND:sn7/in:2', preset: 0, samples: 1 });
    expect(written()).toHaveLength(1);
  });

  it('adopts waiting entries whose delay is still 0, drops the others, leaves other presets waiting', async () => {
    const stored = {
      v: 1,
      entries: [
        entry({ index: 0, batch: 'a' }),
        entry({ index: 1, batch: 'a' }),
        entry({ index: 2, batch: 'b' }),
        entry({ index: 3, batch: 'b' }),
        entry({ index: 0, preset: 2 }),
      ],
    };
    const { ledger, store, written } = setup(stored);
    await ledger.start();
    ledger.adopt(unit({ 'out:0': 0, 'out:1': 0, 'out:2': 0, 'out:3': 96 }));
    const adopted = store.list();
    expect(adopted.map((e) => [e.key, e.samples])).toEqual([
      ['e5:GRAND:sn7/out:0', 48],
      ['e5:GRAND:sn7/out:1', 48],
      ['e5:GRAND:sn7/out:2', 48],
    ]);
    // One fresh batch id per stored batch.
    expect(adopted[0].batch).toBe(adopted[1].batch);
    expect(adopted[2].batch).not.toBe(adopted[0].batch);
    expect(adopted[0].batch).toMatch(/^kept-/);
    // Still held for preset 2; the dropped one is gone for good.
    expect(ledger.waiting().map((e) => e.preset)).toEqual([2]);
    expect(written()).toHaveLength(4);
    expect(written()).not.toContainEqual(expect.objectContaining({ index: 3, preset: 1 }));
    // A second read of the same preset finds nothing more to take.
    ledger.adopt(unit({}));
    expect(store.list()).toHaveLength(3);
  });

  it('starts empty when the stored ledger cannot be read', async () => {
    const { ledger, prefs } = setup(null);
    prefs.get = () => Promise.reject(new Error('gone'));
    await ledger.start();
    expect(ledger.waiting()).toEqual([]);
    expect(ledger.isReady()).toBe(true);
  });
});
