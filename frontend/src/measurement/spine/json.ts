/** Small helpers for the plain-JSON documents of the measurement suite. */

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type JsonObject = { [key: string]: Json };

export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function isNonEmptyString(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '';
}

export function isInteger(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value);
}

export function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

export function has(object: object, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(object, key);
}

/** Freezes a value and everything it holds. */
export function deepFreeze<T>(value: T): T {
  if (typeof value === 'object' && value !== null && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const key of Object.keys(value)) deepFreeze((value as Record<string, unknown>)[key]);
  }
  return value;
}

export class JsonShapeError extends Error {
  constructor(
    readonly path: string,
    readonly reason: 'finite' | 'json',
  ) {
    super(reason === 'finite' ? `${path} must contain finite numbers` : `${path} must contain JSON-compatible data`);
  }
}

/**
 * A plain JSON copy: typed arrays become arrays, objects and arrays are
 * copied member by member; a non-finite number or any value JSON cannot
 * hold is refused with its path.
 */
export function toJson(value: unknown, path = 'value'): Json {
  if (value === null || typeof value === 'string' || typeof value === 'boolean') return value;
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) throw new JsonShapeError(path, 'finite');
    return value;
  }
  if (ArrayBuffer.isView(value) && !(value instanceof DataView)) {
    return Array.from(value as unknown as ArrayLike<number>, (v, i) =>
      toJson(typeof v === 'bigint' ? undefined : v, `${path}[${i}]`),
    );
  }
  if (Array.isArray(value)) return value.map((v, i) => toJson(v, `${path}[${i}]`));
  if (typeof value === 'object' && value !== null) {
    const proto = Object.getPrototypeOf(value);
    if (proto !== Object.prototype && proto !== null) throw new JsonShapeError(path, 'json');
    const out: JsonObject = {};
    for (const [key, v] of Object.entries(value)) out[key] = toJson(v, `${path}.${key}`);
    return out;
  }
  throw new JsonShapeError(path, 'json');
}

/** A JSON-safe copy for export: nothing is refused, odd values are replaced. */
export function toJsonSafe(value: unknown, seen: WeakSet<object> = new WeakSet()): Json {
  if (value === null || value === undefined) return null;
  if (typeof value === 'string' || typeof value === 'boolean') return value;
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'bigint') return value.toString();
  if (typeof value === 'function' || typeof value === 'symbol') return null;
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : value.toISOString();
  if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
  if (ArrayBuffer.isView(value)) {
    if (value instanceof DataView) return Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
    return Array.from(value as unknown as ArrayLike<number | bigint>, (v) => toJsonSafe(v, seen));
  }
  if (typeof Blob !== 'undefined' && value instanceof Blob) {
    return { name: (value as { name?: string }).name ?? null, type: value.type, size: value.size };
  }
  if (typeof value === 'object') {
    if (seen.has(value)) return '[Circular]';
    seen.add(value);
    try {
      if (Array.isArray(value)) return value.map((v) => toJsonSafe(v, seen));
      const out: JsonObject = {};
      for (const [key, v] of Object.entries(value)) out[key] = toJsonSafe(v, seen);
      return out;
    } finally {
      seen.delete(value);
    }
  }
  return null;
}

/** Structural copy of JSON data (arrays and plain objects). */
export function clone<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}
