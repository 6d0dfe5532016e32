/**
 * The launcher's rules apart from the page: the stored settings, the texts a
 * failed connect becomes, the signal dots, the row order and which device an
 * automatic connect opens.
 */
import type { TextKey } from '@/sessions';

export const LAUNCHER_SETTINGS_KEY = 'zuno-mobile-launcher-settings';
export const BLE_SCAN_MS = 10000;

export type PreferredTransport = 'usb' | 'bluetooth';

export interface LauncherSettings {
  autoConnect: boolean;
  preferredTransport: PreferredTransport;
}

export const DEFAULT_LAUNCHER_SETTINGS: LauncherSettings = Object.freeze({
  autoConnect: false,
  preferredTransport: 'usb',
});

type Store = Pick<Storage, 'getItem' | 'setItem'>;

/** The stored settings; invalid fields are ignored. */
export function readLauncherSettings(storage: Store | null): LauncherSettings {
  let stored: Record<string, unknown> = {};
  try {
    const parsed = JSON.parse(storage?.getItem(LAUNCHER_SETTINGS_KEY) ?? '{}') as unknown;
    if (parsed && typeof parsed === 'object') stored = parsed as Record<string, unknown>;
  } catch {
    /* defaults */
  }
  return {
    autoConnect: typeof stored.autoConnect === 'boolean' ? stored.autoConnect : DEFAULT_LAUNCHER_SETTINGS.autoConnect,
    preferredTransport:
      stored.preferredTransport === 'usb' || stored.preferredTransport === 'bluetooth'
        ? stored.preferredTransport
        : DEFAULT_LAUNCHER_SETTINGS.preferredTransport,
  };
}

/** Writes the merge of the stored and the new values; returns it. */
export function writeLauncherSettings(storage: Store | null, change: Partial<LauncherSettings>): LauncherSettings {
  const next = { ...readLauncherSettings(storage), ...change };
  try {
    storage?.setItem(LAUNCHER_SETTINGS_KEY, JSON.stringify(next));
  } catch {
    /* not kept */
  }
  return next;
}

/** Signal dots of a Bluetooth row: 4 at −55 dBm and stronger, 3 at −70, 2 at −85, else 1; none without RSSI. */
export function signalDots(rssi: number | null | undefined): number {
  if (rssi === null || rssi === undefined || !Number.isFinite(rssi)) return 0;
  if (rssi >= -55) return 4;
  if (rssi >= -70) return 3;
  if (rssi >= -85) return 2;
  return 1;
}

export type IssueKind = 'failed' | 'pinCancelled' | 'firmwareUpdate' | 'appUpdate';
export type FailureClass = 'bluetooth' | 'usb' | 'link' | 'unanswered' | 'busy' | 'handshake';

/** What a failed connect leaves on its row. */
export interface RowIssue {
  kind: IssueKind;
  failure: FailureClass | null;
  message: TextKey;
  hint: TextKey | null;
  /** The raw error text under "Technical details"; none for "busy". */
  detail: string | null;
}

const CLASS_TEXTS: Record<Exclude<FailureClass, 'unanswered'>, { message: string; hint: string }> = {
  bluetooth: { message: 'mobile.launcher.err.bluetooth', hint: 'mobile.launcher.err.bluetoothHint' },
  usb: { message: 'mobile.launcher.err.usb', hint: 'mobile.launcher.err.usbHint' },
  link: { message: 'mobile.launcher.err.link', hint: 'mobile.launcher.err.linkHint' },
  busy: { message: 'mobile.launcher.err.busy', hint: 'mobile.launcher.err.busyHint' },
  handshake: { message: 'mobile.launcher.err.handshake', hint: 'mobile.launcher.err.handshakeHint' },
};

interface ErrorLike {
  name?: string;
  message?: string;
  link?: string;
  kind?: string;
  decision?: string | null;
  firmware?: string | null;
  refusal?: { kind?: string; required?: string | null } | null;
}

/** The texts of a firmware refusal: the long form after the user answered, the short one without an answer. */
function firmwareIssueText(e: ErrorLike, min: string): TextKey {
  const kind = e.refusal?.kind ?? 'floor';
  const answered = e.decision !== null && e.decision !== undefined;
  const params = { fw: e.firmware ?? '', required: e.refusal?.required ?? min, min };
  if (kind === 'noApprovedFirmware') {
    return { key: answered ? 'mobile.launcher.fwNoApprovedNotOpened' : 'mobile.launcher.fwNoApproved', params };
  }
  if (kind === 'stable')
    return { key: answered ? 'mobile.launcher.fwStableNotOpened' : 'mobile.launcher.fwStable', params };
  return { key: answered ? 'mobile.launcher.fwOldNotOpened' : 'mobile.launcher.fwOld', params };
}

