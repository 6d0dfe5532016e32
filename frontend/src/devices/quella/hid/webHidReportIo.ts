/** Quella report I/O over the browser's WebHID (browsers only; not in the desktop application). */
import { QuellaTimeoutError } from '@/devices/quella/errors';
import { QUELLA_FRAME_BYTES, QUELLA_HID_PRODUCT_ID, QUELLA_HID_VENDOR_ID, type QuellaReportIo } from './reportIo';

/** The parts of a WebHID device that the link uses. */
export interface WebHidDevice {
  readonly opened: boolean;
  readonly vendorId: number;
  readonly productId: number;
  readonly productName?: string;
  open(): Promise<void>;
  close(): Promise<void>;
  sendReport(reportId: number, data: Uint8Array): Promise<void>;
  addEventListener(type: 'inputreport', listener: (event: WebHidInputReport) => void): void;
  removeEventListener(type: 'inputreport', listener: (event: WebHidInputReport) => void): void;
}

export interface WebHidInputReport {
  readonly reportId?: number;
  readonly data: DataView;
}

export interface WebHid {
  requestDevice(options: { filters: Array<{ vendorId?: number; productId?: number }> }): Promise<WebHidDevice[]>;
  getDevices(): Promise<WebHidDevice[]>;
}

/** The browser's WebHID, or null. */
export function browserWebHid(): WebHid | null {
  const nav = typeof navigator === 'undefined' ? null : (navigator as unknown as { hid?: WebHid });
  const hid = nav?.hid;
  return hid && typeof hid.requestDevice === 'function' ? hid : null;
}

export function isWebHidAvailable(hid: WebHid | null = browserWebHid()): boolean {
  return hid !== null;
}

/** An input report as a frame: a longer report that starts with 0 loses that byte; at most 64 bytes. */
export function frameOfInputReport(data: DataView): Uint8Array {
  let bytes = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  if (bytes.length > QUELLA_FRAME_BYTES && bytes[0] === 0) bytes = bytes.subarray(1);
  return bytes.slice(0, QUELLA_FRAME_BYTES);
}

interface Waiter {
  resolve: (report: Uint8Array) => void;
  reject: (error: Error) => void;
  timer: ReturnType<typeof setTimeout>;
}

export class WebHidQuellaReportIo implements QuellaReportIo {
  private readonly queue: Uint8Array[] = [];
  private readonly waiters: Waiter[] = [];
  private readonly onReport = (event: WebHidInputReport) => {
    const frame = frameOfInputReport(event.data);
    const waiter = this.waiters.shift();
    if (waiter) {
      clearTimeout(waiter.timer);
      waiter.resolve(frame);
    } else {
      this.queue.push(frame);
    }
  };

  constructor(readonly device: WebHidDevice) {
    device.addEventListener('inputreport', this.onReport);
  }

  /** Asks the user to pick a Quella processor and opens it. */
  static async request(hid: WebHid | null = browserWebHid()): Promise<WebHidQuellaReportIo> {
    if (!hid) throw new Error('WebHID is not available in this browser');
    const devices = await hid.requestDevice({
      filters: [
        { vendorId: QUELLA_HID_VENDOR_ID, productId: QUELLA_HID_PRODUCT_ID },
        { vendorId: QUELLA_HID_VENDOR_ID },
      ],
    });
    const device = devices[0];
    if (!device) throw new Error('no hid founded');
    if (!device.opened) await device.open();
    return new WebHidQuellaReportIo(device);
  }

  /** Opens the first device of the maker that the user granted before, if any. */
  static async openGranted(hid: WebHid | null = browserWebHid()): Promise<WebHidQuellaReportIo | null> {
    if (!hid) return null;
    const device = (await hid.getDevices()).find((d) => d.vendorId === QUELLA_HID_VENDOR_ID);
    if (!device) return null;
    if (!device.opened) await device.open();
    return new WebHidQuellaReportIo(device);
  }

  async write(frame: Uint8Array): Promise<void> {
    await this.device.sendReport(0, frame.slice(0, QUELLA_FRAME_BYTES));
  }

  read(timeoutMs: number): Promise<Uint8Array> {
    const ready = this.queue.shift();
    if (ready) return Promise.resolve(ready);
    return new Promise<Uint8Array>((resolve, reject) => {
      const waiter: Waiter = {
        resolve,
        reject,
        timer: setTimeout(
          () => {
            const at = this.waiters.indexOf(waiter);
            if (at >= 0) this.waiters.splice(at, 1);
            reject(new QuellaTimeoutError());
          },
          Math.max(0, timeoutMs),
        ),
      };
      this.waiters.push(waiter);
    });
  }

  async close(): Promise<void> {
    this.device.removeEventListener('inputreport', this.onReport);
    for (const waiter of this.waiters.splice(0)) {
      clearTimeout(waiter.timer);
      waiter.reject(new QuellaTimeoutError());
    }
    this.queue.length = 0;
    await this.device.close();
  }
}
