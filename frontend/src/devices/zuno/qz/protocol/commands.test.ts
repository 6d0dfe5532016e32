import { describe, expect, it } from 'vitest';
import { type QzRequester, QzCommands, serialTextError } from './commands';
import { ConnectionLostError, DeviceStatusError } from './errors';
import type { Packet } from './frame';

// Request layouts and reply decodings written from the payload tables of the
// protocol description, byte by byte; nothing here is produced by the code under test.

interface Call {
  kind: 'get' | 'set' | 'cmd' | 'noreply';
  hi: number;
  lo: number;
  payload: number[];
  node?: number;
  timeoutMs?: number;
  retries?: number;
}

class FakeProto implements QzRequester {
  calls: Call[] = [];
  getReplies: Uint8Array[] = [];
  setStatuses: number[] = [];
  cmdReplies: Array<Packet | Error> = [];

  async sendGet(code: number, payload: ArrayLike<number> = [], node?: number, retries?: number): Promise<Uint8Array> {
    this.calls.push({ kind: 'get', hi: 0, lo: code, payload: Array.from(payload), node, retries });
    return this.getReplies.shift() ?? new Uint8Array(300);
  }

  async sendSet(
    code: number,
    payload: ArrayLike<number> = [],
    node?: number,
    timeoutMs?: number,
    retries?: number,
  ): Promise<number> {
    this.calls.push({ kind: 'set', hi: 1, lo: code, payload: Array.from(payload), node, timeoutMs, retries });
    return this.setStatuses.shift() ?? 0;
  }

  async sendCommand(
    hi: number,
    lo: number,
    payload: ArrayLike<number> = [],
    node?: number,
    timeoutMs?: number,
  ): Promise<Packet> {
    this.calls.push({ kind: 'cmd', hi, lo, payload: Array.from(payload), node, timeoutMs });
    const reply = this.cmdReplies.shift() ?? ack(0);
    if (reply instanceof Error) throw reply;
    return reply;
  }

  async sendCommandNoResponse(hi: number, lo: number, payload: ArrayLike<number> = [], node?: number): Promise<void> {
    this.calls.push({ kind: 'noreply', hi, lo, payload: Array.from(payload), node });
  }

  onNotification(): () => void {
    return () => undefined;
  }
}

const ack = (status: number): Packet => ({
  cmdHi: 0,
  cmdLo: 0xfe,
  nodeId: 1,
  seqId: 1,
  payload: Uint8Array.of(status),
});
const bytes = (...v: number[]) => Uint8Array.from(v);
const seq = <T>(n: number, f: (i: number) => T): T[] => Array.from({ length: n }, (_, i) => f(i));
const fill = (n: number, v: number) => new Array<number>(n).fill(v);

function rig(node?: number) {
  const proto = new FakeProto();
  return { proto, cmds: new QzCommands(proto, node, { log: { info: () => undefined, warn: () => undefined } }) };
}

