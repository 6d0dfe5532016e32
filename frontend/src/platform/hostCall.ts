/** Calling host commands with the services' error wording. */
import { requireHostBridge } from './host/current';
import type { HostBridge } from './host/types';
import { type HostCommandArgsParameter, type HostCommandName, invokeHost } from './hostCommands';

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
export async function callHost<N extends HostCommandName, T = unknown>(
  bridge: HostBridge,
  prefix: string,
  command: N,
  ...args: HostCommandArgsParameter<N>
): Promise<T> {
  try {
    return await invokeHost<N, T>(bridge, command, ...args);
  } catch (error) {
    console.error(`${prefix}:`, error);
    throw new Error(`${prefix}: ${hostErrorText(error)}`);
  }
}

/** Calls a host command with a JSON object of arguments; rejects with the host's message text. */
export function callHostCommand<N extends HostCommandName, T = unknown>(
  command: N,
  ...args: HostCommandArgsParameter<N>
): Promise<T> {
  return invokeHost<N, T>(requireHostBridge(), command, ...args);
}
