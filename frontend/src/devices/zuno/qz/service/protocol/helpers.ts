/**
 * What the QZ protocol regression tests share: the test record, the
 * set-back of a changed live value with read-back and retries, cleanup that
 * always runs, raw frames built without the session, and waiting for one
 * notification.
 */
import { buildFrame } from '@/devices/zuno/qz/protocol/frame';
import type { QzRequester } from '@/devices/zuno/qz/protocol/commands';
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import type { HandshakeAggregate, KeepAliveRecord } from '@/devices/zuno/qz/protocol/sessionRecords';
import { sleep } from '@/devices/zuno/qz/service/liveLink';
import { keyed } from '@/devices/zuno/qz/protocol/errors';
import { makeError } from '@/i18n/errors';
import {
  abortedError,
  errorLine,
  runError,
  runText,
  type RunLine,
  type RunLog,
} from '@/devices/zuno/qz/service/runText';

/** The protocol session the tests speak to directly (raw frames, keep-alive, handshake). */
export interface ProtocolSession extends Pick<QzRequester, 'sendCommand' | 'sendGet' | 'onNotification'> {
  sendSet(code: number, payload?: ArrayLike<number>, node?: number, timeoutMs?: number): Promise<number>;
  sendRaw(bytes: ArrayLike<number>): Promise<void>;
  keepAlive(node?: number): Promise<KeepAliveRecord>;
  handshake(node?: number): Promise<HandshakeAggregate>;
}

export interface ProtocolTestContext {
  controller: QzEngineController;
  proto: ProtocolSession;
  log: RunLog;
  signal: AbortSignal;
  /** Waits (injectable so tests of the suite need not sleep). */
  wait?: (ms: number, signal: AbortSignal) => Promise<void>;
}

export type ProtocolTestCategory = 'read' | 'roundtrip' | 'error' | 'notification' | 'stress';

export interface ProtocolTest {
  id: string;
  name: string;
  description: string;
  category: ProtocolTestCategory;
  addressesMaster: boolean;
  destructive?: string;
  run: (ctx: ProtocolTestContext) => Promise<void>;
}

export interface RestoreStep {
  what: string;
  left: string;
  apply: () => Promise<void>;
  verify?: () => Promise<boolean>;
}

/** A set-back that did not land: the unit may hold a test value. */
export class RestoreError extends Error {
  override readonly name = 'RestoreError';
  constructor(
    message: string,
    readonly left: string,
  ) {
    super(message);
  }
}

export const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export function expect(condition: unknown, message: string): asserts condition {
  if (!condition) throw new Error(message);
}

export function expectInRange(value: number, lo: number, hi: number, label: string): void {
  expect(value >= lo && value <= hi, `${label}=${value} out of [${lo}, ${hi}]`);
}

export const hex2 = (n: number): string => (n & 0xff).toString(16).padStart(2, '0');
export const maskText = (n: number): string => `0x${hex2(n)}`;
export const muteWord = (on: boolean): string => (on ? 'muted' : 'unmuted');
export const phaseWord = (inverted: boolean | number): string => (inverted ? 'inverted' : 'normal');
export const switchWord = (on: boolean): string => (on ? 'on' : 'off');

const RESTORE_ATTEMPTS = 3;
const RESTORE_PAUSES = [0, 300, 1000];

export async function restoreWithRetry(
  step: RestoreStep,
  log: RunLog,
  wait: (ms: number) => Promise<void> = (ms) => sleep(ms),
): Promise<void> {
  let reason: RunLine = '';
  let reasonMessage = '';
  for (let a = 1; a <= RESTORE_ATTEMPTS; a++) {
    if (a > 1) await wait(RESTORE_PAUSES[a - 1]);
    try {
      await step.apply();
      if (!step.verify || (await step.verify())) {
        if (a > 1) log(runText('protocol.restoredOnAttempt', { what: step.what, attempt: a }));
        return;
      }
      reason = runText('protocol.readbackDiffers');
      reasonMessage = 'readback still differs';
    } catch (error) {
      reason = errorLine(error);
      reasonMessage = messageOf(error);
    }
    log(runText('protocol.restoreAttempt', { what: step.what, attempt: a, attempts: RESTORE_ATTEMPTS, reason }));
  }
  const values = { what: step.what, attempts: RESTORE_ATTEMPTS, reason, left: step.left };
  const message = `RESTORE FAILED: ${step.what} not restored after ${RESTORE_ATTEMPTS} attempts (${reasonMessage}). ${step.left}; check the unit before use.`;
  throw keyed(new RestoreError(message, step.left), 'app.qzService.run.protocol.restoreFailed', values);
}

