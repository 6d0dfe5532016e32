/**
 * Input states a measurement could not put back: the restore is retried
 * when the same amplifier (same serial number, same run, same slot) comes
 * back, and the outputs stay held until then.
 */
import { useSyncExternalStore } from 'react';
import { i18n } from '@/i18n';

export type RestoreFailureClass = 'readback' | 'preset' | 'link' | 'device';

export interface DeferredRestoreView {
  busy: boolean;
  failure: RestoreFailureClass | null;
}

interface RestoreEngine {
  on?(event: 'connected', listener: (payload: { connected: boolean }) => void): () => void;
  getState?(): { serialNumber: number; selectedPreset: number; connected: boolean };
  currentBootId?(): number;
  refreshInputSensitivities?(): Promise<void>;
}

type Hold = { release(): void } | (() => void);

interface RestoreRecord {
  engine: RestoreEngine;
  hold: Hold;
  serial: number;
  bootId: number;
  slot: number;
  retry: () => Promise<void>;
  view: DeferredRestoreView;
  done: boolean;
  off: () => void;
}

const records: RestoreRecord[] = [];
const listeners = new Set<() => void>();
let log: { info(...a: unknown[]): void; warn(...a: unknown[]): void } = console;

export function setDeferredRestoreLog(next: typeof log): void {
  log = next;
}

function notify(): void {
  for (const l of [...listeners]) {
    try {
      l();
    } catch (error) {
      log.warn('[pendingInputRestore] listener failed:', error);
    }
  }
}

const release = (hold: Hold): void => (typeof hold === 'function' ? hold() : hold.release());

function end(record: RestoreRecord): void {
  if (record.done) return;
  record.done = true;
  record.off();
  release(record.hold);
  const i = records.indexOf(record);
  if (i >= 0) records.splice(i, 1);
  notify();
}

export function classifyRestoreFailure(error: unknown): RestoreFailureClass {
  const m = (error instanceof Error ? error.message : String(error)).toLowerCase();
  if (m.includes('readback did not match')) return 'readback';
  if (m.includes('preset changed') || m.includes('active preset verification')) return 'preset';
  if (['not connected', 'disconnect', 'not sent', 'queue aborted'].some((s) => m.includes(s))) return 'link';
  return 'device';
}

function setView(record: RestoreRecord, view: DeferredRestoreView): void {
  record.view = view;
  notify();
}

async function attempt(record: RestoreRecord): Promise<void> {
  if (record.done || record.view.busy) return;
  const state = record.engine.getState?.();
  const bootId = record.engine.currentBootId?.() ?? 0;
  if (
    !state ||
    state.serialNumber !== record.serial ||
    bootId !== record.bootId ||
    state.selectedPreset !== record.slot
  ) {
    log.info('[pendingInputRestore] another amplifier, run or slot — the temporary input state is gone, hold released');
    end(record);
    return;
  }
  setView(record, { busy: true, failure: null });
  try {
    await record.retry();
  } catch (error) {
    log.warn('[pendingInputRestore] the retry failed:', error);
    setView(record, { busy: false, failure: classifyRestoreFailure(error) });
    return;
  }
  log.info('[pendingInputRestore] the temporary input state is back, hold released');
  end(record);
  await record.engine
    .refreshInputSensitivities?.()
    .catch((error: unknown) => log.warn('[pendingInputRestore] could not read the input sensitivities back:', error));
}

export function registerDeferredInputRestore(input: {
  engine: RestoreEngine;
  hold: Hold;
  slot: number;
  retry: () => Promise<void>;
}): { settle: () => void } {
  const { engine } = input;
  if (typeof engine.on !== 'function') {
    release(input.hold);
    return { settle: () => undefined };
  }
  const record: RestoreRecord = {
    engine,
    hold: input.hold,
    serial: engine.getState?.().serialNumber ?? 0,
    bootId: engine.currentBootId?.() ?? 0,
    slot: input.slot,
    retry: input.retry,
    view: { busy: false, failure: null },
    done: false,
    off: () => undefined,
  };
  record.off = engine.on('connected', (p) => {
    if (p.connected) void attempt(record);
  });
  records.push(record);
  notify();
  return { settle: () => end(record) };
}

/** The manual retry; without a link the view shows "link" at once. */
export async function retryDeferredInputRestore(engine: RestoreEngine): Promise<void> {
  const record = records.find((r) => r.engine === engine);
  if (!record) return;
  if (!engine.getState?.().connected) {
    setView(record, { busy: false, failure: 'link' });
    return;
  }
  await attempt(record);
}

export const hasDeferredInputRestore = (engine: RestoreEngine): boolean => records.some((r) => r.engine === engine);

export function deferredRestoreView(engine: RestoreEngine): DeferredRestoreView | null {
  return records.find((r) => r.engine === engine)?.view ?? null;
}

export function subscribeDeferredRestores(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useDeferredInputRestore(engine: RestoreEngine): DeferredRestoreView | null {
  return useSyncExternalStore(
    subscribeDeferredRestores,
    () => deferredRestoreView(engine),
    () => deferredRestoreView(engine),
  );
}

export function deferredRestoreText(
  view: DeferredRestoreView,
  t: (key: string, params?: Record<string, unknown>) => string = (k, p) => i18n.t(k, p ?? {}) as string,
): string {
  const notice = t('inputRestorePending.notice');
  if (!view.failure) return notice;
  return `${notice} ${t('inputRestorePending.failed', { reason: t(`inputRestorePending.reason.${view.failure}`) })}`;
}
