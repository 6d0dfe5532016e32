/** What every Quella editing service shares: change notifications and logged writes. */
import type { QuellaDSP } from '@/devices/quella/engine/dsp';
import type { QuellaCapabilities } from '@/devices/quella/model/catalogue';
import type { QuellaDeviceState } from '@/devices/quella/session/state';
import { maskQuellaSecrets } from '@/devices/quella/secrets';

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
