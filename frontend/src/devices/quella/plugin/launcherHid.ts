/**
 * The launcher's view of Quella processors on USB-HID: the host's list of
 * them (in a browser, the ones the user granted through WebHID), and an
 * identification that logs in (with an empty password), names the device
 * and closes the link again.
 */
import type { FamilyLauncherHid, LauncherHidDevice, LauncherHidProbe } from '@/sessions';
import { isHostRuntime, webHidDeviceId } from '@/platform';
import { QuellaSessionError } from '@/devices/quella/errors';
import { listQuellaHidDevices } from '@/devices/quella/hid/hostReportIo';
import { QUELLA_WEBHID_FILTERS, grantedQuellaWebHid } from '@/devices/quella/hid/webHidReportIo';
import { openHostQuellaLink, openWebHidQuellaLink, type QuellaLink } from '@/devices/quella/links/openers';
import { QuellaProtocol } from '@/devices/quella/protocol/protocol';
import { QuellaSession } from '@/devices/quella/session/session';

export const QUELLA_HID_DEFAULT_PRODUCT = 'JWX Quella DSP';
export const QUELLA_HID_DEFAULT_MANUFACTURER = 'JWX';

const BLANK: LauncherHidProbe = {
  model: '',
  label: '',
  serial: '',
  hwVersion: '',
  fwVersion: '',
  fwBuild: 0,
  locked: false,
  error: null,
};

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export interface LauncherHidDeps {
  list(): Promise<
    Array<{ path: string; product: string | null; manufacturer: string | null; vid: number; pid: number }>
  >;
  open(path: string): Promise<QuellaLink>;
}

/** A listing whose failure is logged under `tag` and lists none. */
const orNone =
  <T>(tag: string, list: () => Promise<T[]>) =>
  async (): Promise<T[]> => {
    try {
      return await list();
    } catch (error) {
      console.warn(tag, error);
      return [];
    }
  };

/** In the desktop application, the host's HID list and links. */
export const hostLauncherHidDeps: LauncherHidDeps = {
  list: orNone('[Quella] HID scan failed:', () => listQuellaHidDevices()),
  open: (path) => openHostQuellaLink(path),
};

/** In a browser, the granted WebHID devices, each named by its page-long id (the row's path). */
export const webHidLauncherDeps: LauncherHidDeps = {
  list: orNone('[Quella] WebHID scan failed:', async () =>
    (await grantedQuellaWebHid()).map((device) => ({
      path: webHidDeviceId(device),
      product: device.productName ?? null,
      manufacturer: null,
      vid: device.vendorId,
      pid: device.productId,
    })),
  ),
  open: (path) => openWebHidQuellaLink({ id: path }),
};

const platformDeps = (): LauncherHidDeps => (isHostRuntime() ? hostLauncherHidDeps : webHidLauncherDeps);

/** The processors of this platform. */
export async function listLauncherQuellaHid(deps: LauncherHidDeps = platformDeps()): Promise<LauncherHidDevice[]> {
  return (await deps.list()).map((d) => ({
    path: d.path,
    product: d.product || QUELLA_HID_DEFAULT_PRODUCT,
    manufacturer: d.manufacturer || QUELLA_HID_DEFAULT_MANUFACTURER,
    vid: d.vid,
    pid: d.pid,
  }));
}

/** Identifies a listed processor; failures become results. */
export async function identifyLauncherQuellaHid(
  device: LauncherHidDevice,
  deps: LauncherHidDeps = platformDeps(),
): Promise<LauncherHidProbe> {
  let link: QuellaLink | null = null;
  try {
    link = await deps.open(device.path);
    const { info, model } = await new QuellaSession(new QuellaProtocol(link.link), { password: '' }).identify();
    return {
      model: model.id,
      label: model.label,
      serial: info.serial,
      hwVersion: info.hwVersion,
      fwVersion: info.fwVersion,
      fwBuild: info.fwBuild,
      locked: false,
      error: null,
    };
  } catch (error) {
    if (error instanceof QuellaSessionError && error.code === 'password-required')
      return { ...BLANK, locked: true, error: 'password required' };
    if (error instanceof QuellaSessionError && error.code === 'unknown-model')
      return { ...BLANK, label: error.deviceType ?? '', error: error.message };
    console.warn(`[Quella] identification of ${device.path} failed:`, error);
    return { ...BLANK, error: messageOf(error) };
  } finally {
    await link?.close().catch(() => undefined);
  }
}

export const quellaLauncherHid: FamilyLauncherHid = {
  list: () => listLauncherQuellaHid(),
  identify: (device) => identifyLauncherQuellaHid(device),
  webHidGrant: { filters: QUELLA_WEBHID_FILTERS, label: { key: 'launcher.grantHidDevice' } },
};
