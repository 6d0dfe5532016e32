/**
 * The production-line fixture for QZ amplifiers: steps that find a unit on
 * USB, run the protocol tests, write the manufacturing record and reset it,
 * the suites made of them, and the runner that takes one unit through a
 * suite and stops at the first failing step.
 */
import type { DeviceFamily } from '@/catalog';
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import { messageOf } from '@/devices/zuno/qz/service/protocol/helpers';
import { checkAbort, isAmp, waitOf } from './ampLink';
import {
  errorLine,
  runError,
  runText,
  type RunLine,
  type RunLog,
  type RunText,
} from '@/devices/zuno/qz/service/runText';

export type StepCategory = 'connect' | 'test' | 'write' | 'finalize';

/** A question to the operator; its label is a text key with values. */
export type UserPrompt =
  | { kind: 'confirm'; label: RunText }
  | { kind: 'text' | 'scan-barcode'; label: RunText; placeholder?: string; pattern?: string };

export type PromptAnswer = boolean | string | null;

/** A serial device as the host lists it. */
export interface ListedAmpPort {
  id: string;
  name: string | null;
  vid: number | null;
  pid: number | null;
}

/** A Bluetooth peripheral the scan found. */
export interface BleAmp {
  id: string;
  name: string;
}

/** The window's Bluetooth side, as far as the diagnosis steps use it. */
export interface FactoryBle {
  /** Scans for about 5 s and lists what answered. */
  scan(): Promise<BleAmp[]>;
  stopScan(): Promise<void>;
  /** Null when this platform cannot connect Bluetooth LE. */
  connect: ((device: BleAmp, tx: string, rx: string) => Promise<void>) | null;
  /** A QZ controller over the Bluetooth link, on Bluetooth timing. */
  createController(): Promise<QzEngineController>;
}

/** What the steps need from the window: the port list, the link and Bluetooth. */
export interface FactoryIo {
  listSerialDevices(): Promise<ListedAmpPort[]>;
  /** The family a port's identity points to, or null (the connection service then detects it). */
  guessFamily(port: ListedAmpPort): DeviceFamily | null;
  /** Opens the port with the family (or detecting it) and attaches its engine. */
  connectPort(port: ListedAmpPort, family: DeviceFamily | null): Promise<void>;
  disconnect(): Promise<void>;
  /** Null without a desktop connection service. */
  ble: FactoryBle | null;
}

export interface StepContext {
  state: Record<string, unknown>;
  getController: () => QzEngineController | null;
  io: FactoryIo;
  log: RunLog;
  signal: AbortSignal;
  requestUserInput: (prompt: UserPrompt) => Promise<PromptAnswer>;
  /** Waits (injectable so tests need not sit through the polls). */
  wait?: (ms: number, signal: AbortSignal) => Promise<void>;
  /** The local calendar date the manufacturing record is stamped with. */
  today?: () => Date;
  /** The clock of the time windows (milliseconds). */
  now?: () => number;
}

export interface FactoryStep {
  id: string;
  /** Text keys of the step's name and of the note under it (with the note's values). */
  nameKey: string;
  descriptionKey: string;
  descriptionValues?: Readonly<Record<string, number>>;
  category: StepCategory;
  run: (ctx: StepContext) => Promise<void>;
}

export interface FactorySuite {
  id: string;
  /** Text key of the suite's name. */
  labelKey: string;
  descriptionKey: string;
  steps: readonly FactoryStep[];
}

export const SERIAL_MAX = 65535;

const hex4 = (n: number | null) => (n === null ? '----' : n.toString(16).toUpperCase().padStart(4, '0'));
const requireController = (ctx: StepContext): QzEngineController => {
  const c = ctx.getController();
  if (!c) throw runError('notConnected', {}, 'not connected');
  return c;
};

/** A failure that means the unit dropped the link because it is resetting. */
export const isRebootDrop = (message: string) => /destroyed|disconnect|closed|cancelled/i.test(message);

