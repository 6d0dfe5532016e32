/** Timing settings of the connection flows; read at each use so tests and tools may change them. */

export interface ConnectTimings {
  quickReconnectDelayMs: number;
  bleScanMs: number;
  reconnectBaseDelayMs: number;
  reconnectMaxDelayMs: number;
}

export const DEFAULT_CONNECT_TIMINGS: Readonly<ConnectTimings> = Object.freeze({
  quickReconnectDelayMs: 1000,
  bleScanMs: 5000,
  reconnectBaseDelayMs: 1000,
  reconnectMaxDelayMs: 30000,
});

export const connectTimings: ConnectTimings = { ...DEFAULT_CONNECT_TIMINGS };

export const QUICK_RECONNECT_ATTEMPTS = 6;
export const BLE_SCAN_STOP_LIMIT_MS = 1500;
export const IDLE_WAIT_LIMIT_MS = 5000;
export const IDLE_POLL_MS = 50;
/** Sequence ids of a link lent by another window (a family that lends its links keeps its requests to them). */
export const LENT_LINK_SEQ_RANGE = Object.freeze({ from: 32768, to: 65534 });

/** The back-off delay before reconnect attempt `attempts + 1`. */
export function backoffDelay(attempts: number, timings: ConnectTimings = connectTimings): number {
  return Math.min(timings.reconnectBaseDelayMs * 2 ** attempts, timings.reconnectMaxDelayMs);
}
