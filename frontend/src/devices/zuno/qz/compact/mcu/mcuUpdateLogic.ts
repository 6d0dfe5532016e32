/**
 * The compact firmware update's own steps, over the Android shell's
 * plug-ins: the serial link for firmware work (the native USB list and its
 * permission), the amplifier's state on USB, the settings backup kept in the
 * app's storage until it is restored, the run records kept there, the choice
 * between a kept and a fresh backup, the wait for another tuner to leave, and
 * why START UPDATE is locked. The shell is absent in this build: every part
 * works on the plug-in contract and is tested with the fake registry.
 */
import { UsbPermissionDeniedError, requirePlugin, type NativePreferencesPlugin } from '@/compact';
import { backupIdentity, backupMatchesDevice, backupSerial, chooseBackup, type PortEntry } from '@/firmware';
import type { ConnectionService, SerialConnectOptions } from '@/platform';
import { HOST_CLIENT_BLE } from '@/devices/zuno/qz/protocol/constants';
import {
  pickBootloaderDevice,
  pickFirmwareDevice,
  pickFirmwareDeviceStrict,
} from '@/devices/zuno/qz/firmware/flashSteps';

export const PENDING_BACKUP_KEY = 'qz.pendingFirmwareBackup';
export const RUN_RECORDS_KEY = 'qz.firmwareRunRecords';
export const RUN_RECORDS_MAX = 10;
export const APP_STORAGE_PREFIX = 'app-storage/';
export const USB_PERMISSION_TEXT =
  "Android did not allow access to the amp's USB port. Allow the USB permission when Android asks, then try again.";

// ── Serial link for firmware work ───────────────────────────────────────

/** The attached USB serial devices as port entries: id as text, ids, name = product name, product = manufacturer. */
export async function listFirmwarePorts(): Promise<PortEntry[]> {
  const { devices } = await requirePlugin('ZunoUsbSerial').list();
  return devices.map((d) => ({
    id: String(d.deviceId),
    vid: d.vendorId,
    pid: d.productId,
    name: d.productName,
    product: d.manufacturer,
  }));
}

/** Checks, then asks for, the permission to open the port; a refusal is a `UsbPermissionDeniedError`. */
export async function ensureUsbPermission(portId: string): Promise<void> {
  const usb = requirePlugin('ZunoUsbSerial');
  const deviceId = Number(portId);
  if ((await usb.hasPermission({ deviceId })).granted) return;
  if (!(await usb.requestPermission({ deviceId })).granted) throw new UsbPermissionDeniedError(USB_PERMISSION_TEXT);
}

/**
 * The serial link for firmware work: the connection service with the native
 * USB list as its device list, and ports opened at 115200 baud without
 * automatic reconnect once the USB permission was checked (or granted).
 */
export function createFirmwareLink(service: ConnectionService): ConnectionService {
  return new Proxy(service, {
    get(target, prop) {
      if (prop === 'listDevices' || prop === 'listSerialDevices') return listFirmwarePorts;
      if (prop === 'connectSerial')
        return async (options: SerialConnectOptions) => {
          await ensureUsbPermission(options.portName);
          await target.connectSerial({ portName: options.portName, baudRate: 115200, autoReconnect: false });
        };
      const value = Reflect.get(target, prop, target) as unknown;
      return typeof value === 'function' ? (value as (...a: unknown[]) => unknown).bind(target) : value;
    },
  });
}

// ── The amplifier on USB ────────────────────────────────────────────────

export interface McuDeviceStatus {
  bootloaderMode: boolean;
  deviceFound: boolean;
  firmwareDeviceFound: boolean;
}

export const NO_DEVICE: McuDeviceStatus = { bootloaderMode: false, deviceFound: false, firmwareDeviceFound: false };

export function mcuDeviceStatus(ports: readonly PortEntry[]): McuDeviceStatus {
  const bootloaderMode = pickBootloaderDevice(ports) !== null;
  return {
    bootloaderMode,
    deviceFound: pickFirmwareDevice(ports) !== null || bootloaderMode,
    firmwareDeviceFound: pickFirmwareDeviceStrict(ports) !== null,
  };
}

/** The status read now; a failing list clears all three. */
export async function readMcuDeviceStatus(
  list: () => Promise<PortEntry[]> = listFirmwarePorts,
): Promise<McuDeviceStatus> {
  try {
    return mcuDeviceStatus(await list());
  } catch {
    return NO_DEVICE;
  }
}

