/** Typed errors of the QZ stack. Callers classify by class, never by message. */
import { cmdName } from './constants';

const hex2 = (v: number): string => (v & 0xff).toString(16).padStart(2, '0');
export const cmdHex = (hi: number, lo: number): string => `0x${hex2(hi)}${hex2(lo)}`;

export class ConnectionLostError extends Error {
  override name = 'ConnectionLostError';
  constructor(
    message: string,
    /** True when the request never reached the wire. */
    readonly neverSent = false,
  ) {
    super(message);
  }
}

export class ProtocolBusyError extends Error {
  override name = 'ProtocolBusyError';
  constructor(
    readonly cmdHi: number,
    readonly cmdLo: number,
    readonly retryable: boolean,
  ) {
    super(
      retryable
        ? `Firmware returned ACK_BUSY for ${cmdHex(cmdHi, cmdLo)} — retry later`
        : `Firmware returned ACK_BUSY for ${cmdHex(cmdHi, cmdLo)} — it may have applied part of the command, so it is not resent`,
    );
  }
}

export class NodeDetachedError extends Error {
  override name = 'NodeDetachedError';
  constructor(readonly nodeId: number) {
    super(`Node 0x${hex2(nodeId)} detached — request aborted`);
  }
}

export class UnknownCommandError extends Error {
  override name = 'UnknownCommandError';
  constructor(
    readonly cmdHi: number,
    readonly cmdLo: number,
  ) {
    super(
      `Firmware does not recognize command ${cmdHex(cmdHi, cmdLo)} (Error_Msg 0x00EE) — firmware too old for this feature?`,
    );
  }
}

/** A write (or slot command) that the amplifier acknowledged with a status other than OK. */
export class DeviceStatusError extends Error {
  override name = 'DeviceStatusError';
  constructor(
    /** The printable command name used in the message. */
    readonly command: string,
    readonly status: number,
  ) {
    super(`${command} failed: device returned status 0x${hex2(status)}`);
  }

  static forCommand(cmdHi: number, cmdLo: number, status: number): DeviceStatusError {
    return new DeviceStatusError(cmdName(cmdHi, cmdLo), status);
  }
}

/** Failure of the reliable Bluetooth transfer; the link must be reconnected. Never retried. */
export class BleReliableError extends Error {
  override name = 'BleReliableError';
}

export const PROTOCOL_DESTROYED = 'ProtocolService destroyed';

const LOST_MARKERS = [
  'not connected to any device',
  'failed to write data: not connected',
  'not connected —',
  'not connected -',
  'connection is disconnected or reconnecting',
  'connection disconnected;',
  'connection changed during physical write',
  'connection changed before queued command was sent',
];

const messageOf = (error: unknown): string =>
  error instanceof Error ? error.message : typeof error === 'string' ? error : String(error ?? '');

export function isConnectionLost(error: unknown): boolean {
  if (error instanceof ConnectionLostError) return true;
  const m = messageOf(error).toLowerCase();
  return LOST_MARKERS.some((marker) => m.includes(marker));
}

export function isRetryableAfterReconnect(error: unknown): boolean {
  if (isConnectionLost(error)) return true;
  const m = messageOf(error).toLowerCase();
  if (m.includes('cancelled') || m.includes('does not match') || m.includes('stuck in bootloader')) return false;
  return (
    m.includes('handshake') || m.includes('timed out') || m.includes('timeout') || m.includes('failed to write data')
  );
}
