// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { engineEventSlice, useEngineEvent, type EventEngine } from './engineEvent';

afterEach(cleanup);

function fakeEngine() {
  const handlers = new Map<string, Set<() => void>>();
  const engine: EventEngine & { state: Record<string, unknown>; emit(e: string): void; count(e: string): number } = {
    state: { connected: true, connectionGeneration: 1, selectedPreset: 2 },
    on: (e, h) => void (handlers.get(e) ?? handlers.set(e, new Set()).get(e)!).add(h as () => void),
    off: (e, h) => void handlers.get(e)?.delete(h as () => void),
    emit: (e) => handlers.get(e)?.forEach((h) => h()),
    count: (e) => handlers.get(e)?.size ?? 0,
  };
  return engine;
}

describe('engine event slices', () => {
  it('re-renders on the event and returns the new slice; unknown names still subscribe', () => {
    const engine = fakeEngine();
    const seen: unknown[] = [];
    function Probe({ name }: { name: string }) {
      seen.push(useEngineEvent(name, engine));
      return null;
    }
    const { unmount } = render(
      <>
        <Probe name="connected" />
        <Probe name="noSuchEvent" />
      </>,
    );
    expect(engine.count('noSuchEvent')).toBe(1);
    engine.state.connectionGeneration = 2;
    act(() => engine.emit('connected'));
    expect(seen.at(-1)).toEqual({ connected: true, generation: 2 });
    expect(seen[1]).toEqual({});
    unmount();
    expect(engine.count('connected')).toBe(0);
  });

  it('presetSaved and selectedPreset read the same field; inputClipping is fixed', () => {
    const engine = fakeEngine();
    expect(engineEventSlice('presetSaved', engine)).toEqual(engineEventSlice('selectedPreset', engine));
    expect(engineEventSlice('inputClipping', engine)).toEqual({ channel: -1, clipping: false });
  });
});
