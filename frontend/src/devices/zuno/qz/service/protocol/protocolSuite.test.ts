import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { closeEngineRig, openEngineRig, type EngineRig } from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import { GetCmd, ResponseStatus, SetCmd } from '@/devices/zuno/qz/protocol/constants';
import { QZ_DESTRUCTIVE_TEST_REASONS, QZ_NON_DESTRUCTIVE_TESTS, QZ_PROTOCOL_TESTS } from './catalogue';
import {
  activeSlotNumber,
  buildRawFrame,
  clearActiveSlotNumbers,
  restoreWithRetry,
  RestoreError,
  runWithCleanup,
  type ProtocolTest,
} from './helpers';
import { runProtocolSuite, splitTestsForNode, type PresetGuard } from './suite';
import { stressProtocolSweep } from './sweep';
import type { StressContext } from '@/devices/zuno/qz/service/stress/checks';
import { runLineText } from '@/devices/zuno/qz/service/runText';

const noWait = () => Promise.resolve();

async function runOn(
  rig: EngineRig,
  ids?: string[],
  signal = new AbortController().signal,
  list: readonly ProtocolTest[] = QZ_PROTOCOL_TESTS,
) {
  const lines: string[] = [];
  const tests = ids ? list.filter((t) => ids.includes(t.id)) : list;
  const outcome = await runProtocolSuite({
    controller: rig.controller,
    proto: rig.proto,
    tests,
    log: (l) => lines.push(runLineText(l)),
    signal,
    wait: noWait,
  });
  return { outcome, lines, text: lines.join('\n') };
}

/** The live values the round trips change and must set back. */
const liveValues = async (rig: EngineRig) => ({
  volume: await rig.controller.getMasterVolume(),
  mute: await rig.controller.getMuteAll(),
  name: await rig.controller.getSlotName(1),
  rta: await rig.controller.getRTARouting(),
  off: await rig.controller.getPowerDelays(),
  debug: await rig.controller.getDebugModeMask(),
  phase: await rig.controller.getInputPhase(1),
  outputLinks: await rig.controller.getOutputLinks(1),
  inputLinks: await rig.controller.getInputLinkGroups(),
});

describe('the protocol catalogue', () => {
  it('holds 68 tests, 59 without a destructive reason, 22 addressing the master', () => {
    expect(QZ_PROTOCOL_TESTS).toHaveLength(68);
    expect(new Set(QZ_PROTOCOL_TESTS.map((t) => t.id)).size).toBe(68);
    expect(QZ_NON_DESTRUCTIVE_TESTS).toHaveLength(59);
    expect(Object.keys(QZ_DESTRUCTIVE_TEST_REASONS)).toHaveLength(9);
    expect(QZ_PROTOCOL_TESTS.filter((t) => t.addressesMaster)).toHaveLength(22);
    expect(QZ_PROTOCOL_TESTS.slice(-12).map((t) => t.name)[0]).toBe('Inject: Volume');
  });

  it.each([
    [undefined, 68, 0],
    [1, 68, 0],
    [255, 68, 0],
    [2, 46, 22],
    [254, 46, 22],
  ])('splits the tests for node %s', (nodeId, run, held) => {
    const split = splitTestsForNode(QZ_PROTOCOL_TESTS, { nodeId });
    expect([split.run.length, split.notRepeated.length]).toEqual([run, held]);
  });

  it('builds a raw keep-alive frame with its CRC high byte first', () => {
    // AA 55 | 00 FF | DLC 5 | node FF | seq AB CD | CRC-16/XMODEM over 00 FF 05 FF AB CD
    expect(Array.from(buildRawFrame(0x00, 0xff, [], 0xabcd))).toEqual([
      0xaa, 0x55, 0x00, 0xff, 0x05, 0xff, 0xab, 0xcd, 0xe0, 0xec,
    ]);
  });
});

