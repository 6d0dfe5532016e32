import { describe, expect, it } from 'vitest';
import { DelaySetAsideStore, type DelayAccess } from './delayAside';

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
});
