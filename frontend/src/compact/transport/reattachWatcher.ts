/**
 * The USB re-attach watcher (Android shell only): while no device is open it
 * lists the USB serial devices every 1.5 s and hands a newly attached
 * amplifier to the launcher — the one of the last session, or, with
 * automatic connects on, any amplifier in application mode. A device without
 * permission is first only noted; the next round asks for it.
 */
import type { NativeRegistry, NativeUsbSerialDevice } from '@/compact/native/plugins';
import type { UsbIdentity } from './transport';
import { sameUsbIdentity } from './transport';

export const REATTACH_POLL_MS = 1500;

/** The application firmware's and the bootloader's USB identities. */
export interface UsbIdentities {
  application: { vendorId: number; productId: number };
  bootloader: { vendorId: number; productId: number };
}

export type ReattachReason = 'last-session' | 'auto';

export interface ReattachDeps {
  native(): NativeRegistry;
  /** Whether a round may run now (no connect, no flash lock, no expected reboot, store disconnected, route allowed). */
  mayPoll(): boolean;
  lastIdentity(): UsbIdentity | null;
  autoConnect(): boolean;
  identities: UsbIdentities;
  /** Hands the device on (clears the loss, opens it through the launcher). */
  hand(device: NativeUsbSerialDevice, reason: ReattachReason): void;
  /** The set of attached devices changed. */
  changed(): void;
  log: Pick<Console, 'log'>;
}

const inRecovery = (d: NativeUsbSerialDevice, ids: UsbIdentities) =>
  (d.vendorId === ids.bootloader.vendorId && d.productId === ids.bootloader.productId) ||
  /bootloader/i.test(`${d.productName ?? ''} ${d.manufacturer ?? ''}`);

export class ReattachWatcher {
  private known: Set<number> | null = null;
  private waiting = new Set<number>();
  private polling = false;
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(private readonly deps: ReattachDeps) {}

  start(): void {
    if (this.timer || this.deps.native().platform !== 'android') return;
    void this.poll();
    this.timer = setInterval(() => void this.poll(), REATTACH_POLL_MS);
  }

  stop(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }

  async poll(): Promise<void> {
    const usb = this.deps.native().plugins.ZunoUsbSerial;
    if (this.polling || !usb || !this.deps.mayPoll()) return;
    this.polling = true;
    try {
      let devices: NativeUsbSerialDevice[];
      try {
        devices = (await usb.list()).devices;
      } catch {
        return;
      }
      const ids = new Set(devices.map((d) => d.deviceId));
      if (this.known === null) {
        this.known = ids;
        return;
      }
      for (const id of [...this.waiting]) if (!ids.has(id)) this.waiting.delete(id);
      const before = this.known;
      this.known = ids;
      if (ids.size !== before.size || [...ids].some((id) => !before.has(id))) this.deps.changed();
      for (const device of devices) {
        const fresh = !before.has(device.deviceId);
        if (!fresh && !this.waiting.has(device.deviceId)) continue;
        if (inRecovery(device, this.deps.identities)) continue;
        const last = this.deps.lastIdentity();
        const app = this.deps.identities.application;
        let reason: ReattachReason | null = null;
        if (last && sameUsbIdentity(last, device)) reason = 'last-session';
        else if (this.deps.autoConnect() && device.vendorId === app.vendorId && device.productId === app.productId)
          reason = 'auto';
        if (!reason) continue;
        if (!device.hasPermission) {
          if (!this.waiting.has(device.deviceId)) {
            this.waiting.add(device.deviceId);
            continue;
          }
          const { granted } = await usb.requestPermission({ deviceId: device.deviceId });
          if (!granted) continue;
        }
        this.waiting.delete(device.deviceId);
        this.deps.log.log(`[mobile transport] USB device ${device.deviceId} attached again (${reason})`);
        this.deps.hand({ ...device, hasPermission: true }, reason);
        return;
      }
    } finally {
      this.polling = false;
    }
  }
}
