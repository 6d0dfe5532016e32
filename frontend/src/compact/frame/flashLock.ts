/**
 * Held by pages that write firmware: keeps the screen awake, asks the window
 * to confirm unloading, marks the document root "flash-locked", consumes the
 * back button, and disables the DSP switcher while any lock is held.
 */
import { useEffect } from 'react';
import { observable, useObservable } from '@/compact/state/observable';
import { registerBackHandler } from './backHandlers';

const held = observable(0);

export const flashLockCount = { get: held.get, subscribe: held.subscribe };

export const flashLockHeld = (): boolean => held.get() > 0;

export function useFlashLockHeld(): boolean {
  return useObservable(flashLockCount) > 0;
}

interface WakeLockSentinelLike {
  release(): Promise<void>;
}

type WakeLockNavigator = Navigator & {
  wakeLock?: { request(type: 'screen'): Promise<WakeLockSentinelLike> };
};

/** Takes the lock; returns its release (safe to call once). */
export function acquireFlashLock(): () => void {
  let sentinel: WakeLockSentinelLike | null = null;
  let released = false;
  const requestWake = () => {
    const nav = navigator as WakeLockNavigator;
    if (released || !nav.wakeLock || document.visibilityState !== 'visible') return;
    nav.wakeLock.request('screen').then(
      (s) => {
        if (released) void s.release().catch(() => undefined);
        else sentinel = s;
      },
      () => undefined,
    );
  };
  const onVisible = () => requestWake();
  const onUnload = (event: BeforeUnloadEvent) => {
    event.preventDefault();
    event.returnValue = '';
  };
  requestWake();
  document.addEventListener('visibilitychange', onVisible);
  window.addEventListener('beforeunload', onUnload);
  const removeBack = registerBackHandler(() => true);
  held.update((n) => n + 1);
  document.documentElement.classList.add('flash-locked');
  return () => {
    if (released) return;
    released = true;
    document.removeEventListener('visibilitychange', onVisible);
    window.removeEventListener('beforeunload', onUnload);
    removeBack();
    held.update((n) => n - 1);
    if (held.get() === 0) document.documentElement.classList.remove('flash-locked');
    void sentinel?.release().catch(() => undefined);
    sentinel = null;
  };
}

/** Holds the lock while `active`. */
export function useFlashLock(active: boolean): void {
  useEffect(() => (active ? acquireFlashLock() : undefined), [active]);
}