/** The issue a failed connect leaves; `action` is the upper-cased button label the hint names. */
export function issueOfError(
  error: unknown,
  action: string,
  minFirmware: string,
  /** The family's texts when it recognised the failure as its device not answering the link request. */
  unanswered: { message: TextKey; hint: TextKey } | null = null,
): RowIssue {
  const e = (error && typeof error === 'object' ? error : { message: String(error) }) as ErrorLike;
  const detail = e.message ?? String(error);
  switch (e.name) {
    case 'BlePinCancelledError':
      return {
        kind: 'pinCancelled',
        failure: null,
        message: { key: 'mobile.launcher.pinCancelled' },
        hint: null,
        detail,
      };
    case 'BlePinLinkLostError':
      return { kind: 'failed', failure: null, message: { key: 'mobile.launcher.pinLinkLost' }, hint: null, detail };
    case 'FirmwareFloorLinkLostError':
      return { kind: 'failed', failure: null, message: { key: 'mobile.launcher.fwOldLinkLost' }, hint: null, detail };
    case 'FirmwareGateError':
      if (e.kind === 'app') {
        return {
          kind: 'appUpdate',
          failure: null,
          message: { key: 'mobile.launcher.appUpdateRequired', params: { msg: detail } },
          hint: null,
          detail,
        };
      }
      return { kind: 'firmwareUpdate', failure: null, message: firmwareIssueText(e, minFirmware), hint: null, detail };
    default:
      break;
  }
  if (unanswered) {
    return {
      kind: 'failed',
      failure: 'unanswered',
      message: unanswered.message,
      hint: { key: unanswered.hint.key, params: { ...unanswered.hint.params, action } },
      detail,
    };
  }
  let failure: Exclude<FailureClass, 'unanswered'>;
  if (e.name === 'LinkOpenError') failure = e.link === 'ble' ? 'bluetooth' : e.link === 'usb' ? 'usb' : 'link';
  else if (e.name === 'ConnectInProgressError') failure = 'busy';
  else failure = 'handshake';
  const texts = CLASS_TEXTS[failure];
  return {
    kind: 'failed',
    failure,
    message: { key: texts.message },
    hint: { key: texts.hint, params: { action } },
    detail: failure === 'busy' ? null : detail,
  };
}

export interface RowOrderInput<T> {
  network: T[];
  ble: T[];
  usb: T[];
}

/** The network row first; then Bluetooth before USB when Bluetooth is preferred, USB first otherwise. */
export function orderRows<T>(rows: RowOrderInput<T>, preferred: PreferredTransport): T[] {
  return preferred === 'bluetooth'
    ? [...rows.network, ...rows.ble, ...rows.usb]
    : [...rows.network, ...rows.usb, ...rows.ble];
}

export interface AutoCandidates<U, B> {
  usb: U | null;
  ble: B | null;
  usbDone: boolean;
  bleDone: boolean;
}

/**
 * Which candidate an automatic connect opens now: the preferred link's
 * first; before the Bluetooth scan is done only a USB candidate with USB
 * preferred; once both looks are done, any.
 */
export function pickAutoCandidate<U, B>(
  c: AutoCandidates<U, B>,
  preferred: PreferredTransport,
): { kind: 'usb'; device: U } | { kind: 'ble'; device: B } | null {
  if (!c.bleDone) return preferred === 'usb' && c.usb ? { kind: 'usb', device: c.usb } : null;
  if (!c.usbDone) return null;
  const order: ('usb' | 'ble')[] = preferred === 'bluetooth' ? ['ble', 'usb'] : ['usb', 'ble'];
  for (const kind of order) {
    if (kind === 'usb' && c.usb) return { kind, device: c.usb };
    if (kind === 'ble' && c.ble) return { kind, device: c.ble };
  }
  return null;
}

/** Signal bars of a Bluetooth row: 4 from -55 dBm, 3 from -70, 2 from -85, else 1; none without a reading. */
export function signalBars(rssi: number | undefined | null): 0 | 1 | 2 | 3 | 4 {
  if (typeof rssi !== 'number' || !Number.isFinite(rssi)) return 0;
  return rssi >= -55 ? 4 : rssi >= -70 ? 3 : rssi >= -85 ? 2 : 1;
}
