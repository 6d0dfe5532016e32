/**
 * The expected-reboot window: a flow that tells a device to restart opens it,
 * and while it is open the connection controller keeps trying to reconnect
 * instead of giving up after its usual attempts.
 */

export type RebootWindowState = 'idle' | 'waiting' | 'timedOut';

export const DEFAULT_REBOOT_WINDOW_MS = 60000;

type Listener = (state: RebootWindowState) => void;

let state: RebootWindowState = 'idle';
let deadline = 0;
const listeners = new Set<Listener>();

function notify(): void {
  for (const listener of [...listeners]) {
    try {
      listener(state);
    } catch (error) {
      console.error('[reboot-window] listener failed:', error);
    }
  }
}

/** Opens (or extends) the window: waiting until now + length. */
export function expectReboot(lengthMs: number = DEFAULT_REBOOT_WINDOW_MS, now: number = Date.now()): void {
  deadline = now + Math.max(0, lengthMs);
  state = 'waiting';
  notify();
}

/** True while waiting and before the deadline. */
export function isRebootWindowOpen(now: number = Date.now()): boolean {
  return state === 'waiting' && now < deadline;
}

export function rebootDeadline(): number {
  return deadline;
}

export function rebootWindowState(): RebootWindowState {
  return state;
}

/** A waiting window becomes "timedOut" (the device did not come back). */
export function markRebootTimedOut(): void {
  if (state !== 'waiting') return;
  state = 'timedOut';
  notify();
}

export function clearRebootWindow(): void {
  const changed = state !== 'idle';
  state = 'idle';
  deadline = 0;
  if (changed) notify();
}

export function subscribeRebootWindow(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