describe('write layouts', () => {
  const ascii = (s: string) => Array.from(s, (c) => c.charCodeAt(0));
  it.each<[string, (c: QzCommands) => Promise<unknown>, number, number[], Partial<Call>?]>([
    ['setOutputConfig pads with 0', (c) => c.setOutputConfig(1, [1, 2]), 32, [1, 1, 2, ...fill(10, 0)]],
    [
      'setOutputAttenuation pads 8 values with 120',
      (c) => c.setOutputAttenuation(0, [100, 101, 102, 103, 104, 105, 106, 107]),
      33,
      [0, 100, 101, 102, 103, 104, 105, 106, 107, 120, 120, 120, 120],
    ],
    ['setOutputMuting sends 0, mask LE, flag', (c) => c.setOutputMuting(0x0a03, true), 34, [0, 0x03, 0x0a, 1]],
    ['setOutputPhase', (c) => c.setOutputPhase(2, [1]), 80, [2, 1, ...fill(11, 0)]],
    ['setOutputDelay big-endian', (c) => c.setOutputDelay(3, [0x1234, 1]), 81, [3, 0x12, 0x34, 0, 1, ...fill(20, 0)]],
    ['setOutputDistance big-endian', (c) => c.setOutputDistance(0, [1000]), 84, [0, 0x03, 0xe8, ...fill(22, 0)]],
    [
      'setOutputSpeakerGroupLevel pads to 32',
      (c) => c.setOutputSpeakerGroupLevel(1, [4, 6]),
      37,
      [1, 4, 6, ...fill(30, 0)],
    ],
    ['setOutputSpeakerGroupConfig', (c) => c.setOutputSpeakerGroupConfig(0, fill(40, 2)), 38, [0, ...fill(32, 2)]],
    ['setOutputSpeakerGroupColor carries no slot', (c) => c.setOutputSpeakerGroupColor(5, 1, 2, 3), 39, [5, 1, 2, 3]],
    [
      'setOutputBridged always sends 10 codes',
      (c) => c.setOutputBridged(0, [1, 2, 0, 0]),
      241,
      [0, 1, 2, ...fill(8, 0)],
    ],
    ['setOutputLink', (c) => c.setOutputLink(2, 0x0103, 7), 78, [2, 0x03, 0x01, 7]],
    [
      'setOutputEQ',
      (c) => c.setOutputEQ(1, 0x0801, 29, [232, 3, 221, 255, 25, 0]),
      64,
      [1, 0x01, 0x08, 29, 232, 3, 221, 255, 25, 0],
    ],
    ['setOutputXover', (c) => c.setOutputXover(0, 3, 1, [80, 0, 24, 6, 7, 0]), 48, [0, 3, 0, 1, 80, 0, 24, 6, 7, 0]],
    [
      'setOutputXoverBypassDirections sends 0 then pairs',
      (c) =>
        c.setOutputXoverBypassDirections(
          2,
          seq(12, (i) => ({ lpf: i === 0, hpf: i === 11 })),
        ),
      50,
      [0, 1, 0, ...fill(20, 0), 0, 1],
    ],
    [
      'setOutputXoverBypass sets both directions',
      (c) => c.setOutputXoverBypass(2, [true]),
      50,
      [0, 1, 1, ...fill(22, 0)],
    ],
    ['setInputAttenuation', (c) => c.setInputAttenuation(1, [32, 30]), 17, [1, 32, 30, ...fill(10, 0)]],
    ['setInputRouterLevel', (c) => c.setInputRouterLevel(0, fill(12, 118)), 18, [0, ...fill(12, 118)]],
    [
      'setInputMuting',
      (c) =>
        c.setInputMuting(
          3,
          seq(12, (i) => i === 11),
        ),
      21,
      [3, ...fill(11, 0), 1],
    ],
    ['setInputConfig', (c) => c.setInputConfig(0, [40, 41]), 20, [0, 40, 41, ...fill(10, 0)]],
    ['setInputLink masks the high byte with 0x0F', (c) => c.setInputLink(0xff03, [2, 0, 0]), 30, [0x03, 0x0f, 2, 0, 0]],
    ['setInputEQ', (c) => c.setInputEQ(0, 0x1c01, 6, [1, 2, 3, 4, 5, 6]), 67, [0, 0x01, 0x0c, 6, 1, 2, 3, 4, 5, 6]],
    [
      'setInputEQBypass sends 0 first',
      (c) => c.setInputEQBypass(3, [true, false, true]),
      42,
      [0, 1, 0, 1, ...fill(9, 0)],
    ],
    ['setInputDelay 10 values big-endian', (c) => c.setInputDelay(0, [256]), 82, [0, 1, 0, ...fill(18, 0)]],
    ['setInputPhase 10 values', (c) => c.setInputPhase(0, [1, 0, 1]), 83, [0, 1, 0, 1, ...fill(7, 0)]],
    ['setInputSettings', (c) => c.setInputSettings(2, [true, false, true], 1, 8, 8), 169, [2, 1, 0, 1, 1, 8, 8]],
    [
      'setSourceDetect carries no slot',
      (c) => c.setSourceDetect(3, { threshold: [1, 2, 3, 4], hold: [5, 6, 7, 8], decay: [9, 10, 11, 12] }),
      174,
      [3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12],
    ],
    ['setRouting sends 0, output, input, weight', (c) => c.setRouting(4, 11, 100), 40, [0, 4, 11, 100]],
    ['setRTARouting', (c) => c.setRTARouting(2, 3, 4), 129, [2, 3, 4]],
    ['setRTABandsEnable', (c) => c.setRTABandsEnable(true), 133, [1]],
    ['setMicrophone', (c) => c.setMicrophone(5, true), 131, [5, 1]],
    ['setMicMute', (c) => c.setMicMute(false), 132, [0]],
    ['setMuteSPK', (c) => c.setMuteSPK(true), 130, [0, 1]],
    ['setMasterVolume', (c) => c.setMasterVolume(96), 35, [96]],
    ['setMuteAll pads 32 group flags', (c) => c.setMuteAll(true, [false, true]), 47, [1, 0, 1, ...fill(30, 0)]],
    [
      'setSlotName pads a four-letter name with NUL',
      (c) => c.setSlotName(1, 'Club'),
      7,
      [1, ...ascii('Club'), 0, 0, 0, 0],
    ],
    [
      'setSlotName never cuts a character in two',
      (c) => c.setSlotName(0, 'Übersicht'),
      7,
      [0, 0xc3, 0x9c, ...ascii('bersic')],
    ],
    ['setOffDelay defaults the on delay to 0', (c) => c.setOffDelay(7), 8, [7, 0]],
    ['setPresetSettings', (c) => c.setPresetSettings(1, 60), 170, [1, 60]],
    ['setDSPSettings', (c) => c.setDSPSettings(2, 70), 171, [2, 70]],
    ['setUSBVolumeControl', (c) => c.setUSBVolumeControl(3, true), 172, [3, 1]],
    ['setLevelMeterSource', (c) => c.setLevelMeterSource(1), 144, [1]],
    ['setInputRMSReadback', (c) => c.setInputRMSReadback(true), 10, [1]],
    ['setOutputRMSReadback', (c) => c.setOutputRMSReadback(false), 26, [0]],
    ['setOutputLevelReadback', (c) => c.setOutputLevelReadback(true), 141, [1]],
    ['setSystemMute', (c) => c.setSystemMute(true), 242, [1]],
    ['dspReset', (c) => c.dspReset(), 15, []],
    ['setBlePIN', (c) => c.setBlePIN(true, '123456'), 228, [1, ...ascii('123456')]],
    ['setBleID parses a decimal number', (c) => c.setBleID('300'), 227, [300 & 255]],
    ['setBleID sends 0 for text that is no number', (c) => c.setBleID('abc'), 227, [0]],
    ['btPlay', (c) => c.btPlay(), 230, []],
    ['btPause', (c) => c.btPause(), 231, []],
    ['btStop', (c) => c.btStop(), 235, []],
    ['btPlayPause without transient retry', (c) => c.btPlayPause(), 232, [], { retries: 0 }],
    ['btNext without transient retry', (c) => c.btNext(), 233, [], { retries: 0 }],
    ['btPrev without transient retry', (c) => c.btPrev(), 234, [], { retries: 0 }],
    ['btDisconnectAll', (c) => c.btDisconnectAll(), 236, [0]],
    ['btDisconnectA2DP', (c) => c.btDisconnectA2DP(), 236, [1]],
    ['btDisconnectGATT', (c) => c.btDisconnectGATT(), 236, [2]],
    ['btClearPairings', (c) => c.btClearPairings(), 236, [3]],
    ['btSetPairingMode', (c) => c.btSetPairingMode(true), 236, [4, 1]],
    ['btSetRadioEnabled', (c) => c.btSetRadioEnabled(false), 236, [5, 0]],
    ['btRebootModule', (c) => c.btRebootModule(), 236, [6]],
    ['btDisconnectSPP', (c) => c.btDisconnectSPP(), 236, [8]],
    ['btDisconnectHFP', (c) => c.btDisconnectHFP(), 236, [9]],
    ['btRestoreModuleDefaults', (c) => c.btRestoreModuleDefaults(), 236, [127, ...ascii('DFLT')]],
    ['setDebugMode', (c) => c.setDebugMode(true), 208, [1]],
    ['setDebugModeMask masks with 127', (c) => c.setDebugModeMask(0xff), 208, [127]],
    ['setHWState', (c) => c.setHWState([1, 0, 1, 0, 1, 0, 1, 0]), 240, [1, 0, 1, 0, 1, 0, 1, 0]],
    ['setDeviceSerial little-endian', (c) => c.setDeviceSerial(0x1234), 12, [0x34, 0x12]],
    ['setDeviceSerial 65535, the largest the field holds', (c) => c.setDeviceSerial(65535), 12, [0xff, 0xff]],
    [
      'setMfgData serial 65535',
      (c) => c.setMfgData(2, 1, 26, 3, 65535),
      244,
      [2, 1, 26, 3, 0xff, 0xff],
      { timeoutMs: 15000 },
    ],
    [
      'setMfgData with its long time-out',
      (c) => c.setMfgData(2, 1, 26, 3, 513),
      244,
      [2, 1, 26, 3, 1, 2],
      { timeoutMs: 15000 },
    ],
    ['setA2BRole master', (c) => c.setA2BRole('master'), 46, [1]],
    ['setA2BRole standalone', (c) => c.setA2BRole('standalone'), 46, [0]],
    [
      'setOutputEQBypass sends 0 first, 5 s, no transient retry',
      (c) => c.setOutputEQBypass(2, [true]),
      68,
      [0, 1, ...fill(11, 0)],
      { timeoutMs: 5000, retries: 0 },
    ],
    [
      'setVolEqEntry',
      (c) =>
        c.setVolEqEntry(1, 119, {
          target: 0,
          channel: 11,
          band: 29,
          source: 3,
          sourceChannel: 11,
          curveId: 15,
          attack: 255,
          release: 0,
        }),
      69,
      [1, 119, 0, 11, 29, 3, 11, 15, 255, 0],
    ],
    [
      'setVolEqCurve',
      (c) =>
        c.setVolEqCurve(0, 15, {
          mode: 1,
          points: [
            { levelDb: -60, gainStep: -240 },
            { levelDb: 0, gainStep: 240 },
          ],
        }),
      70,
      [0, 15, 1, 2, 0xc4, 0x10, 0xff, 0, 0xf0, 0, ...fill(18, 0)],
    ],
  ])('%s', async (_name, run, code, payload, extra) => {
    const { proto, cmds } = rig(3);
    await run(cmds);
    const last = proto.calls[proto.calls.length - 1];
    expect(last).toMatchObject({ kind: 'set', lo: code, payload, node: 3, ...extra });
  });

  it('setAutoRemote reads first and fills missing bytes with 80, 80, 5, 5', async () => {
    const { proto, cmds } = rig();
    proto.getReplies.push(bytes(0));
    await cmds.setAutoRemote(true);
    expect(proto.calls.map((c) => [c.kind, c.lo, ...c.payload])).toEqual([
      ['get', 9],
      ['set', 9, 2, 80, 80, 5, 5],
    ]);
    proto.getReplies.push(bytes(2, 60, 61, 3, 4));
    await cmds.setAutoRemote(false);
    expect(proto.calls[3].payload).toEqual([0, 60, 61, 3, 4]);
  });

  it.each<[string, (c: QzCommands) => Promise<unknown>, string]>([
    ['OutputEQ params', (c) => c.setOutputEQ(0, 1, 0, [1, 2, 3]), 'OutputEQ params requires exactly 6 values (got 3)'],
    [
      'OutputXover params',
      (c) => c.setOutputXover(0, 1, 0, [1, 2, 3, 4, 5, 6, 7]),
      'OutputXover params requires exactly 6 values (got 7)',
    ],
    ['InputEQ params', (c) => c.setInputEQ(0, 1, 0, []), 'InputEQ params requires exactly 6 values (got 0)'],
    [
      'OutputXoverBypass directions',
      (c) => c.setOutputXoverBypassDirections(0, []),
      'OutputXoverBypass directions requires exactly 12 values (got 0)',
    ],
    ['InputLink', (c) => c.setInputLink(1, [1]), 'InputLink requires exactly 3 values (got 1)'],
    ['InputRouterLevel', (c) => c.setInputRouterLevel(0, [120]), 'InputRouterLevel requires exactly 12 values (got 1)'],
    ['InputMuting', (c) => c.setInputMuting(0, [true]), 'InputMuting requires exactly 12 values (got 1)'],
    [
      'InputSettings srcActive',
      (c) => c.setInputSettings(0, [true], 0, 0, 0),
      'InputSettings srcActive requires exactly 3 values (got 1)',
    ],
    ['HWState', (c) => c.setHWState([1]), 'HWState requires exactly 8 values (got 1)'],
    ['level meter source', (c) => c.setLevelMeterSource(2), 'Invalid level meter source: 2'],
    [
      'source out of range',
      (c) => c.setSourceDetect(4, { threshold: [], hold: [], decay: [] }),
      'SourceDetect: source out of range (4)',
    ],
    [
      'source detect widths',
      (c) => c.setSourceDetect(0, { threshold: [1], hold: [1, 2, 3, 4], decay: [1, 2, 3, 4] }),
      'SourceDetect: threshold/hold/decay must each be 4 bytes',
    ],
    [
      'serial range',
      (c) => c.setDeviceSerial(70000),
      'Serial must be a whole number from 0 to 65535 (the CMPA serial field is 16-bit); got 70000, nothing was written',
    ],
    [
      'serial 65536, one past the 16-bit field',
      (c) => c.setDeviceSerial(65536),
      'Serial must be a whole number from 0 to 65535 (the CMPA serial field is 16-bit); got 65536, nothing was written',
    ],
    [
      'mfg serial 65536',
      (c) => c.setMfgData(0, 0, 0, 0, 65536),
      'Serial must be a whole number from 0 to 65535 (the CMPA serial field is 16-bit); got 65536, nothing was written',
    ],
    [
      'serial -1',
      (c) => c.setDeviceSerial(-1),
      'Serial must be a whole number from 0 to 65535 (the CMPA serial field is 16-bit); got -1, nothing was written',
    ],
    [
      'serial fraction',
      (c) => c.setMfgData(0, 0, 0, 0, 1.5),
      'Serial must be a whole number from 0 to 65535 (the CMPA serial field is 16-bit); got 1.5, nothing was written',
    ],
    [
      'VR index',
      (c) =>
        c.setVolEqEntry(0, 120, {
          target: 255,
          channel: 0,
          band: 0,
          source: 0,
          sourceChannel: 0,
          curveId: 0,
          attack: 0,
          release: 0,
        }),
      'VolEqEntry: index out of range (120)',
    ],
    [
      'VR entry',
      (c) =>
        c.setVolEqEntry(0, 1, {
          target: 1,
          channel: 10,
          band: 0,
          source: 0,
          sourceChannel: 0,
          curveId: 0,
          attack: 0,
          release: 0,
        }),
      'VolEqEntry: entry fails validation',
    ],
    ['VR curve id', (c) => c.setVolEqCurve(0, 16, { mode: 0, points: [] }), 'VolEqCurve: curveId out of range (16)'],
    [
      'VR curve',
      (c) =>
        c.setVolEqCurve(0, 1, {
          mode: 0,
          points: [
            { levelDb: -10, gainStep: 0 },
            { levelDb: -20, gainStep: 0 },
          ],
        }),
      'VolEqCurve: curve fails validation',
    ],
    [
      'PIN of two digits',
      (c) => c.setBlePIN(true, '12'),
      'Bluetooth PIN must be exactly 6 digits (got 2 characters); nothing was written',
    ],
  ])('refuses before sending: %s', async (_name, run, message) => {
    const { proto, cmds } = rig();
    await expect(run(cmds)).rejects.toThrow(message);
    expect(proto.calls).toEqual([]);
  });

  it('raises DeviceStatusError when a write is refused', async () => {
    const { proto, cmds } = rig();
    proto.setStatuses.push(3, 4, 3, 3);
    await expect(cmds.setOutputEQ(0, 1, 0, [0, 0, 0, 0, 0, 0])).rejects.toThrow(
      'SET:OutputEQ failed: device returned status 0x03',
    );
    const refused = await cmds.setMasterVolume(1).catch((e: unknown) => e);
    expect(refused).toBeInstanceOf(DeviceStatusError);
    expect(refused).toMatchObject({ name: 'DeviceStatusError', status: 4, command: 'SET:MasterVolume' });
    await expect(
      cmds.setSourceDetect(2, { threshold: [0, 0, 0, 0], hold: [0, 0, 0, 0], decay: [0, 0, 0, 0] }),
    ).rejects.toThrow('SourceDetect(2) failed: device returned status 0x03');
    await expect(cmds.setVolEqCurve(0, 2, { mode: 0, points: [] })).rejects.toThrow(
      'VolEqCurve(2) failed: device returned status 0x03',
    );
  });

  it('validates serial texts', () => {
    expect(serialTextError('65535')).toBeNull();
    expect(serialTextError('65536')).toBe(
      'Serial must be a whole number from 0 to 65535 (the CMPA serial field is 16-bit)',
    );
    expect(serialTextError('12a')).not.toBeNull();
  });
});

