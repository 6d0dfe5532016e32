/** Quella report I/O over the desktop host's USB-HID commands. */
import { requireHostBridge } from '@/platform/host/current';
import type { HostBridge } from '@/platform/host/types';
import { QuellaTimeoutError } from '@/devices/quella/errors';
import { normaliseQuellaReport, type QuellaReportIo } from './reportIo';
import { invokeHost } from '@/platform';

export const QUELLA_HID_COMMANDS = Object.freeze({
  list: 'quella_hid_list',
  open: 'quella_hid_open',
  close: 'quella_hid_close',
  write: 'quella_hid_write',
  read: 'quella_hid_read',
  isOpen: 'quella_hid_is_open',
});

/** A connected Quella processor as the host describes it. */
export interface QuellaHidDeviceInfo {
  path: string;
  vid: number;
  pid: number;
  manufacturer: string | null;
  product: string | null;
  serial_number: string | null;
  interface_number: number;
  usage_page: number;
}

/** The Quella processors connected to this computer. */
export function listQuellaHidDevices(bridge: HostBridge = requireHostBridge()): Promise<QuellaHidDeviceInfo[]> {
  return invokeHost<typeof QUELLA_HID_COMMANDS.list, QuellaHidDeviceInfo[]>(bridge, QUELLA_HID_COMMANDS.list);
}

/** Bytes as the host answers them (a number list, or binary). */
function asBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (Array.isArray(value)) return Uint8Array.from(value as number[]);
  return new Uint8Array(0);
}

export class HostQuellaReportIo implements QuellaReportIo {
  private constructor(
    private readonly bridge: HostBridge,
    /** The opened device. */
    readonly info: QuellaHidDeviceInfo,
  ) {}

  /** Opens the device at path for this window. */
  static async open(path = '', bridge: HostBridge = requireHostBridge()): Promise<HostQuellaReportIo> {
    const info = await invokeHost<typeof QUELLA_HID_COMMANDS.open, QuellaHidDeviceInfo>(
      bridge,
      QUELLA_HID_COMMANDS.open,
      { path },
    );
    return new HostQuellaReportIo(bridge, info);
  }

  async write(frame: Uint8Array): Promise<void> {
    await invokeHost(this.bridge, QUELLA_HID_COMMANDS.write, { frame: Array.from(frame) });
  }

  async read(timeoutMs: number): Promise<Uint8Array> {
    // The host takes an unsigned 32-bit count of milliseconds.
    const timeout = Number.isNaN(timeoutMs) ? 0 : Math.min(Math.max(0, Math.round(timeoutMs)), 0xffffffff);
    const bytes = asBytes(await invokeHost(this.bridge, QUELLA_HID_COMMANDS.read, { timeoutMs: timeout }));
    if (bytes.length === 0) throw new QuellaTimeoutError();
    return normaliseQuellaReport(bytes);
  }

  async close(): Promise<void> {
    await invokeHost(this.bridge, QUELLA_HID_COMMANDS.close);
  }
}
