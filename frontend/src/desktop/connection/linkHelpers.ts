/** Opening and closing links of the connection service with each family's settings. */
import { makeError } from '@/i18n/errors';
import { DeviceFamily, getFamilyDescriptor } from '@/catalog';
import type { ConnectionService } from '@/platform';
import { familyName, findFamilyLight } from '@/sessions';

/** The line speed of a family (0 is the link's default). */
export const serialBaudOf = (family: DeviceFamily): number => getFamilyDescriptor(family).serialBaud;

export async function openSerial(service: ConnectionService, port: string, family: DeviceFamily): Promise<void> {
  await service.connectSerial({ portName: port, baudRate: serialBaudOf(family) });
}

/** Opens the family's serial-over-Bluetooth-LE link with the characteristics its plugin registers. */
export async function openBle(service: ConnectionService, family: DeviceFamily, deviceId: string): Promise<void> {
  const characteristics = findFamilyLight(family)?.connection?.bleCharacteristics;
  if (!characteristics)
    throw makeError(
      'app.connection.errors.noBleSerial',
      { family: familyName(family) },
      { message: `${familyName(family)} devices have no Bluetooth LE serial link` },
    );
  await service.connectBle({ deviceId, ...characteristics });
}

export async function openWifi(service: Partial<ConnectionService>, host: string, port: number): Promise<void> {
  if (typeof service.connectWifi !== 'function')
    throw makeError('app.connection.errors.noTcp', {}, { message: 'This platform does not support TCP/WiFi' });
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
