import { describe, expect, it } from 'vitest';
import { DelaySetAsideStore, engineDelayAccess, type DelayAccess, type DelayEngine } from './delayAside';

/** One channel's delay in memory; `failWrites` makes every write throw. */
function channel(samples: number, preset = 0) {
  const state = { samples, preset, failWrites: false, writes: [] as number[] };
  const access: DelayAccess = {
    preset: () => state.preset,
    read: () => state.samples,
    write: (v) => {
      if (state.failWrites) throw new Error('refused');
      state.writes.push(v);
      state.samples = v;
    },
  };
  return { state, access };
}

const KEY = 'f1e1:GRAND:sn7/out:2';

describe('delays set aside', () => {
  it.each([
    { name: 'a delay is set aside and 0 written', start: 480, steps: [], outcome: 'aside', samples: 0, saved: 480 },
    { name: 'a delay of 0 is left alone', start: 0, steps: [], outcome: 'unchanged', samples: 0, saved: null },
    {
      name: 'toggling again restores it',
      start: 480,
      steps: ['toggle'],
      outcome: 'restored',
      samples: 480,
      saved: null,
    },
    {
      name: 'under another preset the kept value is dropped, nothing written',
      start: 480,
      steps: ['preset'],
      outcome: 'dropped',
      samples: 0,
      saved: null,
    },
    {
      name: 'a delay written since then replaces the kept value',
      start: 480,
      steps: ['edit'],
      outcome: 'aside',
      samples: 0,
      saved: 100,
    },
  ])('$name', async ({ start, steps, outcome, samples, saved }) => {
    const store = new DelaySetAsideStore();
    const ch = channel(start);
    if (steps.length > 0) {
      await store.toggle(KEY, ch.access);
      if (steps.includes('preset')) ch.state.preset = 1;
      if (steps.includes('edit')) ch.state.samples = 100;
    }
    expect(await store.toggle(KEY, ch.access)).toBe(outcome);
    expect(ch.state.samples).toBe(samples);
    expect(store.savedFor(KEY, ch.state.preset)).toBe(saved);
  });

  it('refuses while the other store holds the channel, and only then', async () => {
    const chain = new DelaySetAsideStore();
    const dsp = new DelaySetAsideStore();
    const ch = channel(300);
    expect(await dsp.toggle(KEY, ch.access)).toBe('aside');
    expect(await chain.toggle(KEY, ch.access, { refuseWhileHeldBy: dsp })).toBe('refused');
    expect(ch.state.writes).toEqual([0]);
    expect(chain.heldFor(KEY, 0, 0)).toBeNull();
    expect(await dsp.toggle(KEY, ch.access)).toBe('restored');
    expect(await chain.toggle(KEY, ch.access, { refuseWhileHeldBy: dsp })).toBe('aside');
    expect(chain.heldFor(KEY, 0, ch.state.samples)).toBe(300);
  });

  it('keeps nothing when 0 cannot be written, and keeps the value when the restore fails', async () => {
    const store = new DelaySetAsideStore();
    const ch = channel(250);
    ch.state.failWrites = true;
    await expect(store.toggle(KEY, ch.access)).rejects.toThrow('refused');
    expect(store.savedFor(KEY, 0)).toBeNull();
    ch.state.failWrites = false;
    await store.toggle(KEY, ch.access);
    ch.state.failWrites = true;
    await expect(store.toggle(KEY, ch.access)).rejects.toThrow('refused');
    expect(store.heldFor(KEY, 0, 0)).toBe(250);
  });

  it('runs one toggle at a time', async () => {
    const store = new DelaySetAsideStore();
    const ch = channel(90);
    const [a, b] = await Promise.all([store.toggle(KEY, ch.access), store.toggle(KEY, ch.access)]);
    expect([a, b]).toEqual(['aside', 'unchanged']);
    expect(ch.state.writes).toEqual([0]);
  });

  it.each([
    { name: 'writes the kept value back', edit: null, heldByOther: false, outcome: 'restored', samples: 250 },
    {
      name: 'only drops it after a delay was written since',
      edit: 40,
      heldByOther: false,
      outcome: 'dropped',
      samples: 40,
    },
    {
      name: 'is refused while the other store holds the channel',
      edit: null,
      heldByOther: true,
      outcome: 'refused',
      samples: 0,
    },
  ])('restoring one channel $name', async ({ edit, heldByOther, outcome, samples }) => {
    const store = new DelaySetAsideStore();
    const other = new DelaySetAsideStore();
    const ch = channel(250);
    await store.toggle(KEY, ch.access);
    if (heldByOther) other.adopt({ key: KEY, preset: 0, samples: 99 });
    if (edit !== null) ch.state.samples = edit;
    expect(await store.restoreOne(KEY, ch.access, { refuseWhileHeldBy: other })).toBe(outcome);
    expect(ch.state.samples).toBe(samples);
    expect(store.savedFor(KEY, 0)).toBe(outcome === 'refused' ? 250 : null);
    expect(await new DelaySetAsideStore().restoreOne(KEY, ch.access)).toBe('unchanged');
  });
});

