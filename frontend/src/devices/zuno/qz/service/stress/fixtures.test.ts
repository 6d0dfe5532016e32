import { describe, expect, it } from 'vitest';
import { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { MATRIX_SLOTS, stressCaseList } from './cases';
import { changed, equal, near } from './checks';
import { stressEdgeCases } from './edgeCases';
import { fixtureSummary, matrixFixture, namedFixture, rawLevel, standardFixture, xoverFreqBytes } from './fixtures';

const engine = new DSP(1);

describe('stress fixtures', () => {
  it('standard fixture of slot index 2, variant 2', () => {
    const f = standardFixture(engine, 2, 2);
    expect(f.presetName).toBe('LPS3V2');
    expect(f.presetSlot).toBe(2);
    expect(f.outputs[0]).toMatchObject({ outputLevel: -14, delay: 90, hpf: { freq: 100 } });
    expect(f.routing[0].slice(0, 4)).toEqual([0, 0, 70, 30]);
    expect(fixtureSummary(f)).toBe(
      'slot=3 | name=LPS3V2 | vol=86 | out0=-14 | delay0=90 | route0=0/0/70/30/0/0/0/0/0/0/0/0',
    );
  });

  it('matrix and named fixtures', () => {
    expect(matrixFixture(engine, 0, 9).presetName).toBe('M09S1');
    const named = namedFixture(engine, 0, 201, 'TOO-LONG-NAME');
    expect(named.presetName).toBe('TOO-LONG');
    expect(named).toMatchObject({
      presetVolume: 111,
      presetVolumeMode: 0,
      presetStartVolume: 81,
      usbHostVolumeDisabled: false,
    });
    // Scenarios differ in every marker the checks read.
    const a = matrixFixture(engine, 1, 3);
    const b = matrixFixture(engine, 1, 4);
    expect([a.presetVolume, a.outputs[0].delay, a.routing[0].join()]).not.toEqual([
      b.presetVolume,
      b.outputs[0].delay,
      b.routing[0].join(),
    ]);
  });

  it.each([
    [-60, 0],
    [0, 120],
    [12, 144],
  ])('level %d dB is raw %d', (db, raw) => expect(rawLevel(db)).toBe(raw));

  it('a 20 kHz crossover is sent as 0x20, 0x4E; values beyond the two bytes are clamped', () => {
    expect(xoverFreqBytes(20000)).toEqual({ freqLo: 0x20, freqHi: 0x4e });
    expect(xoverFreqBytes(70000)).toEqual({ freqLo: 0xff, freqHi: 0xff });
    expect(xoverFreqBytes(-5)).toEqual({ freqLo: 0, freqHi: 0 });
  });

  it('assertions fail with their labelled texts', () => {
    expect(() => equal(1, '1', 'x')).toThrow('x: expected 1, got 1');
    expect(() => changed(31, 31, 'vol')).toThrow('vol: unexpectedly stayed 31');
    expect(() => near(1.2, 1, 0.11, 'q')).toThrow('q: expected 1 ±0.11, got 1.2');
    expect(() => near(1.1, 1, 0.11, 'q')).not.toThrow();
  });

  it('case list: 50 matrix scenarios, unique ids, the sweep only when asked for', () => {
    expect(MATRIX_SLOTS).toHaveLength(50);
    const ids = stressCaseList({ includeProtocolSweep: false }).map((c) => c.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids.slice(0, 2)).toEqual(['factory-empty', 'write-four-slots']);
    expect(stressCaseList({ includeProtocolSweep: true }).map((c) => c.id)[1]).toBe('protocol-sweep');
    const edges = stressEdgeCases().map((c) => c.id);
    expect(edges).toHaveLength(50);
    expect(edges.map((id) => id.slice(0, 7))).toEqual(
      Array.from({ length: 50 }, (_, i) => `edge-${String(i + 1).padStart(2, '0')}`),
    );
  });
});
