/**
 * USB HID in a plain browser (WebHID; absent in the desktop application):
 * the devices the user granted, the browser's chooser, and report I/O of
 * fixed-size frames with a bounded read, the same read/write/close shape
 * as the host's HID link.
 */

/** A chooser filter: a device matches when every given id matches. */
export interface WebHidFilter {
  vendorId?: number;
  productId?: number;
}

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
  requestDevice(options: { filters: WebHidFilter[] }): Promise<WebHidDevice[]>;
  getDevices(): Promise<WebHidDevice[]>;
}

export const WEBHID_UNAVAILABLE = 'WebHID is not available in this browser';

/** The browser's WebHID, or null. */
export function browserWebHid(): WebHid | null {
  const nav = typeof navigator === 'undefined' ? null : (navigator as unknown as { hid?: WebHid });
  const hid = nav?.hid;
  return hid && typeof hid.requestDevice === 'function' ? hid : null;
}

export function isWebHidAvailable(hid: WebHid | null = browserWebHid()): boolean {
  return hid !== null;
}

export function matchesWebHidFilters(device: WebHidDevice, filters: readonly WebHidFilter[]): boolean {
  return filters.some(
    (f) =>
      (f.vendorId === undefined || f.vendorId === device.vendorId) &&
      (f.productId === undefined || f.productId === device.productId),
  );
}

const ids = new WeakMap<WebHidDevice, string>();
let idCounter = 0;
const hex4 = (n: number) => n.toString(16).padStart(4, '0');

/** A name for the device that stays the same while the page lives ("webhid:vvvv:pppp:n"). */
export function webHidDeviceId(device: WebHidDevice): string {
  let id = ids.get(device);
  if (!id) {
    id = `webhid:${hex4(device.vendorId)}:${hex4(device.productId)}:${++idCounter}`;
    ids.set(device, id);
  }
  return id;
}

/** The granted devices that match the filters, in the browser's order; none without WebHID. */
export async function grantedWebHidDevices(
  filters: readonly WebHidFilter[],
  hid: WebHid | null = browserWebHid(),
): Promise<WebHidDevice[]> {
  if (!hid) return [];
  return (await hid.getDevices()).filter((d) => matchesWebHidFilters(d, filters));
}

/**
 * Opens the browser's chooser (call it from the user's click). A closed
 * chooser gives no device, never an error.
 */
export async function requestWebHidDevices(
  filters: readonly WebHidFilter[],
  hid: WebHid | null = browserWebHid(),
): Promise<WebHidDevice[]> {
  if (!hid) throw new Error(WEBHID_UNAVAILABLE);
  try {
    return await hid.requestDevice({ filters: [...filters] });
  } catch (error) {
    if ((error as { name?: unknown } | null)?.name === 'NotFoundError') return [];
    throw error;
  }
}

/** An input report as a frame: a longer report that starts with 0 loses that byte; at most `frameBytes`. */
export function frameOfInputReport(data: DataView, frameBytes: number): Uint8Array {
  let bytes = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  if (bytes.length > frameBytes && bytes[0] === 0) bytes = bytes.subarray(1);
  return bytes.slice(0, frameBytes);
}

interface Waiter {
  resolve: (report: Uint8Array) => void;
  reject: (error: Error) => void;
  timer: ReturnType<typeof setTimeout>;
}

/**
 * Frames to and from one WebHID device: writes go out as output report 0,
 * input reports queue until read. A read that finds nothing within its
 * time-out fails with the error `timeoutError` makes.
 */
export class WebHidReportIo {
  private readonly queue: Uint8Array[] = [];
  private readonly waiters: Waiter[] = [];
  private readonly onReport = (event: WebHidInputReport) => {
    const frame = frameOfInputReport(event.data, this.frameBytes);
    const waiter = this.waiters.shift();
    if (waiter) {
      clearTimeout(waiter.timer);
      waiter.resolve(frame);
    } else {
      this.queue.push(frame);
    }
  };

  constructor(
    readonly device: WebHidDevice,
    private readonly frameBytes: number,
    private readonly timeoutError: () => Error,
  ) {
    device.addEventListener('inputreport', this.onReport);
  }

  /** Opens the device when it is not open yet and reads its reports. */
  static async open(device: WebHidDevice, frameBytes: number, timeoutError: () => Error): Promise<WebHidReportIo> {
    if (!device.opened) await device.open();
    return new WebHidReportIo(device, frameBytes, timeoutError);
  }

  async write(frame: Uint8Array): Promise<void> {
    await this.device.sendReport(0, frame.slice(0, this.frameBytes));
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
            reject(this.timeoutError());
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
      waiter.reject(this.timeoutError());
    }
    this.queue.length = 0;
    await this.device.close();
  }
}