/** Recovery: the amplifier shows only its bootloader. */
export const inRecovery = (s: McuDeviceStatus): boolean => s.bootloaderMode && !s.firmwareDeviceFound;

/** The text key of the device card. */
export function deviceCardKey(s: McuDeviceStatus, pendingBackup: boolean): string {
  if (inRecovery(s)) return pendingBackup ? 'mobile.mcu.recoveryModeBackupKept' : 'mobile.mcu.recoveryMode';
  return s.deviceFound ? 'mobile.mcu.qzDetected' : 'mobile.mcu.noPpAttached';
}

/** Why START UPDATE is locked (in this order), or null. */
export function mcuStartBlocker(s: {
  running: boolean;
  downloading: boolean;
  device: McuDeviceStatus;
  hasFirmware: boolean;
  hasBootloader: boolean;
  peerHost: boolean;
}): string | null {
  if (s.running) return null;
  if (s.downloading) return 'mobile.mcu.lockLoading';
  if (!s.device.deviceFound) return 'mobile.mcu.lockNoAmp';
  if (!s.hasFirmware && !s.hasBootloader) return 'mobile.mcu.lockNoFile';
  if (s.peerHost) return 'mobile.mcu.peerHostBlocked';
  if (inRecovery(s.device) && !s.hasFirmware) return 'mobile.mcu.lockRecoveryFirmware';
  return null;
}

// ── The backup kept in the app's storage ────────────────────────────────

export interface PendingBackup {
  json: string;
  /** ISO-8601 time. */
  savedAt: string;
  serialNumber?: string;
  model?: number;
  /** An update erased the amplifier after this backup was taken. */
  ampErased: boolean;
  restored?: boolean;
}

/** The serial number and model copied from the backup, when it names them. */
const identity = (json: string): Pick<PendingBackup, 'serialNumber' | 'model'> => {
  const id = backupIdentity(json);
  return id ? { serialNumber: id.serial, ...(id.model !== null ? { model: id.model } : {}) } : {};
};

export interface PendingBackupStore {
  /** The kept backup; one marked restored, or unreadable, counts as none. */
  load(): Promise<PendingBackup | null>;
  /** Keeps a fresh backup; a storage failure is "The backup could not be saved in the app's storage: …". */
  save(json: string, savedAt: Date, ampErased: boolean): Promise<PendingBackup>;
  markErased(): Promise<void>;
  markRestored(): Promise<void>;
  discard(): Promise<void>;
  /** Puts an earlier entry back as it was (none: removes the kept backup). */
  put(entry: PendingBackup | null): Promise<void>;
}

export class BackupStorageError extends Error {
  constructor(cause: unknown) {
    super(
      `The backup could not be saved in the app's storage: ${cause instanceof Error ? cause.message : String(cause)}`,
    );
    this.name = 'BackupStorageError';
  }
}

export function createPendingBackupStore(
  prefs: NativePreferencesPlugin = requirePlugin('Preferences'),
): PendingBackupStore {
  const read = async (): Promise<PendingBackup | null> => {
    const { value } = await prefs.get({ key: PENDING_BACKUP_KEY });
    if (!value) return null;
    try {
      const entry = JSON.parse(value) as PendingBackup;
      return typeof entry?.json === 'string' ? entry : null;
    } catch {
      return null;
    }
  };
  const write = async (entry: PendingBackup) => {
    try {
      await prefs.set({ key: PENDING_BACKUP_KEY, value: JSON.stringify(entry) });
    } catch (error) {
      throw new BackupStorageError(error);
    }
  };
  const update = async (change: Partial<PendingBackup>) => {
    const entry = await read();
    if (entry) await write({ ...entry, ...change });
  };
  return {
    async load() {
      const entry = await read();
      return entry && !entry.restored ? entry : null;
    },
    async save(json, savedAt, ampErased) {
      const entry: PendingBackup = { json, savedAt: savedAt.toISOString(), ...identity(json), ampErased };
      await write(entry);
      return entry;
    },
    markErased: () => update({ ampErased: true }),
    markRestored: () => update({ restored: true }),
    discard: () => prefs.remove({ key: PENDING_BACKUP_KEY }),
    put: (entry) => (entry ? write(entry) : prefs.remove({ key: PENDING_BACKUP_KEY })),
  };
}

