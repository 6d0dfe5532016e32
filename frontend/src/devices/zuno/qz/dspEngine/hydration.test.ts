import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BridgeMode, DeviceModel, InputSpeakerType, SpeakerType } from '@/catalog';
import { CMD_GET, GetCmd, SetCmd, ResponseStatus } from '@/devices/zuno/qz/protocol/constants';
import {
  advance,
  attachAndSettle,
  closeEngineRig,
  linkController,
  openEngineRig,
  type EngineRig,
} from './testing/engineRig';
import { OUTPUT_EQ_FREQS } from './state';

let rig: EngineRig;

const run = advance;

const attach = (r: EngineRig = rig): Promise<void> => attachAndSettle(r, false);

const gets = (code: number): number[][] =>
  rig.sim
    .getRequestLog()
    .filter((e) => e.cmdHi === CMD_GET && e.cmdLo === code)
    .map((e) => e.payload);

beforeEach(async () => {
  vi.useFakeTimers();
  rig = await openEngineRig();
});

afterEach(async () => {
  await closeEngineRig(rig);
  vi.useRealTimers();
});

describe('attaching and hydrating a QZ engine', () => {
  it('reads the whole running preset, EQ and crossovers included', async () => {
    const slot = rig.sim.slots[0];
    slot.outputAttenuation[2] = 110; // -5 dB
    slot.outputMuting[3] = 1;
    slot.outputDelay[4] = 321;
    slot.outputBridged[0] = 1;
    slot.outputBridged[1] = 2;
    slot.outputConfig[1] = 1; // both halves drive the same tweeter
    slot.inputAttenuation[0] = 30; // +2 dB sensitivity
    slot.routing[6][3] = 42;
    slot.outputEq[5][7] = [0xe8, 0x03, 0xce, 0xff, 25, 1]; // 1000 Hz, -5 dB, Q 2.5, low shelf
    const events: string[] = [];
    for (const name of ['connected', 'deviceIdentified', 'stateLoaded', 'slotLoading'] as const)
      rig.engine.on(name, () => events.push(name));

    await attach();

    const s = rig.engine.getState();
    expect(s.connected).toBe(true);
    expect(s.model).toBe(DeviceModel.QZ_GRAND);
    expect(s.serialNumber).toBe(rig.sim.global.serialNumber);
    expect(s.connectionGeneration).toBe(1);
    expect(s.outputChannels[0].speakerType).toBe(SpeakerType.TweeterFL);
    expect(s.outputChannels[2].outputLevel).toBe(-5);
    expect(s.outputChannels[3].mute).toBe(true);
    expect(s.outputChannels[4].delay).toBe(321);
    expect([s.outputChannels[0].bridged, s.outputChannels[1].bridged]).toEqual([BridgeMode.First, BridgeMode.Second]);
    expect(s.inputChannels[0].sensitivity).toBe(2);
    expect(s.inputChannels[0].signalType).toBe(InputSpeakerType.FullRangeL);
    expect(s.routingMatrix[6][3]).toBe(42);
    expect(s.outputChannels[5].eqBands[7]).toEqual({ freq: 1000, gain: -5, q: 2.5, mode: 'LowShelf' });
    expect(s.outputChannels[11].eqBands[29].freq).toBe(20000);
    expect(s.inputChannels[3].eqBands[6].freq).toBe(16000);
    expect(s.outputChannels[2].hpf).toMatchObject({ freq: 300, slope: 24, bypass: false });
    // every band of every channel and the whole matrix are what the amplifier holds
    const le = (b: number[]): number => b[0] | (b[1] << 8);
    s.outputChannels.forEach((ch, o) => expect(ch.eqBands.map((b) => b.freq)).toEqual(slot.outputEq[o].map(le)));
    s.inputChannels.forEach((ch, i) => expect(ch.eqBands.map((b) => b.freq)).toEqual(slot.inputEq[i].map(le)));
    expect(s.routingMatrix).toEqual(slot.routing);
    expect(s.outputChannels.map((c) => c.lpf.freq)).toEqual(slot.xover.map((d) => le(d[0])));
    expect(s.slotLoading).toBe(false);
    expect(s.presetDirty).toBe(false);
    expect(events).toContain('connected');
    expect(events.at(-1)).toBe('stateLoaded');
    // the running slot's copy is real data, the unused slots have none
    expect(rig.engine.hasPreset(0)).toBe(true);
    expect(rig.engine.isPresetPlaceholder(0)).toBe(false);
    expect(rig.engine.hasPreset(1)).toBe(false);
    // the meter streams were switched off before the read
    const sets = rig.sim.getRequestLog().filter((e) => e.cmdHi === 1);
    expect(sets.slice(0, 2).map((e) => e.cmdLo)).toEqual([SetCmd.InputRMSReadback, SetCmd.OutputRMSReadback]);
  });

  it('needs setup when no slot is used, and keeps used but unread slots apart as placeholders', async () => {
    rig.sim.global.usedSlots = [false, false, false, false];
    const seen: unknown[] = [];
    rig.engine.on('needsSetup', (p) => seen.push(p));
    await attach();
    expect(rig.engine.getState().needsSetup).toBe(true);
    expect(seen).toEqual([{ needsSetup: true }]);
    expect(rig.logs.some((l) => l.text.includes('[DSP] No presets found — device needs initial setup (wizard)'))).toBe(
      true,
    );

    await closeEngineRig(rig);
    rig = await openEngineRig();
    rig.sim.global.usedSlots = [true, false, true, false];
    await attach();
    expect(rig.engine.getState().needsSetup).toBe(false);
    expect(rig.engine.isPresetPlaceholder(2)).toBe(true);
    // offline, recalling the unread slot shows defaults marked as a stand-in, not slot 1's values
    rig.sim.slots[0].outputAttenuation.fill(100);
    rig.engine.setOutputLevel(0, -7);
    rig.engine.detachController();
    const replaced: unknown[] = [];
    rig.engine.on('presetReplaced', (p) => replaced.push(p));
    await rig.engine.recallPreset(2);
    expect(rig.engine.getState().outputChannels[0].outputLevel).toBe(0);
    expect(replaced).toEqual([{ reason: 'recall', placeholder: true }]);
    // and back on slot 0 the edited copy is shown
    await rig.engine.recallPreset(0);
    expect(rig.engine.getState().outputChannels[0].outputLevel).toBe(-7);
  });

  it('counts every slot as used and reports occupancy unknown when the setup status cannot be read', async () => {
    rig.sim.failCommand(CMD_GET, GetCmd.SetupStatus, ResponseStatus.InvalidParameter);
    await attach();
    expect(rig.engine.store.slotOccupancyUnknown).toBe(true);
    expect([0, 1, 2, 3].map((s) => rig.engine.hasPreset(s))).toEqual([true, true, true, true]);
    expect(rig.engine.getState().needsSetup).toBe(false);
  });

  it('leaves the bands of an output whose EQ mask is 0 at their defaults without reading them', async () => {
    rig.sim.slots[0].outputEq[4] = rig.sim.slots[0].outputEq[4].map(() => [0, 0, 0, 0, 10, 0]);
    await attach();
    expect(gets(GetCmd.OutputEQ).filter((p) => p[1] === 4)).toEqual([]);
    expect(gets(GetCmd.OutputEQ).filter((p) => p[1] === 5)).toHaveLength(2);
    expect(rig.engine.getState().outputChannels[4].eqBands.map((b) => b.freq)).toEqual([...OUTPUT_EQ_FREQS]);
    expect(rig.engine.getState().outputChannels[4].eqBands[0].q).toBe(4.3);
  });

  it('reads EQ in the load group but shows per-channel hydration only in full preload mode', async () => {
    const hydrating: unknown[] = [];
    rig.engine.on('hydrating', (p) => hydrating.push(p));
    await attach();
    expect(gets(GetCmd.OutputEQ).length).toBe(24);
    expect(gets(GetCmd.InputEQ).length).toBe(12);
    expect(hydrating).toEqual([]);
    // loading on demand after the group does not read again
    await rig.engine.loadOutputEQ(3);
    expect(gets(GetCmd.OutputEQ).length).toBe(24);
    // eager preload announces per-channel progress
    const eager = rig.engine.eagerPreloadAllChannels();
    await run(100);
    await eager;
    expect(hydrating.at(0)).toMatchObject({ loading: true, label: 'hydration.loadingDeviceData' });
    expect(hydrating).toContainEqual(
      expect.objectContaining({ label: 'hydration.loadingOutput', labelParams: { n: 12, total: 12 } }),
    );
    expect(hydrating.at(-1)).toMatchObject({ loading: false, progress: 100 });
  });

  it('fails the attach and stays detached when the firmware gate refuses', async () => {
    const refusal = 'Firmware 26.9.5 is too old.';
    const attempt = rig.engine.attachController(rig.controller, () => refusal);
    const caught = attempt.catch((e: unknown) => e);
    await run(100);
    expect(((await caught) as Error).message).toBe(refusal);
    expect(rig.engine.getState().firmwareIncompatible).toBe(true);
    expect(rig.engine.getController()).toBeNull();
    expect(gets(GetCmd.OutputConfig)).toEqual([]);
  });

  it('keeps the command queue and other listeners alive when a listener throws', async () => {
    const after: unknown[] = [];
    rig.engine.on('outputLevel', () => {
      throw new Error('page bug');
    });
    rig.engine.on('outputLevel', (p) => after.push(p));
    await attach();
    rig.engine.setOutputLevel(1, -3);
    await run(100);
    expect(after).toEqual([{ channel: 1, value: -3 }]);
    expect(rig.sim.slots[0].outputAttenuation[1]).toBe(114);
    expect(
      rig.logs.some(
        (l) =>
          l.level === 'error' &&
          l.text.startsWith('[DSP] listener for "outputLevel" threw (suppressed to protect the command queue):'),
      ),
    ).toBe(true);
  });
});

