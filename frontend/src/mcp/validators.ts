/**
 * Argument checks shared by every tool. The input schema is shown to the
 * assistant but not enforced: these validators are the only checks, and each
 * throws the text the assistant reads.
 */
import type { McpToolArgs } from './types';

export interface NumberOptions {
  integer?: boolean;
  min?: number;
  max?: number;
}

function absent(value: unknown): value is undefined | null {
  return value === undefined || value === null;
}

function checkNumber(key: string, value: unknown, options: NumberOptions): number {
  if (typeof value !== 'number' || Number.isNaN(value)) throw new Error(`'${key}' must be a number`);
  if (options.integer && !Number.isInteger(value)) throw new Error(`'${key}' must be an integer`);
  if (options.min !== undefined && value < options.min) throw new Error(`'${key}' must be >= ${options.min}`);
  if (options.max !== undefined && value > options.max) throw new Error(`'${key}' must be <= ${options.max}`);
  return value;
}

export function requiredNumber(args: McpToolArgs, key: string, options: NumberOptions = {}): number {
  return checkNumber(key, args[key], options);
}

/** Absent or null gives undefined. */
export function optionalNumber(args: McpToolArgs, key: string, options: NumberOptions = {}): number | undefined {
  const value = args[key];
  return absent(value) ? undefined : checkNumber(key, value, options);
}

/** Absent or null gives the default; a fraction is accepted (no integer test). */
export function numberWithDefault(
  args: McpToolArgs,
  key: string,
  fallback: number,
  min?: number,
  max?: number,
): number {
  const value = args[key];
  return absent(value) ? fallback : checkNumber(key, value, { min, max });
}

export function requiredBoolean(args: McpToolArgs, key: string): boolean {
  const value = args[key];
  if (typeof value !== 'boolean') throw new Error(`'${key}' must be a boolean`);
  return value;
}

function checkChoice<T extends string>(key: string, value: unknown, choices: readonly T[]): T {
  if (typeof value !== 'string' || !(choices as readonly string[]).includes(value)) {
    throw new Error(`'${key}' must be one of: ${choices.join(', ')}`);
  }
  return value as T;
}

export function requiredChoice<T extends string>(args: McpToolArgs, key: string, choices: readonly T[]): T {
  return checkChoice(key, args[key], choices);
}

/** Absent or null gives the default; without one the key is required. */
export function choiceWithDefault<T extends string>(
  args: McpToolArgs,
  key: string,
  choices: readonly T[],
  fallback?: T,
): T {
  const value = args[key];
  if (absent(value)) {
    if (fallback === undefined) throw new Error(`'${key}' is required`);
    return fallback;
  }
  return checkChoice(key, value, choices);
}

/**
 * A comma-separated list of ids: each piece trimmed and read as a decimal
 * integer; pieces that are not non-negative integers are dropped. The tool
 * judges an empty result.
 */
export function idList(args: McpToolArgs, key: string): number[] {
  const value = args[key];
  if (typeof value !== 'string' && typeof value !== 'number') return [];
  const ids: number[] = [];
  for (const piece of String(value).split(',')) {
    const text = piece.trim();
    if (!/^\d+$/.test(text)) continue;
    const id = Number.parseInt(text, 10);
    if (Number.isSafeInteger(id)) ids.push(id);
  }
  return ids;
}
