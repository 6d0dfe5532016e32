import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { closeQzRig, openQzRig, type QzRig } from '@/devices/zuno/qz/testing/rig';
import { QzCommands } from './commands';

// Every typed operation goes over the wire to the simulated amplifier; writes
// are read back through the matching read.

const fill = <T>(n: number, v: T): T[] => new Array<T>(n).fill(v);
const covered = new Set<string>();
const use = (...names: string[]) => names.forEach((n) => covered.add(n));

let rig: QzRig;
let chain: QzRig;

beforeAll(async () => {
  rig = await openQzRig();
  chain = await openQzRig({ slaves: ['qz_grand', 'qz_compact'] });
});

afterAll(async () => {
  await closeQzRig(rig);
  await closeQzRig(chain);
});

describe('every typed read against the simulated amplifier', () => {
  it.each<[string, (c: QzCommands) => Promise<unknown>, (value: unknown) => void]>([
    [
      'getOutputConfig',
      (c) => c.getOutputConfig(0),
      (v) => expect(v).toEqual([1, 2, 10, 11, 20, 21, 0, 0, 31, 30, 0, 0]),
    ],
    ['getOutputAttenuation', (c) => c.getOutputAttenuation(0), (v) => expect(v).toEqual(fill(12, 120))],
    ['getOutputMuting', (c) => c.getOutputMuting(0), (v) => expect(v).toEqual(fill(12, false))],
    ['getOutputPhase', (c) => c.getOutputPhase(0), (v) => expect(v).toEqual(fill(12, 0))],
    ['getOutputDelay', (c) => c.getOutputDelay(0), (v) => expect(v).toEqual(fill(12, 0))],
    ['getOutputDistance', (c) => c.getOutputDistance(0), (v) => expect(v).toEqual(fill(12, 0))],
    ['getOutputSpeakerGroupLevel', (c) => c.getOutputSpeakerGroupLevel(0), (v) => expect(v).toEqual(fill(32, 0))],
    [
      'getOutputSpeakerGroupConfig',
      (c) => c.getOutputSpeakerGroupConfig(0),
      (v) => expect((v as number[]).slice(8, 11)).toEqual([1, 0, 3]),
    ],
    [
      'getOutputSpeakerGroupColor',
      (c) => c.getOutputSpeakerGroupColor(0),
      (v) => expect((v as unknown[])[0]).toEqual({ r: 48, g: 144, b: 255 }),
    ],
    ['getOutputBridged', (c) => c.getOutputBridged(0), (v) => expect(v).toEqual(fill(10, 0))],
    ['getOutputLinks', (c) => c.getOutputLinks(0), (v) => expect(v).toEqual(fill(12, 0))],
    [
      'getOutputEQ',
      (c) => c.getOutputEQ(0, 0, 0),
      (v) => expect((v as Array<{ freq: number }>)[0]).toEqual({ freq: 20, gain: 0, q: 1, mode: 'Parametric' }),
    ],
    [
      'getFullOutputEQ',
      (c) => c.getFullOutputEQ(0, 11),
      (v) => expect((v as Array<{ freq: number }>).map((b) => b.freq).slice(28)).toEqual([15761, 20000]),
    ],
    ['getOutputEQMask', (c) => c.getOutputEQMask(0), (v) => expect(v).toEqual(fill(12, 0x3fffffff))],
    ['getOutputEQBypass', (c) => c.getOutputEQBypass(0), (v) => expect(v).toEqual(fill(12, false))],
    [
      'getOutputXover',
      (c) => c.getOutputXover(0),
      (v) => expect((v as Array<{ highPass: { slope: number } }>)[0].highPass.slope).toBe(24),
    ],
    [
      'getOutputXoverMask',
      (c) => c.getOutputXoverMask(0),
      (v) => expect(v).toEqual([2, 2, 3, 3, 3, 3, 0, 0, 1, 1, 0, 0]),
    ],
    [
      'getOutputXoverBypassDirections',
      (c) => c.getOutputXoverBypassDirections(0),
      (v) => expect((v as unknown[])[0]).toEqual({ lpf: true, hpf: false }),
    ],
    [
      'getOutputXoverBypass',
      (c) => c.getOutputXoverBypass(0),
      (v) => expect(v).toEqual([false, false, false, false, false, false, true, true, false, false, true, true]),
    ],
    ['getInputAttenuation', (c) => c.getInputAttenuation(0), (v) => expect(v).toEqual([...fill(10, 32), 120, 120])],
    ['getInputRouterLevel', (c) => c.getInputRouterLevel(0), (v) => expect(v).toEqual(fill(12, 120))],
    ['getInputMuting', (c) => c.getInputMuting(0), (v) => expect(v).toEqual(fill(12, false))],
    ['getInputConfig', (c) => c.getInputConfig(0), (v) => expect(v).toEqual([40, 41, ...fill(8, 0), 70, 71])],
    ['getInputLinks', (c) => c.getInputLinks(), (v) => expect(v).toEqual(fill(12, 0))],
    ['getInputLinkGroups', (c) => c.getInputLinkGroups(), (v) => expect(v).toEqual(fill(12, [0, 0, 0]))],
    [
      'getInputEQ',
      (c) => c.getInputEQ(0, 0),
      (v) => expect((v as Array<{ freq: number }>).map((b) => b.freq)).toEqual([63, 159, 399, 1004, 2527, 6358, 16000]),
    ],
    ['getInputEQMask', (c) => c.getInputEQMask(0), (v) => expect(v).toEqual(fill(12, 0x7f))],
    ['getInputEQBypass', (c) => c.getInputEQBypass(0), (v) => expect(v).toEqual(fill(12, false))],
    ['getInputDelay', (c) => c.getInputDelay(0), (v) => expect(v).toEqual(fill(10, 0))],
    ['getInputPhase', (c) => c.getInputPhase(0), (v) => expect(v).toEqual(fill(10, 0))],
    [
      'getInputSettings',
      (c) => c.getInputSettings(0),
      (v) => expect(v).toMatchObject({ srcActive: [true, true, false], analogInputType: 1, currentSignal: 6 }),
    ],
    ['getActiveDigitalInput', (c) => c.getActiveDigitalInput(), (v) => expect(v).toBe(6)],
    [
      'getSourceDetect',
      (c) => c.getSourceDetect(0),
      (v) =>
        expect((v as unknown[])[3]).toEqual({ threshold: [0, 16, 0, 3], hold: [0, 0, 32, 3], decay: [0, 0, 0, 19] }),
    ],
    ['getRouting', (c) => c.getRouting(0, 0), (v) => expect(v).toEqual([100, ...fill(9, 0), 100, 0])],
    [
      'getFullRoutingMatrix',
      (c) => c.getFullRoutingMatrix(0),
      (v) => expect((v as number[][])[9]).toEqual([50, 50, ...fill(8, 0), 50, 50]),
    ],
    [
      'getRoutingAll',
      (c) => c.getRoutingAll(0),
      (v) => expect((v as number[][])[1]).toEqual([0, 100, ...fill(9, 0), 100]),
    ],
    ['getRoutingMask', (c) => c.getRoutingMask(0), (v) => expect(v).toBe(0b1100111111)],
    ['getRTARouting', (c) => c.getRTARouting(), (v) => expect(v).toEqual({ source: 0, leftCh: 0, rightCh: 1 })],
    ['getRTABands', (c) => c.getRTABands(), (v) => expect((v as { leftDb: number[] }).leftDb).toHaveLength(31)],
    ['getMasterVolume', (c) => c.getMasterVolume(), (v) => expect(v).toBe(80)],
    ['getMuteAll', (c) => c.getMuteAll(), (v) => expect(v).toEqual({ mute: false, speakerGroupMute: fill(32, false) })],
    ['getSlotName', (c) => c.getSlotName(3), (v) => expect(v).toBe('Preset 4')],
    ['getAutoRemote', (c) => c.getAutoRemote(), (v) => expect(v).toBe(false)],
    ['getOffDelay', (c) => c.getOffDelay(), (v) => expect(v).toBe(5)],
    ['getPowerDelays', (c) => c.getPowerDelays(), (v) => expect(v).toEqual({ offDelay: 5, onDelay: 0 })],
    ['getPresetSettings', (c) => c.getPresetSettings(), (v) => expect(v).toEqual({ volumeMode: 0, startVolume: 80 })],
    [
      'getDSPSettings',
      (c) => c.getDSPSettings(),
      (v) => expect(v).toEqual({ volumeMode: 0, startVolume: 80, lastVolume: 80 }),
    ],
    ['getUSBVolumeControl', (c) => c.getUSBVolumeControl(0), (v) => expect(v).toBe(false)],
    ['getLevelMeterSource', (c) => c.getLevelMeterSource(), (v) => expect(v).toBe(0)],
    ['getBlePIN', (c) => c.getBlePIN(), (v) => expect(v).toEqual({ enabled: false, pin: '691204' })],
    ['getBleID', (c) => c.getBleID(), (v) => expect(v).toBe('1')],
    [
      'getBTStatus',
      (c) => c.getBTStatus(),
      (v) => expect(v).toMatchObject({ modulePresent: true, a2dpState: 1, radioEnabled: false }),
    ],
    ['getBTTrackInfo', (c) => c.getBTTrackInfo(), (v) => expect(v).toMatchObject({ state: 1, title: '', infoSeq: 0 })],
    ['getBattVoltage', (c) => c.getBattVoltage(), (v) => expect(v).toBe(1766)],
    ['getBoardTemp', (c) => c.getBoardTemp(), (v) => expect(v).toBe(2703)],
    ['getInputRMS', (c) => c.getInputRMS(), (v) => expect(v).toEqual(new Uint8Array(48))],
    ['getOutputRMS', (c) => c.getOutputRMS(), (v) => expect(v).toHaveLength(48)],
    ['getInputLevel', (c) => c.getInputLevel(), (v) => expect(v).toEqual({ raw: [0, 0, 0, 0] })],
    ['getOutputLevel', (c) => c.getOutputLevel(), (v) => expect(v).toMatchObject({ psStatus: 18 })],
    ['getAmpStatus', (c) => c.getAmpStatus(), (v) => expect(v).toMatchObject({ fault: 31 })],
    ['getClipping', (c) => c.getClipping(), (v) => expect(v).toMatchObject({ analog: 0 })],
    ['getRemoteTrigger', (c) => c.getRemoteTrigger(), (v) => expect(v).toBe(true)],
    [
      'getRCState',
      (c) => c.getRCState(),
      (v) =>
        expect(v).toEqual({ connected: false, fwVersion: '\u0000\u0000.\u0000\u0000.\u0000\u0000', hwRev: 0, caps: 0 }),
    ],
    ['getFinalize', (c) => c.getFinalize(), (v) => expect(v).toMatchObject({ finalize: 0, dspModified: false })],
    [
      'getDebugState',
      (c) => c.getDebugState(),
      (v) => expect(v).toMatchObject({ psStatus: 18, psThreshold: 7, volTemp: 144, gpFlashPending: 0 }),
    ],
    ['getDebugMode', (c) => c.getDebugMode(), (v) => expect(v).toBe(false)],
    ['getDebugModeMask', (c) => c.getDebugModeMask(), (v) => expect(v).toBe(0)],
    [
      'getDebugLog',
      (c) => c.getDebugLog(0),
      (v) => expect((v as { text: string }).text).toMatch(/^\[ {4}0\.003\] \[BOOT\] === ZUNO DSP Boot Start ===\r\n/),
    ],
    ['getHWState', (c) => c.getHWState(), (v) => expect(v).toEqual(fill(8, 1))],
    // The amplifier answers a 24-byte identity record here (device id, hardware version, …); the
    // typed read takes its first two bytes as the 16-bit serial, as the read is defined.
    ['getDeviceSerial', (c) => c.getDeviceSerial(), (v) => expect(v).toBe(2 + 1 * 256)],
    [
      'getMfgData',
      (c) => c.getMfgData(),
      (v) => expect(v).toEqual({ deviceId: 2, hwRev: 1, prodYear: 26, prodMonth: 3, serialNumber: 1 }),
    ],
    ['getA2BNodeCount', (c) => c.getA2BNodeCount(), (v) => expect(v).toBe(0)],
    [
      'getA2BNodeInfo',
      (c) => c.getA2BNodeInfo(0),
      (v) => expect(v).toEqual({ node: 0, vendor: 0, product: 0, version: 0, capability: 0 }),
    ],
    ['getA2BInventory', (c) => c.getA2BInventory(), (v) => expect(v).toEqual([])],
    ['getA2BRole', (c) => c.getA2BRole(), (v) => expect(v).toBe('standalone')],
    [
      'getA2BState',
      (c) => c.getA2BState(),
      (v) => expect(v).toMatchObject({ mode: 'standalone', active: false, nodeCount: 0 }),
    ],
    ['getVolEqEntries', (c) => c.getVolEqEntries(0), (v) => expect(v).toHaveLength(120)],
    ['getVolEqCurve', (c) => c.getVolEqCurve(0, 15), (v) => expect(v).toEqual({ mode: 0, points: [] })],
    ['getVolEqCurves', (c) => c.getVolEqCurves(0), (v) => expect(v).toHaveLength(16)],
    ['getVolEqState', (c) => c.getVolEqState(0), (v) => expect(v).toEqual([])],
    [
      'readAllParameters',
      (c) => c.readAllParameters(0),
      (v) =>
        expect(v).toMatchObject({
          outputConfig: [1, 2, 10, 11, 20, 21, 0, 0, 31, 30, 0, 0],
          srcActive: [true, true, false],
        }),
    ],
  ])('%s', async (name, read, check) => {
    use(name);
    check(await read(rig.cmds));
  });

  it('A2B reads on a chain of two slaves', async () => {
    use('pingA2BNode', 'onA2BState');
    expect(await chain.cmds.getA2BInventory()).toEqual([
      { node: 0, vendor: 173, product: 40, version: 1, capability: 0 },
      { node: 1, vendor: 173, product: 40, version: 1, capability: 0 },
    ]);
    expect((await chain.cmds.pingA2BNode(1)).version).toBe('26.9.3');
    expect(await chain.cmds.withNodeId(3).getMfgData()).toMatchObject({ deviceId: 0, serialNumber: 3 });
    expect(await chain.cmds.withNodeId(2).getA2BRole()).toBe('slave');
    const states: number[] = [];
    const off = chain.cmds.onA2BState((s) => states.push(s.nodeCount));
    chain.link.chain.setNodeCount(1);
    await new Promise((r) => setTimeout(r, 0));
    off();
    expect(states).toEqual([1]);
    chain.link.chain.setNodeCount(2);
  });
});