/** Runs `body`, then always `cleanup`; a failing cleanup carries the body's failure along. */
export async function runWithCleanup(body: () => Promise<void>, cleanup: () => Promise<void>): Promise<void> {
  let bodyError: unknown = null;
  let failed = false;
  try {
    await body();
  } catch (error) {
    failed = true;
    bodyError = error;
  }
  try {
    await cleanup();
  } catch (error) {
    if (!failed) throw error;
    const message = `${messageOf(error)} The test had failed first: ${messageOf(bodyError)}`;
    const values = { cleanup: errorLine(error), first: errorLine(bodyError) };
    const key = 'app.qzService.run.protocol.cleanupAfterFailure';
    if (error instanceof RestoreError) throw keyed(new RestoreError(message, error.left), key, values);
    throw makeError(key, values, { message });
  }
  if (failed) throw bodyError;
}

/** A QZ frame built without the session (CRC over cmdHi..payload, high byte first). */
export function buildRawFrame(
  cmdHi: number,
  cmdLo: number,
  payload: readonly number[] = [],
  seq = 0,
  node = 255,
): Uint8Array {
  return buildFrame({ cmdHi, cmdLo, nodeId: node, seqId: seq, payload });
}

/** Resolves with the payload of the first notification `ntf`; subscribe before provoking it. */
export function waitForNotification(proto: ProtocolSession, ntf: number, ms: number): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      unsubscribe();
      const values = { notification: `0xF0${hex2(ntf)}`, ms };
      reject(
        runError('protocol.notificationMissing', values, `notification 0xF0${hex2(ntf)} did not arrive within ${ms}ms`),
      );
    }, ms);
    const unsubscribe = proto.onNotification(ntf, (payload) => {
      clearTimeout(timer);
      unsubscribe();
      resolve(payload);
    });
  });
}

export function checkAborted(signal: AbortSignal): void {
  if (signal.aborted) throw abortedError();
}

// ── The active-slot cache ────────────────────────────────────────────────

const activeSlots = new Map<string, number>();

const nodeKey = (c: QzEngineController): string => (c.nodeId === undefined ? 'connected' : `node-${c.nodeId}`);

export function clearActiveSlotNumbers(): void {
  activeSlots.clear();
}

/** The node's active preset counted from 1 (1 when the amplifier does not say). */
export async function activeSlotNumber(c: QzEngineController): Promise<number> {
  const key = nodeKey(c);
  const cached = activeSlots.get(key);
  if (cached !== undefined) return cached;
  let n = 1;
  try {
    n = (await c.getActiveSlot()) + 1;
  } catch {
    n = 1;
  }
  activeSlots.set(key, n);
  return n;
}

// ── Standard restore steps ───────────────────────────────────────────────

export function volumeRestore(c: QzEngineController, old: number, current: string): RestoreStep {
  return {
    what: `master volume (back to step ${old} from ${current})`,
    left: `Master volume left at ${current} instead of step ${old}`,
    apply: () => c.setMasterVolume(old),
    verify: async () => (await c.getMasterVolume()) === old,
  };
}

export interface RtaRoute {
  source: number;
  leftCh: number;
  rightCh: number;
}

export const routeText = (r: RtaRoute): string => `${r.source}:${r.leftCh}/${r.rightCh}`;

export function rtaRouteRestore(c: QzEngineController, old: RtaRoute, current: string): RestoreStep {
  return {
    what: `RTA route (back to ${routeText(old)})`,
    left: `RTA route left at ${current} instead of ${routeText(old)}`,
    apply: () => c.setRTARouting(old.source, old.leftCh, old.rightCh),
    verify: async () => routeText(await c.getRTARouting()) === routeText(old),
  };
}

export function slotOneSave(c: QzEngineController, held: string): RestoreStep {
  return {
    what: 'slot 1 save of the restored value',
    left: `Preset slot 1 may still hold ${held}`,
    apply: () => c.saveSlot(0),
  };
}

export const sameList = (a: readonly unknown[], b: readonly unknown[]): boolean =>
  a.length === b.length && a.every((v, i) => v === b[i]);