describe('read layouts', () => {
  const slotReply = (slot: number, values: number[]) => bytes(slot, ...values);
  it.each<[string, (c: QzCommands) => Promise<unknown>, number, number[], Uint8Array, unknown]>([
    [
      'getOutputConfig',
      (c) => c.getOutputConfig(1),
      32,
      [1],
      slotReply(
        1,
        seq(12, (i) => i + 1),
      ),
      seq(12, (i) => i + 1),
    ],
    [
      'getOutputMuting reads exactly 1 as true',
      (c) => c.getOutputMuting(0),
      34,
      [0],
      slotReply(0, [1, 2, ...fill(10, 0)]),
      [true, false, ...fill(10, 0).map(Boolean)],
    ],
    [
      'getOutputDelay big-endian',
      (c) => c.getOutputDelay(0),
      81,
      [0],
      slotReply(0, [0x01, 0x02, ...fill(22, 0)]),
      [0x0102, ...fill(11, 0)],
    ],
    [
      'getOutputSpeakerGroupLevel reads missing entries as 0',
      (c) => c.getOutputSpeakerGroupLevel(2),
      37,
      [2],
      bytes(2, 5, 6),
      [5, 6, ...fill(30, 0)],
    ],
    [
      'getOutputSpeakerGroupColor',
      (c) => c.getOutputSpeakerGroupColor(0),
      39,
      [0],
      bytes(0, 1, 2, 3, 4),
      [{ r: 1, g: 2, b: 3 }, { r: 4, g: 0, b: 0 }, ...seq(30, () => ({ r: 0, g: 0, b: 0 }))],
    ],
    [
      'getOutputBridged',
      (c) => c.getOutputBridged(0),
      241,
      [0],
      slotReply(0, [1, 2, 0, 0, 0, 0, 0, 0, 2, 1]),
      [1, 2, 0, 0, 0, 0, 0, 0, 2, 1],
    ],
    [
      'getOutputEQ half 1 from byte 3',
      (c) => c.getOutputEQ(0, 4, 1),
      64,
      [0, 4, 1],
      bytes(0, 4, 1, 0xe8, 0x03, 0xdd, 0xff, 25, 9, ...fill(84, 0)),
      [
        { freq: 1000, gain: -3.5, q: 2.5, mode: 'Notch' },
        ...seq(14, () => ({ freq: 0, gain: 0, q: 0, mode: 'Parametric' })),
      ],
    ],
    [
      'getOutputEQMask: bit 20 marks band 21',
      (c) => c.getOutputEQMask(0),
      65,
      [0],
      bytes(0, 0x00, 0x00, 0x10, 0x00, ...fill(44, 0)),
      [1 << 20, ...fill(11, 0)],
    ],
    [
      'getOutputXoverMask big-endian',
      (c) => c.getOutputXoverMask(0),
      49,
      [0],
      bytes(0, 0, 3, ...fill(22, 0)),
      [3, ...fill(11, 0)],
    ],
    [
      'getOutputXoverBypassDirections',
      (c) => c.getOutputXoverBypassDirections(0),
      50,
      [0],
      bytes(0, 1, 0, 1, 1, ...fill(20, 0)),
      [{ lpf: true, hpf: false }, { lpf: true, hpf: true }, ...seq(10, () => ({ lpf: false, hpf: false }))],
    ],
    [
      'getOutputXoverBypass needs both directions',
      (c) => c.getOutputXoverBypass(0),
      50,
      [0],
      bytes(0, 1, 0, 1, 1, ...fill(20, 0)),
      [false, true, ...fill(10, 0).map(Boolean)],
    ],
    [
      'getInputLinks reads the first byte of each triple',
      (c) => c.getInputLinks(),
      30,
      [],
      bytes(7, 8, 9, 1),
      [7, 1, ...fill(10, 0)],
    ],
    [
      'getInputLinkGroups',
      (c) => c.getInputLinkGroups(),
      30,
      [],
      bytes(...seq(36, (i) => i)),
      seq(12, (i) => [3 * i, 3 * i + 1, 3 * i + 2]),
    ],
    [
      'getInputEQ asks for page 0',
      (c) => c.getInputEQ(1, 11),
      67,
      [1, 11, 0],
      bytes(1, 11, 0, 63, 0, 10, 0, 10, 1, ...fill(36, 0)),
      [
        { freq: 63, gain: 1, q: 1, mode: 'LowShelf' },
        ...seq(6, () => ({ freq: 0, gain: 0, q: 0, mode: 'Parametric' })),
      ],
    ],
    [
      'getInputDelay: 10 values',
      (c) => c.getInputDelay(0),
      82,
      [0],
      bytes(0, 0, 9, ...fill(18, 0)),
      [9, ...fill(9, 0)],
    ],
    ['getInputPhase: 10 values', (c) => c.getInputPhase(0), 83, [0], bytes(0, 1, ...fill(9, 0)), [1, ...fill(9, 0)]],
    [
      'getInputSettings',
      (c) => c.getInputSettings(2),
      169,
      [2],
      bytes(2, 1, 0, 1, 1, 8, 9, 4, 1, 0),
      {
        slot: 2,
        srcActive: [true, false, true],
        analogInputType: 1,
        digitalForce: 8,
        digitalPriority: 9,
        currentSignal: 4,
        btModulePresent: true,
        usbConnected: false,
      },
    ],
    ['getActiveDigitalInput', (c) => c.getActiveDigitalInput(), 168, [], bytes(6), 6],
    [
      'getSourceDetect',
      (c) => c.getSourceDetect(0),
      174,
      [0],
      bytes(0, ...seq(48, (i) => i)),
      seq(4, (s) => ({
        threshold: seq(4, (i) => 12 * s + i),
        hold: seq(4, (i) => 12 * s + 4 + i),
        decay: seq(4, (i) => 12 * s + 8 + i),
      })),
    ],
    [
      'getRouting from byte 2',
      (c) => c.getRouting(1, 3),
      40,
      [1, 3],
      bytes(1, 3, ...seq(12, (i) => i * 5)),
      seq(12, (i) => i * 5),
    ],
    [
      'getRoutingAll',
      (c) => c.getRoutingAll(0),
      36,
      [0],
      bytes(0, ...seq(144, (i) => i % 101)),
      seq(12, (o) => seq(12, (i) => (o * 12 + i) % 101)),
    ],
    ['getRoutingMask big-endian from byte 1', (c) => c.getRoutingMask(0), 41, [0], bytes(0, 0x03, 0x01), 0x0301],
    ['getRTARouting', (c) => c.getRTARouting(), 129, [], bytes(1, 4, 5), { source: 1, leftCh: 4, rightCh: 5 }],
    [
      'getRTABands signed',
      (c) => c.getRTABands(),
      130,
      [],
      bytes(0xec, ...fill(30, 0), 0xff, ...fill(30, 0)),
      { leftDb: [-20, ...fill(30, 0)], rightDb: [-1, ...fill(30, 0)] },
    ],
    [
      'getMuteAll',
      (c) => c.getMuteAll(),
      47,
      [],
      bytes(1, 0, 1, ...fill(30, 0)),
      { mute: true, speakerGroupMute: [false, true, ...fill(30, 0).map(Boolean)] },
    ],
    ['getSlotName strips NULs', (c) => c.getSlotName(1), 7, [1], bytes(1, 67, 108, 117, 98, 0, 0, 0, 0), 'Club'],
    ['getAutoRemote non-zero', (c) => c.getAutoRemote(), 9, [], bytes(2, 80, 80, 5, 5), true],
    ['getPowerDelays', (c) => c.getPowerDelays(), 8, [], bytes(5, 2), { offDelay: 5, onDelay: 2 }],
    [
      'getDSPSettings',
      (c) => c.getDSPSettings(),
      171,
      [],
      bytes(1, 70, 75),
      { volumeMode: 1, startVolume: 70, lastVolume: 75 },
    ],
    ['getUSBVolumeControl byte 1', (c) => c.getUSBVolumeControl(2), 172, [2], bytes(2, 1), true],
    ['getLevelMeterSource: anything but 1 is Input', (c) => c.getLevelMeterSource(), 144, [], bytes(7), 0],
    ['getBlePIN', (c) => c.getBlePIN(), 228, [], bytes(1, 49, 50, 51, 52, 0, 0), { enabled: true, pin: '1234' }],
    ['getBleID as decimal text', (c) => c.getBleID(), 227, [], bytes(42), '42'],
    [
      'getBTStatus',
      (c) => c.getBTStatus(),
      231,
      [],
      bytes(1, 3, 1, 1, 9, 2, 0x01, 0x02, 0x03, 0x04, 0b101, 1, 0, 2),
      {
        modulePresent: true,
        a2dpState: 3,
        playState: 1,
        gattState: 1,
        infoSeq: 9,
        state: 2,
        position: 0x0102,
        length: 0x0304,
        devState: 5,
        sppState: 1,
        hfpState: 0,
        avrcpState: 2,
        radioEnabled: true,
        brEdrDiscoverable: false,
        bleAdvertising: true,
        pairingMode: true,
      },
    ],
    [
      'getBTTrackInfo',
      (c) => c.getBTTrackInfo(),
      230,
      [],
      bytes(1, 0, 5, 0, 9, ...[65, 0], ...fill(62, 0), ...[66, 0xff], ...fill(62, 0), ...fill(64, 0), 7),
      { state: 1, position: 5, length: 9, title: 'A', artist: 'B\ufffd', album: '', infoSeq: 7 },
    ],
    ['getBattVoltage big-endian', (c) => c.getBattVoltage(), 138, [], bytes(0x06, 0xe6), 1766],
    ['getInputLevel', (c) => c.getInputLevel(), 145, [], bytes(0, 1, 2, 3), { raw: [0, 1, 2, 3] }],
    ['getOutputLevel', (c) => c.getOutputLevel(), 141, [], bytes(0, 1, 2, 3, 18), { raw: [0, 1, 2, 3], psStatus: 18 }],
    ['getAmpStatus', (c) => c.getAmpStatus(), 137, [], bytes(4, 1), { fault: 4, clip: 1, raw: bytes(4, 1) }],
    ['getClipping', (c) => c.getClipping(), 251, [], bytes(3, 0), { analog: 3, raw: bytes(3, 0) }],
    ['getRemoteTrigger', (c) => c.getRemoteTrigger(), 229, [], bytes(2), true],
    [
      'getRCState',
      (c) => c.getRCState(),
      253,
      [],
      bytes(1, 50, 54, 48, 54, 48, 49, 3, 0x0f, 0, 0, 0x80),
      { connected: true, fwVersion: '26.6.1', hwRev: 3, caps: 0x8000000f },
    ],
    [
      'getFinalize',
      (c) => c.getFinalize(),
      43,
      [],
      bytes(1, 3, 1),
      { finalize: 1, gpWriteDisabled: true, dspModified: true, raw: bytes(1, 3, 1) },
    ],
    ['getDebugMode tests the General bit', (c) => c.getDebugMode(), 208, [], bytes(0b10), false],
    [
      'getDebugLog',
      (c) => c.getDebugLog(0x01020304),
      209,
      [1, 2, 3, 4],
      bytes(1, 2, 3, 4, 72, 105),
      { pos: 0x01020304, text: 'Hi', next: 0x01020306 },
    ],
    ['getHWState', (c) => c.getHWState(), 240, [], bytes(1, 1, 0, 1, 1, 1, 1, 1, 9), [1, 1, 0, 1, 1, 1, 1, 1]],
    ['getDeviceSerial little-endian', (c) => c.getDeviceSerial(), 12, [], bytes(0x34, 0x12), 0x1234],
    [
      'getMfgData',
      (c) => c.getMfgData(),
      244,
      [],
      bytes(2, 1, 26, 3, 0x01, 0x02),
      { deviceId: 2, hwRev: 1, prodYear: 26, prodMonth: 3, serialNumber: 0x0201 },
    ],
    [
      'getA2BNodeInfo',
      (c) => c.getA2BNodeInfo(1),
      45,
      [1],
      bytes(1, 173, 40, 1, 0),
      { node: 1, vendor: 173, product: 40, version: 1, capability: 0 },
    ],
    ['getA2BRole', (c) => c.getA2BRole(), 46, [], bytes(2), 'slave'],
    [
      'getA2BState',
      (c) => c.getA2BState(),
      173,
      [],
      bytes(1, 1, 1, 173, 40, 1, 0, ...fill(12, 0)),
      {
        mode: 'master',
        active: true,
        nodeCount: 1,
        nodes: [
          { vendor: 173, product: 40, version: 1, capability: 0 },
          ...seq(3, () => ({ vendor: 0, product: 0, version: 0, capability: 0 })),
        ],
      },
    ],
    [
      'getVolEqCurve from byte 2',
      (c) => c.getVolEqCurve(0, 3),
      70,
      [0, 3],
      bytes(0, 3, 0, 2, 0xc4, 0x3c, 0, 0, 0, 0, ...fill(18, 0)),
      {
        mode: 0,
        points: [
          { levelDb: -60, gainStep: 60 },
          { levelDb: 0, gainStep: 0 },
        ],
      },
    ],
  ])('%s', async (_name, run, code, request, reply, expected) => {
    const { proto, cmds } = rig();
    proto.getReplies.push(reply);
    expect(await run(cmds)).toEqual(expected);
    expect(proto.calls[0]).toMatchObject({ kind: 'get', lo: code, payload: request });
  });

  it.each<[string, (c: QzCommands) => Promise<unknown>, Uint8Array, string]>([
    ['OutputConfig', (c) => c.getOutputConfig(0), bytes(0, 1), 'OutputConfig returned short payload (2 < 13 B)'],
    ['OutputEQ', (c) => c.getOutputEQ(0, 0, 0), new Uint8Array(92), 'OutputEQ returned short payload (92 < 93 B)'],
    ['InputEQ', (c) => c.getInputEQ(0, 0), new Uint8Array(44), 'InputEQ returned short payload (44 < 45 B)'],
    [
      'RoutingAll',
      (c) => c.getRoutingAll(0),
      new Uint8Array(25),
      'Get_Routing_All short reply (25 < 145 B) — firmware likely predates the bulk command',
    ],
    ['A2BState', (c) => c.getA2BState(), new Uint8Array(18), 'Get_A2B_State returned a short payload'],
    ['DebugLog', (c) => c.getDebugLog(), bytes(1, 2), 'Get_Debug_Log: reply too short (2 bytes)'],
    ['VolEqEntries', (c) => c.getVolEqEntries(0), bytes(0, 0), 'VolEqEntries: short reply'],
    ['VolEqState', (c) => c.getVolEqState(0), bytes(0), 'VolEqState: short reply'],
  ])('refuses a short %s reply', async (_name, run, reply, message) => {
    const { proto, cmds } = rig();
    proto.getReplies.push(reply);
    await expect(run(cmds)).rejects.toThrow(message);
  });

  it('reads the output crossover of every channel', async () => {
    const { proto, cmds } = rig();
    for (let ch = 0; ch < 12; ch++)
      proto.getReplies.push(bytes(0, ch, 0x20, 0x4e, 0, 3, 7, 1, 0xb8, 0x0b, 24, 6, 5, 0));
    const xo = await cmds.getOutputXover(0);
    expect(proto.calls.map((c) => c.payload)).toEqual(seq(12, (ch) => [0, ch]));
    expect(xo[11]).toEqual({
      lowPass: { freqLo: 0x20, freqHi: 0x4e, slope: 0, type: 3, qStep: 7, bypass: 1 },
      highPass: { freqLo: 0xb8, freqHi: 0x0b, slope: 24, type: 6, qStep: 5, bypass: 0 },
    });
  });

  it('reads volume-reactive entries page by page until an empty page', async () => {
    const { proto, cmds } = rig();
    proto.getReplies.push(bytes(0, 0, 2, 0, 1, 2, 3, 4, 5, 6, 7, 255, 0, 0, 0, 0, 0, 0, 0), bytes(0, 2, 0));
    const entries = await cmds.getVolEqEntries(0);
    expect(proto.calls.map((c) => c.payload)).toEqual([
      [0, 0],
      [0, 2],
    ]);
    expect(entries[0]).toEqual({
      target: 0,
      channel: 1,
      band: 2,
      source: 3,
      sourceChannel: 4,
      curveId: 5,
      attack: 6,
      release: 7,
    });
    expect(entries[1].target).toBe(255);
  });

  it('reads the volume-reactive state after the last index returned', async () => {
    const { proto, cmds } = rig();
    proto.getReplies.push(bytes(0, 0, 2, 3, 0xf6, 0x10, 0x00, 9, 0xec, 0xf0, 0xff), bytes(0, 10, 0));
    expect(await cmds.getVolEqState(0)).toEqual([
      { index: 3, levelDb: -10, deltaStep: 16 },
      { index: 9, levelDb: -20, deltaStep: -16 },
    ]);
    expect(proto.calls[1].payload).toEqual([0, 10]);
  });

  it('pings an A2B slave on node 2 + i and measures the round trip', async () => {
    const proto = new FakeProto();
    let t = 100;
    const cmds = new QzCommands(proto, 1, { now: () => (t += 7) });
    proto.getReplies.push(bytes(0x32, 0x36, 0x30, 0x39, 0x30, 0x33));
    expect(await cmds.pingA2BNode(2)).toEqual({ version: '26.9.3', ms: 7 });
    expect(proto.calls[0]).toMatchObject({ lo: 0, node: 4 });
    proto.getReplies.push(bytes(1, 2));
    await expect(cmds.pingA2BNode(0)).rejects.toThrow('short response (2 B)');
  });
});

