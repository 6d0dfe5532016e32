/** Errors of the Quella link that callers tell apart by class. */

/** No report arrived within the read's time-out. */
export class QuellaTimeoutError extends Error {
  override readonly name = 'QuellaTimeoutError';
  constructor(message = 'hid read timeout') {
    super(message);
  }
}
