/** A process-wide busy indicator for long device work, shared by nested tasks. */

import type { BusyProgressView, TextParams } from '@/sessions';

export type { BusyProgressView };

export type BusyProgressReport = (done: number, total: number, label?: { key: string; params?: TextParams }) => void;

const IDLE: BusyProgressView = Object.freeze({ active: false, progress: 0, label: '' });

let depth = 0;
let view: BusyProgressView = IDLE;
const listeners = new Set<(view: BusyProgressView) => void>();
let notifyQueued = false;

function changed(next: BusyProgressView): void {
  view = next;
  if (notifyQueued) return;
  notifyQueued = true;
  queueMicrotask(() => {
    notifyQueued = false;
    for (const listener of [...listeners]) {
      try {
        listener(view);
      } catch (error) {
        console.error('[DSP] busy progress listener threw:', error);
      }
    }
  });
}

export function busyProgress(): BusyProgressView {
  return view;
}

export function subscribeBusyProgress(listener: (view: BusyProgressView) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Runs `task` under the indicator; nested calls count up and down and the last one resets it. */
export async function withBusyProgress<T>(label: string, task: (report: BusyProgressReport) => Promise<T>): Promise<T> {
  depth++;
  changed({ active: true, progress: 0, label });
  const report: BusyProgressReport = (done, total, next) => {
    const percent = total > 0 ? Math.min(100, Math.max(0, Math.round((done / total) * 100))) : 0;
    changed({
      active: true,
      progress: percent,
      label: next?.key ?? view.label,
      labelParams: next?.params ?? view.labelParams,
    });
  };
  try {
    return await task(report);
  } finally {
    depth--;
    if (depth === 0) changed(IDLE);
  }
}
