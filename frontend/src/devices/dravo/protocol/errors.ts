/** Error classes of the Dravo stack; callers classify failures by class, never by message. */

export class DravoTimeoutError extends Error {
  /** The key and values the page shows the failure with (the message is the English text for the log). */
  readonly i18nKey: string;
  readonly i18nParams: Record<string, unknown>;
  constructor(key: string, values: Record<string, unknown>, message: string) {
    super(message);
    this.i18nKey = key;
    this.i18nParams = values;
    this.name = 'DravoTimeoutError';
  }
}

export class DravoDeviceError extends Error {
  constructor(
    message: string,
    /** The refused register as the device named it. */
    readonly register: string = '',
  ) {
    super(message);
    this.name = 'DravoDeviceError';
  }
}

export class DravoTransportClosedError extends Error {
  constructor(message = 'DravoTransport destroyed') {
    super(message);
    this.name = 'DravoTransportClosedError';
  }
}

/** A value or register that cannot travel in one device line; nothing was sent. */
export class DravoEncodeError extends Error {
  readonly i18nKey: string;
  readonly i18nParams: Record<string, unknown>;
  constructor(key: string, values: Record<string, unknown>, message: string) {
    super(message);
    this.i18nKey = key;
    this.i18nParams = values;
    this.name = 'DravoEncodeError';
  }
}

export class FamilyDetectionError extends Error {
  readonly i18nKey: string;
  readonly i18nParams: Record<string, unknown>;
  constructor(key: string, values: Record<string, unknown>, message: string, options?: { cause?: unknown }) {
    super(message, options);
    this.i18nKey = key;
    this.i18nParams = values;
    this.name = 'FamilyDetectionError';
  }
}

export class DravoNotImplemented extends Error {
  constructor(readonly method: string) {
    super(`Dravo DSP controller method "${method}" is not implemented yet.`);
    this.name = 'DravoNotImplemented';
  }
}

/** A long operation stopped by the user; the message says what state it left. */
export class DravoCancelledError extends Error {
  /** The key and values the page shows the cancellation with (the message is the English text for the log). */
  readonly i18nKey?: string;
  readonly i18nParams?: Record<string, unknown>;
  constructor(key: string, values: Record<string, unknown>, message: string) {
    super(message);
    this.i18nKey = key;
    this.i18nParams = values;
    // Named like the platform's abort error so that every caller treats it as a cancellation.
    this.name = 'AbortError';
  }
}
