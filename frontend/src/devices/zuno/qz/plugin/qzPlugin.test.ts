import { afterEach, describe, expect, it, vi } from 'vitest';
import { DeviceFamily, DeviceModel } from '@/catalog';
import type { PresetStoreModel } from '@/models';
import { listEndpoints, resetSessionsForTests } from '@/sessions';
import { createDemoQZConnection, type DemoQZConnection } from '@/devices/zuno/qz/sim/demoQzConnection';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import { QZDSPController } from '@/devices/zuno/qz/controller/qzController';
import { qzSession } from '@/devices/zuno/qz/controller/qzSession';
import { CMD_GET, GetCmd } from '@/devices/zuno/qz/protocol/constants';
import { quietLog, seededRandom } from '@/devices/zuno/qz/testing/rig';
import { createChainPresetStore } from './chainModels';
import { parseA2bRole, parseBool, parseNumbers, parseRawCommand, QZ_INSPECTOR_SPEC, sendRawCommand } from './inspector';
import { attachQzLink, emptyCapabilities, qzCapabilities, qzFeatureEvidence, qzPlugin } from './qzPlugin';

const links: DemoQZConnection[] = [];

async function demoLink(): Promise<DemoQZConnection> {
  const link = createDemoQZConnection('qz_grand', [], { random: seededRandom(5) });
  await link.connectSerial({ portName: 'demo', baudRate: 0 });
  links.push(link);
  return link;
}

afterEach(async () => {
  qzSession.disconnect();
  for (const link of links.splice(0)) await link.disconnect();
  resetSessionsForTests();
  vi.restoreAllMocks();
});

const quiet = () => {
  for (const level of ['log', 'info', 'warn', 'debug'] as const)
    vi.spyOn(console, level).mockImplementation(() => undefined);
};

describe('QZ plugin session hooks', () => {
  it('attaches a fresh Bluetooth link as a Bluetooth client and opens a new session', async () => {
    quiet();
    const link = await demoLink();
    const controller = await attachQzLink(link, 'demo:qz', { kind: 'bluetooth', mode: 'fresh' });
    expect(controller.protocol.getConnectionType()).toBe('bluetooth');
    expect(listEndpoints().map((e) => [e.endpointId, e.hydrated])).toEqual([['qz:demo:qz:master', true]]);
    expect(qzPlugin.connection.session!.live()).toBe(true);
    expect(qzPlugin.connection.session!.describe!()).toMatch(/^model=QZ_GRAND firmware=\S+ serial=\d+ deviceId=2$/);
  });

  it.each([
    ['its own Bluetooth link through the reliable transfer', 'ble:amp', true],
    ['a borrowed Bluetooth link with plain frames', 'linked:bluetooth', false],
  ])('hydrates %s', async (_name, handle, wrapped) => {
    quiet();
    const link = createDemoQZConnection('qz_grand', [], { random: seededRandom(5), bluetooth: { maxChunk: 16 } });
    await link.connectBle({});
    links.push(link);
    link.master.enableRequestLog();
    const controller = await attachQzLink(link, handle, { kind: 'bluetooth', mode: 'fresh' });
    expect(controller.protocol.getConnectionType()).toBe('bluetooth');
    expect(qzPlugin.connection.session!.live()).toBe(true);
    expect(link.reliable!.innerLog.length > 0).toBe(wrapped);
    const queries = link.master.getRequestLog().filter((r) => r.cmdHi === 0 && r.cmdLo === 210);
    expect(queries).toHaveLength(0);
    if (!wrapped) expect(link.reliable!.fragmentLog).toEqual([]);
  });

  it('destroys the controller of a failed attach', async () => {
    quiet();
    const link = await demoLink();
    link.master.config.firmware = '26.9.0';
    const destroy = vi.spyOn(QZDSPController.prototype, 'destroy');
    await expect(attachQzLink(link, 'demo:qz', { kind: 'serial', mode: 'fresh' })).rejects.toThrow(/too old/);
    expect(destroy).toHaveBeenCalled();
    expect(qzPlugin.connection.session!.refusedByGate!()).toBe(true);
    expect(listEndpoints()).toEqual([]);
  });

  it('drops nothing when no session is live', () => {
    const disconnect = vi.spyOn(qzSession, 'disconnect');
    qzPlugin.connection.session!.drop!();
    qzPlugin.connection.session!.suspendForReconnect!();
    expect(disconnect).not.toHaveBeenCalled();
  });

  it('offers the four demo amplifiers and opens simulated links with their slaves', async () => {
    expect(qzPlugin.demo!.devices.map((c) => c.id)).toEqual([
      'qz-grand',
      'qz-compact',
      'qz-a2b-grand-compact',
      'qz-a2b-grand-compact-compact',
    ]);
    const link = (await qzPlugin.demo!.createLink({
      qzModel: 'qz_grand',
      qzSlaves: ['qz_compact', 'qz_compact'],
    })) as DemoQZConnection;
    expect(link.chain.slaves).toHaveLength(2);
  });

  it('reports no capabilities for an unknown model and the parallel-map flag from the features byte', () => {
    const engine = (model: DeviceModel, firmwareFeatures = 0) =>
      ({
        getState: () => ({ model, firmware: '26.9.3', protocolVersion: 1, firmwareFeatures, nodeId: 1 }),
      }) as unknown as DSP;
    const empty = emptyCapabilities();
    expect(Object.values(empty).every((v) => v === false || v === 0)).toBe(true);
    expect(qzCapabilities(engine(DeviceModel.Unknown))).toEqual(empty);
    expect(qzCapabilities(engine(DeviceModel.QZ_GRAND)).outputChannels).toBe(12);
    const evidence = qzFeatureEvidence(engine(DeviceModel.QZ_GRAND, 1));
    expect([...evidence.deviceFlags]).toEqual(['outputParallelMap']);
    expect(evidence).toMatchObject({
      family: DeviceFamily.QZ,
      firmwareVersion: '26.9.3',
      protocolRevision: 1,
      flagsEnumerated: true,
    });
  });

  it.each([
    [0, DeviceModel.QZ_COMPACT, 'QZ Compact'],
    [1, DeviceModel.QZ_COMPACT, 'QZ Compact'],
    [2, DeviceModel.QZ_GRAND, 'QZ Grand'],
    [7, DeviceModel.Unknown, 'QZ DSP (id=7)'],
  ] as const)('names the launcher probe’s device id %i', (deviceId, model, label) => {
    const probe = qzPlugin.launcher?.probe;
    expect(probe?.modelFromDeviceId(deviceId)).toBe(model);
    expect(probe?.modelLabel(deviceId)).toBe(label);
  });
});

