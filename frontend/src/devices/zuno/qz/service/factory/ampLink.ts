/**
 * The fixture's hold on the amplifier under test: waiting for it to be
 * plugged or unplugged on USB, connecting it within a time window (retrying
 * the failures a unit that is still booting gives), and running a command
 * after which it drops the link.
 */
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import { messageOf } from '@/devices/zuno/qz/service/protocol/helpers';
import { sleep } from '@/devices/zuno/qz/service/liveLink';
import type { ListedAmpPort, StepContext } from './fixture';
import { abortedError, errorLine, runError, runText, type RunLog } from '@/devices/zuno/qz/service/runText';

export const AMP_VENDOR_ID = 0x1d50;
export const AMP_PRODUCT_ID = 0x0094;
export const USB_POLL_MS = 800;
export const CONNECT_WINDOW_MS = 8000;

export const isAmp = (p: ListedAmpPort) => p.vid === AMP_VENDOR_ID && p.pid === AMP_PRODUCT_ID;

type LinkCtx = Pick<StepContext, 'io' | 'log' | 'signal' | 'wait' | 'now' | 'getController'>;

export const waitOf = (ctx: Pick<StepContext, 'wait'>) => ctx.wait ?? sleep;
export const clockOf = (ctx: Pick<StepContext, 'now'>) => ctx.now ?? Date.now;

export function checkAbort(signal: AbortSignal): void {
  if (signal.aborted) throw abortedError();
}

/** Polls the USB list every 800 ms until the amplifier is there; with a limit above 0 it gives up after it. */
export async function waitForAmp(ctx: LinkCtx, limitMs = 0): Promise<ListedAmpPort> {
  const now = clockOf(ctx);
  const started = now();
  for (let polls = 1; ; polls++) {
    checkAbort(ctx.signal);
    const found = (await ctx.io.listSerialDevices()).find(isAmp);
    if (found) {
      ctx.log(runText('factory.detected', { port: found.name || found.id }));
      return found;
    }
    if (polls % 4 === 0) ctx.log(runText('factory.waitingForAmp', { polls }));
    if (limitMs > 0 && now() - started >= limitMs)
      throw runError('noAmpPlugged', { ms: limitMs }, `no ZUNO amp plugged within ${limitMs}ms`);
    await waitOf(ctx)(USB_POLL_MS, ctx.signal);
  }
}

/** Polls every 800 ms until no amplifier is listed; with a limit above 0 it fails after it. */
export async function waitForUnplug(ctx: LinkCtx, limitMs = 0): Promise<void> {
  const now = clockOf(ctx);
  const started = now();
  for (;;) {
    checkAbort(ctx.signal);
    if (!(await ctx.io.listSerialDevices()).some(isAmp)) {
      ctx.log(runText('factory.unplugged'));
      return;
    }
    if (limitMs > 0 && now() - started >= limitMs)
      throw runError('ampStillPlugged', { ms: limitMs }, `amp still connected after ${limitMs}ms`);
    await waitOf(ctx)(USB_POLL_MS, ctx.signal);
  }
}

const TRANSIENT = [
  'serial port is not open',
  'port is not open',
  'not connected',
  'disconnect',
  'closed',
  'timeout waiting for response',
  'handshake timed out',
  'failed to write data',
  'no such file',
  'resource busy',
  'eacces',
  'ebusy',
];

/** Whether a connect failure is one a unit that is still booting gives. */
const handshakeTimedOut = () => runError('handshakeTimedOut', {}, 'handshake timed out');

export const isTransientConnectError = (message: string) => {
  const lower = message.toLowerCase();
  return TRANSIENT.some((t) => lower.includes(t));
};

/**
 * Waits for the amplifier, connects it with its guessed family and waits for
 * its controller; transient failures are retried within `windowMs`, anything
 * else fails at once.
 */
export async function connectAmp(ctx: LinkCtx, windowMs = CONNECT_WINDOW_MS): Promise<QzEngineController> {
  const now = clockOf(ctx);
  const wait = waitOf(ctx);
  const deadline = now() + windowMs;
  let last: unknown = null;
  for (let attempt = 1; now() < deadline; attempt++) {
    try {
      const port = await waitForAmp(ctx, Math.max(1, deadline - now()));
      await ctx.io.connectPort(port, ctx.io.guessFamily(port));
      ctx.log(runText('factory.connectedWaiting'));
      for (;;) {
        checkAbort(ctx.signal);
        const controller = ctx.getController();
        if (controller) {
          ctx.log(runText('factory.handshakeOk'));
          return controller;
        }
        if (now() >= deadline) throw handshakeTimedOut();
        await wait(100, ctx.signal);
      }
    } catch (error) {
      if (ctx.signal.aborted) throw abortedError();
      await ctx.io.disconnect().catch(() => undefined);
      const message = messageOf(error);
      if (!isTransientConnectError(message)) throw error;
      last = error;
      ctx.log(runText('factory.connectRetry', { attempt, reason: errorLine(error) }));
      await wait(Math.min(600, Math.max(0, deadline - now())), ctx.signal);
    }
  }
  throw last instanceof Error ? last : handshakeTimedOut();
}

/** A failure that means the unit dropped the link because it is resetting or rebooting. */
export const isExpectedDrop = (message: string) => /destroyed|disconnect|closed|cancelled|not connected/i.test(message);

/** Runs a factory reset or reboot: an acknowledgement or a dropped link both count as done. */
export async function expectDisconnect(action: () => Promise<unknown>, log: RunLog): Promise<void> {
  try {
    await action();
    log(runText('factory.ackReceived'));
  } catch (error) {
    const message = messageOf(error);
    if (!isExpectedDrop(message)) throw error;
    log(runText('factory.droppedAsExpected', { reason: errorLine(error) }));
  }
}
