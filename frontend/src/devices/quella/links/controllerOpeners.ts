/** The Quella links as the connection flows open them: over the host's USB HID (WebHID in a browser) or Bluetooth LE. */
import { type ConnectionService, isHostRuntime } from '@/platform';
import { QuellaHidConnection } from '@/devices/quella/plugin/connection';
import { openHostQuellaBleLink, openHostQuellaLink, openWebHidQuellaLink } from './openers';

export const quellaLinkOpeners = {
  async openHid(path: string) {
    const link = isHostRuntime()
      ? await openHostQuellaLink(path)
      : await openWebHidQuellaLink({ id: path || undefined });
    return { connection: new QuellaHidConnection(link), kind: link.kind, handle: link.handle };
  },
  async openBle(service: ConnectionService, deviceId: string, name?: string) {
    const link = await openHostQuellaBleLink(service, deviceId, { name });
    return { connection: new QuellaHidConnection(link), handle: link.handle };
  },
};
