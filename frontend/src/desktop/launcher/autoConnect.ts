/** Which device the launcher opens on its own after the first scan. */

export type AutoCandidateKind = 'port' | 'hid' | 'handshakeBle' | 'familyBle' | 'network';

/** The first device found of each kind: a serial port, another family's USB-HID or Bluetooth device, a network device. */
export interface AutoCandidates<T> {
  port: T | null;
  hid: T | null;
  handshakeBle: T | null;
  familyBle: T | null;
  network: T | null;
}

const ORDER: Record<'usb' | 'bluetooth', readonly AutoCandidateKind[]> = {
  usb: ['port', 'hid', 'handshakeBle', 'familyBle', 'network'],
  bluetooth: ['handshakeBle', 'familyBle', 'port', 'hid', 'handshakeBle', 'familyBle', 'network'],
};

/** The first present candidate in the order of the preferred transport. */
export function pickAutoConnect<T>(
  candidates: AutoCandidates<T>,
  preferred: 'usb' | 'bluetooth',
): { kind: AutoCandidateKind; item: T } | null {
  for (const kind of ORDER[preferred]) {
    const item = candidates[kind];
    if (item !== null) return { kind, item };
  }
  return null;
}
