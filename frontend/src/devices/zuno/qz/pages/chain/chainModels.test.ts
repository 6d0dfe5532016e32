import { afterEach, describe, expect, it, vi } from 'vitest';
import { DeviceFamily } from '@/catalog';
import '@/devices/zuno/qz/plugin';
import { qzSession } from '@/devices/zuno/qz/controller/qzSession';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { QzCommands } from '@/devices/zuno/qz/protocol/commands';
import { ConnectionController } from '@/desktop/connection/controller';
import { buildChainModel, chainWeight, setChainWeight, type ChainEntry } from '@/sessions/chainModel';
import { connectedEndpoints, resetSessionsForTests } from '@/sessions/registry';
import { sumFix, sumWarning } from '../config/routingRules';
import { chainColumnType, isA2bLinkCell, sendVerdict } from './chainRules';

afterEach(async () => {
  qzSession.disconnect();
  resetSessionsForTests();
  vi.restoreAllMocks();
});

/** The routing row of one output as the amplifier of the entry's node reports it. */
async function deviceRow(e: ChainEntry): Promise<number[]> {
  const engine = e.node.engine as DSP;
  await engine.hwFlush();
  const cmds = engine.getController() as unknown as QzCommands;
  return cmds.getRouting(engine.selectedPreset, e.index);
}

describe('chain routing on a simulated chain of a Grand and a Compact', () => {
  it('writes each cell to the node that owns it and fixes a sum on that node', async () => {
    for (const level of ['log', 'info', 'warn', 'debug'] as const)
      vi.spyOn(console, level).mockImplementation(() => undefined);
    const controller = new ConnectionController({ getService: async () => null });
    await controller.connectDemo(DeviceFamily.QZ, { qzModel: 'qz_grand', qzSlaves: ['qz_compact'] });
    await vi.waitFor(() => expect(connectedEndpoints()).toHaveLength(2), { timeout: 10000 });
    const chain = buildChainModel(connectedEndpoints())!;
    const [master, slave] = chain.nodes;
    expect([master.tag, slave.tag]).toEqual(['M', 'S1']);

    const out = chain.outputs.find((e) => e.node === slave && e.index === 0)!;
    const analog = chain.inputs.filter((e) => e.node === slave && !e.a2b && e.subtype !== 'digital');
    const [in1, in2] = analog;
    const masterOut = chain.outputs.find((e) => e.node === master && e.index === 0)!;
    const masterBefore = await deviceRow(masterOut);

    // A cell of another node's input cannot be routed.
    expect(setChainWeight(masterOut, in1, 100)).toBe(false);
    expect(chainWeight(masterOut, in1)).toBeNull();

    // 60 % + 60 % on the slave: the sum warning names 120 %, FIX writes 50 % to both, read back from the slave.
    expect(setChainWeight(out, in1, 60)).toBe(true);
    expect(setChainWeight(out, in2, 60)).toBe(true);
    const inputs = chain.inputs;
    const types = inputs.map((e) => chainColumnType(e.subtype, e.a2b));
    const idx = inputs.map((_, k) => k).filter((k) => inputs[k].node === slave);
    const row = inputs.map((i) => chainWeight(out, i) ?? 0);
    expect(sumWarning(row, idx, types)?.analog).toBe(120);
    for (const w of sumFix(row, idx, types)) setChainWeight(out, inputs[w.input], w.weight);
    const device = await deviceRow(out);
    expect([device[in1.index], device[in2.index]]).toEqual([50, 50]);
    expect(await deviceRow(masterOut)).toEqual(masterBefore);

    // × writes 0 and the amplifier has it.
    setChainWeight(out, in2, 0);
    expect((await deviceRow(out))[in2.index]).toBe(0);

    // The master's A2B send outputs feed the slave's A2B inputs.
    const send = chain.outputs.find((e) => e.node === master && e.a2b)!;
    const receive = chain.inputs.find((e) => e.node === slave && e.a2b)!;
    const node = (n: typeof master) => ({ role: n.role, sendOutputs: n.a2bOutputs, receiveInputs: n.a2bInputs });
    expect(isA2bLinkCell(node(master), send.index, node(slave), receive.index)).toBe(true);
    const masterInputs = chain.inputs.filter((i) => i.node === master);
    const sendRow = () => masterInputs.map((i) => chainWeight(send, i) ?? 0);
    expect(sendVerdict(send.enabled, sendRow())).toBe('ok');
    for (const i of masterInputs) if ((chainWeight(send, i) ?? 0) > 0) setChainWeight(send, i, 0);
    expect(sendVerdict(send.enabled, sendRow())).toBe('silent');
    expect((await deviceRow(send)).every((w) => w === 0)).toBe(true);
    await controller.disconnectDevice();
  }, 30000);
});
