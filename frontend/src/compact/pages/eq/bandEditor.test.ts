import { afterEach, describe, expect, it } from 'vitest';
import type { BandValue } from '@/editors';
import { getHistory } from '@/sessions';
import { createBandEditor } from './bandEditor';

const types = [
  { id: 'peq', label: 'Parametric', hasGain: true, hasQ: true },
  { id: 'notch', label: 'Notch', hasGain: false, hasQ: true },
];
let n = 0;

function rig(start: BandValue[], failOnce: number | null = null) {
  let failAt = failOnce;
  const bands = start.map((b) => ({ ...b }));
  const key = `test-${++n}|out:0`;
  const writes: number[] = [];
  const editor = createBandEditor({
    key,
    bands: () => bands,
    cascade: () => false,
    defaultOf: (i) => ({ mode: 'peq', gain: 0, freq: [100, 1000, 5000][i] ?? 1000, q: 4.3 }),
    types,
    gainRange: { min: -15, max: 12 },
    bypassed: () => false,
    write: async (i, band) => {
      if (failAt !== null && writes.length === failAt) {
        failAt = null;
        throw new Error('refused');
      }
      writes.push(i);
      bands[i] = { ...band };
    },
  });
  return { editor, bands, key, writes };
}

const b = (gain: number, freq: number, mode = 'peq'): BandValue => ({ gain, freq, q: 1, mode });

describe('compact band editor', () => {
  afterEach(() => undefined);

  it('sorts bands with gain by frequency and makes the rest flat defaults', async () => {
    const r = rig([b(0, 500), b(3, 2000), b(-2, 100)]);
    expect(await r.editor.bulk('sort')).toEqual({ ok: true });
    expect(r.bands).toEqual([b(-2, 100), b(3, 2000), { mode: 'peq', gain: 0, freq: 5000, q: 4.3 }]);
    await r.editor.jump(0);
    expect(r.bands).toEqual([b(0, 500), b(3, 2000), b(-2, 100)]);
  });

  it('refuses gain edits while a band is off and brings it back by switching on', async () => {
    const r = rig([b(4, 1000), b(0, 2000)]);
    await r.editor.toggleOff(0);
    expect(r.bands[0].gain).toBe(0);
    expect(await r.editor.change(0, { gain: 6 })).toBe(false);
    await r.editor.toggleOff(0);
    expect(r.bands[0]).toEqual(b(4, 1000));
  });

  it('clamps gain, ignores gain on a type without it, and undoes an edit', async () => {
    const r = rig([b(0, 1000), b(0, 3000, 'notch')]);
    await r.editor.change(0, { gain: 40 });
    expect(r.bands[0].gain).toBe(12);
    expect(await r.editor.change(1, { gain: 5 })).toBe(false);
    expect(r.writes).toEqual([0]);
    await r.editor.jump(0);
    expect(r.bands[0].gain).toBe(0);
  });

  it('keeps the way back after a reset stopped by a failed write', async () => {
    const r = rig([b(5, 200), b(-4, 800), b(2, 4000)], 1);
    const result = await r.editor.bulk('reset');
    expect(result).toMatchObject({ ok: false, written: 1 });
    expect(getHistory(r.key).entries).toHaveLength(1);
    await r.editor.jump(0);
    expect(r.bands).toEqual([b(5, 200), b(-4, 800), b(2, 4000)]);
  });
});
