/**
 * The debug console's password. It is a build setting
 * (VITE_ZUNO_DEBUG_CONSOLE_PASSWORD) whose default is the shipped value; it
 * only keeps customers out of the service pages and is never logged.
 */
const env = (import.meta.env ?? {}) as Record<string, string | undefined>;

const DEFAULT_DEBUG_CONSOLE_PASSWORD = 'Wplx%';

export const DEBUG_CONSOLE_PASSWORD: string = env.VITE_ZUNO_DEBUG_CONSOLE_PASSWORD || DEFAULT_DEBUG_CONSOLE_PASSWORD;

/** Compares over the whole length without stopping at the first difference. */
export function isDebugConsolePassword(typed: string, expected: string = DEBUG_CONSOLE_PASSWORD): boolean {
  let difference = typed.length ^ expected.length;
  for (let i = 0; i < expected.length; i++) difference |= (typed.charCodeAt(i) || 0) ^ expected.charCodeAt(i);
  return difference === 0;
}
