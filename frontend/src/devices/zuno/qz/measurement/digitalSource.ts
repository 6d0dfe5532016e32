/**
 * Digital sources of the amplifier and the pinning a measurement uses: the
 * source that is playing is forced for the measurement and released after.
 */

export const DigitalSource = Object.freeze({ OFF: 0, BT: 2, USB: 4, SPDIF: 6, A2B: 8 });

const NAMES: Readonly<Record<number, string>> = { 0: 'Off', 2: 'BT', 4: 'USB', 6: 'SPDIF', 8: 'A2B' };
const PLAYABLE: ReadonlySet<number> = new Set([
  DigitalSource.BT,
  DigitalSource.USB,
  DigitalSource.SPDIF,
  DigitalSource.A2B,
]);

export const SOURCE_HISTORY_MS = 60000;

export function digitalSourceName(value: unknown): string {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '0x?';
  return NAMES[value] ?? `0x${value.toString(16)}`;
}

export interface SourceSighting {
  source: number;
  at: number;
}

export type SourceChoiceReason = 'no-digital-source' | 'only-source' | 'priority-parking-excluded' | 'most-recent';

export interface SourceChoice {
  source: number | null;
  reason: SourceChoiceReason;
}

/** Which source to pin: the playable sources seen in the last minute, without the priority source when that decides. */
export function chooseDigitalSource({
  active,
  priority,
  history,
  now,
}: {
  active: number;
  priority: number;
  history: readonly SourceSighting[];
  now: number;
}): SourceChoice {
  const recent = history.filter((h) => now - h.at <= SOURCE_HISTORY_MS && PLAYABLE.has(h.source));
  const candidates: number[] = [];
  for (const h of recent) if (!candidates.includes(h.source)) candidates.push(h.source);
  if (PLAYABLE.has(active) && !candidates.includes(active)) candidates.push(active);
  if (candidates.length === 0) return { source: null, reason: 'no-digital-source' };
  if (candidates.length === 1) return { source: candidates[0], reason: 'only-source' };
  const remaining = candidates.filter((s) => s !== priority);
  if (remaining.length === 1) return { source: remaining[0], reason: 'priority-parking-excluded' };
  const pool = remaining.length > 0 ? remaining : candidates;
  let best: SourceSighting | null = null;
  for (const h of recent) if (pool.includes(h.source) && (!best || h.at >= best.at)) best = h;
  return { source: best ? best.source : pool[0], reason: 'most-recent' };
}

/** What pinning needs of an engine. */
export interface DigitalSourceEngine {
  getState(): { activeDigitalInput: number; digitalForce: number; digitalPriority: number };
  on(event: 'activeDigitalInput', listener: () => void): () => void;
  setDigitalForce?(value: number): void | Promise<void>;
  queue?: { barrier?(timeoutMs?: number): Promise<void>; flush?(timeoutMs?: number): Promise<void> };
}

interface EngineRecord {
  history: SourceSighting[];
  stop: (() => void) | null;
  pinned: { source: number; previous: number } | null;
}

const records = new WeakMap<object, EngineRecord>();

function recordOf(engine: object): EngineRecord {
  let record = records.get(engine);
  if (!record) {
    record = { history: [], stop: null, pinned: null };
    records.set(engine, record);
  }
  return record;
}

function note(record: EngineRecord, source: number, now: number): void {
  record.history = record.history.filter((h) => now - h.at <= SOURCE_HISTORY_MS);
  if (PLAYABLE.has(source)) record.history.push({ source, at: now });
}

/** Records the engine's active digital input now and on every change; returns the stop function. */
export function trackDigitalSources(engine: DigitalSourceEngine, clock: () => number = Date.now): () => void {
  const record = recordOf(engine);
  if (record.stop) return record.stop;
  note(record, engine.getState().activeDigitalInput, clock());
  const off = engine.on('activeDigitalInput', () => note(record, engine.getState().activeDigitalInput, clock()));
  record.stop = () => {
    off();
    record.stop = null;
  };
  return record.stop;
}

export function digitalSourceHistory(engine: object): readonly SourceSighting[] {
  return recordOf(engine).history;
}

async function settle(engine: DigitalSourceEngine): Promise<void> {
  if (engine.queue?.barrier) await engine.queue.barrier();
  else await engine.queue?.flush?.();
}

export type PinResult =
  | { pinned: true; source: number; reason: SourceChoiceReason }
  | { pinned: false; reason: 'unsupported' | 'operator-forced' | 'no-digital-source'; source?: number }
  | { pinned: false; reason: 'already-pinned'; source: number };

export async function pinDigitalSource(
  engine: DigitalSourceEngine,
  clock: () => number = Date.now,
): Promise<PinResult> {
  if (typeof engine.setDigitalForce !== 'function') return { pinned: false, reason: 'unsupported' };
  const record = recordOf(engine);
  if (record.pinned) return { pinned: false, reason: 'already-pinned', source: record.pinned.source };
  const state = engine.getState();
  if (state.digitalForce !== DigitalSource.OFF)
    return { pinned: false, reason: 'operator-forced', source: state.digitalForce };
  const choice = chooseDigitalSource({
    active: state.activeDigitalInput,
    priority: state.digitalPriority,
    history: record.history,
    now: clock(),
  });
  if (choice.source === null) return { pinned: false, reason: 'no-digital-source' };
  const previous = state.digitalForce;
  record.pinned = { source: choice.source, previous };
  try {
    await engine.setDigitalForce(choice.source);
    await settle(engine);
  } catch (error) {
    // a refused or unconfirmed write is no pin: the previous force goes back as far as the device takes it
    record.pinned = null;
    await Promise.resolve(engine.setDigitalForce(previous))
      .then(() => settle(engine))
      .catch(() => undefined);
    throw error;
  }
  return { pinned: true, source: choice.source, reason: choice.reason };
}

/** Undoes a pin; true when there was one. */
export async function unpinDigitalSource(engine: DigitalSourceEngine): Promise<boolean> {
  const record = recordOf(engine);
  if (!record.pinned || typeof engine.setDigitalForce !== 'function') return false;
  const pin = record.pinned;
  await engine.setDigitalForce(pin.previous);
  await settle(engine);
  // kept until the device confirmed the previous force, so a failed release can be tried again
  record.pinned = null;
  return true;
}