describe('every typed write against the simulated amplifier, read back', () => {
  it.each<[string, (c: QzCommands) => Promise<unknown>, (c: QzCommands) => Promise<unknown>, unknown]>([
    ['setOutputConfig', (c) => c.setOutputConfig(1, [60, 61]), (c) => c.getOutputConfig(1), [60, 61, ...fill(10, 0)]],
    [
      'setOutputAttenuation',
      (c) => c.setOutputAttenuation(1, [100]),
      (c) => c.getOutputAttenuation(1),
      [100, ...fill(11, 120)],
    ],
    [
      'setOutputMuting',
      (c) => c.setOutputMuting(0b101, true),
      (c) => c.getOutputMuting(0),
      [true, false, true, ...fill(9, false)],
    ],
    ['setOutputPhase', (c) => c.setOutputPhase(1, [0, 1]), (c) => c.getOutputPhase(1), [0, 1, ...fill(10, 0)]],
    [
      'setOutputDelay',
      (c) => c.setOutputDelay(1, [300, 65535]),
      (c) => c.getOutputDelay(1),
      [300, 65535, ...fill(10, 0)],
    ],
    ['setOutputDistance', (c) => c.setOutputDistance(1, [1234]), (c) => c.getOutputDistance(1), [1234, ...fill(11, 0)]],
    [
      'setOutputSpeakerGroupLevel',
      (c) => c.setOutputSpeakerGroupLevel(1, [3]),
      (c) => c.getOutputSpeakerGroupLevel(1),
      [3, ...fill(31, 0)],
    ],
    [
      'setOutputSpeakerGroupConfig',
      (c) => c.setOutputSpeakerGroupConfig(1, [2]),
      (c) => c.getOutputSpeakerGroupConfig(1),
      [2, ...fill(31, 0)],
    ],
    [
      'setOutputSpeakerGroupColor',
      (c) => c.setOutputSpeakerGroupColor(31, 1, 2, 3),
      async (c) => (await c.getOutputSpeakerGroupColor(0))[31],
      { r: 1, g: 2, b: 3 },
    ],
    ['setOutputBridged', (c) => c.setOutputBridged(1, [1, 2]), (c) => c.getOutputBridged(1), [1, 2, ...fill(8, 0)]],
    ['setOutputLink', (c) => c.setOutputLink(1, 0b11, 7), (c) => c.getOutputLinks(1), [7, 7, ...fill(10, 0)]],
    [
      'setOutputEQ',
      (c) => c.setOutputEQ(1, 0b10, 29, [232, 3, 221, 255, 25, 9]),
      async (c) => (await c.getFullOutputEQ(1, 1))[29],
      { freq: 1000, gain: -3.5, q: 2.5, mode: 'Notch' },
    ],
    [
      'setOutputEQBypass',
      (c) => c.setOutputEQBypass(0, [true]),
      (c) => c.getOutputEQBypass(0),
      [true, ...fill(11, false)],
    ],
    [
      'setOutputXover',
      (c) => c.setOutputXover(1, 0b1, 0, [80, 0, 24, 6, 7, 0]),
      async (c) => (await c.getOutputXover(1))[0].lowPass,
      { freqLo: 80, freqHi: 0, slope: 24, type: 6, qStep: 7, bypass: 0 },
    ],
    [
      'setOutputXoverBypassDirections',
      (c) => c.setOutputXoverBypassDirections(0, fill(12, { lpf: false, hpf: true })),
      async (c) => (await c.getOutputXoverBypassDirections(0))[11],
      { lpf: false, hpf: true },
    ],
    [
      'setOutputXoverBypass',
      (c) => c.setOutputXoverBypass(0, [true]),
      (c) => c.getOutputXoverBypass(0),
      [true, ...fill(11, false)],
    ],
    [
      'setInputAttenuation',
      (c) => c.setInputAttenuation(1, [20]),
      (c) => c.getInputAttenuation(1),
      [20, ...fill(11, 0)],
    ],
    [
      'setInputRouterLevel',
      (c) => c.setInputRouterLevel(1, fill(12, 110)),
      (c) => c.getInputRouterLevel(1),
      fill(12, 110),
    ],
    [
      'setInputMuting',
      (c) => c.setInputMuting(1, [...fill(11, false), true]),
      (c) => c.getInputMuting(1),
      [...fill(11, false), true],
    ],
    ['setInputConfig', (c) => c.setInputConfig(1, [30]), (c) => c.getInputConfig(1), [30, ...fill(11, 0)]],
    ['setInputLink', (c) => c.setInputLink(0b11, [2, 0, 0]), (c) => c.getInputLinks(), [2, 2, ...fill(10, 0)]],
    [
      'setInputEQ',
      (c) => c.setInputEQ(1, 0b1, 6, [100, 0, 20, 0, 7, 1]),
      async (c) => (await c.getInputEQ(1, 0))[6],
      { freq: 100, gain: 2, q: 0.7, mode: 'LowShelf' },
    ],
    [
      'setInputEQBypass',
      (c) => c.setInputEQBypass(0, [false, true]),
      (c) => c.getInputEQBypass(0),
      [false, true, ...fill(10, false)],
    ],
    ['setInputDelay', (c) => c.setInputDelay(1, [9]), (c) => c.getInputDelay(1), [9, ...fill(9, 0)]],
    ['setInputPhase', (c) => c.setInputPhase(1, [1]), (c) => c.getInputPhase(1), [1, ...fill(9, 0)]],
    [
      'setInputSettings',
      (c) => c.setInputSettings(0, [true, false, false], 0, 2, 3),
      async (c) => {
        const s = await c.getInputSettings(0);
        return [s.srcActive, s.analogInputType, s.digitalForce, s.digitalPriority];
      },
      [[true, false, false], 0, 2, 3],
    ],
    [
      'setSourceDetect',
      (c) => c.setSourceDetect(1, { threshold: [1, 1, 1, 1], hold: [2, 2, 2, 2], decay: [3, 3, 3, 3] }),
      async (c) => (await c.getSourceDetect(0))[1],
      { threshold: [1, 1, 1, 1], hold: [2, 2, 2, 2], decay: [3, 3, 3, 3] },
    ],
    ['setRouting', (c) => c.setRouting(11, 5, 70), (c) => c.getRouting(0, 11), [0, 0, 0, 0, 0, 70, 0, 0, 0, 0, 0, 0]],
    ['setRTARouting', (c) => c.setRTARouting(1, 2, 3), (c) => c.getRTARouting(), { source: 1, leftCh: 2, rightCh: 3 }],
    ['setMasterVolume', (c) => c.setMasterVolume(200), (c) => c.getMasterVolume(), 144],
    [
      'setMuteAll',
      (c) => c.setMuteAll(true, [true]),
      (c) => c.getMuteAll(),
      { mute: true, speakerGroupMute: [true, ...fill(31, false)] },
    ],
    ['setSlotName', (c) => c.setSlotName(1, 'Bühne'), (c) => c.getSlotName(1), 'Bühne'],
    ['setAutoRemote', (c) => c.setAutoRemote(true), (c) => c.getAutoRemote(), true],
    ['setOffDelay', (c) => c.setOffDelay(9, 2), (c) => c.getPowerDelays(), { offDelay: 9, onDelay: 2 }],
    [
      'setPresetSettings',
      (c) => c.setPresetSettings(1, 70),
      (c) => c.getPresetSettings(),
      { volumeMode: 1, startVolume: 70 },
    ],
    ['setDSPSettings', (c) => c.setDSPSettings(2, 60), async (c) => (await c.getDSPSettings()).startVolume, 60],
    ['setUSBVolumeControl', (c) => c.setUSBVolumeControl(2, true), (c) => c.getUSBVolumeControl(2), true],
    ['setLevelMeterSource', (c) => c.setLevelMeterSource(1), (c) => c.getLevelMeterSource(), 1],
    ['setBlePIN', (c) => c.setBlePIN(true, '123456'), (c) => c.getBlePIN(), { enabled: true, pin: '123456' }],
    ['setBleID', (c) => c.setBleID('7'), (c) => c.getBleID(), '7'],
    ['setDebugMode', (c) => c.setDebugMode(true), (c) => c.getDebugMode(), true],
    ['setDebugModeMask', (c) => c.setDebugModeMask(0x7e), (c) => c.getDebugModeMask(), 0x7e],
    ['setHWState', (c) => c.setHWState([0, 1, 0, 1, 0, 1, 0, 1]), (c) => c.getHWState(), [0, 1, 0, 1, 0, 1, 0, 1]],
    [
      'setMfgData',
      (c) => c.setMfgData(2, 4, 27, 11, 4242),
      (c) => c.getMfgData(),
      { deviceId: 2, hwRev: 4, prodYear: 27, prodMonth: 11, serialNumber: 4242 },
    ],
    ['setDeviceSerial', (c) => c.setDeviceSerial(777), async (c) => (await c.getMfgData()).serialNumber, 777],
    [
      'setVolEqCurve',
      (c) =>
        c.setVolEqCurve(0, 2, {
          mode: 1,
          points: [
            { levelDb: -40, gainStep: 12 },
            { levelDb: -10, gainStep: -6 },
          ],
        }),
      (c) => c.getVolEqCurve(0, 2),
      {
        mode: 1,
        points: [
          { levelDb: -40, gainStep: 12 },
          { levelDb: -10, gainStep: -6 },
        ],
      },
    ],
    [
      'setVolEqEntry',
      (c) =>
        c.setVolEqEntry(0, 7, {
          target: 0,
          channel: 2,
          band: 4,
          source: 3,
          sourceChannel: 2,
          curveId: 2,
          attack: 1,
          release: 2,
        }),
      async (c) => (await c.getVolEqState(0)).map((t) => t.index),
      [7],
    ],
    ['setA2BRole', (c) => c.setA2BRole('master'), (c) => c.getA2BRole(), 'master'],
  ])('%s', async (name, write, read, expected) => {
    use(name);
    await write(rig.cmds);
    expect(await read(rig.cmds)).toEqual(expected);
  });

  it('actions the amplifier accepts', async () => {
    const actions: Array<[string, (c: QzCommands) => Promise<unknown>]> = [
      ['setRTABandsEnable', (c) => c.setRTABandsEnable(false)],
      ['setMicrophone', (c) => c.setMicrophone(1, false)],
      ['setMicMute', (c) => c.setMicMute(false)],
      ['setMuteSPK', (c) => c.setMuteSPK(false)],
      ['setInputRMSReadback', (c) => c.setInputRMSReadback(false)],
      ['setOutputRMSReadback', (c) => c.setOutputRMSReadback(false)],
      ['setOutputLevelReadback', (c) => c.setOutputLevelReadback(false)],
      ['setSystemMute', (c) => c.setSystemMute(false)],
      ['dspReset', (c) => c.dspReset()],
      ['btPlay', (c) => c.btPlay()],
      ['btPause', (c) => c.btPause()],
      ['btStop', (c) => c.btStop()],
      ['btPlayPause', (c) => c.btPlayPause()],
      ['btNext', (c) => c.btNext()],
      ['btPrev', (c) => c.btPrev()],
      ['btControl', (c) => c.btControl(0)],
      ['btDisconnectAll', (c) => c.btDisconnectAll()],
      ['btDisconnectA2DP', (c) => c.btDisconnectA2DP()],
      ['btDisconnectGATT', (c) => c.btDisconnectGATT()],
      ['btDisconnectSPP', (c) => c.btDisconnectSPP()],
      ['btDisconnectHFP', (c) => c.btDisconnectHFP()],
      ['btClearPairings', (c) => c.btClearPairings()],
      ['btSetPairingMode', (c) => c.btSetPairingMode(true)],
      ['btSetRadioEnabled', (c) => c.btSetRadioEnabled(true)],
      ['btRebootModule', (c) => c.btRebootModule()],
      ['btRestoreModuleDefaults', (c) => c.btRestoreModuleDefaults()],
      ['onBTTrack', async (c) => c.onBTTrack(() => undefined)()],
      ['onBTA2DPState', async (c) => c.onBTA2DPState(() => undefined)()],
      ['onBTGatt', async (c) => c.onBTGatt(() => undefined)()],
    ];
    for (const [name, run] of actions) {
      use(name);
      await expect(run(rig.cmds), name).resolves.toBeUndefined();
    }
  });

  it('preset slot commands', async () => {
    use(
      'saveSlot',
      'loadSlot',
      'readSlot',
      'resetSlot',
      'copySlot',
      'resetPreset',
      'saveGPParams',
      'factoryReset',
      'reboot',
    );
    const c = rig.cmds;
    await c.setOutputAttenuation(0, [90]);
    await c.saveSlot(2);
    expect((await c.getOutputAttenuation(2))[0]).toBe(90);
    await c.copySlot(2, 3);
    expect((await c.getOutputAttenuation(3))[0]).toBe(90);
    expect((await rig.proto.getSetupStatus()).slotsUsed).toEqual([true, false, true, true]);
    await c.resetSlot(3);
    expect((await c.getOutputAttenuation(3))[0]).toBe(120);
    await c.loadSlot(0);
    await c.readSlot(2);
    await c.resetPreset();
    expect((await c.getOutputAttenuation(2))[0]).toBe(120);
    await c.saveGPParams();
    await c.factoryReset();
    expect(await c.getSlotName(1)).toBe('Preset 2');
    await c.reboot();
  });

  it('covers every public operation', () => {
    const helpers = new Set([
      'constructor',
      'withNodeId',
      'get',
      'set',
      'setStatus',
      'cmd',
      'cmdNoResponse',
      'assertAckOk',
      'slotBytes',
      'slotCommand',
      'checkCurveId',
    ]);
    const operations = Object.getOwnPropertyNames(QzCommands.prototype).filter((n) => !helpers.has(n));
    expect(operations.filter((n) => !covered.has(n))).toEqual([]);
  });
});
