/** What every Quella editing service shares: change notifications and logged writes. */
import type { QuellaDSP } from '@/devices/quella/engine/dsp';
import type { QuellaCapabilities } from '@/devices/quella/model/catalogue';
import type { QuellaDeviceState } from '@/devices/quella/session/state';
import { QuellaProtocolError, QuellaTransportError } from '@/devices/quella/errors';
import { maskQuellaSecrets } from '@/devices/quella/secrets';
import { createWriteTracker, PendingWrite, type WriteRefusalReason } from '@/models';

export type Listener = () => void;

/** Tells the listener about every change of the device state, connection and hydration. */
export function onEngineChange(engine: QuellaDSP, listener: Listener): () => void {
  const offs = [
    engine.on('stateLoaded', listener),
    engine.on('connected', listener),
    engine.on('disconnected', listener),
    engine.on('hydration', listener),
  ];
  return () => offs.forEach((off) => off());
}

/**
 * Sends a set command through the engine. A failure never reaches the page:
 * it is logged under the service's name, and the device state keeps the
 * value the processor last reported.
 */
export async function writeLogged(engine: QuellaDSP, service: string, command: string): Promise<boolean> {
  try {
    await engine.write(command);
    return true;
  } catch (error) {
    console.warn(`[Quella ${service}] ${maskQuellaSecrets(command)} failed:`, error);
    return false;
  }
}

/** Sends the commands in order; the first failure stops the rest. */
export async function writeAllLogged(
  engine: QuellaDSP,
  service: string,
  commands: readonly string[],
): Promise<boolean> {
  for (const command of commands) if (!(await writeLogged(engine, service, command))) return false;
  return true;
}

/** How a Quella write failed, as the editing models report it. */
export function classifyQuellaRefusal(error: unknown): WriteRefusalReason {
  if (error instanceof QuellaProtocolError) {
    if (error.code === 'cmd-not-found') return 'device';
    if (error.code === 'closed' || error.code === 'link-silent' || error.code === 'pwd-check-fail')
      return 'notConnected';
  }
  if (error instanceof QuellaNoSessionError || error instanceof QuellaTransportError) return 'notConnected';
  return 'failed';
}

/** A write asked of a model while no processor is connected. */
export class QuellaNoSessionError extends Error {
  override name = 'QuellaNoSessionError';
  constructor() {
    super('Quella: no processor connected');
  }
}

const writers = new WeakMap<QuellaDSP, ReturnType<typeof createWriteTracker>>();

/**
 * Sends set commands in order for a control key (the first failure stops
 * the rest) and returns the outcome; a failure is logged under the service.
 */
export function quellaWrite(
  engine: QuellaDSP,
  key: string,
  service: string,
  commands: readonly string[],
): PendingWrite {
  let writer = writers.get(engine);
  if (!writer) {
    writer = createWriteTracker(classifyQuellaRefusal);
    writers.set(engine, writer);
  }
  return writer(key, async () => {
    if (!engine.getSession()) throw new QuellaNoSessionError();
    for (const command of commands) {
      try {
        await engine.write(command);
      } catch (error) {
        console.warn(`[Quella ${service}] ${maskQuellaSecrets(command)} failed:`, error);
        throw error;
      }
    }
  });
}

/** A write that was not made because the channel has no such setting. */
export const notOnThisChannel = (what: string): PendingWrite =>
  PendingWrite.notMade('unsupported', `Quella: ${what} not available on this channel`);

export interface Live {
  caps: QuellaCapabilities;
  state: QuellaDeviceState;
}

/** Capabilities and device state while a session exists. */
export function live(engine: QuellaDSP): Live | null {
  const caps = engine.caps();
  const state = engine.deviceState();
  return caps && state ? { caps, state } : null;
}

export const clampTo = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
export const roundTo = (v: number, step: number) => Math.round(v / step) * step;
export const round1 = (v: number) => Math.round(v * 10) / 10;