describe('restore and cleanup helpers', () => {
  it('logs a restore that lands on the second attempt, and fails loudly after three', async () => {
    const lines: string[] = [];
    let calls = 0;
    await restoreWithRetry(
      {
        what: 'master volume (back to step 80 from step 60)',
        left: 'x',
        apply: async () => void calls++,
        verify: async () => calls >= 2,
      },
      (l) => lines.push(runLineText(l)),
      noWait,
    );
    expect(lines).toEqual([
      'restore of master volume (back to step 80 from step 60), attempt 1/3: readback still differs',
      'master volume (back to step 80 from step 60) restored on attempt 2',
    ]);
    const failing = restoreWithRetry(
      {
        what: 'slot 1 name',
        left: 'Slot 1 name left as "TSTSUITE"',
        apply: () => Promise.reject(new Error('timeout')),
      },
      () => undefined,
      noWait,
    );
    await expect(failing).rejects.toMatchObject({
      name: 'RestoreError',
      left: 'Slot 1 name left as "TSTSUITE"',
      message:
        'RESTORE FAILED: slot 1 name not restored after 3 attempts (timeout). Slot 1 name left as "TSTSUITE"; check the unit before use.',
    });
  });

  it.each([
    ['both pass', null, null, null],
    ['only the body fails', 'body', null, 'body'],
    ['only the cleanup fails', null, 'clean', 'clean'],
    ['both fail', 'body', 'clean', 'clean The test had failed first: body'],
  ])('runWithCleanup: %s', async (_case, body, cleanup, expected) => {
    const p = runWithCleanup(
      async () => {
        if (body) throw new Error(body);
      },
      async () => {
        if (cleanup) throw new RestoreError(cleanup, 'left text');
      },
    );
    if (expected === null) await expect(p).resolves.toBeUndefined();
    else await expect(p).rejects.toThrow(expected);
    if (body && cleanup) await expect(p).rejects.toBeInstanceOf(RestoreError);
  });
});

