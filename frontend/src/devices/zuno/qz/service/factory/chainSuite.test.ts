/**
 * The A2B chain and Bluetooth suites on simulated amplifiers: a USB bench
 * where units are plugged and unplugged one at a time, each a simulated QZ
 * amplifier that drops its link when it reboots and comes back.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DeviceFamily } from '@/catalog';
import { CommandLog } from '@/devices/commandLog';
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import { linkController } from '@/devices/zuno/qz/dspEngine/testing/engineRig';
import type { QZDSPController } from '@/devices/zuno/qz/controller/qzController';
import { createDemoQZConnection, type DemoQZConnection } from '@/devices/zuno/qz/sim/demoQzConnection';
import type { QzSimModelName } from '@/devices/zuno/qz/sim/simModel';
import { seededRandom } from '@/devices/zuno/qz/testing/rig';
import { connectAmp, expectDisconnect, waitForAmp, waitForUnplug } from './ampLink';
import { bleScanConnectStep, bleTeardownStep } from './bleSteps';
import { awaitA2bChainStep, configureA2bSlavesStep } from './chainSteps';
import {
  runUnit,
  type FactoryBle,
  type FactoryIo,
  type PromptAnswer,
  type StepContext,
  type UserPrompt,
} from './fixture';
import { A2B_SUITE, BT_DIAG_SUITE } from './suites';
import { runLineText } from '@/devices/zuno/qz/service/runText';

const AMP = { id: '/dev/ttyACM0', name: 'ZUNO QZ', vid: 0x1d50, pid: 0x0094 };

/** One USB socket on the bench; a unit is listed while plugged and its link is up. */
class Bench {
  unit: DemoQZConnection | null = null;
  controller: QZDSPController | null = null;
  readonly units: DemoQZConnection[] = [];
  readonly connects: string[] = [];

  async plug(slaves: QzSimModelName[] = []): Promise<DemoQZConnection> {
    const unit = createDemoQZConnection('qz_grand', slaves, { random: seededRandom(3), rebootDownMs: 30 });
    await unit.connectSerial({ portName: AMP.id, baudRate: 0 });
    this.units.push(unit);
    this.unit = unit;
    return unit;
  }

  unplug(): void {
    this.controller?.destroy();
    this.controller = null;
    this.unit = null;
  }

  readonly io: FactoryIo = {
    listSerialDevices: async () => (this.unit && (await this.unit.isConnected()) ? [AMP] : []),
    guessFamily: () => DeviceFamily.QZ,
    connectPort: async (port, family) => {
      this.connects.push(`${port.id} ${family}`);
      if (!this.unit || !(await this.unit.isConnected())) throw new Error('Failed to open port: No such file');
      this.controller?.destroy();
      this.controller = linkController(this.unit, new CommandLog());
      await this.controller.handshake();
    },
    disconnect: async () => {
      this.controller?.destroy();
      this.controller = null;
    },
    ble: null,
  };

  getController = () => this.controller as unknown as QzEngineController | null;

  async close(): Promise<void> {
    this.unplug();
    for (const unit of this.units) await unit.disconnect();
  }
}

/** Waits shortened a hundredfold on a clock that moves with them. */
function quickClock() {
  let t = 0;
  return {
    now: () => t,
    wait: (ms: number, signal: AbortSignal) =>
      new Promise<void>((resolve, reject) => {
        if (signal.aborted) return reject(new Error('aborted'));
        setTimeout(() => {
          t += ms;
          resolve();
        }, ms / 100);
      }),
  };
}

let bench: Bench;
beforeEach(() => {
  for (const level of ['log', 'info', 'warn', 'debug'] as const)
    vi.spyOn(console, level).mockImplementation(() => undefined);
  bench = new Bench();
});
afterEach(async () => {
  await bench.close();
  vi.restoreAllMocks();
});

function stepContext(over: Partial<StepContext> = {}) {
  const lines: string[] = [];
  const ctx: StepContext = {
    state: {},
    getController: bench.getController,
    io: bench.io,
    log: (l) => lines.push(runLineText(l)),
    signal: new AbortController().signal,
    requestUserInput: async () => null,
    ...quickClock(),
    ...over,
  };
  return { ctx, lines };
}

