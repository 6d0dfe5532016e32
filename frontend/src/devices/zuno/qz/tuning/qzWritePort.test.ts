import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CMD_SAVE_SLOT, CMD_SET, ResponseStatus, SetCmd } from '@/devices/zuno/qz/protocol/constants';
import {
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  settle,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { PresetSaveError } from '@/devices/zuno/qz/presets/errors';
import {
  processingMatches,
  readOutputProcessing,
  verifyCrossoverReadback,
  type ProcessingReadback,
  createApplyRegistry,
  takeSnapshot,
  saveActivePreset,
  currentBinding,
} from '@/tuning';
import { QzTuningWritePort } from './qzWritePort';

let rig: EngineRig;
let port: QzTuningWritePort;

const failure = (p: Promise<unknown>): Promise<unknown> =>
  settle(p).then(
    () => new Error('expected a failure'),
    (e: unknown) => e,
  );

/**
 * The save's frames on the wire, in order: output mutes, speaker mutes and
 * the slot store (with `collapse`, a repeat of the same frame counts once).
 */
function saveFrames(collapse = true): string[] {
  const frames = rig.sim.getRequestLog().flatMap((e) => {
    const on = e.payload.at(-1) ? 'muted' : 'open';
    if (e.cmdHi === CMD_SET && e.cmdLo === SetCmd.OutputMuting) return [`outputs ${on}`];
    if (e.cmdHi === CMD_SET && e.cmdLo === SetCmd.MuteSPK) return [`speakers ${on}`];
    if (e.cmdHi === CMD_SAVE_SLOT.hi && e.cmdLo === CMD_SAVE_SLOT.lo) return ['store'];
    return [];
  });
  return collapse ? frames.filter((f, k) => f !== frames[k - 1]) : frames;
}

const LR24 = (freq: number) => ({ freq, slope: 24, filterType: 'LinkwitzRiley', q: 0.7, bypass: false });

beforeEach(async () => {
  vi.useFakeTimers();
  rig = await openEngineRig();
  await attachAndSettle(rig, true);
  port = new QzTuningWritePort(rig.engine);
});

afterEach(async () => {
  await closeEngineRig(rig);
  vi.useRealTimers();
});

describe('QZ tuning write port', () => {
  it('describes the device and its outputs as the engine holds them', () => {
    const binding = currentBinding(port);
    expect(binding).toMatchObject({
      presetSlot: rig.engine.getState().selectedPreset,
      connectionGeneration: rig.engine.getState().connectionGeneration,
    });
    expect(port.deviceState()?.connected).toBe(true);
    expect(port.outputCount()).toBe(rig.engine.getState().outputChannels.length);
    const snap = port.getOutputChannel(0);
    expect(snap?.eqBands).toHaveLength(30);
    expect(port.getOutputChannel(99)).toBeNull();
    expect(port.eqSlotDefaultFrequency(0)).toBeGreaterThan(0);
  });

  it('writes a measured solution to the amplifier and reads it back exactly', async () => {
    const reg = createApplyRegistry();
    const solution = {
      channels: [
        {
          channelIndex: 0,
          lpf: LR24(80),
          hpf: { freq: 20, slope: 0, filterType: 'Butterworth', q: 0.7, bypass: true },
          delaySamples: 480,
          gainDb: -6,
          inverted: true,
        },
        { channelIndex: 2, hpf: LR24(2500), delaySamples: 13, gainDb: -2.5, inverted: false },
      ],
    };
    const result = await settle(reg.applyCrossoverSolution(solution, { port }));
    expect(result.channels.every((c) => c.skipped === 0)).toBe(true);
    const slot = rig.sim.slots[rig.engine.getState().selectedPreset];
    expect(slot.outputDelay[0]).toBe(480);
    expect(slot.outputDelay[2]).toBe(13);
    expect(slot.outputPhase[0]).toBe(1);
    expect(slot.outputAttenuation[0]).toBe(120 - 12);
    // Only the written outputs changed: no mirroring to the partners.
    expect(slot.outputDelay[1]).toBe(0);
    expect(slot.outputPhase[1]).toBe(0);
    const read = await settle(readOutputProcessing(port, [0, 2]));
    expect(processingMatches(read.get(0) as ProcessingReadback, { ...solution.channels[0] })).toBe(true);
    expect(read.get(2)).toMatchObject({
      delaySamples: 13,
      outputLevelDb: -2.5,
      polarityInverted: false,
      hpf: { freq: 2500, slope: 24, bypass: false },
    });
    expect(
      await settle(verifyCrossoverReadback(port, solution.channels, undefined, { sleep: async () => undefined })),
    ).toBeNull();
  });

  it.each([
    [
      'a delay two samples off',
      (s: EngineRig['sim']['slots'][number]) => void (s.outputDelay[0] += 2),
      { channelIndex: 0, delaySamples: 480 },
    ],
    [
      'an inverted phase',
      (s: EngineRig['sim']['slots'][number]) => void (s.outputPhase[0] = 0),
      { channelIndex: 0, inverted: true },
    ],
    [
      'a level half a dB off',
      (s: EngineRig['sim']['slots'][number]) => void (s.outputAttenuation[0] += 1),
      { channelIndex: 0, gainDb: -6 },
    ],
    [
      'a low-pass 3 Hz off',
      (s: EngineRig['sim']['slots'][number]) => void (s.xover[0][0][0] += 3),
      { channelIndex: 0, lpf: LR24(80) },
    ],
  ])('read-back catches %s that the amplifier holds', async (_, deviate, intent) => {
    const reg = createApplyRegistry();
    await settle(
      reg.applyCrossoverSolution(
        { channels: [{ channelIndex: 0, lpf: LR24(80), delaySamples: 480, gainDb: -6, inverted: true }] },
        { port },
      ),
    );
    const before = await settle(readOutputProcessing(port, [0]));
    expect(processingMatches(before.get(0) as ProcessingReadback, intent)).toBe(true);
    deviate(rig.sim.slots[rig.engine.getState().selectedPreset]);
    const after = await settle(readOutputProcessing(port, [0]));
    expect(processingMatches(after.get(0) as ProcessingReadback, intent)).toBe(false);
  });

  it('a write group rejects when the amplifier refuses a write in it, and the trial is rolled back', async () => {
    const reg = createApplyRegistry();
    const before = takeSnapshot(port, 3);
    rig.sim.failCommand(CMD_SET, SetCmd.OutputPhase, ResponseStatus.InvalidParameter, 1);
    await expect(settle(reg.applyPolarityTrial(3, true, { port }))).rejects.toThrow(/status 0x03/);
    expect(rig.sim.slots[rig.engine.getState().selectedPreset].outputPhase[3]).toBe(before.phase === 180 ? 1 : 0);
  });

  it('fills EQ bands into free slots of one output only', async () => {
    const fill = port.runWriteGroup('fill', () =>
      port.fillEqBands(4, [
        { freq: 1000, gain: -3, q: 2, mode: 'Parametric' },
        { freq: 63, gain: 2, q: 1, mode: 'Parametric' },
      ]),
    );
    const r = await settle(fill);
    expect(r.written).toBe(2);
    const bands = port.getOutputChannel(4)!.eqBands.filter((b) => b.gain !== 0);
    expect(bands.map((b) => [b.freq, b.gain])).toEqual([
      [63, 2],
      [1000, -3],
    ]);
    expect(port.getOutputChannel(5)!.eqBands.every((b) => b.gain === 0)).toBe(true);
  });

  it("saves the active preset through the engine's save: speakers muted around the store, output mutes untouched", async () => {
    void rig.engine.setOutputLevel(0, -3);
    void rig.engine.setOutputMute(1, true);
    await settle(rig.engine.hwFlush());
    rig.sim.clearRequestLog();
    const saved: unknown[] = [];
    rig.engine.on('presetSaved', (p) => saved.push(p));
    const slot = rig.engine.getState().selectedPreset;
    expect(await settle(saveActivePreset(port))).toEqual({ slot });
    expect(saveFrames()).toEqual(['speakers muted', 'store', 'speakers open']);
    expect(rig.sim.slots[slot].outputMuting.slice(0, 2)).toEqual([0, 1]);
    expect(saved).toEqual([{ preset: slot }]);
    expect(rig.engine.isPresetDirty()).toBe(false);
    const copy = rig.engine.store.get(slot)?.data.outputChannels;
    expect([copy?.[0].outputLevel, copy?.[0].mute, copy?.[1].mute]).toEqual([-3, false, true]);
  });

  it.each([
    [
      'the amplifier refuses the store',
      () => rig.sim.failCommand(CMD_SAVE_SLOT.hi, CMD_SAVE_SLOT.lo, ResponseStatus.InvalidParameter, 1),
      'device',
      ['speakers muted', 'store', 'speakers open'],
    ],
    [
      'the amplifier refuses to unmute the speakers after the store',
      () => {
        // The fault arms when the store arrives, so only the unmute after it is refused.
        const handle = rig.sim.handle.bind(rig.sim);
        vi.spyOn(rig.sim, 'handle').mockImplementation((req) => {
          if (req.cmdHi === CMD_SAVE_SLOT.hi && req.cmdLo === CMD_SAVE_SLOT.lo)
            rig.sim.failCommand(CMD_SET, SetCmd.MuteSPK, ResponseStatus.InvalidParameter, 1);
          return handle(req);
        });
      },
      'device',
      ['speakers muted', 'store', 'speakers open', 'speakers open'],
    ],
    ['a measurement holds the outputs', () => rig.engine.holdOutputsForMeasurement('sweep'), 'measurement', []],
  ])(
    'a failed save (%s) fails the step, ends with the speakers open and leaves the edits unsaved',
    async (_, arrange, reason, frames) => {
      void rig.engine.setOutputLevel(0, -3);
      await settle(rig.engine.hwFlush());
      rig.sim.clearRequestLog();
      arrange();
      const failed: unknown[] = [];
      rig.engine.on('presetSaveFailed', (p) => failed.push(p));
      const slot = rig.engine.getState().selectedPreset;
      const error = await failure(saveActivePreset(port));
      expect(error).toBeInstanceOf(PresetSaveError);
      expect((error as PresetSaveError).reason).toBe(reason);
      expect(failed).toEqual([{ preset: slot, reason }]);
      await settle(rig.engine.hwFlush());
      expect(saveFrames(false)).toEqual(frames);
      expect(rig.engine.isPresetDirty()).toBe(true);
    },
  );

  it("queues the engine's binding guard: the bound amplifier passes, another serial is refused", () => {
    const s = rig.engine.getState();
    expect(() =>
      port.enqueueTargetBindingGuard({
        model: s.model,
        serialNumber: String(s.serialNumber),
        presetSlot: s.selectedPreset,
      }),
    ).not.toThrow();
    expect(() =>
      port.enqueueTargetBindingGuard({
        model: s.model,
        serialNumber: String(Number(s.serialNumber) + 1),
        presetSlot: s.selectedPreset,
      }),
    ).toThrow('Wizard DSP serial changed during push');
  });
});
