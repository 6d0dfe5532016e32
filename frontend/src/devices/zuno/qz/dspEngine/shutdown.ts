export type ShutdownReason = 'remoteOff' | 'user' | 'fault' | 'reboot' | 'unknown';

const REASONS: readonly ShutdownReason[] = ['remoteOff', 'user', 'fault', 'reboot'];

/** The name of a shutdown code (0 trigger off, 1 user, 2 fault, 3 reboot). */
export function shutdownReasonName(code: number): ShutdownReason {
  return Number.isInteger(code) && code >= 0 && code < REASONS.length ? REASONS[code] : 'unknown';
}