describe('the fixture link helpers', () => {
  it('waits for a unit, logging every fourth poll, and for its unplug', async () => {
    const { ctx, lines } = stepContext();
    const found = waitForAmp(ctx);
    // Plugged in once the fourth poll has found nothing.
    await vi.waitFor(() => expect(lines).toContain('waiting for amp… (4 polls)'), { timeout: 10000 });
    await bench.plug();
    await expect(found).resolves.toEqual(AMP);
    expect(lines).toContain('waiting for amp… (4 polls)');
    expect(lines.at(-1)).toBe('detected ZUNO QZ');
    const gone = waitForUnplug(ctx);
    bench.unplug();
    await gone;
    expect(lines.at(-1)).toBe('amp unplugged');
  });

  it.each([
    ['waitForAmp', () => waitForAmp(stepContext().ctx, 2000), 'no ZUNO amp plugged within 2000ms', false],
    ['waitForUnplug', () => waitForUnplug(stepContext().ctx, 2000), 'amp still connected after 2000ms', true],
  ])('%s gives up after its limit', async (_name, wait, message, plugged) => {
    if (plugged) await bench.plug();
    await expect(wait()).rejects.toThrow(message);
  });

  it('retries a transient connect failure inside its window and fails at once on another', async () => {
    await bench.plug();
    let refusals = 1;
    const io: FactoryIo = {
      ...bench.io,
      connectPort: async (port, family) => {
        if (refusals-- > 0) throw new Error('Failed to open port: Resource busy');
        return bench.io.connectPort(port, family);
      },
    };
    const { ctx, lines } = stepContext({ io });
    const connected = await connectAmp(ctx);
    expect(connected).toBe(bench.controller);
    expect(lines).toEqual([
      'detected ZUNO QZ',
      'connect attempt 1 not ready (Failed to open port: Resource busy); retrying',
      'detected ZUNO QZ',
      'connected, waiting for handshake...',
      'handshake OK',
    ]);
    expect(bench.connects).toEqual(['/dev/ttyACM0 1']);
    const denied = stepContext({
      io: { ...bench.io, connectPort: async () => Promise.reject(new Error('Permission denied')) },
    });
    await expect(connectAmp(denied.ctx)).rejects.toThrow('Permission denied');
    expect(denied.lines.filter((l) => l.startsWith('connect attempt'))).toEqual([]);
  });

  it('fails with "handshake timed out" when no controller comes up in the window', async () => {
    await bench.plug();
    const { ctx } = stepContext({ getController: () => null });
    await expect(connectAmp(ctx, 1000)).rejects.toThrow('handshake timed out');
  });

  it.each([
    [null, 'ack received'],
    ['Protocol destroyed', 'disconnected as expected (Protocol destroyed)'],
    ['Not connected to any device', 'disconnected as expected (Not connected to any device)'],
    ['request cancelled', 'disconnected as expected (request cancelled)'],
  ])('expectDisconnect after %s', async (failure, logged) => {
    const lines: string[] = [];
    await expectDisconnect(
      () => (failure ? Promise.reject(new Error(failure)) : Promise.resolve()),
      (l) => lines.push(runLineText(l)),
    );
    expect(lines).toEqual([logged]);
  });

  it('expectDisconnect passes any other failure on', async () => {
    await expect(
      expectDisconnect(
        () => Promise.reject(new Error('CRC mismatch')),
        () => undefined,
      ),
    ).rejects.toThrow('CRC mismatch');
  });
});

/** Answers the prompts of a chain set-up and plugs the units the operator would. */
function operator(slaves: number, answers: Array<(p: UserPrompt) => PromptAnswer> = []) {
  const asked: string[] = [];
  let configured = 0;
  const ask = async (p: UserPrompt): Promise<PromptAnswer> => {
    const label = runLineText(p.label);
    asked.push(label);
    const scripted = answers.shift();
    if (scripted) return scripted(p);
    if (label.startsWith('Plug the FIRST') || label.includes('Plug another')) {
      if (configured === slaves) return false;
      configured++;
      await bench.plug();
      return true;
    }
    if (label.includes('UNPLUG')) {
      bench.unplug();
      return true;
    }
    if (label.startsWith('Daisy-chain')) {
      await bench.plug(Array.from({ length: slaves }, () => 'qz_grand' as QzSimModelName));
      return true;
    }
    if (label.startsWith('Scan or enter serial')) return '31337';
    return null;
  };
  return { ask, asked };
}

/** One unit through `steps` on the bench, on the quick clock. */
const runOnBench = (
  steps: Parameters<typeof runUnit>[0],
  ask: (p: UserPrompt) => Promise<PromptAnswer>,
  signal = new AbortController().signal,
  getController = bench.getController,
  io = bench.io,
) => runUnit(steps, { getController, io, signal, ask, onChange: () => undefined, ...quickClock() });

