/**
 * Identification probes of the launcher. Each opens a temporary link of its
 * own and always closes it; failures become results, never exceptions.
 */
import { DeviceFamily, DeviceModel } from '@/catalog';
import { awaitRemoteManifest, modelFirmwareKey, stableFirmwareVersion } from '@/firmware';
import type { ConnectionService } from '@/platform';
import {
  familyLauncherProbe,
  familyName,
  familySerialIdentifiers,
  findFamilyLight,
  handshakeProbeFamily,
  type IdentifyClient,
  type NetworkProbeInfo,
  listEndpoints,
} from '@/sessions';
import { openBle, openSerial } from '@/desktop/connection/linkHelpers';
import { LAB_BRAND, type RecognisedDevice } from '@/desktop/connection/recognition';
import { makeError } from '@/i18n/errors';

export interface DeviceProbe {
  connectable: boolean;
  updateRequired: boolean;
  appUpdateRequired: boolean;
  noApprovedFirmware: boolean;
  requiredVersion: string | null;
  firmwareModel: string | null;
  family: DeviceFamily | null;
  modelId: number | null;
  modelLabel: string;
  fwVersion: string;
  serial: number | null;
  hwRev: number | null;
  productionYear: number | null;
  productionMonth: number | null;
  errorMessage: string | null;
}

/** A probe result with nothing known yet. */
export const BLANK_PROBE: Readonly<DeviceProbe> = Object.freeze({
  connectable: false,
  updateRequired: false,
  appUpdateRequired: false,
  noApprovedFirmware: false,
  requiredVersion: null,
  firmwareModel: null,
  family: null,
  modelId: null,
  modelLabel: '',
  fwVersion: '',
  serial: null,
  hwRev: null,
  productionYear: null,
  productionMonth: null,
  errorMessage: null,
});

const BLANK = BLANK_PROBE;

/** The family identified by a handshake; it is the one a failed handshake probe names. */
function handshakeFamily(): DeviceFamily {
  const family = handshakeProbeFamily();
  // eslint-disable-next-line zuno/no-literal-text -- a build fault: every build has a family that answers a handshake
  if (family === null) throw new Error('[probe] no family identifies its devices by a handshake');
  return family;
}

/** A handshake probe that failed with this message. */
export const failedHandshakeProbe = (message: string): DeviceProbe => ({
  ...BLANK,
  family: handshakeProbeFamily(),
  errorMessage: message,
});

/** What the handshake identification needs of a protocol client. */
export type HandshakeIdentifyClient = Pick<IdentifyClient, 'getHandshake' | 'handshake'>;

export interface ProbeDeps {
  service(): Promise<ConnectionService | null>;
  awaitManifest(): Promise<void>;
  stableVersion(model: DeviceModel): string | null;
  /** The families that identify their own devices on a serial link, tried in this order before the handshake. */
  serialIdentifiers?: ReadonlyArray<{
    family: DeviceFamily;
    identify: (service: ConnectionService, port: string) => Promise<DeviceProbe | null>;
  }>;
  sleep(ms: number): Promise<void>;
  clientFor(service: ConnectionService, bluetooth: boolean): IdentifyClient;
}

/** Short handshake, firmware gate, then (when allowed) the full handshake. */
export async function identifyByHandshake(
  client: HandshakeIdentifyClient,
  stableVersion: (model: DeviceModel) => string | null,
): Promise<DeviceProbe> {
  const family = handshakeFamily();
  const probe = familyLauncherProbe(family);
  const hs = await client.getHandshake();
  const model = probe.modelFromDeviceId(hs.deviceId);
  const label = probe.modelLabel(hs.deviceId);
  const gate = probe.firmwareGate(hs.firmwareVersion, hs.protocolVersion, stableVersion(model));
  if (gate.gateMessage) {
    return {
      ...BLANK,
      family,
      updateRequired: gate.updateRequired,
      appUpdateRequired: gate.appUpdateRequired,
      noApprovedFirmware: gate.noApprovedFirmware,
      requiredVersion: gate.requiredVersion,
      firmwareModel: modelFirmwareKey(model),
      modelId: model,
      modelLabel: label,
      fwVersion: hs.firmwareVersion,
      serial: hs.serialNumber,
      errorMessage: gate.gateMessage,
    };
  }
  const full = await client.handshake();
  return {
    ...BLANK,
    connectable: true,
    family,
    firmwareModel: modelFirmwareKey(model),
    modelId: model,
    modelLabel: label,
    fwVersion: full.firmwareVersion,
    serial: full.identity.serialNumber,
    hwRev: full.identity.hwRevision,
    productionYear: full.identity.productionYear,
    productionMonth: full.identity.productionMonth,
  };
}

/** A family's own identification of an open serial link, as a launcher probe result. */
export async function identifyBySerial(family: DeviceFamily, service: ConnectionService): Promise<DeviceProbe | null> {
  const identify = findFamilyLight(family)?.launcher?.identifySerial;
  if (!identify) return null;
  const found = await identify(service);
  return { ...BLANK, connectable: true, family, modelLabel: found.modelLabel, fwVersion: found.fwVersion };
}

export function defaultProbeDeps(service: () => Promise<ConnectionService | null>): ProbeDeps {
  return {
    service,
    serialIdentifiers: familySerialIdentifiers().map(({ family }) => ({
      family,
      identify: (s: ConnectionService) => identifyBySerial(family, s),
    })),
    awaitManifest: () => awaitRemoteManifest(),
    stableVersion: (model) => stableFirmwareVersion(model),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    clientFor: (s, bluetooth) => familyLauncherProbe(handshakeFamily()).identifyClient(s, bluetooth),
  };
}

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

