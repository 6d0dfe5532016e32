/** Which device the launcher opens on its own after the first scan. */

export type AutoCandidateKind = 'port' | 'quellaHid' | 'qzBle' | 'quellaBle' | 'morvik';

export interface AutoCandidates<T> {
  port: T | null;
  quellaHid: T | null;
  qzBle: T | null;
  quellaBle: T | null;
  morvik: T | null;
}

const ORDER: Record<'usb' | 'bluetooth', readonly AutoCandidateKind[]> = {
  usb: ['port', 'quellaHid', 'qzBle', 'quellaBle', 'morvik'],
  bluetooth: ['qzBle', 'quellaBle', 'port', 'quellaHid', 'qzBle', 'quellaBle', 'morvik'],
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
