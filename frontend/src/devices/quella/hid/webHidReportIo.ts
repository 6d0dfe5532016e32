/** Quella report I/O over the browser's WebHID (browsers only; not in the desktop application). */
import { makeError } from '@/i18n/errors';
import { QuellaTimeoutError } from '@/devices/quella/errors';
import {
  browserWebHid,
  grantedWebHidDevices,
  requestWebHidDevices,
  webHidDeviceId,
  WebHidReportIo,
  type WebHid,
  type WebHidDevice,
  type WebHidFilter,
} from '@/platform';
import { QUELLA_FRAME_BYTES, QUELLA_HID_PRODUCT_ID, QUELLA_HID_VENDOR_ID, type QuellaReportIo } from './reportIo';

/** The chooser offers the processor's own ids first, then any device of the maker; the granted list is the maker's. */
export const QUELLA_WEBHID_FILTERS: readonly WebHidFilter[] = Object.freeze([
  { vendorId: QUELLA_HID_VENDOR_ID, productId: QUELLA_HID_PRODUCT_ID },
  { vendorId: QUELLA_HID_VENDOR_ID },
]);

/** The processors the user granted to this page. */
export function grantedQuellaWebHid(hid: WebHid | null = browserWebHid()): Promise<WebHidDevice[]> {
  return grantedWebHidDevices(QUELLA_WEBHID_FILTERS, hid);
}

const openIo = (device: WebHidDevice): Promise<QuellaReportIo & { device: WebHidDevice }> =>
  WebHidReportIo.open(device, QUELLA_FRAME_BYTES, () => new QuellaTimeoutError());

/**
 * Opens a granted processor: the one named `id` (see `webHidDeviceId`), or
 * without an id the first granted one; with none granted, asks the user to
 * pick one.
 */
export async function openWebHidQuellaReportIo(
  options: { hid?: WebHid | null; id?: string } = {},
): Promise<QuellaReportIo & { device: WebHidDevice }> {
  const hid = options.hid === undefined ? browserWebHid() : options.hid;
  const granted = await grantedQuellaWebHid(hid);
  if (options.id) {
    const named = granted.find((d) => webHidDeviceId(d) === options.id);
    if (!named)
      throw makeError(
        'app.quella.errors.deviceGone',
        {},
        { message: `USB-HID device ${options.id} is no longer available` },
      );
    return openIo(named);
  }
  const device = granted[0] ?? (await requestWebHidDevices(QUELLA_WEBHID_FILTERS, hid))[0];
  if (!device) throw makeError('app.quella.errors.noDevice', {}, { message: 'no hid founded' });
  return openIo(device);
}
