/** Connecting this window to a session window's target, by kind. */
import type { ConnectTarget } from '@/desktop/connectTarget';
import type { ConnectionController } from '@/desktop/connection/controller';
import { createLinkBridge } from './linkBridge';

export function connectToTarget(controller: ConnectionController, target: ConnectTarget): Promise<unknown> {
  switch (target.kind) {
    case 'serial':
      return controller.connectPort(target.port, target.family);
    case 'manual':
      return controller.connectManual(target.family, target.port);
    case 'bluetooth':
      return controller.connectQzBle(target.deviceId, target.name);
    case 'wifi':
      return controller.connectNetwork(target.host, target.port);
    case 'hid':
      return controller.connectHid(target.path, target.family);
    case 'familyBle':
      return controller.connectFamilyBle(target.deviceId, target.name, target.family);
    case 'demo':
      return controller.connectDemo(target.family, { ...(target.options ?? {}) });
    case 'linked':
      return controller.connectLinked(createLinkBridge(target.owner, target.endpointId));
  }
}