describe('the A2B chain suite', () => {
  it('provisions one slave and the master, waits for the chain, tests it with the presets guarded and writes the record', async () => {
    const { ask, asked } = operator(1);
    const run = await runOnBench(A2B_SUITE.steps, ask);
    expect(run.steps.map((s) => [s.status, s.error === null ? null : runLineText(s.error)])).toEqual([
      ['passed', null],
      ['passed', null],
      ['passed', null],
      ['passed', null],
      ['passed', null],
    ]);
    expect(asked).toEqual([
      'Plug the FIRST slave amp via USB. Click YES when ready (or CANCEL to skip A2B chain setup).',
      'Slave 1 ready — please UNPLUG it now, then click OK.',
      '1 slave(s) configured. Plug another slave amp? Click YES to continue, NO to move on to the master.',
      "Daisy-chain the slaves to the MASTER amp now, then plug the MASTER's USB to this PC. Click OK when done.",
      'Scan or enter serial number (0–65535)',
    ]);
    const [slaveUnit, masterUnit] = bench.units;
    expect(slaveUnit.master.global.a2bRole).toBe(2);
    expect(masterUnit.master.global.a2bRole).toBe(1);
    expect(masterUnit.master.global.serialNumber).toBe(31337);
    const [slaves, master, chain, tests] = run.steps;
    expect(slaves.log.map((l) => runLineText(l))).toEqual(
      expect.arrayContaining([
        '── slave 1: provisioning ──',
        'issuing factory reset…',
        'waiting for amp to come back after reset…',
        'setting A2B role to SLAVE',
        'rebooting to apply slave mode…',
        '✓ slave 1 provisioned',
        'amp unplugged',
        'done — 1 slave configured',
      ]),
    );
    expect(master.log.map((l) => runLineText(l))).toEqual(
      expect.arrayContaining([
        'factory reset on master…',
        'setting A2B role to MASTER',
        'master reboot issued — chain discovery begins on next boot',
      ]),
    );
    expect(chain.log.map((l) => runLineText(l))).toEqual(
      expect.arrayContaining(['A2B inventory: 1/1', '✓ A2B chain stable: 1 slave']),
    );
    expect(tests.log.map((l) => runLineText(l))).toEqual(
      expect.arrayContaining([
        'A2B inventory: 1 slave(s) on the chain',
        '✓ presets of A2B Slave 0 restored and read back',
        '── A2B Slave 0: 46/46 passed',
      ]),
    );
  }, 120_000);

  it('needs at least one slave, and skips the chain wait without one', async () => {
    const { ask } = operator(0);
    const run = await runOnBench(A2B_SUITE.steps, ask);
    expect(run.steps.map((s) => s.status)).toEqual(['failed', 'pending', 'pending', 'pending', 'pending']);
    expect(runLineText(run.steps[0].error ?? '')).toBe('A2B suite needs at least one slave');
    const { ctx, lines } = stepContext();
    await awaitA2bChainStep.run(ctx);
    expect(lines).toEqual(['no slaves expected — skipping chain wait']);
  });

  it('a cancel at the slave prompt ends the unit with "aborted"', async () => {
    const ac = new AbortController();
    const run = await runOnBench(
      [configureA2bSlavesStep],
      () => {
        ac.abort();
        return Promise.reject(new Error('aborted'));
      },
      ac.signal,
    );
    expect(run.steps[0]).toMatchObject({ status: 'failed', error: 'aborted' });
  });
});

