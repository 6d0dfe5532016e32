/**
 * Report I/O of a Quella processor over USB HID: 64-byte frames out, 64-byte
 * reports in. Two carriers implement it: the desktop host's HID commands and
 * the browser's WebHID.
 */

/** USB identity of a Quella processor. */
export const QUELLA_HID_VENDOR_ID = 0x0525;
export const QUELLA_HID_PRODUCT_ID = 0xffff;

/** A frame; it travels as an output report of 65 bytes whose first byte is the report id 0. */
export const QUELLA_FRAME_BYTES = 64;
export const QUELLA_REPORT_BYTES = 65;

export interface QuellaReportIo {
  /** Sends one 64-byte frame. */
  write(frame: Uint8Array): Promise<void>;
  /** The next 64-byte report, or a QuellaTimeoutError when none came within timeoutMs. */
  read(timeoutMs: number): Promise<Uint8Array>;
  close(): Promise<void>;
}

/** A 65-byte report starting with the report id 0 loses that byte; anything else passes unchanged. */
export function normaliseQuellaReport(bytes: Uint8Array | readonly number[]): Uint8Array {
  const report = bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes);
  if (report.length === QUELLA_REPORT_BYTES && report[0] === 0) return report.slice(1);
  return report;
}
