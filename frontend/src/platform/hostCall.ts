/** Calling host commands with the services' error wording. */
import { requireHostBridge } from './host/current';
import type { HostBridge } from './host/types';

/** The text of a host failure (the host rejects with plain message strings). */
export function hostErrorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  try {
    return JSON.stringify(error);
  } catch {
    return String(error);
  }
}

/**
 * Calls a host command; a failure is written to the console and rethrown as
 * an Error whose message is the prefix followed by the host's message.
 */
export async function callHost<T>(
  bridge: HostBridge,
  prefix: string,
  command: string,
  args?: Record<string, unknown>,
): Promise<T> {
  try {
    return await bridge.invoke<T>(command, args);
  } catch (error) {
    console.error(`${prefix}:`, error);
    throw new Error(`${prefix}: ${hostErrorText(error)}`);
  }
}

/** Calls a host command with a JSON object of arguments; rejects with the host's message text. */
export function callHostCommand<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  return requireHostBridge().invoke<T>(command, args);
}
