/**
 * Port operations of the serial update flows: closing a link quietly and
 * waiting for a device to show up (after a restart) and opening it.
 */
import type { ConnectionService, DeviceInfo } from '@/platform';
import { sleep, type TransferTimers } from '@/firmware/xmodem/timers';

/** A listed serial device as the flows read it. */
export interface PortEntry extends DeviceInfo {
  vid?: number;
  pid?: number;
  product?: string;
}

export type PortPicker = (devices: readonly PortEntry[]) => PortEntry | null;

/** The lower-cased name of an entry: its name, else its product. */
export const entryName = (entry: PortEntry): string => String(entry.name ?? entry.product ?? '').toLowerCase();

/** Closes the link if one is open (errors swallowed), then lets the port settle. */
export async function disconnectQuietly(
  service: ConnectionService,
  timers: TransferTimers,
  settleMs: number,
): Promise<void> {
  try {
    if (await service.isConnected()) await service.disconnect();
  } catch {
    // The link is gone either way.
  }
  await sleep(timers, settleMs);
}

export interface WaitForPortOptions {
  scans: number;
  intervalMs: number;
  picker: PortPicker;
  isAborted: () => boolean;
  timers: TransferTimers;
  settleMs: number;
  stableScans?: number;
  onConnected?: (entry: PortEntry) => void;
  isFatal?: (error: unknown) => boolean;
}

/** Resolves true once a picked port was opened; false when the scans ran out or the run was cancelled. */
export async function waitForDevicePort(service: ConnectionService, options: WaitForPortOptions): Promise<boolean> {
  const stable = Math.max(1, options.stableScans ?? 1);
  await disconnectQuietly(service, options.timers, options.settleMs);
  let seenId: string | null = null;
  let count = 0;
  for (let scan = 0; scan < options.scans; scan++) {
    if (options.isAborted()) return false;
    try {
      const entry = options.picker((await service.listDevices()) as PortEntry[]);
      if (!entry) {
        seenId = null;
        count = 0;
      } else {
        count = entry.id === seenId ? count + 1 : 1;
        seenId = entry.id;
        if (count >= stable) {
          await service.connectSerial({ portName: entry.id, baudRate: 0 });
          try {
            options.onConnected?.(entry);
          } catch {
            // A recording failure never fails the wait.
          }
          return true;
        }
      }
    } catch (error) {
      if (options.isFatal?.(error)) throw error;
      seenId = null;
      count = 0;
    }
    await sleep(options.timers, options.intervalMs);
  }
  return false;
}