describe('chain preset store', () => {
  const store = (name: string, failSave = false, held = false): PresetStoreModel & { saved: number[] } => {
    const saved: number[] = [];
    return {
      saved,
      capabilities: { erase: true, export: false, import: false, emptySlots: true },
      list: () => [{ index: 0, filled: true, active: true }],
      activeSlot: () => 0,
      select: async () => undefined,
      save: async (slot) => {
        if (held) throw new Error('measurement');
        if (failSave) throw new Error(`${name} did not confirm`);
        saved.push(slot);
      },
      saveBlockedReason: () => (held ? 'measurement' : null),
      erase: async () => undefined,
      export: async () => ({ data: new Uint8Array(), suggestedName: name, mimeType: '' }),
      validate: async () => ({ codec: name, parsed: null }),
      import: async () => undefined,
      subscribe: () => () => undefined,
    };
  };

  it('saves the preset on the master and both slaves and reports a slave’s failure afterwards', async () => {
    const engines = ['master', 'slave1', 'slave2'].map((n) => ({ n }) as unknown as DSP);
    const stores = new Map([
      [engines[0], store('master')],
      [engines[1], store('slave1', true)],
      [engines[2], store('slave2')],
    ]);
    const chain = createChainPresetStore(
      { engines: () => engines, master: () => engines[0], active: () => engines[2] },
      (e) => stores.get(e)!,
    );
    await expect(chain.save(1)).rejects.toThrow('slave1 did not confirm');
    expect(stores.get(engines[0])!.saved).toEqual([1]);
    expect(stores.get(engines[2])!.saved).toEqual([1]);
    expect((await chain.validate('x')).codec).toBe('slave2');
  });

  it('is blocked while any amplifier holds its outputs for a measurement', async () => {
    const engines = ['master', 'slave1'].map((n) => ({ n }) as unknown as DSP);
    const stores = new Map([
      [engines[0], store('master')],
      [engines[1], store('slave1', false, true)],
    ]);
    const chain = createChainPresetStore(
      { engines: () => engines, master: () => engines[0], active: () => null },
      (e) => stores.get(e)!,
    );
    expect(chain.saveBlockedReason()).toBe('measurement');
    await expect(chain.save(0)).rejects.toThrow('measurement');
    expect(stores.get(engines[0])!.saved).toEqual([]);
  });
});

describe('register inspector', () => {
  it('lists 42 fields in six groups', () => {
    expect(QZ_INSPECTOR_SPEC.fields).toHaveLength(42);
    expect(new Set(QZ_INSPECTOR_SPEC.fields.map((f) => f.group))).toEqual(
      new Set(QZ_INSPECTOR_SPEC.groups.map((g) => g.id)),
    );
    expect(QZ_INSPECTOR_SPEC.fields.filter((f) => f.write).length).toBe(21);
  });

  it('refuses typed text before anything is sent', async () => {
    const field = QZ_INSPECTOR_SPEC.fields.find((f) => f.id === 'outputs.delay')!;
    const write = vi.spyOn(field, 'write');
    expect(() => field.parse!('1, 2 x')).toThrow('bad number: x');
    expect(write).not.toHaveBeenCalled();
    expect(parseNumbers('1,2  3')).toEqual([1, 2, 3]);
    expect([parseBool('1'), parseBool('True'), parseBool('0'), parseBool('false')]).toEqual([true, true, false, false]);
    expect(() => parseBool('yes')).toThrow('bad bool: yes');
    expect(parseA2bRole('Master')).toBe('master');
    expect(() => parseA2bRole('boss')).toThrow('bad A2B role: boss');
    expect(() => parseRawCommand('0G', 'FF', '')).toThrow('bad cmd hex');
    expect(() => parseRawCommand('00', 'FF', '01 zz')).toThrow('bad payload byte: zz');
  });

  it('sends a raw frame and logs the answer', async () => {
    const link = await demoLink();
    const controller = QZDSPController.forConnection(link, undefined, { log: quietLog });
    let t = 0;
    const lines = await sendRawCommand(controller, '00', GetCmd.Version.toString(16), '', () => (t += 3));
    controller.destroy();
    expect(lines[0]).toBe(`→ cmd 0x${CMD_GET.toString(16).padStart(2, '0').toUpperCase()}00 payload []`);
    expect(lines[1]).toMatch(/^← seq=0x[0-9A-F]{4} cmd=0x0000 \(3ms, \d+B\): [0-9A-F ]+$/);
  });
});