describe('reconnecting', () => {
  it.each([
    ['keeps the unsaved mark for the same amplifier, boot and slot', true, false, [], true],
    [
      'drops the unsaved mark after the load group when the amplifier rebooted',
      true,
      true,
      [{ reason: 'reconnect' }],
      false,
    ],
    ['keeps a clean preset clean', false, false, [], false],
  ])('%s', async (_name, edit, reboot, replacedEvents, dirtyAfter) => {
    await attach();
    if (edit) rig.engine.setOutputLevel(0, -2);
    await run(100);
    expect(rig.engine.isPresetDirty()).toBe(edit);
    if (reboot) rig.sim.config.bootId = (rig.sim.config.bootId + 1) & 0xff;
    const replaced: unknown[] = [];
    rig.engine.on('presetReplaced', (p) => replaced.push(p));
    rig.controller = linkController(rig.link, rig.trace);
    const again = rig.engine.reconnectController(rig.controller);
    await run(100);
    await again;
    await run(200);
    await rig.engine.store.loadPromise;
    expect(replaced).toEqual(replacedEvents);
    expect(rig.engine.isPresetDirty()).toBe(dirtyAfter);
    expect(rig.engine.getState().connectionGeneration).toBe(2);
  });
});

describe('presets', () => {
  it('recalls a slot online by loading it on the amplifier and reading it in', async () => {
    rig.sim.global.usedSlots = [true, true, false, false];
    rig.sim.slots[1].outputAttenuation[0] = 100;
    await attach();
    const replaced: unknown[] = [];
    rig.engine.on('presetReplaced', (p) => replaced.push(p));
    const loaded = rig.engine.recallPreset(1);
    await run(300);
    await loaded;
    expect(rig.sim.global.activeSlot).toBe(1);
    expect(rig.engine.getState().outputChannels[0].outputLevel).toBe(-10);
    expect(rig.engine.isPresetPlaceholder(1)).toBe(false);
    // the amplifier announces the load; the engine recognises it as its own
    expect(replaced).toEqual([{ reason: 'recall' }, { reason: 'external' }]);
    // the amplifier's Preset notification for the engine's own load does not start a resync
    expect(rig.logs.some((l) => l.text.includes('External preset load'))).toBe(false);
  });

  it('recalls a slot offline from its copy at once, without any command', async () => {
    await attach();
    rig.engine.detachController();
    rig.sim.clearRequestLog();
    await rig.engine.recallPreset(3);
    expect(rig.engine.getState().outputChannels[0].outputLevel).toBe(0);
    expect(rig.engine.getState().selectedPreset).toBe(3);
    expect(rig.sim.getRequestLog()).toEqual([]);
  });
});
