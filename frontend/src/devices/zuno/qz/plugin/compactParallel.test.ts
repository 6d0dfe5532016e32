import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BridgeMode, DeviceModel, DeviceRole, SpeakerType } from '@/catalog';
import { CMD_SET, SetCmd } from '@/devices/zuno/qz/protocol/constants';
import { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import {
  advance,
  attachAndSettle,
  closeEngineRig,
  openEngineRig,
  settle,
  type EngineRig,
} from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { qzApplyParallel, qzParallelPairs } from './compactParallel';

const quiet = { debug: () => undefined, info: () => undefined, warn: () => undefined, error: () => undefined };

describe('parallel pairs of the compact CHANNELS tab', () => {
  it('names the pairs the model runs, the stored ones it does not run, and an A2B master keeps its bus outputs', () => {
    const compact = new DSP(1, { model: DeviceModel.QZ_COMPACT }, { log: quiet, now: () => 0 });
    const outs = compact.getState().outputChannels;
    outs[2].bridged = BridgeMode.First;
    outs[3].bridged = BridgeMode.Second;
    const pairs = qzParallelPairs(compact);
    expect(pairs.map((p) => [p.sides[0].channel, p.bridgeable, p.refusal ?? null, p.inactive])).toEqual([
      [0, true, null, false],
      [2, false, 'model', true],
      [4, false, 'model', false],
      [6, false, 'model', false],
    ]);
    expect(pairs[1].sides.map((s) => s.bridged)).toEqual(['First', 'Second']);

    const grand = new DSP(1, { model: DeviceModel.QZ_GRAND }, { log: quiet, now: () => 0 });
    expect(qzParallelPairs(grand)).toHaveLength(5);
    grand.getState().role = DeviceRole.Master;
    // The bus outputs of the QZ Grand (11 and 12) lie beyond the pairs that can run in parallel.
    expect(qzParallelPairs(grand).every((p) => p.bridgeable)).toBe(true);
  });

  describe('against the simulated amplifier', () => {
    let rig: EngineRig;
    const sets = (code: number) =>
      rig.sim
        .getRequestLog()
        .filter((e) => e.cmdHi === CMD_SET && e.cmdLo === code)
        .map((e) => [...e.payload]);

    beforeEach(async () => {
      vi.useFakeTimers();
      rig = await openEngineRig();
      await attachAndSettle(rig, true);
    });
    afterEach(async () => {
      await closeEngineRig(rig);
      vi.useRealTimers();
    });

    it('runs CH 7 + 8 in parallel as one group and splits them again', async () => {
      rig.engine.setOutputOutputSpeakerType(6, SpeakerType.SubMono);
      await advance(500);
      rig.sim.clearRequestLog();
      const slot = rig.engine.getState().selectedPreset;

      await settle(qzApplyParallel(rig.engine, { mode: 'on', primary: 6, slave: 7, slaveType: SpeakerType.SubMono }));
      // The slave takes the sub's type (code 32), then CH 7 is the first half (1) and CH 8 the second (2).
      expect(sets(SetCmd.OutputConfig).at(-1)).toEqual([slot, 1, 2, 10, 11, 20, 21, 32, 32, 31, 30, 0, 0]);
      expect(sets(SetCmd.OutputBridged).at(-1)).toEqual([slot, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0]);
      const on = qzParallelPairs(rig.engine)[3];
      expect(on.sides.map((s) => s.bridged)).toEqual(['First', 'Second']);

      rig.sim.clearRequestLog();
      await settle(qzApplyParallel(rig.engine, { mode: 'off', primary: 6, slave: 7 }));
      expect(sets(SetCmd.OutputConfig).at(-1)).toEqual([slot, 1, 2, 10, 11, 20, 21, 32, 0, 31, 30, 0, 0]);
      expect(sets(SetCmd.OutputBridged).at(-1)).toEqual([slot, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]);
      expect(qzParallelPairs(rig.engine)[3].sides.map((s) => [s.speakerType, s.bridged])).toEqual([
        [SpeakerType.SubMono, 'None'],
        [SpeakerType.NotConnected, 'None'],
      ]);
    });

    it('rejects a switch outside the pairs that can run in parallel, and nothing is sent', async () => {
      await expect(qzApplyParallel(rig.engine, { mode: 'on', primary: 10, slave: 11 })).rejects.toThrow(
        /Invalid bridge channel/,
      );
      await advance(300);
      expect(sets(SetCmd.OutputBridged)).toEqual([]);
    });
  });
});
