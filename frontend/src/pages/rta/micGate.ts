/**
 * The built-in microphone gate of the RTA page: while the measurement views
 * are shown with the amplifier's own microphone chosen, the page holds the
 * amplifier's microphone lease; the views appear once it is ready for the
 * current connection. A reconnect (new generation) closes the gate until the
 * lease is taken anew; leaving the views gives the lease back.
 */
import { useEffect, useState } from 'react';
import type { RtaDevicePort } from './devicePort';

export type MicGateStatus = 'idle' | 'disconnected' | 'acquiring' | 'ready' | 'error';

export interface MicGateState {
  status: MicGateStatus;
  error: string | null;
  generation: number;
}

export interface MicGate extends MicGateState {
  applies: boolean;
  open: boolean;
  retry(): void;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function useMicGate(args: {
  device: RtaDevicePort | null;
  useZunoMic: boolean;
  measurementTab: boolean;
  connected: boolean;
  generation: number;
}): MicGate {
  const { device, useZunoMic, measurementTab, connected, generation } = args;
  const applies = useZunoMic && !!device?.acquireMic && measurementTab;
  const [state, setState] = useState<MicGateState>({ status: 'idle', error: null, generation: 0 });
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    if (!applies || !device?.acquireMic) {
      setState({ status: 'idle', error: null, generation });
      return undefined;
    }
    if (!connected) {
      setState({ status: 'disconnected', error: null, generation });
      return undefined;
    }
    let current = true;
    setState({ status: 'acquiring', error: null, generation });
    const lease = device.acquireMic(0);
    lease.ready.then(
      () => current && setState({ status: 'ready', error: null, generation }),
      (e) => {
        if (!current) return;
        console.warn('[RtaPage] Failed to acquire ZUNO microphone:', e);
        setState({ status: 'error', error: errorText(e), generation });
      },
    );
    return () => {
      current = false;
      const warn = (e: unknown) => console.warn('[RtaPage] Failed to release ZUNO microphone:', e);
      try {
        Promise.resolve(lease.release()).catch(warn);
      } catch (e) {
        warn(e);
      }
    };
  }, [applies, device, connected, generation, attempt]);

  const open = !applies || (connected && state.status === 'ready' && state.generation === generation);
  return { ...state, applies, open, retry: () => setAttempt((n) => n + 1) };
}
