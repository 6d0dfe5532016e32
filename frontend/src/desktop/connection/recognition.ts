/**
 * Which serial ports are ZUNO amplifiers. A port is recognised by the
 * amplifier's own USB ids or as the laboratory loop-back port; generic USB
 * serial bridges are candidates the user may pick, but the application never
 * opens them on its own.
 */
import { DeviceFamily, getFamilyDescriptor } from '@/catalog';
import { fallbackLinkFamily } from '@/sessions';
import { APP_USB } from '@/desktop/deviceSession/usbFinders';

export const LAB_PORT_PATH = '/tmp/zuno-lab-dsp';
/** The brand of the laboratory port, where any family's simulator may answer. */
export const LAB_BRAND = 'ZUNO LAB DSP';

/** Vendors of the amplifier and of common USB serial bridges. */
export const CANDIDATE_VENDOR_IDS: readonly number[] = Object.freeze([0x1d50, 0x10c4, 0x1a86, 0x0403, 0x067b]);

export interface SerialPortLike {
  id: string;
  name?: string | null;
  product?: string | null;
  manufacturer?: string | null;
  device_type?: string | null;
  vid?: number | null;
  pid?: number | null;
}

export interface RecognisedDevice {
  family: DeviceFamily;
  brand: string;
}

const describe = (d: SerialPortLike) => [d.name, d.product, d.manufacturer].filter(Boolean).join(' ').toLowerCase();
const isAppUsb = (d: SerialPortLike) => d.vid === APP_USB.vendorId && d.pid === APP_USB.productId;

/** The laboratory port and the product's own USB device, as the family of links nothing else recognises. */
export function recognizeSerialDevice(device: SerialPortLike): RecognisedDevice | null {
  const family = fallbackLinkFamily() ?? DeviceFamily.Unknown;
  if (device.id === LAB_PORT_PATH || describe(device).includes('zuno lab dsp')) return { family, brand: LAB_BRAND };
  if (isAppUsb(device)) return { family, brand: getFamilyDescriptor(family).productName };
  return null;
}

export function isCandidatePort(device: SerialPortLike): boolean {
  return (
    recognizeSerialDevice(device) !== null ||
    (typeof device.vid === 'number' && CANDIDATE_VENDOR_IDS.includes(device.vid))
  );
}

/**
 * The port an automatic connect may open: the amplifier's USB device, else a
 * recognised port. Unrecognised bridges are left for the user to pick.
 */
export function pickHardwarePort<T extends SerialPortLike>(devices: readonly T[]): T | null {
  return (
    devices.find(isAppUsb) ??
    devices.find((d) => d.device_type !== 'bluetooth' && recognizeSerialDevice(d) !== null) ??
    null
  );
}

/** The amplifier's own USB device (it runs at its family's line speed). */
export const isOwnUsbDevice = (device: SerialPortLike | null | undefined): boolean => !!device && isAppUsb(device);