describe('slot commands', () => {
  it.each<[string, (c: QzCommands) => Promise<unknown>, number, number, number[], string]>([
    ['saveSlot', (c) => c.saveSlot(1), 0, 4, [1], 'Save_Preset(slot 2)'],
    ['loadSlot', (c) => c.loadSlot(0), 0, 3, [0], 'Load_Preset(slot 1)'],
    ['readSlot', (c) => c.readSlot(3), 0, 2, [3], 'Read_Preset(slot 4)'],
    ['resetSlot', (c) => c.resetSlot(2), 0, 5, [2], 'Reset_Preset(slot 3)'],
    ['copySlot', (c) => c.copySlot(0, 3), 0, 11, [0, 3], 'Copy_Preset(slot 1 -> 4)'],
    ['resetPreset', (c) => c.resetPreset(), 0, 6, [], 'Preset_Reset'],
    ['saveGPParams', (c) => c.saveGPParams(), 0, 10, [], 'Save_GP_Params'],
  ])('%s is acknowledged within 15 s', async (_name, run, hi, lo, payload, errorName) => {
    const { proto, cmds } = rig();
    await run(cmds);
    expect(proto.calls[0]).toMatchObject({ kind: 'cmd', hi, lo, payload, timeoutMs: 15000 });
    proto.cmdReplies.push(ack(5));
    await expect(run(cmds)).rejects.toThrow(`${errorName} failed: device returned status 0x05`);
  });

  it('factoryReset treats a lost reply as done, but not a link that was already down', async () => {
    const { proto, cmds } = rig();
    proto.cmdReplies.push(new Error('Timeout waiting for response to 0x01ff (seqId=4)'));
    await expect(cmds.factoryReset()).resolves.toBeUndefined();
    expect(proto.calls[0]).toMatchObject({ hi: 1, lo: 255, payload: [], timeoutMs: 6000 });
    proto.cmdReplies.push(new ConnectionLostError('Connection disconnected; pending command outcome may be unknown'));
    await expect(cmds.factoryReset()).resolves.toBeUndefined();
    proto.cmdReplies.push(new ConnectionLostError('Connection is disconnected or reconnecting', true));
    await expect(cmds.factoryReset()).rejects.toThrow('Connection is disconnected or reconnecting');
    proto.cmdReplies.push(new Error('bad things'));
    await expect(cmds.factoryReset()).rejects.toThrow('bad things');
  });

  it('reboot is written without awaiting a reply', async () => {
    const { proto, cmds } = rig(1);
    await cmds.reboot();
    expect(proto.calls).toEqual([{ kind: 'noreply', hi: 2, lo: 15, payload: [], node: 1 }]);
  });
});

