/** Whether A2B chain pages control each amplifier on its own or the chain as one. */
import { useSyncExternalStore } from 'react';

export type A2bControlPolicy = 'per-dsp' | 'chain-global';
export const A2B_POLICY_KEY = 'zuno-a2b-control-policy';

const listeners = new Set<() => void>();
let memory: A2bControlPolicy | null = null;

function stored(): A2bControlPolicy {
  try {
    const value = typeof localStorage !== 'undefined' ? localStorage.getItem(A2B_POLICY_KEY) : null;
    if (value === 'chain-global' || value === 'per-dsp') return value;
  } catch {
    // an unreadable store counts as the default
  }
  return memory ?? 'per-dsp';
}

export function getA2bControlPolicy(): A2bControlPolicy {
  return stored();
}

export function setA2bControlPolicy(policy: A2bControlPolicy): void {
  if (policy === getA2bControlPolicy()) return;
  memory = policy;
  try {
    if (typeof localStorage !== 'undefined') localStorage.setItem(A2B_POLICY_KEY, policy);
  } catch {
    // storage errors are ignored; the choice holds for this page
  }
  for (const l of [...listeners]) l();
}

export function subscribeA2bControlPolicy(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useA2bControlPolicy(): A2bControlPolicy {
  return useSyncExternalStore(subscribeA2bControlPolicy, getA2bControlPolicy, getA2bControlPolicy);
}
