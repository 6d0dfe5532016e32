/**
 * Errors of the Quella stack that callers tell apart by class (and by `code`).
 * Their texts may quote a command: a password digest in one is masked.
 */
import { maskQuellaSecrets } from '@/devices/quella/secrets';

/**
 * The text key a failure of the link is shown with: the English message
 * (with the protocol's code) stays for the log.
 */
const LINK_KEYS: Record<string, string> = {
  timeout: 'app.quella.errors.timeout',
  'link-silent': 'app.quella.errors.timeout',
  closed: 'app.quella.errors.linkLost',
  'link lost': 'app.quella.errors.linkLost',
  'transmission interrupted': 'app.quella.errors.linkLost',
  'hid read fail': 'app.quella.errors.linkFailed',
  'bad length': 'app.quella.errors.damaged',
  'wrong mark': 'app.quella.errors.damaged',
  'cs fail': 'app.quella.errors.damaged',
  'bad sequence': 'app.quella.errors.damaged',
  'buffer overflow': 'app.quella.errors.damaged',
  'receive buffer not enough': 'app.quella.errors.damaged',
  'payload too long': 'app.quella.errors.requestTooLong',
  'cmd too long': 'app.quella.errors.requestTooLong',
  'malformed-reply': 'app.quella.errors.damaged',
  'id-mismatch': 'app.quella.errors.damaged',
};
/**
 * The link's failure codes with words in them (the device's own error words): an error is made with one
 * of these, and shown with the text of its key above.
 */
export const QuellaCode = Object.freeze({
  badLength: 'bad length',
  wrongMark: 'wrong mark',
  csFail: 'cs fail',
  badSequence: 'bad sequence',
  bufferOverflow: 'buffer overflow',
  cmdTooLong: 'cmd too long',
  payloadTooLong: 'payload too long',
  linkLost: 'link lost',
  hidReadFail: 'hid read fail',
  transmissionInterrupted: 'transmission interrupted',
  receiveBufferNotEnough: 'receive buffer not enough',
} as const);

const linkKey = (code: string): string => LINK_KEYS[code] ?? 'app.quella.errors.protocol';

/** No report arrived within the read's time-out. */
export class QuellaTimeoutError extends Error {
  override readonly name = 'QuellaTimeoutError';
  readonly i18nKey = 'app.quella.errors.timeout';
  constructor(message = 'hid read timeout') {
    super(maskQuellaSecrets(message));
  }
}

export type QuellaFrameErrorCode = 'bad length' | 'wrong mark' | 'cs fail' | 'cmd too long';

/** A HID frame that cannot be built or parsed. */
export class QuellaFrameError extends Error {
  override readonly name = 'QuellaFrameError';
  get i18nKey(): string {
    return linkKey(this.code);
  }
  constructor(
    readonly code: QuellaFrameErrorCode,
    message: string = code,
  ) {
    super(maskQuellaSecrets(message));
  }
}

export type QuellaTransportErrorCode =
  'protocol' | 'hid read fail' | 'receive buffer not enough' | 'transmission interrupted';

/** A HID exchange that failed. */
export class QuellaTransportError extends Error {
  override readonly name = 'QuellaTransportError';
  get i18nKey(): string {
    return linkKey(this.code);
  }
  constructor(
    readonly code: QuellaTransportErrorCode,
    message: string = code,
  ) {
    super(maskQuellaSecrets(message));
  }
}

export type QuellaBleFrameErrorCode = 'bad length' | 'wrong mark' | 'cs fail' | 'bad sequence' | 'buffer overflow';

/** A Bluetooth LE packet that cannot be parsed or reassembled. */
export class QuellaBleFrameError extends Error {
  override readonly name = 'QuellaBleFrameError';
  get i18nKey(): string {
    return linkKey(this.code);
  }
  constructor(
    readonly code: QuellaBleFrameErrorCode,
    message: string = code,
  ) {
    super(maskQuellaSecrets(message));
  }
}

export type QuellaBleTransportErrorCode = 'closed' | 'protocol' | 'payload too long' | 'timeout' | 'link lost';

/** A Bluetooth LE request that failed. */
export class QuellaBleTransportError extends Error {
  override readonly name = 'QuellaBleTransportError';
  get i18nKey(): string {
    return linkKey(this.code);
  }
  constructor(
    readonly code: QuellaBleTransportErrorCode,
    message: string = code,
  ) {
    super(maskQuellaSecrets(message));
  }
}

export type QuellaProtocolErrorCode =
  'closed' | 'not-identified' | 'malformed-reply' | 'id-mismatch' | 'link-silent' | 'pwd-check-fail' | 'cmd-not-found';

/** A request of the text protocol that failed. */
export class QuellaProtocolError extends Error {
  override readonly name = 'QuellaProtocolError';
  get i18nKey(): string {
    return linkKey(this.code);
  }
  constructor(
    readonly code: QuellaProtocolErrorCode,
    message: string = code,
  ) {
    super(maskQuellaSecrets(message));
  }
}

/** A reply value that does not parse. */
export class QuellaReplyError extends Error {
  override readonly name = 'QuellaReplyError';
  constructor(
    readonly key: string,
    text: string,
  ) {
    super(maskQuellaSecrets(`Quella reply ${key}: ${text}`));
  }
}

export type QuellaSessionErrorCode =
  | 'password-required'
  | 'password-broken'
  | 'not-a-quella-dsp'
  | 'unknown-model'
  | 'dump-incomplete'
  | 'writes-disabled';

/** A session that cannot go on (log-in, identity, writes). */
export class QuellaSessionError extends Error {
  override readonly name = 'QuellaSessionError';
  constructor(
    readonly code: QuellaSessionErrorCode,
    message: string = code,
    /** For "unknown-model": the type the device named. */
    readonly deviceType?: string,
  ) {
    super(maskQuellaSecrets(message));
  }
}

/** The error's `code` field, when it has one. */
export function errorCode(error: unknown): string | undefined {
  const code = error && typeof error === 'object' ? (error as { code?: unknown }).code : undefined;
  return typeof code === 'string' ? code : undefined;
}
