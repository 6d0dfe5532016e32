/** A pair link that did not take effect, and its text. */

export type PairLinkReason = 'bridged' | 'presetLoading' | 'presetChanged' | 'writeFailed';

export class PairLinkError extends Error {
  override name = 'PairLinkError';
  constructor(
    message: string,
    readonly reason: PairLinkReason,
    options?: { cause?: unknown },
  ) {
    super(message, options);
  }
}

export const pairLinkReasonKey = (reason: PairLinkReason): string => `pairLink.reason.${reason}`;

/** "pairLink.failed" followed by the reason text, optionally prefixed with a context. */
export function pairLinkFailureText(
  reason: PairLinkReason,
  translate: (key: string) => string,
  context?: string,
): string {
  const text = `${translate('pairLink.failed')} ${translate(pairLinkReasonKey(reason))}`;
  return context ? `${context}: ${text}` : text;
}

/** The label of an output pair by its even channel ("CH 1 + 2"). */
export const bridgePairLabel = (even: number): string => `CH ${even + 1} + ${even + 2}`;
