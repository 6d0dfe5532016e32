/**
 * The update page's look at the amplifier while it is open and idle: whether
 * one is attached (running or in its bootloader), its product name, and
 * whether a known other tuner has gone since.
 */
import { useEffect, useRef, useState } from 'react';
import type { ConnectionService } from '@/platform';
import {
  peerHostsOf,
  pickBootloaderDevice,
  pickFirmwareDevice,
  pickFirmwareDeviceStrict,
  type QzFlashContext,
} from './flashSteps';

const POLL_MS = 1500;

export function useDevicePolling({
  service,
  busy,
  timing,
  peers,
  onPeers,
  onGone,
}: {
  /** The page's service once it is open; null before. */
  service: ConnectionService | null;
  busy: boolean;
  timing: QzFlashContext['timing'];
  /** Other tuners known to hold the amplifier. */
  peers: string[];
  onPeers(peers: string[]): void;
  /** No amplifier is attached any more (its installed version is unknown). */
  onGone(): void;
}) {
  const [device, setDevice] = useState({ found: false, firmwarePresent: false, bootloader: false });
  const [deviceName, setDeviceName] = useState<string | null>(null);
  const peerCheck = useRef(false);
  const peersRef = useRef(peers);
  peersRef.current = peers;
  const handlers = useRef({ onPeers, onGone });
  handlers.current = { onPeers, onGone };

  useEffect(() => {
    if (busy || !service) return;
    let alive = true;
    const poll = async () => {
      try {
        const devices = (await service.listDevices()) as Parameters<typeof pickFirmwareDevice>[0];
        if (!alive) return;
        const bootloader = !!pickBootloaderDevice(devices);
        const running = pickFirmwareDevice(devices);
        const found = !!running || bootloader;
        setDevice({ found, firmwarePresent: !!pickFirmwareDeviceStrict(devices), bootloader });
        setDeviceName(running ? String(running.name ?? running.product ?? '') || null : null);
        if (!found) handlers.current.onGone();
        // A known other tuner is looked for again until it has gone.
        if (peersRef.current.length > 0 && running && !peerCheck.current) {
          peerCheck.current = true;
          const left = await peerHostsOf({ service, timing }).finally(() => (peerCheck.current = false));
          if (alive) handlers.current.onPeers(left);
        }
      } catch {
        // a failed listing is tried again at the next poll
      }
    };
    void poll();
    const timer = setInterval(() => void poll(), POLL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [busy, service, timing]);

  return { device, deviceName };
}
