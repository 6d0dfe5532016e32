/**
 * Errors of the Morvik family that reach the user. Each carries a text key
 * and its values so that pages show it in the user's language; the message
 * is the English text for logs. A nested reason (`reasonKey` with
 * `reasonParams`) is translated too, so generic pages that show keyed
 * errors need no knowledge of this family.
 */
import { i18n } from '@/i18n';

export class MorvikUserError extends Error {
  override name = 'MorvikUserError';
  constructor(
    readonly textKey: string,
    readonly params: Record<string, unknown>,
    message: string,
    options?: { cause?: unknown },
  ) {
    super(message, options);
  }

  get i18nKey(): string {
    return this.textKey;
  }

  /** The values with nested texts (`<name>Key` with `<name>Params`) put in the current language. */
  get i18nParams(): Record<string, unknown> {
    return localiseValues(this.params);
  }
}

/** Replaces each `<name>Key`/`<name>Params` pair by the translated `<name>`, depth first. */
export function localiseValues(values: Record<string, unknown>): Record<string, unknown> {
  const out = { ...values };
  for (const [field, key] of Object.entries(values)) {
    const m = /^(.+)Key$/.exec(field);
    if (!m || typeof key !== 'string') continue;
    const nested = values[`${m[1]}Params`];
    out[m[1]] = i18n.t(
      key,
      localiseValues(nested && typeof nested === 'object' ? (nested as Record<string, unknown>) : {}),
    );
  }
  return out;
}

/** The amplifier did not answer a write with its echo in time: it refused or ignored it. */
export class MorvikNotConfirmedError extends MorvikUserError {
  override name = 'MorvikNotConfirmedError';
  constructor(what: ConfirmedWhat, message?: string) {
    const english = typeof what === 'string' ? what : what.text;
    super(
      'app.morvik.error.notConfirmed',
      typeof what === 'string' ? { what } : { what: english, whatKey: what.key, whatParams: what.values ?? {} },
      message ?? `The amplifier did not confirm ${english}.`,
    );
  }
}

/** What a confirmed write sets: the English words for the log, and the key the page shows them with. */
export type ConfirmedWhat = string | { text: string; key: string; values?: Record<string, unknown> };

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
