import { afterEach, describe, expect, it, vi } from 'vitest';
import { DeviceFamily } from '@/catalog';
import { installLoadedQzFamily } from '@/devices/zuno/qz/plugin/heavy';
import { qzSession } from '@/devices/zuno/qz/controller/qzSession';
import { buildChainModel } from '@/devices/zuno/qz/pages/chain/chainModel';
import { connectedEndpoints, resetSessionsForTests } from '@/sessions';
import { ConnectionController } from '@/desktop';
import {
  chainChannelKey,
  chainInputDelaySnapshot,
  chainLabelsOfKeys,
  chainOutputDelaySnapshot,
} from '@/devices/zuno/qz/pages/chain/chainKeys';

installLoadedQzFamily();

afterEach(async () => {
  qzSession.disconnect();
  resetSessionsForTests();
  vi.restoreAllMocks();
});

describe('chain measurement keys', () => {
  it('keys, labels and snapshots the channels of a demo chain of a Grand and a Compact', async () => {
    for (const level of ['log', 'info', 'warn', 'debug'] as const)
      vi.spyOn(console, level).mockImplementation(() => undefined);
    const controller = new ConnectionController({ getService: async () => null });
    await controller.connectDemo(DeviceFamily.QZ, { qzModel: 'qz_grand', qzSlaves: ['qz_compact'] });
    await vi.waitFor(() => expect(connectedEndpoints()).toHaveLength(2), { timeout: 10000 });
    const chain = buildChainModel(connectedEndpoints())!;

    const outputs = chainOutputDelaySnapshot(chain).read();
    expect(outputs).toHaveLength(chain.outputs.length);
    const [master, slave] = chain.nodes;
    const first = chainChannelKey(master, 'out', 0);
    expect(outputs[0].key).toBe(`${first.slice(0, first.indexOf('/'))}/out:0`);
    expect(
      chainLabelsOfKeys(chain, [chainChannelKey(slave, 'out', 0), 'nope', chainChannelKey(master, 'in', 0)]),
    ).toEqual([`CH ${chain.outputs.find((e) => e.node === slave && e.index === 0)!.position}`, 'IN 1']);

    const inputs = chainInputDelaySnapshot(chain);
    const keys = inputs.read().map((e) => e.key);
    const excluded = chain.inputs
      .filter((e) => e.a2b || e.subtype === 'digital')
      .map((e) => chainChannelKey(e.node, e.kind, e.index));
    expect(excluded.length).toBeGreaterThan(0);
    expect(keys.some((k) => excluded.includes(k))).toBe(false);
    const one = inputs.read()[0];
    inputs.zero(one.key);
    expect(inputs.read()[0].samples).toBe(0);
    inputs.restoreOne(one.key, 48);
    expect(inputs.read()[0].samples).toBe(48);
    await controller.disconnectDevice();
  });
});