describe('delays set aside in a delay group', () => {
  /** Four outputs, 0..2 in one delay group; the engine moves the group by the same step unless kept. */
  function groupEngine(delays: number[]) {
    const outputs = delays.map((delay, i) => ({ delay, delayGroup: i < 3 ? 'Group0' : 'None' }));
    const engine: DelayEngine = {
      getState: () => ({ selectedPreset: 0, outputChannels: outputs }),
      getOutputChannel: (i) => outputs[i],
      getInputChannel: () => undefined,
      setOutputDelay: async (i, samples, mirror, keep) => {
        const members = [i];
        if (mirror !== false && outputs[i].delayGroup !== 'None')
          outputs.forEach((o, j) => {
            if (j !== i && o.delayGroup === outputs[i].delayGroup && (!keep || keep(j))) members.push(j);
          });
        let step = samples - outputs[i].delay;
        for (const j of members)
          step = step > 0 ? Math.min(step, 1300 - outputs[j].delay) : Math.max(step, -outputs[j].delay);
        for (const j of members) outputs[j].delay += step;
      },
      setInputDelay: async () => undefined,
    };
    const names = {
      keyOf: (k: 'in' | 'out', i: number) => `u1/${k}:${i}`,
      labelOf: (_: 'in' | 'out', i: number) => `CH ${i + 1}`,
    };
    return { outputs, access: (i: number) => engineDelayAccess(engine, 'out', i, names) };
  }

  it('moves the group with the channel, leaves a member put aside elsewhere alone and names it, and moves back', async () => {
    const chain = new DelaySetAsideStore();
    const dsp = new DelaySetAsideStore();
    const g = groupEngine([200, 200, 150, 80]);
    // CH 3 is put aside on the DSP page first: its group steps down with it.
    expect(await dsp.toggle('u1/out:2', g.access(2))).toBe('aside');
    expect(g.outputs.map((o) => o.delay)).toEqual([50, 50, 0, 80]);
    // CH 1 in the chain view: CH 2 goes to 0 with it, CH 3 is left alone, CH 4 is not in the group.
    expect(await chain.toggle('u1/out:0', g.access(0), { refuseWhileHeldBy: dsp })).toBe('aside');
    expect(g.outputs.map((o) => o.delay)).toEqual([0, 0, 0, 80]);
    expect(chain.leftAloneFor('u1/out:0', 0)).toEqual([{ key: 'u1/out:2', label: 'CH 3' }]);
    expect(chain.leftAloneFor('u1/out:0', 1)).toEqual([]);
    expect(dsp.leftAloneFor('u1/out:2', 0)).toEqual([]);
    // Restoring CH 1 brings CH 2 back; CH 3 stays put aside on the DSP page.
    expect(await chain.restoreOne('u1/out:0', g.access(0), { refuseWhileHeldBy: dsp })).toBe('restored');
    expect(g.outputs.map((o) => o.delay)).toEqual([50, 50, 0, 80]);
    expect(dsp.savedFor('u1/out:2', 0)).toBe(150);
    expect(await dsp.toggle('u1/out:2', g.access(2))).toBe('restored');
    expect(g.outputs.map((o) => o.delay)).toEqual([200, 200, 150, 80]);
  });
});

describe('a whole set of channels put aside together', () => {
  /** Channels by key: delay and preset, with a list of the writes and an optional failing key. */
  function bank(start: Record<string, number>) {
    const delays = new Map(Object.entries(start));
    const state = { preset: 0, failKey: null as string | null, writes: [] as string[] };
    const write = (key: string, samples: number) => {
      if (key === state.failKey) throw new Error(`refused ${key}`);
      state.writes.push(`${key}=${samples}`);
      delays.set(key, samples);
    };
    const channels = () => [...delays].map(([key, samples]) => ({ key, preset: state.preset, samples }));
    const current = (key: string) => (delays.has(key) ? { preset: state.preset, samples: delays.get(key)! } : null);
    return { delays, state, write, channels, current };
  }

  it('zeroes every delayed channel, leaves those held by either store alone, and restores them as a whole', async () => {
    const b = bank({ a: 100, b: 0, c: 250, d: 40, e: 75 });
    const chain = new DelaySetAsideStore();
    const dsp = new DelaySetAsideStore();
    dsp.adopt({ key: 'd', preset: 0, samples: 90 });
    b.delays.set('d', 0);
    chain.adopt({ key: 'e', preset: 0, samples: 300 });
    b.delays.set('e', 0);
    const result = await chain.setAsideAll('outs', b.channels(), (k) => b.write(k, 0), { refuseWhileHeldBy: dsp });
    expect(result).toEqual({ aside: ['a', 'c'], leftAlone: ['d', 'e'] });
    expect(Object.fromEntries(b.delays)).toEqual({ a: 0, b: 0, c: 0, d: 0, e: 0 });
    expect(chain.batchKeys('outs')).toEqual(['a', 'c']);
    // c was written since: its kept value is dropped, a comes back; e (put aside on its own) stays aside.
    b.delays.set('c', 12);
    b.state.writes.length = 0;
    const back = await chain.restoreAll('outs', b.current, (k, v) => b.write(k, v), { refuseWhileHeldBy: dsp });
    expect(back).toEqual({ restored: ['a'], dropped: ['c'], refused: [] });
    expect(b.state.writes).toEqual(['a=100']);
    expect(chain.savedFor('e', 0)).toBe(300);
    expect(chain.batchKeys('outs')).toEqual([]);
  });

  it('a refused write fails the set-aside, keeps what was zeroed and forgets the rest', async () => {
    const b = bank({ a: 100, b: 200, c: 300 });
    const store = new DelaySetAsideStore();
    b.state.failKey = 'b';
    await expect(store.setAsideAll('outs', b.channels(), (k) => b.write(k, 0))).rejects.toThrow('refused b');
    expect(store.batchKeys('outs')).toEqual(['a']);
    expect(Object.fromEntries(b.delays)).toEqual({ a: 0, b: 200, c: 300 });
    // A restore on another preset only drops the kept value.
    b.state.preset = 1;
    expect(await store.restoreAll('outs', b.current, (k, v) => b.write(k, v))).toEqual({
      restored: [],
      dropped: ['a'],
      refused: [],
    });
    expect(b.delays.get('a')).toBe(0);
  });
});