async function closeQuietly(service: ConnectionService): Promise<void> {
  try {
    await service.disconnect();
  } catch {
    // The probe's link is closed on a best-effort basis.
  }
}

/**
 * Before a probe: a link with an open session is left alone (skip), a link
 * without one is a stale leftover and is closed. Null means skip.
 */
export async function probeServiceReady(deps: ProbeDeps, kind: string): Promise<ConnectionService | null> {
  const service = await deps.service();
  if (!service) {
    console.warn('[probe] no connection service');
    return null;
  }
  try {
    if (await service.isConnected()) {
      if (listEndpoints().length > 0) {
        console.log(`[probe] backend already connected - skip ${kind} probe`);
        return null;
      }
      console.warn(
        `[probe] backend connected without frontend session - disconnecting stale backend before ${kind} probe`,
      );
      await service.disconnect();
    }
  } catch (error) {
    console.warn(`[probe] stale backend cleanup failed before ${kind} probe:`, error);
    return null;
  }
  return service;
}

async function handshakeSerialProbe(deps: ProbeDeps, service: ConnectionService, port: string): Promise<DeviceProbe> {
  await deps.awaitManifest();
  let client: IdentifyClient | null = null;
  try {
    await openSerial(service, port, handshakeFamily());
    client = deps.clientFor(service, false);
    return await identifyByHandshake(client, deps.stableVersion);
  } catch (error) {
    console.warn(`[probe] ${port} failed:`, error);
    return failedHandshakeProbe(messageOf(error) || 'Handshake failed');
  } finally {
    client?.destroy();
    await closeQuietly(service);
  }
}

type SerialIdentifier = NonNullable<ProbeDeps['serialIdentifiers']>[number];

async function familySerialProbe(
  identifier: SerialIdentifier,
  service: ConnectionService,
  port: string,
): Promise<DeviceProbe | null> {
  try {
    await openSerial(service, port, identifier.family);
    return await identifier.identify(service, port);
  } catch (error) {
    console.debug(`[probe] ${port} is not a ${familyName(identifier.family)}:`, error);
    return null;
  } finally {
    await closeQuietly(service);
  }
}

/**
 * Identifies the device on a serial port, by its recognised family, or by
 * trying each family that identifies its own devices in turn, then the
 * family identified by a handshake.
 */
export async function probeSerialPort(
  deps: ProbeDeps,
  port: string,
  hint: RecognisedDevice | null,
): Promise<DeviceProbe | null> {
  const service = await probeServiceReady(deps, 'serial');
  if (!service) return null;
  const identifiers = deps.serialIdentifiers ?? [];
  const hinted = identifiers.find((i) => i.family === hint?.family);
  if (hinted) return familySerialProbe(hinted, service, port);
  const others = async (): Promise<DeviceProbe | null> => {
    for (const identifier of identifiers) {
      const found = await familySerialProbe(identifier, service, port);
      if (found?.connectable) return found;
    }
    return null;
  };
  if (hint !== null && hint.family === handshakeProbeFamily()) {
    const hinted = await handshakeSerialProbe(deps, service, port);
    // Any family's simulator may sit on the laboratory port: when the hinted family does not answer there, the others are asked.
    if (hint.brand !== LAB_BRAND || familyAnswered(hinted)) return hinted;
    return (await others()) ?? hinted;
  }
  return (await others()) ?? handshakeSerialProbe(deps, service, port);
}

/** The probed family answered: the device is usable, or its firmware gate spoke. */
const familyAnswered = (probe: DeviceProbe): boolean =>
  probe.connectable || probe.updateRequired || probe.appUpdateRequired || probe.noApprovedFirmware;

export const BLE_IDENTIFY_LIMIT_MS = 20000;

/** Identifies an amplifier over Bluetooth LE by its handshake, within 20 s. */
export async function probeBleDevice(
  deps: ProbeDeps,
  deviceId: string,
  limitMs = BLE_IDENTIFY_LIMIT_MS,
): Promise<DeviceProbe | null> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let opened: ConnectionService | null = null;
  const work = (async () => {
    const service = await probeServiceReady(deps, 'BLE');
    if (!service) return null;
    opened = service;
    await deps.awaitManifest();
    await openBle(service, handshakeFamily(), deviceId);
    await deps.sleep(250);
    const client = deps.clientFor(service, true);
    try {
      return await identifyByHandshake(client, deps.stableVersion);
    } finally {
      client.destroy();
    }
  })();
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(
      () =>
        reject(
          makeError(
            'app.launcher.errors.identifyTimeout',
            { device: deviceId, seconds: limitMs / 1000 },
            { message: `BLE identify of ${deviceId} timed out after ${limitMs / 1000}s` },
          ),
        ),
      limitMs,
    );
  });
  try {
    return await Promise.race([work, limit]);
  } catch (error) {
    const timedOut = messageOf(error).startsWith(`BLE identify of ${deviceId} timed out`);
    if (timedOut) console.warn(`[probe-ble] ${deviceId} gave up:`, error);
    else console.warn(`[probe-ble] ${deviceId} failed:`, error);
    return failedHandshakeProbe(messageOf(error));
  } finally {
    clearTimeout(timer);
    if (opened) await closeQuietly(opened);
  }
}

/** Asks a network endpoint whether the family's device answers there; only without an open session. */
export async function probeNetworkDevice(
  deps: ProbeDeps,
  family: DeviceFamily,
  host: string,
  port: number,
): Promise<NetworkProbeInfo | null> {
  const probe = findFamilyLight(family)?.launcher?.probeNetwork;
  const service = await deps.service();
  if (!service || !probe || listEndpoints().length > 0) return null;
  try {
    return await probe(service, host, port);
  } catch (error) {
    console.warn(`[probe-network] ${host}:${port} failed:`, error);
    return null;
  }
}
