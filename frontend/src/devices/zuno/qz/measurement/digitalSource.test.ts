import { describe, expect, it, vi } from 'vitest';
import {
  chooseDigitalSource,
  digitalSourceName,
  DigitalSource,
  pinDigitalSource,
  trackDigitalSources,
  unpinDigitalSource,
} from './digitalSource';

describe('digital sources', () => {
  it('names sources and unknown values', () => {
    expect([0, 2, 4, 6, 8, 10, Number.NaN].map(digitalSourceName)).toEqual([
      'Off',
      'BT',
      'USB',
      'SPDIF',
      'A2B',
      '0xa',
      '0x?',
    ]);
  });

  it.each([
    [[], 0, 'no-digital-source', null],
    [[{ source: 4, at: 950 }], 0, 'only-source', 4],
    [
      [
        { source: 4, at: 900 },
        { source: 2, at: 950 },
      ],
      4,
      'priority-parking-excluded',
      2,
    ],
    [
      [
        { source: 4, at: 900 },
        { source: 2, at: 950 },
        { source: 6, at: 920 },
      ],
      4,
      'most-recent',
      2,
    ],
    [[{ source: 6, at: -70000 }], 0, 'no-digital-source', null],
  ])('chooses from %o with priority %s: %s', (history, priority, reason, source) => {
    expect(chooseDigitalSource({ active: 0, priority, history, now: 1000 })).toEqual({ source, reason });
  });

  it('pins the chosen source, never over an operator force, and undoes its own pin', async () => {
    const state: { activeDigitalInput: number; digitalForce: number; digitalPriority: number } = {
      activeDigitalInput: DigitalSource.BT,
      digitalForce: 0,
      digitalPriority: DigitalSource.USB,
    };
    const handlers = new Map<string, (payload: unknown) => void>();
    const engine = {
      getState: () => state,
      on: (e: string, h: (payload: unknown) => void) => {
        handlers.set(e, h);
        return () => void handlers.delete(e);
      },
      setDigitalForce: vi.fn((v: number) => void (state.digitalForce = v)),
      queue: { barrier: vi.fn(async () => undefined) },
    };
    const stop = trackDigitalSources(engine, () => 1000);
    state.activeDigitalInput = DigitalSource.USB;
    handlers.get('activeDigitalInput')!(undefined);
    expect(await pinDigitalSource(engine, () => 1500)).toEqual({
      pinned: true,
      source: DigitalSource.BT,
      reason: 'priority-parking-excluded',
    });
    expect(await pinDigitalSource(engine)).toEqual({
      pinned: false,
      reason: 'already-pinned',
      source: DigitalSource.BT,
    });
    expect(await unpinDigitalSource(engine)).toBe(true);
    expect(state.digitalForce).toBe(0);
    expect(await unpinDigitalSource(engine)).toBe(false);
    state.digitalForce = DigitalSource.SPDIF;
    expect(await pinDigitalSource(engine)).toEqual({
      pinned: false,
      reason: 'operator-forced',
      source: DigitalSource.SPDIF,
    });
    expect(await pinDigitalSource({ getState: () => state, on: () => () => undefined })).toEqual({
      pinned: false,
      reason: 'unsupported',
    });
    stop();
  });

  it.each([
    ['the device refuses the force', 'pin'],
    ['the device does not confirm the force', 'settle'],
  ])('%s: no pin is claimed, the previous force goes back, and nothing is left to undo', async (_name, where) => {
    const state = { activeDigitalInput: DigitalSource.USB, digitalForce: 0, digitalPriority: 0 };
    const writes: number[] = [];
    let first = true;
    const engine = {
      getState: () => state,
      on: () => () => undefined,
      setDigitalForce: async (v: number) => {
        writes.push(v);
        if (where === 'pin' && first) {
          first = false;
          throw new Error('refused');
        }
        state.digitalForce = v;
      },
      queue: {
        barrier: async () => {
          if (where === 'settle' && first) {
            first = false;
            throw new Error('hwBarrier timed out after 5000ms');
          }
        },
      },
    };
    await expect(pinDigitalSource(engine)).rejects.toThrow(where === 'pin' ? 'refused' : 'hwBarrier timed out');
    expect(writes).toEqual([DigitalSource.USB, 0]);
    expect(state.digitalForce).toBe(0);
    expect(await unpinDigitalSource(engine)).toBe(false);
    // a later run may pin again
    expect(await pinDigitalSource(engine)).toMatchObject({ pinned: true, source: DigitalSource.USB });
  });

  it('a release the device refuses keeps the pin, so that it can be released again', async () => {
    const state = { activeDigitalInput: DigitalSource.BT, digitalForce: 0, digitalPriority: 0 };
    let refuse = false;
    const engine = {
      getState: () => state,
      on: () => () => undefined,
      setDigitalForce: async (v: number) => {
        if (refuse) throw new Error('no answer');
        state.digitalForce = v;
      },
    };
    expect(await pinDigitalSource(engine)).toMatchObject({ pinned: true, source: DigitalSource.BT });
    refuse = true;
    await expect(unpinDigitalSource(engine)).rejects.toThrow('no answer');
    expect(state.digitalForce).toBe(DigitalSource.BT);
    refuse = false;
    expect(await unpinDigitalSource(engine)).toBe(true);
    expect(state.digitalForce).toBe(0);
  });
});
