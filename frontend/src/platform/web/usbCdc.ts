/**
 * A USB serial adapter of the CDC-ACM class driven over WebUSB, shaped like
 * a Web Serial port (`getInfo`, `open`, `close`, `readable`, `writable`) so
 * the browser connection service reads and writes both the same way.
 */

const LINE_SETTINGS = ['app.usb.lineSettings', 'app.usb.lineSettingsStatus'] as const;
const LINE_STATE = ['app.usb.lineState', 'app.usb.lineStateStatus'] as const;

/**
 * A failure of the USB serial driver, with the text key and values the page
 * shows it with; the message, for logs, is the key and its values (this layer
 * has no text tables).
 */
export class WebUsbCdcError extends Error {
  override name = 'WebUsbCdcError';
  constructor(
    readonly i18nKey: string,
    readonly i18nParams: Record<string, string> = {},
  ) {
    super(Object.keys(i18nParams).length ? `${i18nKey} ${JSON.stringify(i18nParams)}` : i18nKey);
  }
}

/** The parts of a WebUSB device this driver uses. */
export interface UsbEndpointLike {
  endpointNumber: number;
  direction: 'in' | 'out';
  type: 'bulk' | 'interrupt' | 'isochronous';
}
export interface UsbAlternateLike {
  interfaceClass: number;
  endpoints: UsbEndpointLike[];
}
export interface UsbInterfaceLike {
  interfaceNumber: number;
  alternates: UsbAlternateLike[];
}
export interface UsbConfigurationLike {
  configurationValue: number;
  interfaces: UsbInterfaceLike[];
}
export interface UsbTransferResult {
  status: 'ok' | 'stall' | 'babble';
  data?: DataView;
  bytesWritten?: number;
}
export interface UsbDeviceLike {
  vendorId: number;
  productId: number;
  productName?: string;
  opened: boolean;
  configuration: UsbConfigurationLike | null;
  configurations: UsbConfigurationLike[];
  open(): Promise<void>;
  close(): Promise<void>;
  selectConfiguration(value: number): Promise<void>;
  claimInterface(n: number): Promise<void>;
  releaseInterface(n: number): Promise<void>;
  controlTransferOut(
    setup: { requestType: 'class'; recipient: 'interface'; request: number; value: number; index: number },
    data?: ArrayBufferView,
  ): Promise<UsbTransferResult>;
  transferIn(endpoint: number, length: number): Promise<UsbTransferResult>;
  transferOut(endpoint: number, data: ArrayBufferView): Promise<UsbTransferResult>;
  clearHalt(direction: 'in' | 'out', endpoint: number): Promise<void>;
}

export const CDC_CLASS_COMMUNICATIONS = 2;
export const CDC_CLASS_DATA = 10;
export const SET_LINE_CODING = 0x20;
export const SET_CONTROL_LINE_STATE = 0x22;
export const USB_READ_LENGTH = 16384;

export interface CdcInterfaces {
  control: number;
  data: number;
  inEndpoint: number;
  outEndpoint: number;
}

/** The CDC interfaces of the selected (else the first) configuration, or null without a usable data interface. */
export function findCdcInterfaces(device: UsbDeviceLike): CdcInterfaces | null {
  const config = device.configuration ?? device.configurations[0];
  if (!config) return null;
  let control: number | null = null;
  let data: CdcInterfaces | null = null;
  for (const iface of config.interfaces) {
    for (const alt of iface.alternates) {
      if (alt.interfaceClass === CDC_CLASS_COMMUNICATIONS && control === null) control = iface.interfaceNumber;
      if (alt.interfaceClass === CDC_CLASS_DATA && data === null) {
        const inEp = alt.endpoints.find((e) => e.type === 'bulk' && e.direction === 'in');
        const outEp = alt.endpoints.find((e) => e.type === 'bulk' && e.direction === 'out');
        if (inEp && outEp)
          data = {
            control: -1,
            data: iface.interfaceNumber,
            inEndpoint: inEp.endpointNumber,
            outEndpoint: outEp.endpointNumber,
          };
      }
    }
  }
  if (!data) return null;
  return { ...data, control: control ?? data.data };
}

export class WebUsbCdcPort {
  readable: ReadableStream<Uint8Array> | null = null;
  writable: WritableStream<Uint8Array> | null = null;
  private interfaces: CdcInterfaces;

  constructor(readonly device: UsbDeviceLike) {
    const found = findCdcInterfaces(device);
    if (!found) throw new WebUsbCdcError('app.usb.notCdc');
    this.interfaces = found;
  }

  getInfo(): { usbVendorId: number; usbProductId: number } {
    return { usbVendorId: this.device.vendorId, usbProductId: this.device.productId };
  }

  async open({ baudRate }: { baudRate: number }): Promise<void> {
    if (this.readable) return;
    const device = this.device;
    if (!device.opened) await device.open();
    if (!device.configuration) await device.selectConfiguration(1);
    const found = findCdcInterfaces(device);
    if (!found) throw new WebUsbCdcError('app.usb.noEndpoints');
    this.interfaces = found;
    if (found.control !== found.data) await device.claimInterface(found.control).catch(() => undefined);
    await device.claimInterface(found.data);
    // A rate the adapter refuses would leave it at its default: that is an error, not silence.
    const lineCoding = new Uint8Array(7);
    new DataView(lineCoding.buffer).setUint32(0, baudRate, true);
    lineCoding[6] = 8;
    await this.control(SET_LINE_CODING, 0, lineCoding, LINE_SETTINGS);
    await this.control(SET_CONTROL_LINE_STATE, 0x01 | 0x02, undefined, LINE_STATE).catch(() => undefined);
    this.readable = new ReadableStream<Uint8Array>({
      pull: async (controller) => {
        for (;;) {
          const result = await device.transferIn(found.inEndpoint, USB_READ_LENGTH);
          if (result.status === 'stall') {
            await device.clearHalt('in', found.inEndpoint);
            continue;
          }
          const view = result.data;
          if (view && view.byteLength > 0) {
            controller.enqueue(new Uint8Array(view.buffer.slice(view.byteOffset, view.byteOffset + view.byteLength)));
            return;
          }
        }
      },
    });
    this.writable = new WritableStream<Uint8Array>({
      write: async (chunk) => {
        const result = await device.transferOut(found.outEndpoint, chunk);
        if (result.status === 'stall') await device.clearHalt('out', found.outEndpoint);
      },
    });
  }

  async close(): Promise<void> {
    this.readable = null;
    this.writable = null;
    const device = this.device;
    const { control, data } = this.interfaces;
    await this.control(SET_CONTROL_LINE_STATE, 0, undefined, LINE_STATE).catch(() => undefined);
    await device.releaseInterface(data).catch(() => undefined);
    if (control !== data) await device.releaseInterface(control).catch(() => undefined);
    await device.close().catch(() => undefined);
  }

  /** `failure`: the keys of the texts a refusal is shown with, with its detail and with its status. */
  private async control(
    request: number,
    value: number,
    data: Uint8Array | undefined,
    failure: readonly [detail: string, status: string],
  ): Promise<void> {
    const setup = {
      requestType: 'class' as const,
      recipient: 'interface' as const,
      request,
      value,
      index: this.interfaces.control,
    };
    let result: UsbTransferResult;
    try {
      result = await this.device.controlTransferOut(setup, data);
    } catch (error) {
      throw new WebUsbCdcError(failure[0], { detail: error instanceof Error ? error.message : String(error) });
    }
    if (result.status !== 'ok') throw new WebUsbCdcError(failure[1], { status: result.status });
  }
}
