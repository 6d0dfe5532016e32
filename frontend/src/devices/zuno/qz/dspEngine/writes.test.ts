import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BridgeMode, ChannelGroup, LinkType } from '@/catalog';
import { CMD_SET, ResponseStatus, SetCmd } from '@/devices/zuno/qz/protocol/constants';
import { InputMuteUnsupportedError, PairLinkError } from './errors';
import { advance, attachAndSettle, closeEngineRig, openEngineRig, type EngineRig } from './testing/engineRig';

let rig: EngineRig;

const run = advance;

const attach = (r: EngineRig = rig): Promise<void> => attachAndSettle(r, true);

const sets = (code: number): number[][] =>
  rig.sim
    .getRequestLog()
    .filter((e) => e.cmdHi === CMD_SET && e.cmdLo === code)
    .map((e) => e.payload);

async function open(model: 'qz_grand' | 'qz_compact' = 'qz_grand', prepare?: (r: EngineRig) => void): Promise<void> {
  rig = await openEngineRig({ model });
  prepare?.(rig);
  await attach();
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(async () => {
  await closeEngineRig(rig);
  vi.useRealTimers();
});

describe('engine writes reach the amplifier as the right frames', () => {
  it('turns 200 level moves into at most one write per 50 ms, the last carrying the final value', async () => {
    await open();
    const sentAt: number[] = [];
    const original = rig.controller.setOutputAttenuation.bind(rig.controller);
    rig.controller.setOutputAttenuation = (slot, steps) => {
      sentAt.push(Date.now());
      return original(slot, steps);
    };
    for (let k = 1; k <= 200; k++) {
      rig.engine.setOutputLevel(0, (-10 * k) / 200);
      await run(2);
    }
    await run(200);
    const writes = sets(SetCmd.OutputAttenuation);
    expect(writes.length).toBeGreaterThan(1);
    expect(writes.length).toBeLessThanOrEqual(1 + Math.ceil(400 / 50));
    for (let i = 1; i < sentAt.length; i++) expect(sentAt[i] - sentAt[i - 1]).toBeGreaterThanOrEqual(50);
    // [slot, 12 steps]: -10 dB is step 100
    expect(writes.at(-1)).toEqual([0, 100, ...new Array(11).fill(120)]);
    expect(rig.sim.slots[0].outputAttenuation[0]).toBe(100);
    expect(rig.engine.isPresetDirty()).toBe(true);
  });

  it('writes an EQ band with the channel mask, the band and the six-byte record', async () => {
    await open();
    rig.engine.setOutputEQBand(2, 4, { gain: -3.5, q: 2, freq: 125 });
    await run(100);
    expect(sets(SetCmd.OutputEQ)).toEqual([[0, 0b100, 0, 4, 125, 0, 0xdd, 0xff, 20, 0]]);
  });

  it.each([
    { ch: 2, muted: true, payload: [0, 0b100, 0, 1] },
    { ch: 9, muted: true, payload: [0, 0, 0b10, 1] },
    { ch: 7, muted: false, payload: [0, 0b1000_0000, 0, 0] },
  ])('mutes exactly output $ch (muted=$muted) on the amplifier', async ({ ch, muted, payload }) => {
    await open();
    rig.sim.slots[0].outputMuting.fill(muted ? 0 : 1);
    rig.engine.getState().outputChannels[ch].mute = !muted;
    rig.engine.setOutputMute(ch, muted);
    await run(100);
    expect(sets(SetCmd.OutputMuting)).toEqual([payload]);
    const want = new Array(12).fill(muted ? 0 : 1);
    want[ch] = muted ? 1 : 0;
    expect(rig.sim.slots[0].outputMuting).toEqual(want);
  });

  it.each([2, 3])(
    'writes an EQ band of an EQ-linked pair (edited on CH%i) to both channels in one frame',
    async (ch) => {
      await open();
      const outs = rig.engine.getState().outputChannels;
      outs[2].linkType = LinkType.EQs;
      outs[3].linkType = LinkType.EQs;
      rig.engine.setOutputEQBand(ch, 4, { gain: -3.5, q: 2, freq: 125 });
      await run(100);
      expect(sets(SetCmd.OutputEQ)).toEqual([[0, 0b1100, 0, 4, 125, 0, 0xdd, 0xff, 20, 0]]);
      expect(rig.sim.slots[0].outputEq[2][4]).toEqual(rig.sim.slots[0].outputEq[3][4]);
      expect(rig.sim.slots[0].outputEq[3][4].slice(0, 4)).toEqual([125, 0, 0xdd, 0xff]);
      expect(outs[5 - ch].eqBands[4]).toMatchObject({ gain: -3.5, q: 2, freq: 125 });
    },
  );

  it('mirrors a level move to a level-linked partner and stops the partner at +12 dB', async () => {
    await open();
    rig.engine.getState().outputChannels[2].linkType = LinkType.Level;
    rig.engine.getState().outputChannels[3].outputLevel = 11;
    rig.engine.setOutputLevel(2, 3);
    await run(100);
    expect(rig.engine.getState().outputChannels[3].outputLevel).toBe(12);
    expect(sets(SetCmd.OutputAttenuation).at(-1)?.slice(1, 5)).toEqual([120, 120, 126, 144]);
  });

  it('moves a delay group together, reducing the step so that no member leaves the range', async () => {
    await open();
    const outs = rig.engine.getState().outputChannels;
    outs[0].delayGroup = ChannelGroup.Group1;
    outs[1].delayGroup = ChannelGroup.Group1;
    outs[1].delay = 1250;
    rig.engine.setOutputDelay(0, 100);
    expect([outs[0].delay, outs[1].delay]).toEqual([50, 1300]);
    await run(100);
    expect(rig.sim.slots[0].outputDelay.slice(0, 2)).toEqual([50, 1300]);
  });

  it('refuses a parallel pair the unit does not allow before anything is written', async () => {
    await open('qz_compact', (r) => r.sim.setHandshakeFirmwareFeatures(0));
    const before = rig.engine.getState().outputChannels.map((o) => o.bridged);
    expect(() => rig.engine.setOutputBridged(2, BridgeMode.First)).toThrow(
      expect.objectContaining({
        name: 'RangeError',
        message: 'CH3+4 cannot run in parallel on this unit (parallel pairs: CH1+2)',
        i18nKey: 'app.qz.errors.pairs.notParallel',
      }),
    );
    expect(() => rig.engine.setOutputBridged(10, BridgeMode.None)).toThrow(RangeError);
    await run(100);
    expect(rig.sim.getRequestLog()).toEqual([]);
    expect(rig.engine.getState().outputChannels.map((o) => o.bridged)).toEqual(before);
  });

  it('mutes the pair, writes the bridge codes and unmutes it again', async () => {
    await open();
    rig.engine.getState().outputChannels[0].linkType = LinkType.EQs;
    const written = rig.engine.setOutputBridged(0, BridgeMode.First);
    rig.engine.setOutputBridged(1, BridgeMode.Second);
    await run(100);
    await written;
    const log = rig.sim.getRequestLog().filter((e) => e.cmdHi === CMD_SET);
    expect(log.map((e) => e.cmdLo)).toEqual([
      SetCmd.OutputLinkBulk,
      SetCmd.OutputMuting,
      SetCmd.OutputBridged,
      SetCmd.OutputMuting,
      SetCmd.OutputMuting,
      SetCmd.OutputBridged,
      SetCmd.OutputMuting,
    ]);
    expect(log[1].payload).toEqual([0, 0b11, 0, 1]);
    expect(log[3].payload).toEqual([0, 0b11, 0, 0]);
    expect(rig.sim.slots[0].outputBridged.slice(0, 2)).toEqual([1, 2]);
    expect(rig.engine.getState().outputChannels[0].linkType).toBe(LinkType.None);
  });

  it('unmutes the pair again when the amplifier refuses the bridge codes', async () => {
    await open();
    rig.sim.failCommand(CMD_SET, SetCmd.OutputBridged, ResponseStatus.InvalidParameter, 1);
    const refused: unknown[] = [];
    rig.engine.on('writeRefused', (p) => refused.push(p));
    const written = rig.engine.setOutputBridged(0, BridgeMode.First).catch((e: unknown) => e);
    await run(200);
    expect(await written).toMatchObject({ status: ResponseStatus.InvalidParameter });
    expect(refused).toEqual([
      { label: 'setOutputBridged', message: expect.stringContaining('status 0x03'), error: await written },
    ]);
    const log = rig.sim.getRequestLog().filter((e) => e.cmdHi === CMD_SET);
    expect(log.map((e) => [e.cmdLo, ...e.payload.slice(0, 4)])).toEqual([
      [SetCmd.OutputMuting, 0, 0b11, 0, 1],
      [SetCmd.OutputBridged, ...sets(SetCmd.OutputBridged)[0].slice(0, 4)],
      [SetCmd.OutputMuting, 0, 0b11, 0, 0],
    ]);
    expect(rig.sim.slots[0].outputMuting.slice(0, 2)).toEqual([0, 0]);
    // the refusal is read back: the pair stays as the amplifier holds it
    expect(rig.sim.slots[0].outputBridged.slice(0, 2)).toEqual([0, 0]);
    expect(rig.engine.getState().outputChannels[0].bridged).toBe(BridgeMode.None);
  });

  it("keeps another client's bypass flag when writing one channel's EQ bypass", async () => {
    await open();
    rig.sim.slots[0].outputEqBypass[6] = 1;
    rig.engine.setOutputEqsBypass(5, true);
    await run(100);
    expect(rig.sim.slots[0].outputEqBypass.slice(4, 8)).toEqual([0, 1, 1, 0]);
  });

  it('refuses input crossovers with the refusal text and sends nothing', async () => {
    await open();
    expect(() => rig.engine.setInputHPF(1, { freq: 80 })).toThrow(
      'Input HPF on input 2 refused: QZ has no input crossover (the firmware keeps crossovers for outputs only). Nothing was written.',
    );
    await run(50);
    expect(rig.sim.getRequestLog()).toEqual([]);
  });

  it('reports a write the amplifier refused and reads the real value back', async () => {
    await open();
    rig.sim.failCommand(CMD_SET, SetCmd.OutputPhase, ResponseStatus.InvalidParameter, 1);
    const refused: unknown[] = [];
    rig.engine.on('writeRefused', (p) => refused.push(p));
    rig.engine.setOutputPhase(2, 180);
    expect(rig.engine.getState().outputChannels[2].phase).toBe(180);
    await run(200);
    expect(refused).toEqual([
      { label: 'setOutputPhase', message: expect.stringContaining('status 0x03'), error: expect.any(Error) },
    ]);
    expect(rig.engine.getState().outputChannels[2].phase).toBe(0);
  });

  it('reports an input mute the firmware does not have as unsupported and puts the channel back', async () => {
    await open();
    rig.sim.failCommand(CMD_SET, SetCmd.InputMuting, ResponseStatus.UnknownCommand);
    const mutes: unknown[] = [];
    const unsupported: unknown[] = [];
    rig.engine.on('inputMute', (p) => mutes.push(p));
    rig.engine.on('inputMuteUnsupported', (p) => unsupported.push(p));
    rig.engine.setInputMute(3, true);
    await run(100);
    expect(mutes).toEqual([
      { channel: 3, muted: true },
      { channel: 3, muted: false },
    ]);
    expect(unsupported).toEqual([
      {
        channel: 3,
        message: "Input 4 was not muted: this amplifier's firmware has no per-input mute",
        error: expect.any(InputMuteUnsupportedError),
      },
    ]);
    expect(rig.engine.getState().inputChannels[3].mute).toBe(false);
    // known now: a second try is refused at once without a frame
    rig.sim.clearRequestLog();
    rig.engine.setInputMute(4, true);
    await run(50);
    expect(sets(SetCmd.InputMuting)).toEqual([]);
    expect(unsupported).toHaveLength(2);
  });

  it('verifies an input EQ write by reading it back', async () => {
    await open();
    const bands = rig.engine.getState().inputChannels[2].eqBands.map((b, k) => ({ ...b, gain: k - 3 }));
    const done = rig.engine.setInputEQBandsAsync(2, bands, 0);
    await run(100);
    await done;
    expect(rig.engine.getState().inputChannels[2].eqBands.map((b) => b.gain)).toEqual([-3, -2, -1, 0, 1, 2, 3]);
    await expect(rig.engine.setInputEQBandsAsync(2, bands.slice(1))).rejects.toThrow(
      'Expected 7 input EQ bands for channel 3',
    );
  });

  it('guards a verified bypass write against a preset change on the amplifier', async () => {
    await open();
    rig.sim.global.activeSlot = 1;
    const done = rig.engine
      .setOutputProcessingBypassesPreservingMask(4, { eqsBypass: true }, 0)
      .catch((e: unknown) => e);
    await run(100);
    expect(((await done) as Error).message).toBe('Device preset changed before output bypass write (expected 1)');
    expect(sets(SetCmd.OutputEQBypass)).toEqual([]);
  });
});

describe('linking channel pairs', () => {
  it('copies the source EQ and link bits to the pair and writes them', async () => {
    await open();
    const src = rig.engine.getState().outputChannels[1];
    src.eqBands[0] = { ...src.eqBands[0], gain: 4 };
    const copied: unknown[] = [];
    rig.engine.on('pairEqCopied', (p) => copied.push(p));
    const linked = rig.engine.linkOutputChannels(0, 1);
    await run(200);
    await linked;
    expect(copied).toEqual([{ kind: 'output', from: 1, to: 0 }]);
    expect(rig.engine.getState().outputChannels[0].linkType & LinkType.Filters).toBe(LinkType.Filters);
    expect(rig.sim.slots[0].outputLinks.slice(0, 2)).toEqual([3, 3]);
    expect(rig.sim.slots[0].outputEq[0][0][2]).toBe(40); // +4 dB in tenths
  });

  it('leaves the pair unlinked when the amplifier refuses the link bits', async () => {
    await open();
    rig.sim.failCommand(CMD_SET, SetCmd.OutputLinkBulk, ResponseStatus.InvalidParameter);
    const outs = rig.engine.getState().outputChannels;
    outs[3].eqsBypass = true;
    const linked = rig.engine.linkOutputChannels(2, 3).catch((e: unknown) => e);
    await run(300);
    const error = (await linked) as PairLinkError;
    expect(error).toMatchObject({ name: 'PairLinkError', reason: 'writeFailed' });
    expect(error.message).toMatch(/^Linking output pair CH3\/CH4 failed, the pair stays unlinked: /);
    expect([outs[2].linkType, outs[3].linkType]).toEqual([0, 0]);
    // bands and bypass were written, so they stay as copied
    expect(outs[2].eqsBypass).toBe(true);
    expect(rig.sim.slots[0].outputEqBypass[2]).toBe(1);
  });

  it.each([
    { when: 'running', queuedBehindAnotherCommand: false },
    { when: 'queued behind another command', queuedBehindAnotherCommand: true },
  ])('refuses to link while a preset load is $when and writes nothing', async ({ queuedBehindAnotherCommand }) => {
    await open();
    const outs = rig.engine.getState().outputChannels;
    const before = outs.slice(2, 4).map((o) => ({ link: o.linkType, bands: o.eqBands.map((b) => ({ ...b })) }));
    let release = (): void => undefined;
    const busy = queuedBehindAnotherCommand
      ? rig.engine.runCommandAsync('busy', () => new Promise<void>((resolve) => (release = resolve)), true)
      : Promise.resolve();
    const loading = rig.engine.enqueueLoadPresetGroup(0, true);
    expect(rig.engine.getState().slotLoading).toBe(!queuedBehindAnotherCommand);
    const linked = rig.engine.linkOutputChannels(2, 3).catch((e: unknown) => e);
    release();
    await run(300);
    await busy;
    await loading;
    expect(await linked).toMatchObject({ name: 'PairLinkError', reason: 'presetLoading' });
    expect(outs.slice(2, 4).map((o) => ({ link: o.linkType, bands: o.eqBands }))).toEqual(before);
    expect(rig.sim.getRequestLog().filter((e) => e.cmdHi === CMD_SET)).toEqual([]);
  });

  it('refuses to link a parallel pair', async () => {
    await open();
    rig.engine.getState().outputChannels[0].bridged = BridgeMode.First;
    await expect(rig.engine.linkOutputChannels(0, 0)).rejects.toMatchObject({
      name: 'PairLinkError',
      reason: 'bridged',
    });
    await expect(rig.engine.linkOutputChannels(0, 4)).rejects.toThrow(RangeError);
  });

  it('puts the copied input bands back when another device loads a preset during the link', async () => {
    await open();
    rig.sim.global.usedSlots = [true, true, true, true];
    const inputs = rig.engine.getState().inputChannels;
    inputs[1].eqBands = inputs[1].eqBands.map((b) => ({ ...b, gain: 6 }));
    const before = inputs[0].eqBands.map((b) => ({ ...b }));
    const reverted: unknown[] = [];
    rig.engine.on('pairEqCopyReverted', (p) => reverted.push(p));
    let calls = 0;
    const original = rig.controller.setInputEQ.bind(rig.controller);
    rig.controller.setInputEQ = async (...args) => {
      calls++;
      if (calls === 3) {
        // the panel loads preset 3 while the link is being written
        rig.sim.simulateForeignLoad(2);
        await new Promise((resolve) => setTimeout(resolve, 5));
      }
      return original(...args);
    };
    const linked = rig.engine.linkInputChannels(0, 1).catch((e: unknown) => e);
    await run(300);
    const error = (await linked) as PairLinkError;
    expect(error).toBeInstanceOf(PairLinkError);
    expect(error.reason).toBe('presetChanged');
    expect(error.message).toMatch(/^Linking input pair CH1\/CH2 failed, the pair stays unlinked: /);
    expect(reverted).toHaveLength(1);
    expect(reverted[0]).toMatchObject({ kind: 'input', from: 1, to: 0, bands: [3, 4, 5, 6] });
    expect(rig.engine.getState().selectedPreset).toBe(2);
    await run(300);
    // after the resync of preset 3 the engine shows what the amplifier holds there
    expect(inputs === rig.engine.getState().inputChannels).toBe(true);
    expect(rig.engine.getState().inputChannels[0].eqBands.map((b) => b.freq)).toEqual(before.map((b) => b.freq));
    expect(rig.engine.getState().inputChannels[0].linkType & LinkType.Filters).toBe(0);
  });
});
