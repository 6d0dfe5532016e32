/**
 * The back-button stack: the newest handler is asked first; a handler that
 * returns true consumes the press. Modals register as "modal", which pins
 * the navigation visible. The hardware back button of the native shell and
 * the browser's Escape key both come here.
 */
import { useEffect, useRef } from 'react';
import { observable, useObservable } from '@/compact/state/observable';

export type BackHandler = () => boolean | Promise<boolean>;

interface Entry {
  handler: BackHandler;
  modal: boolean;
  /** Shell-level handlers are asked after every page's. */
  shell: boolean;
}

const stack: Entry[] = [];
const modalCount = observable(0);

const countModals = () => modalCount.set(stack.filter((e) => e.modal).length);

/** Registers a handler; returns its removal. */
export function registerBackHandler(
  handler: BackHandler,
  options: { modal?: boolean; shell?: boolean } = {},
): () => void {
  const entry: Entry = { handler, modal: !!options.modal, shell: !!options.shell };
  stack.push(entry);
  countModals();
  return () => {
    const at = stack.indexOf(entry);
    if (at >= 0) stack.splice(at, 1);
    countModals();
  };
}

/**
 * Runs a back press through the stack, newest first; resolves true when a
 * handler consumed it, false when the default back action should run.
 */
export async function dispatchBack(): Promise<boolean> {
  const newestFirst = [...stack].reverse();
  for (const entry of [...newestFirst.filter((e) => !e.shell), ...newestFirst.filter((e) => e.shell)]) {
    if (await entry.handler()) return true;
  }
  return false;
}

export const modalOpen = {
  get: () => modalCount.get() > 0,
  subscribe: modalCount.subscribe,
};

export function useModalOpen(): boolean {
  return useObservable(modalOpen);
}

/** Keeps a back handler registered while mounted and enabled; the newest handler function is called. */
export function useBackHandler(
  handler: BackHandler,
  options: { modal?: boolean; enabled?: boolean; shell?: boolean } = {},
): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  const { modal = false, enabled = true, shell = false } = options;
  useEffect(
    () => (enabled ? registerBackHandler(() => latest.current(), { modal, shell }) : undefined),
    [modal, enabled, shell],
  );
}
