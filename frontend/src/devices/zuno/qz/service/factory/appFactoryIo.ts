/** The fixture's port list, link and Bluetooth in the application: the window's connection service. */
import { DeviceFamily } from '@/catalog';
import {
  connectionController,
  listSerialPorts,
  recognizeSerialDevice,
  scanBle,
  stopBleScanBounded,
  getConnectionService,
} from '@/desktop';
import type { QzEngineController } from '@/devices/zuno/qz/dspEngine/controller';
import { isHostRuntime, type ConnectionService } from '@/platform';
import { createController } from '@/sessions';
import { noConnectionService } from './bleSteps';
import type { FactoryBle, FactoryIo } from './fixture';

async function requireService(): Promise<ConnectionService> {
  const service = await getConnectionService();
  if (!service) throw noConnectionService();
  return service;
}

const appBle: FactoryBle = {
  scan: async () => scanBle(await requireService()),
  stopScan: async () => stopBleScanBounded(await requireService()),
  connect: async (device, tx, rx) =>
    (await requireService()).connectBle({ deviceId: device.id, txCharacteristicUuid: tx, rxCharacteristicUuid: rx }),
  async createController() {
    const controller = createController({
      family: DeviceFamily.QZ,
      connection: await requireService(),
    }) as QzEngineController & { protocol?: { setConnectionType(type: 'bluetooth'): void } };
    controller.protocol?.setConnectionType('bluetooth');
    return controller;
  },
};

export const appFactoryIo: FactoryIo = {
  async listSerialDevices() {
    return (await listSerialPorts(await requireService())).map((p) => ({
      id: p.id,
      name: p.name || null,
      vid: p.vid,
      pid: p.pid,
    }));
  },
  guessFamily: (port) => (recognizeSerialDevice(port)?.family === DeviceFamily.QZ ? DeviceFamily.QZ : null),
  async connectPort(port, family) {
    await connectionController.connectPort(port.id, family ?? undefined);
  },
  async disconnect() {
    await connectionController.disconnectDevice();
    // A Bluetooth link opened for the diagnosis is held by the service, not the session.
    const service = await getConnectionService();
    if (service && (await service.isConnected())) await service.disconnect();
  },
  get ble() {
    return isHostRuntime() ? appBle : null;
  },
};
