/** Typed errors of the QZ stack. Callers classify by class, never by message. */
import { i18n, loadLanguage } from '@/i18n';
import { makeError, type KeyedError, type TextValues } from '@/i18n/errors';
import { cmdName } from './constants';

// The stack's messages read in English in every language (the log, the
// assistant's answers and the checks that read a message, such as
// isRetryableAfterReconnect); the page shows the key in the user's language.
// The English texts load when a QZ link starts, not when this module loads,
// so that a page in another language fetches them only once it talks to an
// amplifier.
let englishAsked = false;

/** Starts loading the English texts the stack's messages are made of (once). */
export function loadEnglishMessages(): void {
  if (englishAsked) return;
  englishAsked = true;
  loadLanguage('en').catch(() => {
    englishAsked = false;
  });
}

const isKeyedValue = (value: unknown): value is { key: string; values?: TextValues } =>
  typeof value === 'object' &&
  value !== null &&
  typeof (value as { key?: unknown }).key === 'string' &&
  Object.keys(value).every((name) => name === 'key' || name === 'values');

/** The English text of a key with its values, once the English table has loaded. */
function englishMessage(key: string, values: TextValues | undefined): string | undefined {
  if (!i18n.hasResourceBundle('en', 'translation') || !i18n.exists(key, { lng: 'en' })) return undefined;
  const english: TextValues = {};
  for (const [name, value] of Object.entries(values ?? {}))
    english[name] = isKeyedValue(value) ? (englishMessage(value.key, value.values) ?? value.key) : value;
  return i18n.getFixedT('en')(key, english);
}

/**
 * A cause as a value of another error's text: its key and values where it
 * has them (shown in the user's language), else its message.
 */
export function causeText(error: unknown): string | { key: string; values: TextValues } {
  const keyedError = error as KeyedError | null | undefined;
  if (keyedError && typeof keyedError === 'object' && typeof keyedError.i18nKey === 'string' && keyedError.i18nKey)
    return { key: keyedError.i18nKey, values: keyedError.i18nParams ?? {} };
  return error instanceof Error ? error.message : String(error);
}

/** The message of a keyed QZ error: the key's English text (the key itself until the table has loaded). */
export function qzMessage(key: string, values?: TextValues): string {
  return englishMessage(key, values) ?? makeError(key, values).message;
}

/**
 * A QZ failure with a text key and values (`describeError` shows it in the
 * user's language); its message is the key's English text.
 */
export function qzError(key: string, values?: TextValues, extra?: Record<string, unknown>): KeyedError {
  loadEnglishMessages();
  const error = makeError(key, values, extra);
  const english = englishMessage(key, values);
  if (english !== undefined) error.message = english;
  return error;
}

/** Gives an error of a class of its own the key and values it is shown with. */
export function keyed<E extends Error>(error: E, key: string, values: TextValues = {}): E {
  return Object.assign(error, { i18nKey: key, i18nParams: values });
}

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
    keyed(this, 'app.qz.errors.connectionLost');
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
    keyed(this, retryable ? 'app.qz.errors.busyRetry' : 'app.qz.errors.busyPartial', { command: cmdHex(cmdHi, cmdLo) });
  }
}

export class NodeDetachedError extends Error {
  override name = 'NodeDetachedError';
  constructor(readonly nodeId: number) {
    super(`Node 0x${hex2(nodeId)} detached — request aborted`);
    keyed(this, 'app.qz.errors.nodeDetached', { node: `0x${hex2(nodeId)}` });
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
    keyed(this, 'app.qz.errors.unknownCommand', { command: cmdHex(cmdHi, cmdLo) });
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
    keyed(this, 'app.qz.errors.deviceStatus', { command, status: `0x${hex2(status)}` });
  }

  static forCommand(cmdHi: number, cmdLo: number, status: number): DeviceStatusError {
    return new DeviceStatusError(cmdName(cmdHi, cmdLo), status);
  }
}

/** Failure of the reliable Bluetooth transfer; the link must be reconnected. Never retried. */
export class BleReliableError extends Error {
  override name = 'BleReliableError';
  constructor(key: string, values: TextValues = {}) {
    super(qzMessage(key, values));
    keyed(this, key, values);
  }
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