/** The path run records give for the kept backup. */
export const PENDING_BACKUP_PATH = `${APP_STORAGE_PREFIX}${PENDING_BACKUP_KEY}`;

// ── Run records in the app's storage ────────────────────────────────────

export interface StoredRunRecord {
  fileName: string;
  json: string;
}

/** Writes run records newest first, at most ten, one per file name; answers the record's path. */
export function createAppStorageRecordWriter(prefs: NativePreferencesPlugin = requirePlugin('Preferences')) {
  const list = async (): Promise<StoredRunRecord[]> => {
    const { value } = await prefs.get({ key: RUN_RECORDS_KEY });
    try {
      const parsed = value ? (JSON.parse(value) as unknown) : [];
      return Array.isArray(parsed)
        ? parsed.filter((r): r is StoredRunRecord => typeof r?.fileName === 'string' && typeof r?.json === 'string')
        : [];
    } catch {
      return [];
    }
  };
  return {
    list,
    async write(fileName: string, json: string): Promise<string> {
      const kept = (await list()).filter((r) => r.fileName !== fileName);
      const next = [{ fileName, json }, ...kept].slice(0, RUN_RECORDS_MAX);
      await prefs.set({ key: RUN_RECORDS_KEY, value: JSON.stringify(next) });
      return `${APP_STORAGE_PREFIX}${fileName}`;
    },
  };
}

// ── Kept or fresh backup ────────────────────────────────────────────────

export type BackupDecision =
  | { use: 'fresh' }
  | { use: 'kept' }
  /** The kept backup belongs to another amplifier: replace it (after EXPORT, if wanted) or stop. */
  | { ask: 'replace'; oldSerial: string; newSerial: string }
  /** The kept backup of this amplifier was never restored: which settings should it get back? */
  | { ask: 'unrestored'; serial: string; savedAt: string; ampErased: boolean };

/**
 * Which backup the run restores, from the kept one P and the fresh one F read
 * just now; `usedThisSession` when this page already chose P once.
 */
export function decideBackup(
  kept: PendingBackup | null,
  fresh: string | null,
  usedThisSession: boolean,
): BackupDecision {
  if (!kept || !fresh) return { use: 'fresh' };
  if (!chooseBackup(kept.json, fresh).usesKept)
    return { ask: 'replace', oldSerial: backupSerial(kept.json) ?? '—', newSerial: backupSerial(fresh) ?? '—' };
  if (usedThisSession) return { use: 'kept' };
  if (!kept.ampErased) return { use: 'fresh' };
  return {
    ask: 'unrestored',
    serial: backupSerial(kept.json) ?? '—',
    savedAt: kept.savedAt,
    ampErased: kept.ampErased,
  };
}

/** Whether restoring the backup into the connected amplifier needs the "Backup of another amp" question. */
export const restoreNeedsIdentityQuestion = (
  json: string,
  device: { serialNumber?: unknown; model?: unknown },
): boolean => !backupMatchesDevice(json, device);

// ── Another tuner on Bluetooth ──────────────────────────────────────────

export const PEER_SETTLE_MS = 12_000;
export const PEER_POLL_MS = 1_000;

export const hasBluetoothPeer = (mask: number): boolean => (mask & HOST_CLIENT_BLE) !== 0;

/**
 * Waits for a tuner connected over Bluetooth to leave: polls the keep-alive's
 * host mask every second for up to 12 s (a failing keep-alive counts as no
 * peers). Answers whether one is still there; a cancel answers what is known.
 */
export async function waitForPeersToLeave(
  firstMask: number,
  readMask: () => Promise<number>,
  options: {
    sleep?: (ms: number) => Promise<void>;
    now?: () => number;
    signal?: AbortSignal;
  } = {},
): Promise<{ peers: boolean; cancelled: boolean }> {
  const sleep = options.sleep ?? ((ms: number) => new Promise<void>((done) => setTimeout(done, ms)));
  const now = options.now ?? Date.now;
  let peers = hasBluetoothPeer(firstMask);
  const end = now() + PEER_SETTLE_MS;
  while (peers && now() < end) {
    if (options.signal?.aborted) return { peers, cancelled: true };
    await sleep(PEER_POLL_MS);
    if (options.signal?.aborted) return { peers, cancelled: true };
    try {
      peers = hasBluetoothPeer(await readMask());
    } catch {
      peers = false;
    }
  }
  return { peers, cancelled: false };
}
