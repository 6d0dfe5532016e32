import { afterEach, describe, expect, it, vi } from 'vitest';
import { DeviceFamily } from '@/catalog';
import { installLoadedQzFamily } from '@/devices/zuno/qz/plugin/heavy';
import { qzSession } from '@/devices/zuno/qz/controller/qzSession';
import type { DSP } from '@/devices/zuno/qz/dspEngine/dsp';
import type { QzCommands } from '@/devices/zuno/qz/protocol/commands';
import { ConnectionController } from '@/desktop';
import { chainChannelKey, chainOutputDelaySnapshot } from '@/devices/zuno/qz/pages/chain/chainKeys';
import type { EqChainModel } from '@/models';
import {
  attachChainMeters,
  buildChainModel,
  chainWeight,
  setChainWeight,
  type ChainEntry,
} from '@/devices/zuno/qz/pages/chain/chainModel';
import { connectedEndpoints, resetSessionsForTests } from '@/sessions';
import { sumFix, sumWarning } from '@/pages';
import { chainColumnType, isA2bLinkCell, sendVerdict } from './chainRules';
import { DelaySetAsideStore, LinkGroupStore, seedLinkGroup } from '@/editors';
import { chainDelayAccess } from './chainDelay';
import { chainGroups, linkKeyOf } from './linkGroups';

installLoadedQzFamily();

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

/** The delays of the entry's kind as the amplifier of its node reports them. */
async function deviceDelays(e: ChainEntry): Promise<number[]> {
  const engine = e.node.engine as DSP;
  await engine.hwFlush();
  const cmds = engine.getController() as unknown as QzCommands;
  return e.kind === 'out' ? cmds.getOutputDelay(engine.selectedPreset) : cmds.getInputDelay(engine.selectedPreset);
}

async function demoChain() {
  for (const level of ['log', 'info', 'warn', 'debug'] as const)
    vi.spyOn(console, level).mockImplementation(() => undefined);
  const controller = new ConnectionController({ getService: async () => null });
  await controller.connectDemo(DeviceFamily.QZ, { qzModel: 'qz_grand', qzSlaves: ['qz_compact'] });
  await vi.waitFor(() => expect(connectedEndpoints()).toHaveLength(2), { timeout: 10000 });
  return { controller, chain: buildChainModel(connectedEndpoints())! };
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

  it('sets a slave delay aside and back, keeps a link group across stores and streams the meters', async () => {
    const { controller, chain } = await demoChain();
    const [master, slave] = chain.nodes;
    const out = chain.outputs.find((e) => e.node === slave && e.enabled && !e.a2b)!;
    const engine = slave.engine as DSP;

    // Set aside in the chain view: the slave holds 0, the value comes back on the second toggle.
    await engine.setOutputDelay(out.index, 480, false);
    const store = new DelaySetAsideStore();
    const other = new DelaySetAsideStore();
    const key = chainChannelKey(slave, 'out', out.index);
    expect(await store.toggle(key, chainDelayAccess(out), { refuseWhileHeldBy: other })).toBe('aside');
    expect((await deviceDelays(out))[out.index]).toBe(0);
    expect(store.heldFor(key, engine.selectedPreset, chainDelayAccess(out).read())).toBe(480);
    expect(await other.toggle(key, chainDelayAccess(out), { refuseWhileHeldBy: store })).toBe('refused');
    expect(await store.toggle(key, chainDelayAccess(out))).toBe('restored');
    expect((await deviceDelays(out))[out.index]).toBe(480);

    // A link group of a master and a slave output: seeded on the slave, stored, and found again by a
    // new store (another window, or the next start) in a chain model built afresh.
    const seed = chain.outputs.find((e) => e.node === master && e.enabled && !e.a2b)!;
    const eqOf = (e: ChainEntry) => ({
      chain: e.node.eq as EqChainModel,
      scope: { kind: 'per-output' as const, channel: e.index },
    });
    const wanted = { ...eqOf(seed).chain.getBand(eqOf(seed).scope, 0)!, freq: 1234, gainDb: 4.5 };
    await eqOf(seed).chain.setBand(eqOf(seed).scope, 0, wanted);
    await seedLinkGroup(eqOf(seed), [eqOf(out)]);
    await engine.hwFlush();
    const slaveCmds = engine.getController() as unknown as QzCommands;
    const [first] = await slaveCmds.getOutputEQ(engine.selectedPreset, out.index, 0);
    expect([first.freq, first.gain]).toEqual([1234, 4.5]);
    const storage = new Map<string, string>();
    const memory = {
      getItem: (k: string) => storage.get(k) ?? null,
      setItem: (k: string, v: string) => void storage.set(k, v),
    };
    const group = new LinkGroupStore(memory).createGroup('out', [linkKeyOf(seed), linkKeyOf(out)]);
    const again = chainGroups(buildChainModel(connectedEndpoints())!, new LinkGroupStore(memory).groups);
    expect(again).toEqual([{ id: group.id, kind: 'out', color: group.color, keys: [seed.key, out.key] }]);

    // The level row's meters: every amplifier of the chain is asked to stream its input levels while
    // the row shows them, and to stop afterwards.
    const engines = chain.nodes.map((n) => n.engine as DSP);
    const on = engines.map((e) => vi.spyOn(e, 'enableInputRMS'));
    const off = engines.map((e) => vi.spyOn(e, 'disableInputRMS'));
    const release = attachChainMeters(chain, 'input');
    expect(on.map((s) => s.mock.calls.length)).toEqual([1, 1]);
    expect(off.map((s) => s.mock.calls.length)).toEqual([0, 0]);
    release();
    expect(off.map((s) => s.mock.calls.length)).toEqual([1, 1]);
    await controller.disconnectDevice();
  }, 30000);

  it('sets every output delay of the chain to 0 as a whole and restores them on both amplifiers', async () => {
    const { controller, chain } = await demoChain();
    const outs = chain.outputs.filter((e) => e.enabled && !e.a2b);
    const nodes = [...new Set(outs.map((e) => e.node))];
    expect(nodes).toHaveLength(2);
    const wanted = new Map(outs.map((e, i) => [e, 40 + 10 * i]));
    for (const [e, samples] of wanted) await (e.node.engine as DSP).setOutputDelay(e.index, samples, false);
    const snap = chainOutputDelaySnapshot(chain);
    const read = () => snap.read().map((e) => ({ key: e.key, preset: e.selectedPreset, samples: e.samples }));
    const store = new DelaySetAsideStore();
    const r = await store.setAsideAll('chain-out', read(), (key) => snap.zero(key, () => true));
    expect(r.aside.length).toBeGreaterThanOrEqual(outs.length);
    for (const e of outs) expect((await deviceDelays(e))[e.index]).toBe(0);
    const now = new Map(read().map((c) => [c.key, c]));
    const back = await store.restoreAll(
      'chain-out',
      (k) => now.get(k) ?? null,
      (k, v) => snap.restoreOne(k, v),
    );
    expect(back.dropped).toEqual([]);
    for (const [e, samples] of wanted) expect((await deviceDelays(e))[e.index]).toBe(samples);
    await controller.disconnectDevice();
  }, 30000);
});
