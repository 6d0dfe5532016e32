// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { Component, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DeviceFamily, getFamilyDescriptor } from '@/catalog';
import { createFamilyHook, EndpointProvider, useEndpoint } from './familyHooks';
import {
  registerFamilyPlugin,
  unregisterFamilyPlugin,
  type FamilyEngine,
  type FamilyPlugin,
  type FamilySemantics,
} from './familyPlugins';
import { QUIET_ENGINE } from './testing/fakeFamily';
import { addEndpoint, openSession, removeEndpoint, resetSessionsForTests } from './registry';
import { engineEventsSubscription, IDLE_STOP_MS } from './sharedSubscription';

class Listeners {
  private readonly map = new Map<string, Set<(payload?: unknown) => void>>();
  on(event: string, fn: (payload?: unknown) => void): () => void {
    const set = this.map.get(event) ?? new Set();
    set.add(fn);
    this.map.set(event, set);
    return () => set.delete(fn);
  }
  emit(event: string): void {
    for (const fn of this.map.get(event) ?? []) fn();
  }
  count(event: string): number {
    return this.map.get(event)?.size ?? 0;
  }
}

function channelModel(outs: number, ins: number, digitalFrom = ins) {
  return {
    getChannels: (kind: 'out' | 'in') =>
      Array.from({ length: kind === 'out' ? outs : ins }, (_, index) => ({
        index,
        label: kind === 'out' ? `OUT ${index + 1}` : `IN ${index + 1}`,
        enabled: true,
        subtype: kind === 'in' && index >= digitalFrom ? 'digital' : 'analog',
      })),
  };
}

const stub = () => ({});

/** Test engines carry what their stub models read besides their events. */
const testEngine = <T extends { on(event: string, listener: () => void): () => void }>(engine: T): FamilyEngine =>
  engine as T & FamilyEngine;

/** Stub models of test engines (the hooks under test only hand them through). */
const stubSemantics = (table: Record<string, (engine: never) => object>): FamilySemantics => table as FamilySemantics;

function qzPlugin(semantics?: FamilySemantics): FamilyPlugin {
  return {
    key: DeviceFamily.QZ,
    descriptor: getFamilyDescriptor(DeviceFamily.QZ),
    engine: {
      current: () => QUIET_ENGINE,
      connectionEvents: ['connected'],
      capabilityEvents: [],
      semantics: semantics ?? qzStubs(),
    },
    connection: { createController: stub },
  };
}

function qzStubs(): FamilySemantics {
  return stubSemantics({
    createChannelModel: (e: { outs: number; ins: number }) => channelModel(e.outs, e.ins, 10),
    createChannelGainModel: stub,
    createMeterModel: stub,
    createDelayModel: stub,
    createPhaseModel: stub,
    createEqChain: stub,
    createXoverModel: stub,
    createChannelLinking: stub,
    createRoutingModel: () => ({ shape: 'full-matrix', inputIndices: [1, 0, 10, 11], getMatrix: () => [[0, 70]] }),
  });
}

afterEach(() => {
  cleanup();
  resetSessionsForTests();
  unregisterFamilyPlugin(DeviceFamily.QZ);
  unregisterFamilyPlugin(DeviceFamily.Dravo);
  vi.useRealTimers();
});

function Name(): ReactNode {
  return <span data-testid="name">{useEndpoint().endpointId}</span>;
}

class Catch extends Component<{ children: ReactNode }, { error: string | null }> {
  override state = { error: null as string | null };
  static getDerivedStateFromError(error: Error) {
    return { error: error.message };
  }
  override render() {
    return this.state.error ?? this.props.children;
  }
}

describe('endpoint hooks', () => {
  it('falls back to the current endpoint when the provider endpoint was removed', () => {
    openSession({ sessionId: 's', family: DeviceFamily.QZ, transport: 'serial', handle: 'h' });
    addEndpoint('s', { role: 'master', engine: { on: () => () => undefined } });
    addEndpoint('s', { role: 'slave', slaveIndex: 1, engine: { on: () => () => undefined } });
    render(
      <EndpointProvider endpointId="s:slave-1">
        <Name />
      </EndpointProvider>,
    );
    expect(screen.getByTestId('name').textContent).toBe('s:slave-1');
    act(() => removeEndpoint('s:slave-1'));
    expect(screen.getByTestId('name').textContent).toBe('s:master');
  });

  it('fails with the adapter message when the family has no such factory', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    registerFamilyPlugin({
      ...qzPlugin({}),
      key: DeviceFamily.Dravo,
      descriptor: getFamilyDescriptor(DeviceFamily.Dravo),
    });
    openSession({ sessionId: 'd', family: DeviceFamily.Dravo, transport: 'serial', handle: 'h' });
    addEndpoint('d', { role: 'device', engine: { on: () => () => undefined } });
    const useRta = createFamilyHook('createRtaModel');
    function Page(): ReactNode {
      useRta();
      return 'ok';
    }
    const { container } = render(
      <Catch>
        <Page />
      </Catch>,
    );
    expect(container.textContent).toBe(
      '[createFamilyHook] family Dravo has no adapter for createRtaModel; add one under devices/<brand>/dravo/semantic/ (explicitly unsupported if the feature does not exist there).',
    );
  });

  it('re-renders a family hook on the family connection events', () => {
    registerFamilyPlugin(qzPlugin());
    const events = new Listeners();
    openSession({ sessionId: 'q', family: DeviceFamily.QZ, transport: 'serial', handle: 'h' });
    addEndpoint('q', {
      role: 'master',
      engine: testEngine({ outs: 2, ins: 2, on: (e: string, l: () => void) => events.on(e, l) }),
    });
    const useChannels = createFamilyHook<ReturnType<typeof channelModel>>('createChannelModel');
    let renders = 0;
    function Page(): ReactNode {
      renders++;
      return useChannels().getChannels('out').length;
    }
    render(<Page />);
    const before = renders;
    act(() => events.emit('connected'));
    expect(renders).toBe(before + 1);
  });
});

describe('shared subscriptions', () => {
  it('share one listener per engine and event list and stop it after a second without readers', () => {
    vi.useFakeTimers();
    const events = new Listeners();
    const a = engineEventsSubscription(events, ['x', 'y']);
    const b = engineEventsSubscription(events, ['x', 'y']);
    expect(a).toBe(b);
    expect(events.count('x')).toBe(1);
    const leave = a.join(() => undefined);
    events.emit('y');
    expect(a.version).toBe(1);
    leave();
    vi.advanceTimersByTime(IDLE_STOP_MS - 1);
    expect(events.count('x')).toBe(1);
    vi.advanceTimersByTime(2);
    expect(events.count('x')).toBe(0);
  });
});
