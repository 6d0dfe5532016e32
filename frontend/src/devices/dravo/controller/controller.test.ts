import { describe, expect, it, vi } from 'vitest';
import { DeviceModel } from '@/catalog';
import { CommandLog } from '@/devices/commandLog';
import { parseDravoValue } from '../protocol/line';
import { createDemoDravoConnection } from '../sim/demoDravoConnection';
import { ScriptedLink, flush } from '../testing/scriptedLink';
import { DravoController } from './controller';
import {
  biquadFromWire,
  biquadToWire,
  byteToDb,
  dbToByte,
  detectDravoModel,
  DravoFilterType,
  parseGainScale,
  parseModc,
  parseSystemErrors,
  parseSystemInfo,
  samplesToCm,
  cmToSamples,
  msToSamples,
} from './registerMap';

async function controllerOn(type = 'K4TXE3', options: Parameters<typeof createDemoDravoConnection>[1] = {}) {
  const link = createDemoDravoConnection(type, options);
  await link.connectSerial();
  const controller = new DravoController(link, { setPauseMs: 0, log: new CommandLog() });
  return { link, controller };
}

describe('register map', () => {
  it('writes biquads with the device rounding and flags 128, and reads them back', () => {
    expect(biquadToWire({ type: DravoFilterType.Equalizer, freq: 1000.4, gainDb: -3.25, q: 0.707, slope: 0 })).toEqual([
      1, 1000, -32, 707, 0, 128,
    ]);
    expect(biquadToWire({ type: DravoFilterType.Equalizer, freq: 50, gainDb: 3.25, q: 1.0005, slope: 1.5 })).toEqual([
      1, 50, 33, 1001, 2, 128,
    ]);
    expect(biquadFromWire([7, 2000, -15, 540, 0, 128])).toEqual({
      type: 7,
      freq: 2000,
      gainDb: -1.5,
      q: 0.54,
      slope: 0,
    });
    expect(() => biquadFromWire([1, 2, 3, 4])).toThrow(
      'biquadFromWire: expected [type,f,gain×10,q×1000,b], got length 4',
    );
    expect(() => biquadFromWire([21, 2, 3, 4, 0])).toThrow('biquadFromWire: unknown filter type code 21');
  });

  it.each([
    [223, 0],
    [255, 16],
    [0, -111.5],
    [300, 16],
  ])('byte %d of [0,255,223,0.5,-111.5] is %d dB', (byte, db) => {
    expect(byteToDb(byte, parseGainScale([0, 255, 223, 0.5, -111.5]))).toBe(db);
  });

  it('converts dB to bytes within the scale', () => {
    const scale = parseGainScale([0, 255, 223, 0.5, -111.5]);
    expect([dbToByte(0, scale), dbToByte(-200, scale), dbToByte(40, scale), dbToByte(-3, scale)]).toEqual([
      223, 0, 255, 217,
    ]);
    expect(() => dbToByte(0, { ...scale, tick: 0 })).toThrow('dbToByte: scale tick is 0 (invalid gain scale)');
    expect(() => parseGainScale([1, 2, 3])).toThrow(
      'parseGainScale: expected [min,max,default,tick,base(,majorTick)], got length 3',
    );
  });

  it('converts delays', () => {
    expect(msToSamples(1)).toBe(96);
    expect(samplesToCm(96)).toBeCloseTo(34.3, 9);
    expect(cmToSamples(34.3)).toBe(96);
  });

  it.each([
    ['[1,2,01020304,5,6,7,8,FF10A0B0]', [1, 2, 1, 2, 3, 4, 5, 6, 7, 8, 255, 16, 160, 176]],
    ['[1,2,&H01020304,5,6,7,8,"zz"]', [1, 2, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0]],
    ['[1,"1F",3]', [1, 31, 3]],
  ])('modc %s', (raw, expected) => {
    expect(parseModc(parseDravoValue(raw))).toEqual(expected);
  });

  it('reads system info and error logs in both shapes', () => {
    expect(parseSystemInfo(parseDravoValue('["K4TXE3",96000,3,1,4,4,32]')).sampleRateKHz).toBe(96);
    expect(parseSystemInfo(parseDravoValue('["K4TXE3",96,3,1,4,4,32]'))).toEqual({
      deviceName: 'K4TXE3',
      sampleRateKHz: 96,
      inputPairs: 3,
      otherPairs: 1,
      internalPairs: 4,
      presetCount: 4,
      modcSlots: 32,
    });
    expect(() => parseSystemInfo(parseDravoValue('[1,2]'))).toThrow(
      'Dravo: expected 7-element array from system.info, got array ([1,2])',
    );
    expect(parseSystemErrors(parseDravoValue('[[12,2],[40,1],[7]]'))).toEqual([
      { code: 12, count: 2 },
      { code: 40, count: 1 },
    ]);
    expect(parseSystemErrors(parseDravoValue('[12,2,40,1,9]'))).toEqual([
      { code: 12, count: 2 },
      { code: 40, count: 1 },
    ]);
  });

  it.each([
    ['K4TX', '', DeviceModel.Dravo_K4TX],
    [' k4txe2 ', '', DeviceModel.Dravo_K4TXE],
    ['K4TXE3', '4.1.2', DeviceModel.Dravo_K4TXE_3_V41],
    ['K4TXE3', '4.0', DeviceModel.Dravo_K4TXE_3_V40],
    ['VOLAK6', ' 4.1', DeviceModel.Dravo_VOLAK6_V41],
    ['VOLAK6', '4.0', DeviceModel.Dravo_VOLAK6_V40],
    ['QZ', '4.1', DeviceModel.Unknown],
  ])('type %j board %j is %s', (type, board, model) => {
    expect(detectDravoModel(type, board)).toBe(model);
  });
});

