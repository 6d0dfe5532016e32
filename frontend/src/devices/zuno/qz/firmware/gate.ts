/**
 * The firmware gate: which QZ firmware this application may operate. A
 * device must be at least at the firmware floor, not older than the newest
 * stable release once that is known, and not newer than this build handles.
 */
import { compareDottedVersion } from '@/firmware';
import type { DeviceFirmwareRefusal, FirmwareGateResult } from '@/sessions';
import { PRODUCT_NAME } from '@/product';
import { MIN_FW_VERSION } from '@/devices/zuno/qz/protocol/constants';
import { checkQzProtocolRevision } from '@/devices/zuno/qz/protocol/protocolRevision';

/** The newest QZ firmware this build supports. */
export const MAX_FW_VERSION = '99.99.99';

export type FirmwareRefusalKind = DeviceFirmwareRefusal['kind'];

export interface FirmwareRefusal {
  kind: FirmwareRefusalKind;
  required: string | null;
  message: string;
}

function older(a: string, b: string): boolean {
  return compareDottedVersion(a, b) < 0;
}

/** The refusal of firmware f against the floor and the stable release s (or null when it may be used). */
export function qzFirmwareRefusal(
  firmware: string,
  stable: string | null | undefined,
  floor: string = MIN_FW_VERSION,
): FirmwareRefusal | null {
  if (stable && older(stable, floor)) {
    // No release reaches the floor yet: only the floor counts.
    if (!older(firmware, floor)) return null;
    return {
      kind: 'noApprovedFirmware',
      required: null,
      message:
        `Firmware ${firmware} is too old. Minimum required: ${floor}. No released firmware meets that minimum yet ` +
        `(newest stable: ${stable}). Please contact ZUNO.`,
    };
  }
  if (stable && older(firmware, stable)) {
    return {
      kind: 'stable',
      required: stable,
      message: `Firmware ${firmware} is older than the current release ${stable}. Please update the DSP firmware to ${stable}.`,
    };
  }
  if (older(firmware, floor)) {
    return {
      kind: 'floor',
      required: floor,
      message: `Firmware ${firmware} is too old. Minimum required: ${floor}. Please update the DSP firmware.`,
    };
  }
  return null;
}

/** The message for firmware newer than this build supports, else null. */
export function qzFirmwareTooNewMessage(firmware: string): string | null {
  if (compareDottedVersion(firmware, MAX_FW_VERSION) <= 0) return null;
  return `Firmware ${firmware} is newer than supported (max ${MAX_FW_VERSION}). Please update the ${PRODUCT_NAME} software.`;
}

const OPEN: FirmwareGateResult = {
  updateRequired: false,
  appUpdateRequired: false,
  noApprovedFirmware: false,
  requiredVersion: null,
  refusalKind: null,
  gateMessage: null,
};

/** The gate for a device's firmware, its QZ protocol version and the stable release (first match wins). */
export function evaluateQzFirmwareGate(
  firmware: string,
  protocolVersion: number | null | undefined,
  stable: string | null | undefined,
): FirmwareGateResult {
  const refusal = qzFirmwareRefusal(firmware, stable);
  if (refusal) {
    const noApproved = refusal.kind === 'noApprovedFirmware';
    return {
      ...OPEN,
      updateRequired: !noApproved,
      noApprovedFirmware: noApproved,
      requiredVersion: refusal.required,
      refusalKind: refusal.kind,
      gateMessage: refusal.message,
    };
  }
  const tooNew = qzFirmwareTooNewMessage(firmware);
  if (tooNew) return { ...OPEN, appUpdateRequired: true, gateMessage: tooNew };
  const protocol = checkQzProtocolRevision(protocolVersion);
  if (protocol) return { ...OPEN, appUpdateRequired: true, gateMessage: protocol };
  return { ...OPEN };
}
