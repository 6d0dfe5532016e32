/**
 * The part of the connection service contract that device protocol stacks
 * use: event subscription and byte writes. Desktop, browser, simulated and
 * bridged links all provide it.
 */

export { CONNECTION_EVENTS, ConnectionType, type ConnectionEventName } from '@/platform';

/** Payload of `connection:data`. */
export interface ConnectionDataPayload {
  data: ArrayLike<number>;
  type?: string;
  characteristic?: string;
}

export type ConnectionListener = (payload: unknown) => void;

export type { LinkConnection } from '@/platform';