describe('the suite on the simulated amplifier', () => {
  let rig: EngineRig;
  beforeEach(async () => {
    rig = await openEngineRig();
    clearActiveSlotNumbers();
  });
  afterEach(async () => {
    await closeEngineRig(rig);
  });

  it('passes all 68 tests on a unit without A2B and leaves the live values as they were', async () => {
    const before = await liveValues(rig);
    const { outcome, text } = await runOn(rig);
    const failed = outcome.reports.flatMap((r) => r.tests.filter((t) => !t.passed));
    expect(failed).toEqual([]);
    expect(outcome.failure).toBeNull();
    expect(outcome.reports).toHaveLength(1);
    expect(outcome.reports[0].tests).toHaveLength(68);
    expect(text).toContain('A2B inventory: 0 slave(s) on the chain');
    expect(text).toContain('── Master: 68/68 passed');
    expect(await liveValues(rig)).toEqual(before);
  }, 60_000);

  // The destructive tests reload stored presets, which would hide a value left changed in the live preset.
  it('runs the 59 non-destructive tests without leaving a live value changed', async () => {
    const before = await liveValues(rig);
    const { outcome, lines } = await runOn(rig, undefined, undefined, QZ_NON_DESTRUCTIVE_TESTS);
    expect(outcome.failure).toBeNull();
    expect(lines).toContain('── Master: 59/59 passed');
    expect(await liveValues(rig)).toEqual(before);
  }, 60_000);

  it.each([
    ['volumeRoundtrip writes 92 at 72', 72, 92],
    ['volumeRoundtrip writes 53 at 73', 73, 53],
  ])('%s', async (_name, start, written) => {
    await rig.controller.setMasterVolume(start);
    rig.sim.clearRequestLog();
    await runOn(rig, ['volumeRoundtrip']);
    const sets = rig.sim
      .getRequestLog()
      .filter((e) => e.cmdHi === 1 && e.cmdLo === SetCmd.MasterVolume)
      .map((e) => e.payload[0]);
    expect(sets).toEqual([written, start]);
  });

  it.each([
    [5, 10],
    [7, 5],
  ])('offDelayRoundtrip with off delay %i writes %i', async (start, written) => {
    await rig.controller.setOffDelay(start, 3);
    rig.sim.clearRequestLog();
    await runOn(rig, ['offDelayRoundtrip']);
    const sets = rig.sim
      .getRequestLog()
      .filter((e) => e.cmdHi === 1 && e.cmdLo === SetCmd.OffDelay)
      .map((e) => Array.from(e.payload));
    expect(sets).toEqual([
      [written, 3],
      [start, 3],
    ]);
  });

  it('reports the failures the catalogue names for the fault modes', async () => {
    rig.sim.failCommand(1, SetCmd.SlotName, ResponseStatus.InvalidParameter, 1);
    rig.sim.failCommand(0, GetCmd.A2BNodeCount, ResponseStatus.InvalidParameter);
    const { outcome, text } = await runOn(rig, ['slotNameRoundtrip', 'getMasterVolume', 'getA2BNodeCount']);
    expect(text).toMatch(/A2B inventory not available \(.+\) — testing master only/);
    const byId = Object.fromEntries(outcome.reports[0].tests.map((t) => [t.id, t]));
    expect(byId.slotNameRoundtrip.passed).toBe(false);
    expect(byId.getMasterVolume.passed).toBe(true);
    expect(byId.getA2BNodeCount.passed).toBe(false);
    expect(runLineText(outcome.failure ?? '')).toBe('2/3 tests failed across 1 node(s)');
  });

  it('names a set-back that does not land in the verdict', async () => {
    // Every SET of the slot name after the first is refused: the test value stays.
    const name = await rig.controller.getSlotName(1);
    const { outcome, text } = await (async () => {
      const original = rig.controller.setSlotName.bind(rig.controller);
      let n = 0;
      rig.controller.setSlotName = (slot: number, value: string) =>
        n++ === 0 ? original(slot, value) : Promise.reject(new Error('Set_SlotName refused'));
      return runOn(rig, ['slotNameRoundtrip']);
    })();
    const result = outcome.reports[0].tests[0];
    expect(result.restoreFailed).toBe(true);
    expect(runLineText(result.left ?? '')).toBe(`Slot 1 name left as "TSTSUITE" instead of ${JSON.stringify(name)}`);
    expect(text).toContain('!!! RESTORE FAILED on Master: Slot 1 name left as "TSTSUITE"');
    expect(runLineText(outcome.failure ?? '')).toBe(
      `1/1 tests failed across 1 node(s); 1 restore(s) did not land, the unit may hold test values — slotNameRoundtrip on Master: Slot 1 name left as "TSTSUITE" instead of ${JSON.stringify(name)}`,
    );
  });

  it('passes refusals of non-boolean mutes and digital RTA routes, and fails a firmware that accepts them', async () => {
    const refused = await runOn(rig, ['invalidPhysicalMuteValues', 'rtaRejectsUnsupportedDigitalInputs']);
    expect(refused.outcome.reports[0].tests.map((t) => t.passed)).toEqual([true, true]);
    expect(refused.text).toContain('SystemMute rejected');
    expect(refused.text).toContain('unsupported digital RTA route rejected');
    rig.controller.setRTARouting = () => Promise.resolve();
    const accepted = await runOn(rig, ['rtaRejectsUnsupportedDigitalInputs']);
    expect(runLineText(accepted.outcome.reports[0].tests[0].error ?? '')).toBe(
      'firmware accepted unsupported digital RTA route 0:10/11',
    );
  });

  it('stops at an abort between tests', async () => {
    const ac = new AbortController();
    const lines: string[] = [];
    const outcome = await runProtocolSuite({
      controller: rig.controller,
      proto: rig.proto,
      tests: QZ_NON_DESTRUCTIVE_TESTS,
      log: (l) => lines.push(runLineText(l)),
      signal: ac.signal,
      wait: noWait,
      onProgress: (_r, done) => {
        if (done === 3) ac.abort();
      },
    });
    expect(outcome.aborted).toBe(true);
    expect(runLineText(outcome.failure ?? '')).toBe('Cancelled');
    expect(outcome.reports[0].tests).toHaveLength(3);
  });

  it('caches slot number 1 when the active-slot request fails', async () => {
    rig.controller.getActiveSlot = () => Promise.reject(new Error('no event sync'));
    expect(await activeSlotNumber(rig.controller)).toBe(1);
    rig.controller.getActiveSlot = () => Promise.resolve(3);
    expect(await activeSlotNumber(rig.controller)).toBe(1);
    clearActiveSlotNumbers();
    expect(await activeSlotNumber(rig.controller)).toBe(4);
  });

  it('runs as the stress suite protocol sweep and fails it with the verdict', async () => {
    const lines: string[] = [];
    const ctx = {
      getController: () => rig.controller,
      log: (l: string) => lines.push(l),
      signal: new AbortController().signal,
      onProgress: () => undefined,
    } as unknown as StressContext;
    expect(await stressProtocolSweep(ctx)).toBe(68);
    rig.sim.failCommand(0, GetCmd.MasterVolume, ResponseStatus.InvalidParameter);
    await expect(stressProtocolSweep(ctx)).rejects.toThrow(/tests failed across 1 node\(s\)/);
  }, 30_000);
});

