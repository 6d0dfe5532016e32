/** What a launcher row shows for its probe: status, subtitle, tone, and the error text of a refused device. */
import { familyFirmwareLimits, handshakeProbeFamily, type LauncherHidProbe } from '@/sessions';
import type { DeviceProbe } from './probes';

export type RowTone = 'ok' | 'warn' | 'error' | 'muted';

export interface TextRef {
  key?: string;
  params?: Record<string, unknown>;
  text?: string;
}

export interface RowStatus {
  action: TextRef | null;
  subtitle: TextRef;
  tone: RowTone;
}

export const TONE_COLORS: Readonly<Record<RowTone, string>> = {
  ok: 'inherit',
  warn: 'var(--zuno-warn, #fbbf24)',
  error: '#f87171',
  muted: 'inherit',
};
export const OWNED_COLOR = '#5ba5ff';

const serial5 = (n: number | null): string => String(n ?? 0).padStart(5, '0');

/** A device the launcher's handshake identified as the handshake family's (or that needs an update). */
export const isHandshakeRow = (p: DeviceProbe | undefined): boolean =>
  !!p &&
  ((p.family !== null && p.family === handshakeProbeFamily()) ||
    p.updateRequired ||
    p.appUpdateRequired ||
    p.noApprovedFirmware);

/** Status of a row the handshake identifies: connectable, an update case, a failure, or not probed yet. */
export function handshakeRowStatus(probe: DeviceProbe | undefined, probing: boolean): RowStatus {
  if (!probe) {
    return probing
      ? {
          action: { key: 'launcher.probe.identifying' },
          subtitle: { key: 'launcher.probe.identifyingSub' },
          tone: 'muted',
        }
      : {
          action: { key: 'launcher.probe.unavailable' },
          subtitle: { key: 'launcher.probe.handshakeRequired' },
          tone: 'muted',
        };
  }
  if (probe.connectable)
    return { action: null, subtitle: { text: `S/N ${serial5(probe.serial)}  -  FW ${probe.fwVersion}` }, tone: 'ok' };
  if (probe.updateRequired) {
    const subtitle =
      probe.fwVersion && probe.requiredVersion
        ? { key: 'launcher.probe.fwUpdateRequiredTo', params: { fw: probe.fwVersion, required: probe.requiredVersion } }
        : probe.fwVersion
          ? { key: 'launcher.probe.fwUpdateRequiredFw', params: { fw: probe.fwVersion } }
          : { key: 'launcher.probe.fwUpdateRequired' };
    return { action: { key: 'launcher.probe.updateRequired' }, subtitle, tone: 'warn' };
  }
  if (probe.noApprovedFirmware) {
    return {
      action: { key: 'launcher.probe.noApprovedFirmware' },
      subtitle: { key: 'launcher.probe.noApprovedFirmwareFw', params: { fw: probe.fwVersion } },
      tone: 'warn',
    };
  }
  if (probe.appUpdateRequired) {
    return {
      action: { key: 'launcher.probe.appUpdateRequired' },
      subtitle: { key: 'launcher.probe.appUpdateRequiredFw', params: { fw: probe.fwVersion } },
      tone: 'warn',
    };
  }
  return {
    action: { key: 'launcher.probe.unavailable' },
    subtitle: { key: 'launcher.probe.handshakeFailed' },
    tone: 'error',
  };
}

type Translate = (key: string, params?: Record<string, unknown>) => string;

/** Why a device cannot be opened (Bluetooth rows add the own-USB note to update cases). */
export function probeErrorText(probe: DeviceProbe | undefined, bluetooth: boolean, t: Translate): string {
  if (probe?.updateRequired) {
    const text = t('launcher.probe.errUpdateRequired', { message: probe.errorMessage ?? '' });
    return bluetooth ? `${text} ${t('launcher.probe.errUpdateNeedsOwnUsb')}` : text;
  }
  if (probe?.appUpdateRequired) return t('launcher.probe.errAppUpdateRequired', { message: probe.errorMessage ?? '' });
  const gated = handshakeProbeFamily();
  if (probe?.noApprovedFirmware && gated !== null)
    return t('launcher.probe.errNoApprovedFirmware', {
      fw: probe.fwVersion,
      min: familyFirmwareLimits(gated).minVersion,
    });
  return t('launcher.probe.errNoHandshake');
}

const hex4 = (n: number | null | undefined): string =>
  typeof n === 'number' ? n.toString(16).toUpperCase().padStart(4, '0') : '----';

/** Subtitle of a serial row the handshake does not identify. */
export function serialRowSubtitle(
  probe: DeviceProbe | undefined,
  probing: boolean,
  port: { id: string; vid: number | null; pid: number | null },
  recognised: boolean,
): string | null {
  if (probe)
    return [`S/N ${serial5(probe.serial)}`, probe.fwVersion ? `FW ${probe.fwVersion}` : null]
      .filter(Boolean)
      .join('  ·  ');
  if (probing) return 'identifying…';
  if (recognised) return port.vid !== null || port.pid !== null ? `${hex4(port.vid)}:${hex4(port.pid)}` : port.id;
  return null;
}

/** The name a serial target is opened under: the probe's model, else the brand, else the port's name or id. */
export function serialTargetName(
  probe: DeviceProbe | undefined,
  brand: string | null,
  name: string | null,
  id: string,
): string {
  return probe?.modelLabel || brand || name || id;
}

/** The serial as a USB-HID row shows it: "S/N —" when empty, kept when it already starts with "S/N". */
const hidSerial = (serial: string): string =>
  !serial.trim() ? 'S/N —' : /^S\/N/.test(serial.trim()) ? serial.trim() : `S/N ${serial.trim()}`;

/** Status of a USB-HID row: identifying, not identified, password needed, a failure, or its serial and firmware. */
export function hidRowStatus(probe: LauncherHidProbe | undefined, probing: boolean, product: string): RowStatus {
  if (probing) return { action: null, subtitle: { key: 'launcher.probe.identifyingSub' }, tone: 'muted' };
  if (!probe) return { action: null, subtitle: { text: product }, tone: 'muted' };
  if (probe.locked) return { action: null, subtitle: { key: 'launcher.probe.passwordRequired' }, tone: 'warn' };
  if (probe.error !== null) return { action: null, subtitle: { text: `${product}  ·  ${probe.error}` }, tone: 'error' };
  return {
    action: null,
    subtitle: { text: `${hidSerial(probe.serial)}  ·  FW ${probe.fwVersion} (${probe.fwBuild})` },
    tone: 'ok',
  };
}
