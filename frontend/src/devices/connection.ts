/**
 * The part of the connection service contract that device protocol stacks
 * use: event subscription and byte writes. Desktop, browser, simulated and
 * bridged links all provide it.
 */

export const CONNECTION_EVENTS = Object.freeze({
  CONNECTED: 'connection:connected',
  DISCONNECTED: 'connection:disconnected',
  RECONNECTING: 'connection:reconnecting',
  DATA: 'connection:data',
  ERROR: 'connection:error',
  DEVICE_DISCOVERED: 'connection:device_discovered',
} as const);

export type ConnectionEventName = (typeof CONNECTION_EVENTS)[keyof typeof CONNECTION_EVENTS];

export const ConnectionType = Object.freeze({
  SERIAL: 'serial',
  BLUETOOTH: 'bluetooth',
  WIFI: 'wifi',
  UNKNOWN: 'unknown',
} as const);

export type ConnectionTypeValue = (typeof ConnectionType)[keyof typeof ConnectionType];

/** Payload of `connection:data`. */
export interface ConnectionDataPayload {
  data: ArrayLike<number>;
  type?: string;
  characteristic?: string;
}

export type ConnectionListener = (payload: unknown) => void;

export interface LinkConnection {
  on(event: ConnectionEventName, handler: ConnectionListener): void;
  off(event: ConnectionEventName, handler: ConnectionListener): void;
  write(bytes: Uint8Array): Promise<void>;
}
