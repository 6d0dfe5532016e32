// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import '@/i18n';
import {
  setMeasurementTargetSource,
  switchedTargetSource,
  useMeasurementTargetState,
  useOutputLabelFormatter,
  type HookTarget,
} from './targetHooks';

function fakeEngine(state: Record<string, unknown>, codes = true) {
  const handlers = new Map<string, Set<() => void>>();
  const engine: HookTarget & { state: Record<string, unknown>; fire(event: string): void } = {
    state,
    getState: () => engine.state,
    measurement: { outputLabelsAreCodes: codes },
    on(event, handler) {
      (handlers.get(event) ?? handlers.set(event, new Set()).get(event)!).add(handler);
      return () => handlers.get(event)!.delete(handler);
    },
    fire: (event) => handlers.get(event)?.forEach((h) => h()),
  };
  return engine;
}

function flag(initial: boolean) {
  let value = initial;
  const listeners = new Set<(on: boolean) => void>();
  return {
    get: () => value,
    set(v: boolean) {
      value = v;
      listeners.forEach((l) => l(v));
    },
    subscribe(l: (on: boolean) => void) {
      listeners.add(l);
      return () => listeners.delete(l);
    },
  };
}

function Panel() {
  const s = useMeasurementTargetState();
  const label = useOutputLabelFormatter();
  return (
    <p data-testid="out">{`${s.connected}|${s.generation}|${s.selectedPreset}|${s.revision}|${label('outputLabel.tweeter')}`}</p>
  );
}

afterEach(() => {
  cleanup();
  setMeasurementTargetSource(null);
});

describe('measurement-target hooks', () => {
  it('follow the analyzer flag and re-read the device state on its events', () => {
    const device = fakeEngine({ connected: true, connectionGeneration: 2, selectedPreset: 1 });
    const analyzer = fakeEngine({ connected: true, selectedPreset: 'x' }, false);
    const analyzerFlag = flag(false);
    setMeasurementTargetSource(
      switchedTargetSource({ analyzer: () => analyzer, focused: () => device, flag: analyzerFlag }),
    );
    render(<Panel />);
    const text = () => screen.getByTestId('out').textContent!.split('|');
    expect(text().slice(0, 4)).toEqual(['true', '2', '1', '0']);
    expect(text()[4]).not.toBe('outputLabel.tweeter');
    act(() => {
      device.state = { connected: false, connectionGeneration: 3, selectedPreset: 1 };
      device.fire('disconnected');
    });
    expect(text().slice(0, 4)).toEqual(['false', '3', '1', '1']);
    act(() => device.fire('unrelated'));
    expect(text()[3]).toBe('1');
    act(() => analyzerFlag.set(true));
    expect(text()).toEqual(['true', '0', 'null', '1', 'outputLabel.tweeter']);
  });

  it('reports no target without a registered source', () => {
    render(<Panel />);
    expect(screen.getByTestId('out').textContent).toBe('false|0|null|0|outputLabel.tweeter');
  });
});
