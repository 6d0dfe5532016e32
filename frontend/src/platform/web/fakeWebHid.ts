/** An in-memory WebHID for tests: devices that record what was sent and deliver the input reports a test gives them. */
import type { WebHid, WebHidDevice, WebHidFilter, WebHidInputReport } from './webHid';

export class FakeWebHidDevice implements WebHidDevice {
  opened = false;
  opens = 0;
  closed = false;
  sent: Array<[number, number[]]> = [];
  private listeners = new Set<(event: WebHidInputReport) => void>();
  constructor(
    readonly vendorId = 0x0525,
    readonly productId = 0xffff,
    readonly productName = 'DSP',
  ) {}
  async open() {
    this.opened = true;
    this.opens += 1;
  }
  async close() {
    this.closed = true;
    this.opened = false;
  }
  async sendReport(reportId: number, data: Uint8Array) {
    this.sent.push([reportId, Array.from(data)]);
  }
  addEventListener(_type: 'inputreport', listener: (event: WebHidInputReport) => void) {
    this.listeners.add(listener);
  }
  removeEventListener(_type: 'inputreport', listener: (event: WebHidInputReport) => void) {
    this.listeners.delete(listener);
  }
  get listenerCount() {
    return this.listeners.size;
  }
  /** Delivers one input report. */
  report(data: number[]) {
    const view = new DataView(Uint8Array.from(data).buffer);
    for (const l of [...this.listeners]) l({ reportId: 0, data: view });
  }
}

/**
 * A WebHID with `granted` devices; its chooser records the filters and
 * answers with `pick` (a list, or the error to reject with).
 */
export function fakeWebHid(granted: WebHidDevice[] = [], pick: WebHidDevice[] | Error | DOMException = []) {
  const requests: Array<{ filters: WebHidFilter[] }> = [];
  const hid: WebHid = {
    requestDevice: async (options) => {
      requests.push(options);
      if (!Array.isArray(pick)) throw pick;
      return pick;
    },
    getDevices: async () => granted,
  };
  return { hid, requests };
}
