/**
 * The window's connection service: the host's in the desktop application,
 * created once and shared by every caller; in a plain browser with hardware
 * access the browser's own service; none otherwise (simulated devices do not
 * need one).
 */
import { type ConnectionService, HostConnectionService, canUseBrowserHardware } from '@/platform';
import { getHostBridge } from '@/platform/host/current';

export type ServiceFactory = () => Promise<ConnectionService | null>;

async function defaultFactory(): Promise<ConnectionService | null> {
  const bridge = getHostBridge();
  if (bridge) return HostConnectionService.create(bridge);
  // A plain browser with Web Serial, WebUSB or Web Bluetooth opens links itself.
  if (canUseBrowserHardware()) return (await import('@/platform/web/webConnection')).browserConnectionService();
  return null;
}

let factory: ServiceFactory = defaultFactory;
let creation: Promise<ConnectionService | null> | null = null;
let created: ConnectionService | null = null;
let externalOwner = false;

/** Creates the service once; concurrent callers share the one creation. */
export function getConnectionService(): Promise<ConnectionService | null> {
  if (!creation) {
    creation = factory().then(
      (service) => {
        created = service;
        return service;
      },
      (error) => {
        console.warn('[DSP] Connection service creation failed:', error);
        creation = null;
        return null;
      },
    );
  }
  return creation;
}

/** The created (or being created) service, without creating one. */
export async function peekConnectionService(): Promise<ConnectionService | null> {
  if (created) return created;
  if (!creation) return null;
  try {
    return await creation;
  } catch {
    return null;
  }
}

/** The service for identification probes: none while the firmware updater holds the link. */
export function probeService(): Promise<ConnectionService | null> {
  return externalOwner ? Promise.resolve(null) : getConnectionService();
}

export function setExternalLinkOwner(held: boolean): void {
  externalOwner = held;
}

export const isExternalLinkOwner = (): boolean => externalOwner;

/** Replaces how the service is made (tests, the browser build); forgets the current one. */
export function setConnectionServiceFactory(next: ServiceFactory | null): void {
  factory = next ?? defaultFactory;
  creation = null;
  created = null;
}
