/** What the launcher shows of a Dravo device on a freshly opened link: its name and firmware. */
import { makeError } from '@/i18n/errors';
import type { LinkConnection } from '@/devices/connection';
import { DravoController, type DravoControllerOptions } from './controller';

export const IDENTIFY_TIMEOUT_MS = 1500;
export const IDENTIFY_ATTEMPTS = 2;

export interface DravoIdentity {
  modelLabel: string;
  fwVersion: string;
}

/**
 * Reads the system information (two tries of 1.5 s) and the firmware version
 * (1.5 s; an unanswered read gives an empty text). Fails with "no system.info
 * reply" when the device never answers, and with the device's own error
 * when it refuses.
 */
export async function identifyDravo(
  link: LinkConnection,
  options: DravoControllerOptions = {},
): Promise<DravoIdentity> {
  const controller = new DravoController(link, options);
  try {
    let info = null;
    let last: unknown = null;
    for (let i = 0; i < IDENTIFY_ATTEMPTS && !info; i++) {
      try {
        info = await controller.getSystemInfo({ timeoutMs: IDENTIFY_TIMEOUT_MS });
      } catch (error) {
        last = error;
      }
    }
    if (!info) throw makeError('app.dravo.errors.noReply', {}, { message: 'no system.info reply', cause: last });
    const fwVersion = await controller.getFirmwareVersion({ timeoutMs: IDENTIFY_TIMEOUT_MS }).catch(() => '');
    const name = info.deviceName.trim();
    return { modelLabel: name ? `Dravo ${name}` : 'Dravo DSP', fwVersion };
  } finally {
    controller.destroy();
  }
}