describe('DravoController against the simulated device', () => {
  it.each([
    ['K4TXE3', DeviceModel.Dravo_K4TXE_3_V41],
    ['VOLAK6', DeviceModel.Dravo_VOLAK6_V41],
  ])('handshakes a %s and keeps target 1 when the ping answer names none', async (type, model) => {
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const { link, controller } = await controllerOn(type);
    const hs = await controller.handshake();
    expect(hs.identity.deviceId).toBe(model);
    expect(hs.firmwareVersion).toBe('0.99.5140');
    expect(controller.discoveredTarget).toBe(1);
    expect(controller.getRuntimeFeatures()).toMatchObject({
      featureKeys: ['hw', 'fr', 'gui', 'rta'],
      firmwareRange: [4600, 5140],
      hwFlags: [7, 7, 3, 3, 1, 1],
    });
    expect(controller.getRuntimeFeatures()!.biquadLayout).toHaveLength(36);
    expect(link.device.received.slice(0, 2)).toEqual(['get.255 system.ping', 'get.1 system.firmware']);
    controller.destroy();
  });

  it('reads every biquad by stream or single reads, stopping at the first refused band', async () => {
    const { link, controller } = await controllerOn('K4TXE3', { refuse: ['biquad.3.5'] });
    controller.transport.setDefaultTarget(1);
    await controller.setBiquadCalc(3, 2, { type: DravoFilterType.Equalizer, freq: 500, gainDb: -3, q: 2, slope: 0 });
    const bands = await controller.getAllBiquads(3, 10);
    expect(bands).toHaveLength(4);
    expect(bands[1]).toEqual({ type: DravoFilterType.Equalizer, freq: 500, gainDb: -3, q: 2, slope: 0 });
    expect(link.device.received).toContain('get.1 biquad.3');
    controller.destroy();

    const streamed = await controllerOn('K4TXE3', { answerBiquadStreams: true });
    const all = await streamed.controller.getAllBiquads(1, 60);
    expect(all).toHaveLength(60);
    expect(streamed.link.device.received.filter((l) => l.startsWith('get biquad.1.'))).toEqual([]);
    streamed.controller.destroy();
  });

  it('reads mixer snapshots, system records and refuses a bad mixer position before writing', async () => {
    const { link, controller } = await controllerOn();
    const cells = await controller.getMixerPositionSnapshot(1);
    expect(cells[9]).toBe(1);
    expect(cells[99]).toBe(1);
    expect((await controller.getMixerPositionSnapshot(2))[99]).toBe(0);
    expect((await controller.getSystemInfo()).sampleRateKHz).toBe(96);
    expect(await controller.getSystemErrors()).toEqual([
      { code: 12, count: 2 },
      { code: 40, count: 1 },
    ]);
    expect(await controller.getModc(1)).toEqual([1, 1, 0, 0, 0, 0, 65, 0, 0, 0, 1, 0, 0, 0]);
    expect(await controller.getHardwarePresence()).toEqual({
      comExpected: 7,
      comFound: 7,
      dspExpected: 3,
      dspFound: 3,
      otherExpected: 1,
      otherFound: 1,
    });
    expect(await controller.getChannelNames()).toEqual([
      'FRONT L',
      'FRONT R',
      'REAR L',
      'REAR R',
      'RURERI',
      'SUB',
      'SIDE L',
      'SIDE R',
    ]);
    expect(await controller.runEcho('ZUNO-DRAVO-LINK-ECHO-0123456789!')).toBe('ZUNO-DRAVO-LINK-ECHO-0123456789!');
    const before = link.device.received.length;
    await expect(controller.setMixerPosition(5)).rejects.toThrow('Dravo: mixer position must be 1..4, got 5');
    await expect(controller.getPoti(3)).rejects.toThrow('Dravo: poti 3 out of range (1..2)');
    await expect(controller.setChannelName(1, 'A"B')).rejects.toThrow(/refused/);
    expect(link.device.received.length).toBe(before);
    controller.destroy();
  });

  it('closes the edit session when destroyed', async () => {
    const link = new ScriptedLink();
    const controller = new DravoController(link, { log: new CommandLog() });
    controller.destroy();
    await flush();
    expect(link.lines).toEqual(['set system.cfg.change=0\r\n']);
    await expect(controller.getCycles()).rejects.toThrow('DravoTransport destroyed');
  });

  it.each(['withNodeId', 'sendRaw', 'enterBootloaderMode'] as const)(
    '%s fails with a message that names only the method',
    (method) => {
      const controller = new DravoController(new ScriptedLink(), { log: new CommandLog() });
      let caught: unknown = null;
      try {
        (controller[method] as () => never)();
      } catch (error) {
        caught = error;
      }
      expect(caught).toMatchObject({
        name: 'DravoNotImplemented',
        method,
        message: `Dravo DSP controller method "${method}" is not implemented yet.`,
      });
      controller.destroy();
    },
  );
});
