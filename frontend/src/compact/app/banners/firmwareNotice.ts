/**
 * The "firmware update ready" notice: one check of the firmware cache per
 * device key (serial number and firmware), and a dismiss that hides the
 * notice for that device key only.
 */
import { observable } from '@/compact/state/observable';

export interface FirmwareReady {
  key: string;
  channel: string;
  version: string;
}

export interface FirmwareNoticeStore {
  /** Runs the check once for the key; later calls with the same key do nothing. */
  request(key: string, check: () => Promise<{ channel: string; version: string } | null>): void;
  /** The ready image for the key, unless dismissed. */
  shown(key: string | null): FirmwareReady | null;
  dismiss(key: string): void;
  subscribe(listener: () => void): () => void;
  version(): number;
}

export function createFirmwareNoticeStore(log: Pick<Console, 'debug'> = console): FirmwareNoticeStore {
  const checked = new Set<string>();
  const dismissed = new Set<string>();
  const ready = new Map<string, FirmwareReady>();
  const changes = observable(0);
  const bump = () => changes.set(changes.get() + 1);
  return {
    request(key, check) {
      if (checked.has(key)) return;
      checked.add(key);
      void Promise.resolve()
        .then(check)
        .then((found) => {
          if (!found) return;
          ready.set(key, { key, ...found });
          bump();
        })
        .catch((error: unknown) => log.debug('[firmware-notice] the firmware check failed:', error));
    },
    shown: (key) => (key && !dismissed.has(key) ? (ready.get(key) ?? null) : null),
    dismiss(key) {
      dismissed.add(key);
      bump();
    },
    subscribe: changes.subscribe,
    version: changes.get,
  };
}

/** The notices of this app run. */
export const firmwareNotices = createFirmwareNoticeStore();
