/**
 * The home page's USB media warning: while a phone is the amplifier's USB
 * host and the digital input may take its audio, the phone's sounds reach
 * the speakers wherever the routing sends that input.
 */
import type { ChannelDescriptor } from '@/models';
import type { CompactConnection, CompactLink } from '@/compact/state/uiStore';

/** Digital-source force codes under which the USB audio can be the digital source: not forced, forced to USB. */
const USB_AUDIO_FORCE_CODES = new Set([0, 4]);

export const USB_MEDIA_EVENTS = [
  'routingWeight',
  'routingReset',
  'stateLoaded',
  'presetReplaced',
  'connected',
] as const;

export function usbMediaWarning(input: {
  link: CompactLink | null;
  /** The digital-source force code; null while unknown (counted as not forced). */
  force: number | null;
  inputs: readonly ChannelDescriptor[];
  /** Weights by output, then routing column. */
  matrix: readonly (readonly number[])[];
  /** The input of each routing column, when the columns are not the inputs in order. */
  columnInputs?: readonly number[];
}): boolean {
  if (input.link !== 'usb' || !USB_AUDIO_FORCE_CODES.has(input.force ?? 0)) return false;
  const digital = new Set(input.inputs.filter((c) => c.subtype === 'digital').map((c) => c.index));
  if (digital.size === 0) return false;
  return input.matrix.some((row) =>
    row.some((weight, column) => weight > 0 && digital.has(input.columnInputs?.[column] ?? column)),
  );
}

/** Counts the connections: every entry into "connected" starts a new generation. */
export function createConnectionGenerations(store: {
  get(): { connection: CompactConnection };
  subscribe(listener: () => void): () => void;
}) {
  let generation = 0;
  let last: CompactConnection = 'disconnected';
  const seen = () => {
    const now = store.get().connection;
    if (now === 'connected' && last !== 'connected') generation += 1;
    last = now;
  };
  seen();
  store.subscribe(seen);
  let dismissed = -1;
  return {
    current: () => generation,
    dismissed: () => dismissed === generation,
    dismiss: () => {
      dismissed = generation;
    },
  };
}

export const USB_ALWAYS_OPEN_HINT_KEY = 'zuno-mobile-usb-always-open-hint';

/** The amplifier's key in the dismissed list: vendor id, product id and serial joined by ":". */
export const usbHintKey = (id: { vendorId: number; productId: number; serial: string }): string =>
  `${id.vendorId}:${id.productId}:${id.serial}`;

function dismissedHints(storage: Pick<Storage, 'getItem'> | null): string[] {
  try {
    const list = JSON.parse(storage?.getItem(USB_ALWAYS_OPEN_HINT_KEY) ?? '[]') as unknown;
    return Array.isArray(list) ? list.filter((x): x is string => typeof x === 'string') : [];
  } catch {
    return [];
  }
}

/** Whether the "always open" tip was dismissed for this amplifier. */
export const usbHintDismissed = (storage: Pick<Storage, 'getItem'> | null, key: string): boolean =>
  dismissedHints(storage).includes(key);

/** Dismisses the tip for this amplifier (kept in the stored list). */
export function dismissUsbHint(storage: Pick<Storage, 'getItem' | 'setItem'> | null, key: string): void {
  const list = dismissedHints(storage);
  if (list.includes(key)) return;
  try {
    storage?.setItem(USB_ALWAYS_OPEN_HINT_KEY, JSON.stringify([...list, key]));
  } catch {
    /* shown again next time */
  }
}
