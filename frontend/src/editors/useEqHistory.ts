/** The EQ undo store's state for one history key, as a page hook. */
import { useCallback, useSyncExternalStore } from 'react';
import { EMPTY_HISTORY, type HistoryState, getHistory, subscribeHistory } from '@/sessions';

export function useEqHistory(key: string | null): HistoryState {
  const subscribe = useCallback(
    (listener: () => void) => (key ? subscribeHistory(key, listener) : () => undefined),
    [key],
  );
  const read = useCallback(() => (key ? getHistory(key) : EMPTY_HISTORY), [key]);
  return useSyncExternalStore(subscribe, read, read);
}

/** The full history key of a scope of an endpoint ("{endpoint}|{scope}"); a key that already names its endpoint stays. */
export function historyKeyOf(endpointId: string, scopeKey: string): string {
  return scopeKey.includes('|') ? scopeKey : `${endpointId}|${scopeKey}`;
}
