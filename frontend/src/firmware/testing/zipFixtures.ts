/**
 * Fixtures of the image-check tests: archives whose unwanted entries cannot be
 * inflated, picked files, caught failures and a translator showing its keys.
 */
import { zipSync } from 'fflate';
import type { PickedFile } from '../imageChecks';

export function withVectors(size: number, sp: number, reset: number): Uint8Array {
  const bytes = new Uint8Array(size);
  const view = new DataView(bytes.buffer);
  view.setUint32(0, sp, true);
  view.setUint32(4, reset, true);
  return bytes;
}

export function file(name: string, bytes: Uint8Array) {
  return { name, size: bytes.length, arrayBuffer: async () => bytes.slice().buffer };
}

/**
 * A ZIP whose entries hold deflate data that cannot be inflated (an invalid
 * block type), each stating `size` bytes, beside the given good entries: any
 * attempt to inflate one fails, so a read that succeeds never touched them.
 */
export function zipWithPoisonedEntries(poisoned: Record<string, number>, good: Record<string, Uint8Array>): Uint8Array {
  const entries: Record<string, Uint8Array> = { ...good };
  // Incompressible content, so that the stated sizes stay within the inflater's own ratio limit.
  let seed = 1;
  const noise = Uint8Array.from({ length: 20_000 }, () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24);
  for (const name of Object.keys(poisoned)) entries[name] = noise;
  const bytes = zipSync(entries, { level: 6 });
  const view = new DataView(bytes.buffer);
  const decoder = new TextDecoder();
  for (let at = 0; view.getUint32(at, true) === 0x04034b50;) {
    const compressed = view.getUint32(at + 18, true);
    const nameLength = view.getUint16(at + 26, true);
    const extra = view.getUint16(at + 28, true);
    const name = decoder.decode(bytes.subarray(at + 30, at + 30 + nameLength));
    const data = at + 30 + nameLength + extra;
    if (name in poisoned) {
      bytes.fill(0xff, data, data + compressed);
      view.setUint32(at + 22, poisoned[name], true);
    }
    at = data + compressed;
  }
  // The central directory states the sizes the reader trusts.
  for (let at = bytes.length - 22 - 1; at >= 0; at--) {
    if (view.getUint32(at, true) !== 0x02014b50) continue;
    const nameLength = view.getUint16(at + 28, true);
    const name = decoder.decode(bytes.subarray(at + 46, at + 46 + nameLength));
    if (name in poisoned) view.setUint32(at + 24, poisoned[name], true);
  }
  return bytes;
}

export function zip(entries: Record<string, Uint8Array>): Uint8Array {
  return zipSync(entries);
}

export function caught(fn: () => unknown): {
  code?: string;
  message: string;
  name: string;
  params?: unknown;
  details?: unknown;
} {
  try {
    fn();
  } catch (error) {
    return error as never;
  }
  throw new Error('expected a failure');
}

export async function caughtAsync(fn: () => Promise<unknown>) {
  try {
    await fn();
  } catch (error) {
    return error as { code?: string; message: string; name: string; params?: Record<string, unknown> };
  }
  throw new Error('expected a failure');
}

/** A fake translator that shows the key, the English default and the values. */
export const t = (key: string, values: Record<string, unknown> = {}) => {
  const { defaultValue, ...rest } = values;
  let text = String(defaultValue ?? key);
  for (const [k, v] of Object.entries(rest)) text = text.replace(`{{${k}}}`, String(v));
  return `${key}|${text}`;
};

/** Picked files that count their reads: a size check must refuse them unread. */
export function unreadFiles(): { file(name: string, size: number): PickedFile; reads(): number } {
  let reads = 0;
  return {
    file: (name, size) => ({
      name,
      size,
      arrayBuffer: async () => {
        reads++;
        return new ArrayBuffer(0);
      },
    }),
    reads: () => reads,
  };
}

/** The failure of some work that must fail. */
export async function failure(work: Promise<unknown>): Promise<Error> {
  try {
    await work;
  } catch (error) {
    return error as Error;
  }
  throw new Error('expected a failure');
}

/** A manifest text with the models under the base URL. */
export function manifestText(base: string, models: Record<string, unknown>): string {
  return JSON.stringify({ schemaVersion: 1, baseUrl: `${base}/`, models });
}
