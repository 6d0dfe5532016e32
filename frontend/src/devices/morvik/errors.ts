/**
 * Errors of the Morvik family that reach the user. Each carries a text key
 * and its values so that pages show it in the user's language; the message
 * is the English text for logs.
 */
export class MorvikUserError extends Error {
  override name = 'MorvikUserError';
  constructor(
    message: string,
    readonly textKey: string,
    readonly params: Record<string, unknown> = {},
    options?: { cause?: unknown },
  ) {
    super(message, options);
  }
}

export class MorvikNotImplemented extends Error {
  override name = 'MorvikNotImplemented';
  constructor(readonly method: string) {
    super(`Morvik DSP controller method "${method}" is not implemented yet.`);
  }
}

export class MorvikKeepAliveError extends Error {
  override name = 'MorvikKeepAliveError';
  constructor(options?: { cause?: unknown }) {
    super('The amplifier did not answer the keep-alive request.', options);
  }
}

/** "a, b, c, d, e, …" of the first `n` items. */
export function firstItems(items: readonly string[], n: number, more = ', …'): string {
  return items.slice(0, n).join(', ') + (items.length > n ? more : '');
}
