/** The fixture's port list and link in the application: the host's connection service. */
import { connectionController } from '@/desktop/connection/controller';
import { listSerialPorts } from '@/desktop/connection';
import { getConnectionService } from '@/desktop/connection/serviceAccess';
import type { FactoryIo } from './fixture';

export const appFactoryIo: FactoryIo = {
  async listSerialDevices() {
    const service = await getConnectionService();
    if (!service) throw new Error('no desktop connection service is available');
    return (await listSerialPorts(service)).map((p) => ({ id: p.id, name: p.name || null, vid: p.vid, pid: p.pid }));
  },
  async connectPort(port) {
    await connectionController.connectPort(port.id);
  },
  disconnect: () => connectionController.disconnectDevice(),
};