describe('readAllParameters', () => {
  it('falls back where documented and reports 22 steps', async () => {
    const { proto, cmds } = rig();
    const failing = new Set([38, 18, 21, 83]);
    proto.sendGet = async (code, payload = []) => {
      proto.calls.push({ kind: 'get', hi: 0, lo: code, payload: Array.from(payload) });
      if (failing.has(code)) throw new Error('unsupported');
      if (code === 17) return bytes(0, ...fill(10, 32), 100, 101);
      return new Uint8Array(300);
    };
    const progress: number[] = [];
    const r = await cmds.readAllParameters(0, (k, total) => {
      expect(total).toBe(22);
      progress.push(k);
    });
    expect(progress).toEqual([...seq(21, (i) => i), 22]);
    expect(r.speakerGroupConfig).toEqual([...fill(10, 0), 3, ...fill(21, 0)]);
    expect(r.inputAttenuation).toEqual([...fill(10, 120), 100, 101]);
    expect(r.inputSensitivity).toEqual([...fill(10, 32), 100, 101]);
    expect(r.inputMuting).toEqual(fill(12, 0).map(Boolean));
    expect(r.inputPhase).toEqual(fill(10, 0));
    expect(r.routingMatrix).toHaveLength(12);
    expect(proto.calls.map((c) => c.lo)).toEqual([
      32,
      33,
      34,
      80,
      81,
      241,
      37,
      38,
      169,
      17,
      18,
      21,
      82,
      83,
      68,
      42,
      50,
      78,
      20,
      30,
      ...fill(12, 40),
    ]);
  });

  it('ends with any other failure', async () => {
    const { proto, cmds } = rig();
    proto.sendGet = async (code) => {
      if (code === 81) throw new Error('OutputDelay broke');
      return new Uint8Array(300);
    };
    await expect(cmds.readAllParameters(0)).rejects.toThrow('OutputDelay broke');
  });
});
