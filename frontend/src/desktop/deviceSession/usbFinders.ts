/** Finding the amplifier among USB serial devices, in application or boot-loader mode. */

export const APP_USB = { vendorId: 0x1d50, productId: 0x0094 } as const;
export const BOOTLOADER_USB = { vendorId: 0x1fc9, productId: 0x0094 } as const;
/** What the boot loader answers to identify itself. */
export const BOOTLOADER_MAGIC = 'BTLDR';

export interface UsbDeviceLike {
  vid?: number | null;
  pid?: number | null;
  name?: string | null;
  product?: string | null;
}

const nameOf = (d: UsbDeviceLike): string => (d.name || d.product || '').toLowerCase();
const hasIds = (d: UsbDeviceLike, ids: { vendorId: number; productId: number }) =>
  d.vid === ids.vendorId && d.pid === ids.productId;

export function findExactAppDevice<T extends UsbDeviceLike>(devices: readonly T[]): T | null {
  return devices.find((d) => hasIds(d, APP_USB)) ?? null;
}

export function findAppDevice<T extends UsbDeviceLike>(devices: readonly T[]): T | null {
  return (
    findExactAppDevice(devices) ??
    devices.find((d) => nameOf(d).includes('zuno') && !nameOf(d).includes('bootloader')) ??
    null
  );
}

export function findBootloaderDevice<T extends UsbDeviceLike>(devices: readonly T[]): T | null {
  return (
    devices.find((d) => hasIds(d, BOOTLOADER_USB)) ?? devices.find((d) => nameOf(d).includes('bootloader')) ?? null
  );
}
