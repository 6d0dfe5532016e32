// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { DeviceFamily } from '@/catalog';
import { blockFor, normalizeDraft, createTargetCurveStore } from '@/measurement';
import { readTargetState } from '@/measurement/spine/targetHooks';
import { useMeasurementTarget } from '@/measurement/spine/targetHooks';
import { addEndpoint, openSession, resetSessionsForTests, setActiveEndpoint } from '@/sessions';
import { registerFakeFamily } from '@/sessions/testing/fakeFamily';
import { renderHook, act } from '@testing-library/react';
import { installMeasurementWiring } from './measurementWiring';

const engine = (connected: boolean) => ({
  getState: () => ({ connected, connectionGeneration: 2 }),
  on: () => () => undefined,
});

const a = engine(true);
const b = engine(false);

let stop: (() => void) | null = null;
afterEach(() => {
  stop?.();
  resetSessionsForTests();
});

describe('measurement wiring at start-up', () => {
  it('resolves a run draft’s target curve through the stored curves', () => {
    const kept = new Map<string, string>();
    const storage = {
      getItem: (k: string) => kept.get(k) ?? null,
      setItem: (k: string, v: string) => void kept.set(k, v),
      removeItem: (k: string) => void kept.delete(k),
    };
    const store = createTargetCurveStore({ storage });
    const saved = store.save({
      name: 'Mine',
      points: [
        { freq: 20, db: 3 },
        { freq: 20000, db: -2 },
      ],
    });
    stop = installMeasurementWiring(store);
    expect(normalizeDraft({ targetCurveId: saved.id }).targetCurveSnapshot).toEqual({
      id: saved.id,
      label: 'Mine',
      points: [
        { freq: 20, db: 3 },
        { freq: 20000, db: -2 },
      ],
    });
  });

  it('registers the tuning stages as pipeline blocks', () => {
    stop = installMeasurementWiring(createTargetCurveStore({ storage: null }));
    expect(blockFor('write-timing')).toMatchObject({ kind: 'apply' });
    expect(
      blockFor('phase')
        ?.validate({})
        .map((i) => i.code),
    ).toEqual(['missing-measurements', 'missing-speakers']);
  });

  it('makes the focused device the panels’ target and follows a change of focus', () => {
    const fakeEngines = new Set<object>([a, b]);
    const unregister = registerFakeFamily({
      measurement: {
        panelTarget: (e) => (fakeEngines.has(e) ? (e as ReturnType<typeof engine>) : { getState: () => null }),
      },
    });
    stop = installMeasurementWiring(createTargetCurveStore({ storage: null }));
    const { result } = renderHook(() => useMeasurementTarget());
    expect(result.current).toBeNull();
    act(() => {
      openSession({ sessionId: 'qz:a', family: DeviceFamily.QZ, transport: 'serial', handle: 'a' });
      openSession({ sessionId: 'qz:b', family: DeviceFamily.QZ, transport: 'serial', handle: 'b' });
      addEndpoint('qz:a', { role: 'master', engine: a });
      addEndpoint('qz:b', { role: 'master', engine: b });
    });
    expect(result.current).toBe(a);
    act(() => setActiveEndpoint('qz:b:master'));
    expect(result.current).toBe(b);
    expect(readTargetState(result.current, 0)).toMatchObject({ connected: false, generation: 2 });
    unregister();
  });

  it('follows no device of a family that offers the panels no target', () => {
    const unregister = registerFakeFamily();
    stop = installMeasurementWiring(createTargetCurveStore({ storage: null }));
    const { result } = renderHook(() => useMeasurementTarget());
    act(() => {
      openSession({ sessionId: 'qz:a', family: DeviceFamily.QZ, transport: 'serial', handle: 'a' });
      addEndpoint('qz:a', { role: 'master', engine: engine(true) });
    });
    expect(result.current).toBeNull();
    unregister();
  });
});
