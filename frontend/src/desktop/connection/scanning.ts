/** Listing serial ports and scanning for Bluetooth amplifiers. */
import { type ConnectionService, type DeviceInfo, isHostRuntime } from '@/platform';
import { familyMayAdvertiseAs, familyOfBleName } from '@/sessions';
import { BLE_SCAN_STOP_LIMIT_MS, connectTimings } from './timings';
import type { SerialPortLike } from './recognition';

export interface ListedPort extends SerialPortLike {
  name: string;
  vid: number | null;
  pid: number | null;
}

const SERIAL_TYPES: ReadonlySet<string> = new Set(['usb', 'unknown', 'pci']);

function toPort(d: Record<string, unknown>): ListedPort {
  const id = String(d.id ?? '');
  const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
  return {
    id,
    name: (typeof d.name === 'string' && d.name) || (typeof d.product === 'string' && d.product) || id,
    product: typeof d.product === 'string' ? d.product : null,
    manufacturer: typeof d.manufacturer === 'string' ? d.manufacturer : null,
    device_type: typeof d.device_type === 'string' ? d.device_type : null,
    vid: num(d.vid),
    pid: num(d.pid),
  };
}

/** Serial ports of the kinds an amplifier can sit behind. */
export async function listSerialPorts(
  service: Pick<ConnectionService, 'listSerialDevices'> & Partial<Pick<ConnectionService, 'listDevices'>>,
): Promise<ListedPort[]> {
  const raw = (
    typeof service.listSerialDevices === 'function' ? await service.listSerialDevices() : await service.listDevices!()
  ) as Array<Record<string, unknown>>;
  return raw.filter((d) => SERIAL_TYPES.has(String(d.device_type ?? 'unknown'))).map(toPort);
}

export interface BleEntry {
  id: string;
  name: string;
}

const isBluetooth = (d: DeviceInfo) => d.device_type === 'bluetooth';
const shownName = (d: DeviceInfo) => String(d.name || (d.product as string | undefined) || '');

/** Whether a Bluetooth device may be one of ours (a name a family claims or may advertise under, no name, or "zuno"). */
export function isCandidateBleName(name: string): boolean {
  const lower = name.toLowerCase();
  return familyOfBleName(name) !== null || lower === '' || lower.includes('zuno') || familyMayAdvertiseAs(name);
}

export interface ScanOptions {
  desktop?: boolean;
  sleep?: (ms: number) => Promise<void>;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Scans for Bluetooth amplifiers for `ms` and lists the candidates. */
export async function scanBle(
  service: Pick<ConnectionService, 'startBleScan' | 'listDevices'> & { isBleScanActive?: () => boolean },
  ms: number = connectTimings.bleScanMs,
  options: ScanOptions = {},
): Promise<BleEntry[]> {
  const sleep = options.sleep ?? wait;
  try {
    await service.startBleScan();
  } catch (error) {
    console.warn('[DSP] BLE startScan failed (probably already running):', error);
  }
  if (options.desktop ?? isHostRuntime()) await sleep(ms);
  else if (service.isBleScanActive?.()) await sleep(Math.min(ms, 2500));
  try {
    const devices = await service.listDevices();
    return devices
      .filter(isBluetooth)
      .filter((d) => isCandidateBleName(shownName(d)))
      .map((d) => ({ id: String(d.id), name: shownName(d) }));
  } catch (error) {
    console.warn('[DSP] BLE listDevices failed:', error);
    return [];
  }
}

/** Stops the scan, waiting at most 1500 ms for the answer. */
export async function stopBleScanBounded(
  service: Pick<ConnectionService, 'stopBleScan'>,
  limitMs = BLE_SCAN_STOP_LIMIT_MS,
): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<'limit'>((resolve) => {
    timer = setTimeout(() => resolve('limit'), limitMs);
  });
  const stop = service.stopBleScan().then(
    () => 'done' as const,
    () => 'done' as const,
  );
  const outcome = await Promise.race([stop, limit]);
  clearTimeout(timer);
  if (outcome === 'limit') console.warn(`[DSP] BLE scan stop did not answer in ${limitMs} ms — continuing without it`);
}
