import { afterEach, describe, expect, it, vi } from 'vitest';
import { DeviceModel } from '@/catalog';
import { createDemoQZConnection, type DemoQZConnection } from '@/devices/zuno/qz/sim/demoQzConnection';
import { ResponseStatus } from '@/devices/zuno/qz/protocol/constants';
import { probeQzChainFirmware } from './chainFirmwareProbe';

const links: DemoQZConnection[] = [];

async function open(slaves: Parameters<typeof createDemoQZConnection>[1]): Promise<DemoQZConnection> {
  const link = createDemoQZConnection('qz_grand', slaves);
  await link.connectSerial({ portName: 'demo', baudRate: 0 });
  links.push(link);
  return link;
}

afterEach(async () => {
  for (const link of links.splice(0)) await link.disconnect();
});

const stable = (model: DeviceModel) => (model === DeviceModel.QZ_COMPACT ? '26.9.4' : null);

describe('A2B chain firmware probe', () => {
  it('reads each slave behind a master, names a silent one with unknown firmware, and leaves the link open', async () => {
    const link = await open(['qz_compact', 'qz_compact', 'qz_grand']);
    link.chain.slaves[0].config.firmware = '26.8.1';
    const master = link.chain.master;
    vi.spyOn(link.chain.slaves[1], 'handle').mockImplementation((req) => [master.ack(req, ResponseStatus.Busy)]);
    const log = { warn: vi.fn() };
    const nodes = await probeQzChainFirmware(link, false, stable, log);
    expect(nodes).toEqual([
      { slaveIndex: 0, firmware: '26.8.1', model: 'QZ Compact', stable: '26.9.4' },
      { slaveIndex: 1, firmware: null, model: null, stable: null },
      { slaveIndex: 2, firmware: '26.9.3', model: 'QZ Grand', stable: null },
    ]);
    expect(log.warn).toHaveBeenCalledWith(expect.stringContaining('A2B slave 2 did not answer'), expect.anything());
    expect(await link.isConnected()).toBe(true);
  }, 30000);

  it('finds no slaves on a standalone amplifier', async () => {
    const link = await open([]);
    expect(await probeQzChainFirmware(link, false, stable, { warn: vi.fn() })).toEqual([]);
  });
});
