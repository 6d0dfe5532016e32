/** Asks a freshly opened link whether a Dravo device answers on it. */
import type { LinkConnection } from '@/devices/connection';
import { DravoDeviceError, DravoTimeoutError, FamilyDetectionError } from '../protocol/errors';
import { DRAVO_ANY_TARGET } from '../protocol/line';
import type { DravoClock } from './clock';
import { DravoTransport } from './transport';

export interface ProbeOptions {
  probeTimeoutMs?: number;
  probeAttempts?: number;
  clock?: DravoClock;
}

export async function probeSerial(link: LinkConnection, options: ProbeOptions = {}): Promise<boolean> {
  const timeoutMs = options.probeTimeoutMs ?? 500;
  const attempts = Math.max(1, Math.floor(options.probeAttempts ?? 3));
  const transport = new DravoTransport(link, { defaultTimeoutMs: timeoutMs, clock: options.clock });
  try {
    for (let i = 0; i < attempts; i++) {
      try {
        await transport.get('system.ping', undefined, { target: DRAVO_ANY_TARGET });
        return true;
      } catch (error) {
        if (error instanceof DravoTimeoutError || error instanceof DravoDeviceError) continue;
        const message = error instanceof Error ? error.message : String(error);
        throw new FamilyDetectionError(
          'app.dravo.errors.probeFailed',
          { detail: message },
          `The family probe could not use the port (${message}); not assuming QZ.`,
          {
            cause: error,
          },
        );
      }
    }
    console.warn(
      `[detect] Dravo probe unanswered ${attempts}x — not a Dravo as far as the probe can tell, QZ handshake will confirm:`,
    );
    return false;
  } finally {
    transport.destroy();
  }
}
