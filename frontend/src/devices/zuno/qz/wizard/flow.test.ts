/**
 * The wizard's mute, finish, restart wait and close against the simulated
 * amplifier with fake timers: every way out leaves the outputs as they were.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BridgeMode, SpeakerType } from '@/catalog';
import { ForeignPresetLoadError } from '@/devices/zuno/qz/dspEngine/errors';
import { CMD_SET, ResponseStatus, SetCmd } from '@/devices/zuno/qz/protocol/constants';
import { createInitialState, type QzDeviceState } from '@/devices/zuno/qz/dspEngine/state';
import {
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  settle,
  advance,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { WizardFlow, type FlowDeps, type RebootTracker } from './flow';
import type { MuteRecord } from './muteSession';
import type { FinalizeArgs } from './finalize';

function memoryRecord(): MuteRecord & { open: Set<number> } {
  const open = new Set<number>();
  return {
    open,
    mark: async (s) => void open.add(s),
    clear: async (s) => void open.delete(s),
    isOpen: async (s) => open.has(s),
  };
}

function tracker(): RebootTracker & { log: string[] } {
  let state: 'idle' | 'waiting' | 'timedOut' = 'idle';
  let deadline = 0;
  const log: string[] = [];
  return {
    log,
    expectReboot: (ms, now = Date.now()) => {
      state = 'waiting';
      deadline = now + ms;
      log.push('expect');
    },
    clearRebootWindow: () => {
      state = 'idle';
      log.push('clear');
    },
    markRebootTimedOut: () => {
      if (state === 'waiting') state = 'timedOut';
      log.push('timeout');
    },
    rebootDeadline: () => deadline,
    rebootWindowState: () => state,
  };
}

const layout: FinalizeArgs = {
  a2bMode: 'standalone',
  inputMode: 'analog',
  analogType: 'highlevel',
  inputLabels: ['FullRangeL', 'FullRangeR'],
  speakerConfig: {
    channels: [
      { speakerType: SpeakerType.TweeterFL, bridged: BridgeMode.None },
      { speakerType: SpeakerType.TweeterFR, bridged: BridgeMode.None },
      { speakerType: SpeakerType.WooferFL, bridged: BridgeMode.None },
      { speakerType: SpeakerType.WooferFR, bridged: BridgeMode.None },
      ...Array.from({ length: 8 }, () => ({ speakerType: SpeakerType.NotConnected, bridged: BridgeMode.None })),
    ],
    aliases: [],
  },
  routingMatrix: { 0: { 0: 100 }, 1: { 1: 100 }, 2: { 0: 100 }, 3: { 1: 100 } },
};

describe('wizard flow on the simulated amplifier', () => {
  let rig: EngineRig;
  let record: ReturnType<typeof memoryRecord>;
  let closes: Array<{ success: boolean } | undefined>;

  beforeEach(async () => {
    vi.useFakeTimers();
    rig = await openEngineRig();
    await attachAndSettle(rig);
    record = memoryRecord();
    closes = [];
  });
  afterEach(async () => {
    await closeEngineRig(rig);
    vi.useRealTimers();
  });

  const flowOf = (extra: Partial<FlowDeps> = {}) =>
    new WizardFlow({
      engine: rig.engine,
      record,
      tracker: tracker(),
      reboot: null,
      isPrimary: () => true,
      readBack: async (slot) => {
        await rig.engine.enqueueLoadPresetGroup(slot, true);
        return rig.engine.getState();
      },
      foreignLoadText: (slot) => `foreign ${slot}`,
      onClose: (r) => closes.push(r),
      log: { info: () => undefined, warn: () => undefined },
      ...extra,
    });

  async function entered(flow: WizardFlow) {
    flow.connectionChanged(true, rig.engine.getState().connectionGeneration);
    for (let i = 0; i < 50 && flow.current.phase === 'muting'; i++) await advance(100);
    expect(flow.current.phase).toBe('steps');
  }

  it('mutes and holds the outputs while open; close (twice) restores them', async () => {
    expect(rig.engine.getState().generalMuting).toBe(false);
    const flow = flowOf();
    await entered(flow);
    expect(rig.engine.getState().generalMuting).toBe(true);
    expect(rig.sim.global.masterMute).toBe(1);
    expect(rig.engine.outputsHeldForMeasurement).toBe(true);
    expect(record.open.has(rig.engine.serialNumber)).toBe(true);
    const first = flow.close();
    const second = flow.close();
    await settle(Promise.all([first, second]));
    expect(closes).toEqual([undefined]);
    expect(rig.engine.getState().generalMuting).toBe(false);
    expect(rig.sim.global.masterMute).toBe(0);
    expect(rig.engine.outputsHeldForMeasurement).toBe(false);
    expect(record.open.size).toBe(0);
    flow.dispose();
  });

  it('keeps a mute the user had before', async () => {
    await settle(rig.engine.setGeneralMutingAsync(true));
    const flow = flowOf();
    await entered(flow);
    await settle(flow.close());
    expect(rig.engine.getState().generalMuting).toBe(true);
    expect(rig.engine.outputsHeldForMeasurement).toBe(false);
    flow.dispose();
  });

  it('finishes: saves, reads the slot back, unmutes and closes with success', async () => {
    const flow = flowOf();
    await entered(flow);
    const percents: number[] = [];
    flow.subscribe(() => percents.push(flow.current.percent));
    await settle(flow.finish(layout));
    expect(flow.current.error).toBeNull();
    expect(flow.current.phase).toBe('closed');
    expect(closes).toEqual([{ success: true }]);
    expect(percents.some((p) => p > 0 && p < 100)).toBe(true);
    const slot = rig.engine.getState().selectedPreset;
    await settle(rig.engine.recallPreset(slot));
    const outs = rig.engine.getState().outputChannels.map((o) => o.speakerType);
    expect(outs.slice(0, 5)).toEqual([
      SpeakerType.TweeterFL,
      SpeakerType.TweeterFR,
      SpeakerType.WooferFL,
      SpeakerType.WooferFR,
      SpeakerType.NotConnected,
    ]);
    expect(rig.engine.getState().outputChannels[0].hpf).toMatchObject({ freq: 2000, slope: 12, bypass: false });
    expect(rig.engine.getRoutingMatrix()[2][0]).toBe(100);
    // The amplifier's reset routes the digital inputs; the read-back put the wizard's empty cells in place.
    expect(rig.engine.getRoutingMatrix()[0][10]).toBe(0);
    expect(rig.engine.getState().generalMuting).toBe(false);
    expect(rig.engine.outputsHeldForMeasurement).toBe(false);
    flow.dispose();
  });

  it('a refused write shows the failure, RETRY keeps the values, and close still restores the amplifier', async () => {
    const flow = flowOf();
    await entered(flow);
    rig.sim.failCommand(CMD_SET, SetCmd.AnalogInputConfig, ResponseStatus.InvalidParameter);
    await settle(flow.finish(layout));
    expect(flow.current.phase).toBe('saveFailed');
    expect(flow.current.error).toBeTruthy();
    expect(rig.engine.getState().generalMuting).toBe(true);
    flow.backToSteps();
    expect(flow.current.phase).toBe('steps');
    await settle(flow.close());
    expect(closes).toEqual([undefined]);
    expect(rig.engine.getState().generalMuting).toBe(false);
    expect(rig.sim.global.masterMute).toBe(0);
    expect(rig.engine.outputsHeldForMeasurement).toBe(false);
    flow.dispose();
  });

  it('a page that goes away before its mute was sent lets the outputs go at once', async () => {
    const flow = flowOf();
    flow.connectionChanged(true, rig.engine.getState().connectionGeneration);
    flow.dispose();
    await advance(500);
    expect(rig.engine.outputsHeldForMeasurement).toBe(false);
    expect(rig.engine.getState().generalMuting).toBe(false);
    expect(rig.sim.global.masterMute).toBe(0);
  });

  it('a page that goes away without closing keeps the outputs held until they are unmuted elsewhere', async () => {
    const flow = flowOf();
    await entered(flow);
    flow.dispose();
    expect(rig.engine.outputsHeldForMeasurement).toBe(true);
    await settle(rig.engine.setGeneralMutingAsync(false));
    expect(rig.engine.outputsHeldForMeasurement).toBe(false);
  });
});

describe('wizard restart wait', () => {
  function fakeEngine() {
    let state: QzDeviceState = { ...createInitialState(), connected: true, connectionGeneration: 1, serialNumber: 42 };
    const calls: string[] = [];
    return {
      calls,
      set: (patch: Partial<QzDeviceState>) => (state = { ...state, ...patch }),
      engine: {
        getState: () => state,
        defaultPresetData: () => createInitialState(),
        loadState: (s: QzDeviceState) => void (state = s),
        saveWizardPreset: async () => void calls.push('save'),
        saveWizardPresetFull: async () => void calls.push('saveFull'),
        hwFlush: async () => undefined,
        announceDroppedBridgePairs: () => undefined,
        get connected() {
          return state.connected;
        },
        deviceSpec: {
          outputs: { count: 12, bridgeable: true, bridgePairs: [0, 2, 4, 6, 8] },
          a2b: { outputIndices: [10, 11], inputIndices: [10, 11] },
        },
        getController: () => ({ setA2BRole: async (r: string) => void calls.push(`role ${r}`) }),
        holdOutputsForMeasurement: () => void calls.push('hold'),
        releaseOutputsForMeasurement: () => void calls.push('release'),
        setGeneralMutingAsync: async (m: boolean) => {
          state = { ...state, generalMuting: m };
          calls.push(`mute ${m}`);
        },
      },
    };
  }

  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function toWaiting(
    f: ReturnType<typeof fakeEngine>,
    t: ReturnType<typeof tracker>,
    closes: unknown[],
    demo = false,
  ) {
    const flow = new WizardFlow({
      engine: f.engine as unknown as FlowDeps['engine'],
      record: memoryRecord(),
      tracker: t,
      reboot: { reconnect: async () => false, leave: () => undefined, demo },
      isPrimary: () => true,
      foreignLoadText: () => '',
      onClose: (r) => closes.push(r),
      log: { info: () => undefined, warn: () => undefined },
    });
    flow.connectionChanged(true, 1);
    await vi.advanceTimersByTimeAsync(10);
    expect(flow.current.phase).toBe('steps');
    await vi.advanceTimersByTimeAsync(0);
    const done = flow.finish({ ...layout, a2bMode: 'master', writeA2BRole: true });
    await vi.advanceTimersByTimeAsync(10);
    await done;
    return flow;
  }

  it('waits through a reconnect of the same generation and closes once the amplifier is back as master', async () => {
    const f = fakeEngine();
    const t = tracker();
    const closes: unknown[] = [];
    const flow = await toWaiting(f, t, closes);
    expect(f.calls).toContain('role master');
    expect(flow.current.phase).toBe('rebootWaiting');
    flow.connectionChanged(true, 1);
    await vi.advanceTimersByTimeAsync(10);
    expect(flow.current.phase).toBe('rebootWaiting');
    f.set({ role: 'Master' as QzDeviceState['role'], connectionGeneration: 2 });
    flow.connectionChanged(true, 2);
    await vi.advanceTimersByTimeAsync(10);
    expect(closes).toEqual([{ success: true }]);
    expect(f.engine.getState().generalMuting).toBe(false);
    expect(f.calls.at(-1)).toBe('release');
    flow.dispose();
  });

  it('shows "Role not applied" for another live role, and times out 15 s after the window', async () => {
    const f = fakeEngine();
    const t = tracker();
    const closes: unknown[] = [];
    const flow = await toWaiting(f, t, closes);
    await vi.advanceTimersByTimeAsync(60000 + 14000);
    expect(flow.current.phase).toBe('rebootWaiting');
    await vi.advanceTimersByTimeAsync(2000);
    expect(flow.current.phase).toBe('rebootTimedOut');
    f.set({ connectionGeneration: 3 });
    flow.connectionChanged(true, 3);
    await vi.advanceTimersByTimeAsync(10);
    expect(flow.current.phase).toBe('wrongRole');
    expect(flow.current.liveRole).toBe('standalone');
    await flow.closeAfterReboot(true);
    expect(closes).toEqual([{ success: true }]);
    flow.dispose();
  });

  it('a demo closes without the restart screens', async () => {
    const f = fakeEngine();
    const t = tracker();
    const closes: unknown[] = [];
    await toWaiting(f, t, closes, true);
    expect(closes).toEqual([{ success: true }]);
    expect(t.log).toEqual(['expect', 'clear']);
  });

  it('names a foreign preset load during the save', async () => {
    const f = fakeEngine();
    f.engine.saveWizardPreset = async () => {
      throw new ForeignPresetLoadError(2);
    };
    const flow = new WizardFlow({
      engine: f.engine as unknown as FlowDeps['engine'],
      record: memoryRecord(),
      tracker: tracker(),
      reboot: null,
      isPrimary: () => true,
      foreignLoadText: (slot) => `foreign ${slot}`,
      onClose: () => undefined,
      log: { info: () => undefined, warn: () => undefined },
    });
    flow.connectionChanged(true, 1);
    await vi.advanceTimersByTimeAsync(10);
    await flow.finish(layout);
    expect(flow.current).toMatchObject({ phase: 'saveFailed', error: 'foreign 1' });
    flow.dispose();
  });
});