describe('the preset guard around a run', () => {
  // A chain of a master and one A2B slave; the tests only record which node they ran on.
  const chain = (slaves: number) =>
    ({
      getA2BNodeCount: async () => slaves,
      withNodeId: (nodeId: number) => ({ nodeId }),
    }) as unknown as EngineRig['controller'];
  const ran: string[] = [];
  const probe = (id: string, master = false): ProtocolTest => ({
    id,
    name: id,
    description: id,
    category: 'read',
    addressesMaster: master,
    run: async (ctx) => void ran.push(`${id}@${ctx.controller.nodeId ?? 'master'}`),
  });

  async function guarded(
    guard: PresetGuard,
    signal = new AbortController().signal,
    tests = [probe('a'), probe('m', true)],
  ) {
    ran.length = 0;
    const lines: string[] = [];
    const result = runProtocolSuite({
      controller: chain(1),
      proto: {} as never,
      tests,
      log: (l) => lines.push(runLineText(l)),
      signal,
      presetGuard: guard,
    });
    return { result, lines };
  }

  it('backs up every node, runs, and restores every node; master-addressing tests stay on the master', async () => {
    const calls: string[] = [];
    const { result, lines } = await guarded({
      backup: async (_c, node) => (calls.push(`backup ${node.label}`), `{"${node.label}":1}`),
      restore: async (_c, node, json) => void calls.push(`restore ${node.label} ${json}`),
    });
    const out = await result;
    expect(calls).toEqual([
      'backup Master',
      'backup A2B Slave 0',
      'restore Master {"Master":1}',
      'restore A2B Slave 0 {"A2B Slave 0":1}',
    ]);
    expect(ran).toEqual(['a@master', 'm@master', 'a@2']);
    expect(out.reports[1].notRepeated).toEqual(['m']);
    expect(out.presetGuard.map((r) => r.restored)).toEqual([true, true]);
    expect(out.failure).toBeNull();
    expect(lines).toContain('\n──── A2B Slave 0 (node 0x2) ────');
  });

  it('stops before any test when a backup fails', async () => {
    const { result } = await guarded({
      backup: async (_c, node) => {
        if (node.id !== null) throw new Error('flash busy');
        return '{}';
      },
      restore: async () => undefined,
    });
    await expect(result).rejects.toThrow(
      'PRESET BACKUP FAILED on A2B Slave 0: flash busy. No test was run and nothing was changed.',
    );
    expect(ran).toEqual([]);
  });

  it('restores every node after an abort, and names a failed restore with the test outcome', async () => {
    const ac = new AbortController();
    const restored: string[] = [];
    const stopper: ProtocolTest = { ...probe('stop'), run: async () => ac.abort() };
    const { result, lines } = await guarded(
      {
        backup: async () => '{}',
        restore: async (_c, node) => {
          restored.push(node.label);
          if (node.id !== null) throw new Error('read-back differs from the backup in 1 setting(s): x');
        },
      },
      ac.signal,
      [stopper, probe('b')],
    );
    const out = await result;
    expect(lines).toContain('stopped — restoring the presets before ending');
    expect(restored).toEqual(['Master', 'A2B Slave 0']);
    expect(runLineText(out.failure ?? '')).toBe(
      'PRESET RESTORE FAILED on 1 node(s) — A2B Slave 0: read-back differs from the backup in 1 setting(s): x. These nodes may still hold test presets; factory-reset them before they ship. The tests had ended with: Cancelled',
    );
  });
});
