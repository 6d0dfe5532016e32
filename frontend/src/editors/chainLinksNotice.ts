/**
 * The notice of a failed linked write (pair link, EQ bypass of linked
 * channels): shown for 6000 ms, a newer failure replaces it. Other notices
 * set through the same setter stay until the next action.
 */
import { useCallback, useEffect, useRef, useState } from 'react';

export const LINK_FAILURE_MS = 6000;

export function useLinkFailureNotice(
  ms = LINK_FAILURE_MS,
): readonly [string | null, (text: string | null, expires?: boolean) => void] {
  const [notice, setNotice] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const stop = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => stop, []);
  const set = useCallback(
    (text: string | null, expires = false) => {
      stop();
      setNotice(text);
      if (text !== null && expires) {
        timer.current = setTimeout(() => {
          timer.current = null;
          setNotice(null);
        }, ms);
      }
    },
    [ms],
  );
  return [notice, set] as const;
}
