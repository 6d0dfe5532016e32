import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { closeEngineRig, openEngineRig, type EngineRig } from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import { i18n } from '@/i18n';
import { protocolTestsNonDestructiveStep } from '@/devices/zuno/qz/service/protocol/step';
import {
  factoryResetStep,
  runUnit,
  scanConnectStep,
  waitForChain,
  writeCmpaStep,
  type FactoryIo,
  type FactoryStep,
  type PromptAnswer,
  type StepContext,
  type UnitRun,
  type UserPrompt,
} from './fixture';
import { runLineText } from '@/devices/zuno/qz/service/runText';

const noWait = async (_ms: number, signal: AbortSignal) => {
  if (signal.aborted) throw new Error('aborted');
  await Promise.resolve();
};
const idleIo: FactoryIo = {
  listSerialDevices: async () => [],
  guessFamily: () => null,
  connectPort: async () => undefined,
  disconnect: async () => undefined,
  ble: null,
};

let rig: EngineRig;
beforeEach(async () => {
  for (const level of ['log', 'warn', 'debug'] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
  rig = await openEngineRig();
});
afterEach(async () => {
  await closeEngineRig(rig);
  vi.restoreAllMocks();
});

function context(answer: PromptAnswer, over: Partial<StepContext> = {}) {
  const lines: string[] = [];
  const prompts: UserPrompt[] = [];
  const ctx: StepContext = {
    state: {},
    getController: () => rig.controller as unknown as QzEngineController,
    io: idleIo,
    log: (text) => lines.push(runLineText(text)),
    signal: new AbortController().signal,
    requestUserInput: async (p) => {
      prompts.push(p);
      return answer;
    },
    wait: noWait,
    today: () => new Date(2026, 11, 18),
    ...over,
  };
  return { ctx, lines, prompts };
}

describe('write-cmpa on the simulated amplifier', () => {
  it.each([
    ['65535', null],
    [' 42 ', null],
    [
      '65536',
      'Serial must be a whole number from 0 to 65535 (the CMPA serial field is 16-bit); got 65536, nothing was written',
    ],
    [
      '12a',
      'Serial must be a whole number from 0 to 65535 (the CMPA serial field is 16-bit); got 12a, nothing was written',
    ],
    [
      '-1',
      'Serial must be a whole number from 0 to 65535 (the CMPA serial field is 16-bit); got -1, nothing was written',
    ],
    [null, 'invalid serial: null'],
  ])('serial %j → %s', async (answer, failure) => {
    rig.sim.global.serialNumber = 7;
    const { ctx, lines, prompts } = context(answer);
    const run = writeCmpaStep.run(ctx);
    expect(prompts).toHaveLength(0);
    if (failure) {
      await expect(run).rejects.toThrow(failure);
      expect(rig.sim.global.serialNumber).toBe(7);
      expect(lines.some((l) => l.startsWith('writing:'))).toBe(false);
    } else {
      await run;
      const serial = Number(String(answer).trim());
      expect(rig.sim.global.serialNumber).toBe(serial);
      expect([rig.sim.global.prodYear, rig.sim.global.prodMonth]).toEqual([26, 12]);
      expect(ctx.state.cmpaSerial).toBe(serial);
      expect(lines.at(-1)).toBe(`✓ CMPA written and verified — serial ${serial}`);
    }
    expect({ ...prompts[0], label: runLineText(prompts[0].label) }).toMatchObject({
      kind: 'text',
      label: 'Scan or enter serial number (0–65535)',
      placeholder: '7',
    });
  });

  it('refuses a board whose device id reads 0 before anything is written', async () => {
    rig.sim.global.deviceId = 0;
    rig.sim.global.serialNumber = 3;
    const { ctx } = context('100');
    await expect(writeCmpaStep.run(ctx)).rejects.toThrow(
      'deviceId is 0 — board not pre-programmed; cannot write CMPA blind',
    );
    expect(rig.sim.global.serialNumber).toBe(3);
  });

  it('names every field that did not read back', async () => {
    const c = rig.controller as unknown as QzEngineController;
    const liar = Object.assign(Object.create(c) as QzEngineController, {
      setMfgData: async () => undefined,
    });
    const { ctx } = context('9', { getController: () => liar });
    rig.sim.global.serialNumber = 1;
    rig.sim.global.prodYear = 20;
    rig.sim.global.prodMonth = 12;
    await expect(writeCmpaStep.run(ctx)).rejects.toThrow('CMPA roundtrip failed: prodYear 20 != 26; serial 1 != 9');
  });
});

describe('factory-reset', () => {
  const resetWith = (failure: Error | null) =>
    ({
      factoryReset: async () => {
        if (failure) throw failure;
      },
    }) as unknown as QzEngineController;

  it.each([
    [null, 'factory reset issued — ack received', null],
    [new Error('Transport destroyed'), 'amp rebooted before ack (Transport destroyed) — expected', null],
    [new Error('link closed by device'), 'amp rebooted before ack (link closed by device) — expected', null],
    [new Error('CRC mismatch'), null, 'CRC mismatch'],
  ])('%s', async (failure, logged, error) => {
    const { ctx, lines } = context(null, { getController: () => resetWith(failure) });
    const run = factoryResetStep.run(ctx);
    if (error) await expect(run).rejects.toThrow(error);
    else await run;
    if (logged) expect(lines).toEqual([logged]);
  });

  it('fails without a controller, and resets the simulated amplifier', async () => {
    await expect(factoryResetStep.run(context(null, { getController: () => null }).ctx)).rejects.toThrow(
      'not connected',
    );
    const { ctx, lines } = context(null);
    await factoryResetStep.run(ctx);
    expect(lines[0]).toMatch(/factory reset issued — ack received|amp rebooted before ack/);
  });
});

describe('scan-connect', () => {
  it('polls until the amplifier is listed, connects it and waits for the handshake', async () => {
    const lists = [
      [],
      [{ id: '/dev/ttyUSB0', name: 'FTDI', vid: 0x0403, pid: 0x6001 }],
      [{ id: '/dev/ttyACM0', name: null, vid: 0x1d50, pid: 0x0094 }],
    ];
    let connected = false;
    const io: FactoryIo = {
      ...idleIo,
      listSerialDevices: async () => lists.shift() ?? [],
      connectPort: async () => {
        connected = true;
      },
      disconnect: async () => undefined,
    };
    const { ctx, lines } = context(null, {
      io,
      getController: () => (connected ? (rig.controller as unknown as QzEngineController) : null),
    });
    await scanConnectStep.run(ctx);
    expect(lines).toEqual([
      'scan attempt 1 — no ZUNO device yet',
      'scan attempt 2 — no ZUNO device yet',
      'found /dev/ttyACM0 (1D50:0094)',
      'connected — waiting for handshake',
      'handshake OK',
    ]);
    expect(ctx.state.port).toMatchObject({ id: '/dev/ttyACM0' });
  });

  it('fails with "handshake timeout" when no controller comes up in 5 s', async () => {
    const io = { ...idleIo, listSerialDevices: async () => [{ id: 'a', name: 'ZUNO', vid: 0x1d50, pid: 0x94 }] };
    let waited = 0;
    const { ctx } = context(null, {
      io,
      getController: () => null,
      wait: async (ms) => {
        waited += ms;
      },
    });
    await expect(scanConnectStep.run(ctx)).rejects.toThrow('handshake timeout');
    expect(waited).toBe(5000);
  });
});

describe('waitForChain', () => {
  it.each([
    [[0, 1, 2], 2, null, ['A2B inventory: 0/2', 'A2B inventory: 1/2', 'A2B inventory: 2/2']],
    [[1], 2, 'A2B chain stalled at 1 of 2 slaves after 30000ms', ['A2B inventory: 1/2']],
    [[], 1, 'A2B chain stalled at -1 of 1 slaves after 30000ms', []],
  ])('counts %j, expecting %i', async (counts, expected, failure, logged) => {
    const queue = [...counts];
    const last = counts.at(-1);
    const controller = {
      getA2BNodeCount: async () => {
        if (last === undefined) throw new Error('timeout waiting for response');
        return queue.shift() ?? last;
      },
    };
    const lines: string[] = [];
    let waited = 0;
    const run = waitForChain(controller, expected, {
      signal: new AbortController().signal,
      log: (t) => lines.push(runLineText(t)),
      wait: async (ms) => {
        waited += ms;
      },
    });
    if (failure) {
      await expect(run).rejects.toThrow(failure);
      expect(waited).toBe(30000);
    } else await expect(run).resolves.toBe(expected);
    expect(lines).toEqual(logged);
  });
});

describe('the unit runner', () => {
  const step = (id: string, run: FactoryStep['run']): FactoryStep => ({
    id,
    nameKey: id.toUpperCase(),
    descriptionKey: '',
    category: 'test',
    run,
  });

  it('stops at the first failure and leaves later steps pending', async () => {
    const snapshots: UnitRun[] = [];
    const out = await runUnit(
      [
        step('a', async (ctx) => {
          ctx.state.seen = true;
          ctx.log('one');
        }),
        step('b', async (ctx) => {
          expect(ctx.state.seen).toBe(true);
          throw new Error('broken');
        }),
        step('c', async () => undefined),
      ],
      {
        getController: () => null,
        io: idleIo,
        signal: new AbortController().signal,
        ask: async () => null,
        onChange: (r) => snapshots.push(r),
      },
    );
    expect(out.verdict).toBe('failed');
    expect(out.active).toBeNull();
    expect(out.steps.map((s) => s.status)).toEqual(['passed', 'failed', 'pending']);
    expect(out.steps[0].log).toEqual(['one']);
    expect(runLineText(out.steps[1].error ?? '')).toBe('broken');
    expect(snapshots.some((r) => r.active === 1 && r.steps[1].status === 'running')).toBe(true);
  });

  it('marks a step waiting while the operator is asked, and a cancel fails it with "aborted"', async () => {
    const ac = new AbortController();
    const statuses: string[] = [];
    const out = await runUnit([writeCmpaStep, factoryResetStep], {
      getController: () => rig.controller as unknown as QzEngineController,
      io: idleIo,
      signal: ac.signal,
      onChange: (r) => statuses.push(r.steps[0].status),
      ask: () =>
        new Promise((_resolve, reject) => {
          ac.signal.addEventListener('abort', () => reject(new Error('aborted')));
          ac.abort();
        }),
    });
    expect(statuses).toContain('waiting_user');
    expect(out.steps.map((s) => [s.status, s.error === null ? null : runLineText(s.error)])).toEqual([
      ['failed', 'aborted'],
      ['pending', null],
    ]);
    expect(out.verdict).toBe('failed');
  });

  it('passes a unit through the non-destructive protocol tests on the simulated amplifier', async () => {
    const out = await runUnit([protocolTestsNonDestructiveStep], {
      getController: () => rig.controller as unknown as QzEngineController,
      io: idleIo,
      signal: new AbortController().signal,
      ask: async () => null,
      onChange: () => undefined,
    });
    expect(out.steps[0].error).toBeNull();
    expect(out.verdict).toBe('passed');
    const step = protocolTestsNonDestructiveStep;
    expect(i18n.getFixedT('en')(step.descriptionKey, step.descriptionValues)).toBe(
      '59 of 68 regressions × every node — live values set back and read back, no preset writes, no DSP reset',
    );
  }, 60_000);
});
