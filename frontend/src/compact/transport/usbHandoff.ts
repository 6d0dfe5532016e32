/** A USB device the re-attach watcher hands to the launcher, kept until the launcher takes it. */
import { observable } from '@/compact/state/observable';
import type { NativeUsbSerialDevice } from '@/compact/native/plugins';

const pending = observable<NativeUsbSerialDevice | null>(null);

export const usbHandoff = {
  get: pending.get,
  subscribe: pending.subscribe,
  offer: (device: NativeUsbSerialDevice) => pending.set(device),
  /** Takes the kept device (once). */
  take(): NativeUsbSerialDevice | null {
    const device = pending.get();
    pending.set(null);
    return device;
  },
};

/** Tells the launcher the attached USB devices changed. */
const changes = observable(0);
export const usbListChanges = {
  get: changes.get,
  subscribe: changes.subscribe,
  bump: () => changes.update((n) => n + 1),
};
