/** Opening and closing links of the connection service with each family's settings. */
import { DeviceFamily, getFamilyDescriptor } from '@/catalog';
import { DEFAULT_WIFI_HOST, DEFAULT_WIFI_PORT, type ConnectionService } from '@/platform/connection';

export const QZ_BLE_TX_UUID = '0000fff2-0000-1000-8000-00805f9b34fb';
export const QZ_BLE_RX_UUID = '0000fff1-0000-1000-8000-00805f9b34fb';
/**
 * The link layer's network default, for the device-select dialog's fallback
 * when no network family is registered; everything else asks the family
 * for its endpoint.
 */
export const MORVIK_DEFAULT_HOST = DEFAULT_WIFI_HOST;
export const MORVIK_DEFAULT_PORT = DEFAULT_WIFI_PORT;

/** The line speed of a family (QZ when none is given; 0 is the link's default). */
export const serialBaudOf = (family: DeviceFamily | undefined): number =>
  getFamilyDescriptor(family ?? DeviceFamily.QZ).serialBaud;

export async function openSerial(service: ConnectionService, port: string, family?: DeviceFamily): Promise<void> {
  await service.connectSerial({ portName: port, baudRate: serialBaudOf(family) });
}

export async function openQzBle(service: ConnectionService, deviceId: string): Promise<void> {
  await service.connectBle({ deviceId, txCharacteristicUuid: QZ_BLE_TX_UUID, rxCharacteristicUuid: QZ_BLE_RX_UUID });
}

export async function openWifi(service: Partial<ConnectionService>, host: string, port: number): Promise<void> {
  if (typeof service.connectWifi !== 'function') throw new Error('This platform does not support TCP/WiFi');
  await service.connectWifi({ host, port });
}

/** Closes the service's link when it has one; every error is ignored. */
export async function closeIfConnected(
  service: Pick<ConnectionService, 'isConnected' | 'disconnect'> | null | undefined,
): Promise<void> {
  if (!service) return;
  try {
    if (await service.isConnected()) await service.disconnect();
  } catch {
    // Closing during error handling never fails the caller.
  }
}