export const scanConnectStep: FactoryStep = {
  id: 'scan-connect',
  nameKey: 'app.serviceConsole.step.scanConnect.name',
  category: 'connect',
  descriptionKey: 'app.serviceConsole.step.scanConnect.description',
  async run(ctx) {
    const wait = waitOf(ctx);
    let found: ListedAmpPort | undefined;
    for (let attempt = 1; ; attempt++) {
      checkAbort(ctx.signal);
      found = (await ctx.io.listSerialDevices()).find(isAmp);
      if (found) break;
      ctx.log(runText('factory.scanAttempt', { attempt }));
      await wait(1500, ctx.signal);
    }
    ctx.log(runText('factory.found', { port: found.name || found.id, usbId: `${hex4(found.vid)}:${hex4(found.pid)}` }));
    ctx.state.port = found;
    await ctx.io.connectPort(found, ctx.io.guessFamily(found));
    ctx.log(runText('factory.waitingHandshake'));
    for (let waited = 0; !ctx.getController(); waited += 100) {
      if (waited >= 5000) throw runError('handshakeTimeout', {}, 'handshake timeout');
      await wait(100, ctx.signal);
    }
    ctx.log(runText('factory.handshakeOk'));
  },
};

export const factoryResetStep: FactoryStep = {
  id: 'factory-reset',
  nameKey: 'app.serviceConsole.step.factoryReset.name',
  category: 'finalize',
  descriptionKey: 'app.serviceConsole.step.factoryReset.description',
  async run(ctx) {
    checkAbort(ctx.signal);
    const c = requireController(ctx);
    try {
      await c.factoryReset();
      ctx.log(runText('factory.resetAcknowledged'));
    } catch (error) {
      const m = messageOf(error);
      if (!isRebootDrop(m)) throw error;
      ctx.log(runText('factory.rebootedBeforeAck', { reason: errorLine(error) }));
    }
  },
};

const cmpaLine = (r: { deviceId: number; hwRev: number; prodYear: number; prodMonth: number; serialNumber: number }) =>
  `deviceId=0x${r.deviceId.toString(16)} hwRev=${r.hwRev} prod=${r.prodYear}/${r.prodMonth} serial=${r.serialNumber}`;

export const writeCmpaStep: FactoryStep = {
  id: 'write-cmpa',
  nameKey: 'app.serviceConsole.step.writeCmpa.name',
  category: 'write',
  descriptionKey: 'app.serviceConsole.step.writeCmpa.description',
  async run(ctx) {
    checkAbort(ctx.signal);
    const c = requireController(ctx);
    const current = await c.getMfgData();
    ctx.log(runText('factory.cmpaCurrent', { record: cmpaLine(current) }));
    const answer = await ctx.requestUserInput({
      kind: 'text',
      label: runText('factory.serialPrompt', { max: SERIAL_MAX }),
      placeholder: current.serialNumber === 0 ? '' : String(current.serialNumber),
    });
    if (typeof answer !== 'string')
      throw runError('serialMissing', { answer: JSON.stringify(answer) }, `invalid serial: ${JSON.stringify(answer)}`);
    const text = answer.trim();
    const serial = /^\d+$/.test(text) ? Number(text) : NaN;
    if (!(serial >= 0 && serial <= SERIAL_MAX))
      throw runError(
        'serialInvalid',
        { max: SERIAL_MAX, text },
        `Serial must be a whole number from 0 to ${SERIAL_MAX} (the CMPA serial field is 16-bit); got ${text}, nothing was written`,
      );
    const today = (ctx.today ?? (() => new Date()))();
    const written = {
      deviceId: current.deviceId,
      hwRev: current.hwRev,
      prodYear: today.getFullYear() - 2000,
      prodMonth: today.getMonth() + 1,
      serialNumber: serial,
    };
    if (written.deviceId === 0)
      throw runError('deviceIdZero', {}, 'deviceId is 0 — board not pre-programmed; cannot write CMPA blind');
    checkAbort(ctx.signal);
    ctx.log(runText('factory.cmpaWriting', { record: cmpaLine(written) }));
    await c.setMfgData(written.deviceId, written.hwRev, written.prodYear, written.prodMonth, written.serialNumber);
    const read = await c.getMfgData();
    const fields = [
      ['deviceId', 'deviceId'],
      ['hwRev', 'hwRev'],
      ['prodYear', 'prodYear'],
      ['prodMonth', 'prodMonth'],
      ['serial', 'serialNumber'],
    ] as const;
    const diffs = fields.filter(([, k]) => read[k] !== written[k]).map(([n, k]) => `${n} ${read[k]} != ${written[k]}`);
    if (diffs.length)
      throw runError('cmpaRoundtrip', { diffs: diffs.join('; ') }, `CMPA roundtrip failed: ${diffs.join('; ')}`);
    ctx.log(runText('factory.cmpaVerified', { serial }));
    ctx.state.cmpaSerial = serial;
  },
};