describe('the Bluetooth diagnosis suite', () => {
  function bleOn(unit: DemoQZConnection, devices: Array<{ id: string; name: string }>, connect = true) {
    const calls: string[] = [];
    const ble: FactoryBle = {
      scan: async () => devices,
      stopScan: async () => void calls.push('stop'),
      connect: connect ? async (d, tx, rx) => void calls.push(`connect ${d.id} ${tx} ${rx}`) : null,
      createController: async () => {
        const c = linkController(unit, new CommandLog());
        c.protocol.setConnectionType('bluetooth');
        return c as unknown as QzEngineController;
      },
    };
    return { ble, calls };
  }

  it('takes the only peripheral, runs the 59 non-destructive tests over it and lets go', async () => {
    const unit = await bench.plug();
    bench.unit = null;
    const { ble, calls } = bleOn(unit, [{ id: 'AA:BB', name: 'ZUNO QZ' }]);
    const asked: string[] = [];
    const run = await runOnBench(
      BT_DIAG_SUITE.steps,
      async (p) => (asked.push(runLineText(p.label)), null),
      undefined,
      () => null,
      { ...bench.io, ble },
    );
    expect(run.steps.map((s) => [s.status, s.error === null ? null : runLineText(s.error)])).toEqual([
      ['passed', null],
      ['passed', null],
      ['passed', null],
    ]);
    expect(asked).toEqual([]);
    expect(calls).toEqual([
      'connect AA:BB 0000fff2-0000-1000-8000-00805f9b34fb 0000fff1-0000-1000-8000-00805f9b34fb',
      'stop',
    ]);
    expect(run.steps[0].log.slice(0, 5).map((l) => runLineText(l))).toEqual([
      'dropped any prior connection',
      'scanning BLE (~5 s window)...',
      '  [0] ZUNO QZ  (AA:BB)',
      'connecting to ZUNO QZ (AA:BB)...',
      'connectBle OK — attempting handshake (best-effort, non-fatal)',
    ]);
    expect(runLineText(run.steps[0].log[5])).toMatch(/^handshake OK in \d+ ms$/);
    expect(run.steps[1].log.map((l) => runLineText(l))).toContain('── Master: 59/59 passed');
    expect(run.steps[2].log.map((l) => runLineText(l))).toEqual(['disconnected']);
  }, 60_000);

  it.each([
    [null, 1, 'AA:02'],
    ['1', 1, 'AA:02'],
    [' 0 ', 1, 'AA:01'],
  ])('with several peripherals the answer %j picks one', async (answer, _n, picked) => {
    const unit = await bench.plug();
    const devices = [
      { id: 'AA:01', name: 'ZUNO A' },
      { id: 'AA:02', name: 'ZUNO B' },
    ];
    const { ble } = bleOn(unit, devices);
    const prompts: Array<Omit<UserPrompt, 'label'> & { label: string }> = [];
    const { ctx } = stepContext({
      io: { ...bench.io, ble },
      requestUserInput: async (p) => (prompts.push({ ...p, label: runLineText(p.label) } as never), answer),
    });
    await bleScanConnectStep.run(ctx);
    expect(prompts).toEqual([
      { kind: 'text', label: '2 BLE peripherals found. Index to test (0..1):', placeholder: '0' },
    ]);
    expect((ctx.state.bleDevice as { id: string }).id).toBe(answer === null ? 'AA:01' : picked);
    await bleTeardownStep.run(ctx);
    expect(ctx.state.controller).toBeUndefined();
  });

  it.each([
    ['no service', null, 'no desktop connection service is available'],
    ['no BLE connect', 'noConnect', 'BLE not supported on this platform'],
    ['nothing found', 'empty', 'no ZUNO BLE peripherals found — is the amp powered + advertising?'],
    ['index out of range', 'bad', 'invalid index "7"'],
  ])('fails the scan step: %s', async (_case, kind, message) => {
    const unit = await bench.plug();
    const devices =
      kind === 'empty'
        ? []
        : [
            { id: 'A', name: 'x' },
            { id: 'B', name: 'y' },
          ];
    const ble = kind === null ? null : bleOn(unit, devices, kind !== 'noConnect').ble;
    const { ctx } = stepContext({ io: { ...bench.io, ble }, requestUserInput: async () => '7' });
    await expect(bleScanConnectStep.run(ctx)).rejects.toThrow(message);
  });

  it('a handshake that fails over Bluetooth is logged and the step still passes', async () => {
    const unit = await bench.plug();
    const { ble } = bleOn(unit, [{ id: 'A', name: 'ZUNO' }]);
    const silent: FactoryBle = {
      ...ble,
      createController: async () => {
        const c = await ble.createController();
        (c as unknown as QZDSPController).protocol.handshake = () =>
          Promise.reject(new Error('timeout waiting for response'));
        return c;
      },
    };
    const { ctx, lines } = stepContext({ io: { ...bench.io, ble: silent } });
    await bleScanConnectStep.run(ctx);
    expect(lines.slice(-2)).toEqual([
      expect.stringMatching(/^handshake FAILED in \d+ ms — timeout waiting for response$/),
      '(continuing — protocol-test battery will tell us *which* commands respond over BT)',
    ]);
    (ctx.state.controller as QzEngineController).destroy();
  });
});