/**
 * Reads the A2B node count every 2 s until it reaches `expected`; logs each
 * change and fails when the chain has not filled after `limitMs`.
 */
export async function waitForChain(
  controller: Pick<QzEngineController, 'getA2BNodeCount'>,
  expected: number,
  ctx: Pick<StepContext, 'signal' | 'log' | 'wait'>,
  limitMs = 30000,
): Promise<number> {
  const wait = waitOf(ctx);
  let last = -1;
  for (let waited = 0; ; waited += 2000) {
    checkAbort(ctx.signal);
    try {
      const count = await controller.getA2BNodeCount();
      if (count !== last) ctx.log(runText('factory.chainInventory', { found: count, expected }));
      last = count;
      if (count >= expected) return count;
    } catch {
      // A read that fails while the chain enumerates is retried.
    }
    if (waited >= limitMs)
      throw runError(
        'chainStalled',
        { found: last, expected, ms: limitMs },
        `A2B chain stalled at ${last} of ${expected} slaves after ${limitMs}ms`,
      );
    await wait(2000, ctx.signal);
  }
}

export type StepStatus = 'pending' | 'running' | 'waiting_user' | 'passed' | 'failed' | 'skipped';

export interface StepView {
  status: StepStatus;
  durationMs: number | null;
  /** The failure, rendered in the user's language where shown. */
  error: RunLine | null;
  log: RunLine[];
}

export interface UnitRun {
  steps: StepView[];
  active: number | null;
  verdict: 'passed' | 'failed' | null;
}

export const freshRun = (count: number): UnitRun => ({
  steps: Array.from({ length: count }, () => ({ status: 'pending', durationMs: null, error: null, log: [] })),
  active: null,
  verdict: null,
});

/**
 * Takes one unit through the steps in order. The first failure stops the
 * unit; after a cancel the remaining steps are marked skipped. `onChange`
 * receives a new snapshot after every change.
 */
export async function runUnit(
  steps: readonly FactoryStep[],
  deps: Omit<StepContext, 'state' | 'log' | 'requestUserInput'> & {
    ask: (prompt: UserPrompt) => Promise<PromptAnswer>;
    onChange: (run: UnitRun) => void;
    now?: () => number;
  },
): Promise<UnitRun> {
  const now = deps.now ?? (() => performance.now());
  let run = freshRun(steps.length);
  const state: Record<string, unknown> = {};
  const patch = (i: number, change: Partial<StepView>, extra: Partial<UnitRun> = {}) => {
    run = { ...run, ...extra, steps: run.steps.map((s, k) => (k === i ? { ...s, ...change } : s)) };
    deps.onChange(run);
  };
  deps.onChange(run);
  let failed = false;
  for (const [i, step] of steps.entries()) {
    if (failed) break;
    if (deps.signal.aborted) {
      patch(i, { status: 'skipped' });
      continue;
    }
    patch(i, { status: 'running', log: [] }, { active: i });
    const t0 = now();
    const ctx: StepContext = {
      ...deps,
      state,
      log: (text) => patch(i, { log: [...run.steps[i].log, text] }),
      requestUserInput: async (prompt) => {
        patch(i, { status: 'waiting_user' });
        try {
          return await deps.ask(prompt);
        } finally {
          patch(i, { status: 'running' });
        }
      },
    };
    try {
      await step.run(ctx);
      patch(i, { status: 'passed', durationMs: now() - t0 });
    } catch (error) {
      failed = true;
      patch(i, { status: 'failed', durationMs: now() - t0, error: errorLine(error) });
    }
  }
  run = { ...run, active: null, verdict: failed ? 'failed' : 'passed' };
  deps.onChange(run);
  return run;
}
