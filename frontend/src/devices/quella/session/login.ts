/**
 * Attaching the engine with a password prompt: when the device asks for a
 * password (or refuses the one given), the user is asked and the attach is
 * tried again, so a password set on the device never locks the user out.
 */
import { QuellaSessionError } from '@/devices/quella/errors';
import type { QuellaTextLink } from '@/devices/quella/protocol/protocol';
import type { AttachOptions, QuellaDSP } from '@/devices/quella/engine/dsp';
import type { QuellaIdentity } from './session';

export interface PasswordRequest {
  /** 1 for the first question. */
  attempt: number;
  /** True when the device refused the password the user gave. */
  rejected: boolean;
}

/** Asks the user for the device password; null when the user cancels. */
export type AskPassword = (request: PasswordRequest) => Promise<string | null>;

/** The connection attempt was cancelled at the password prompt. */
export class QuellaPasswordCancelled extends Error {
  override readonly name = 'AbortError';
  constructor() {
    super('Quella: password entry cancelled');
  }
}

export async function attachWithPassword(
  engine: QuellaDSP,
  link: QuellaTextLink,
  options: AttachOptions,
  ask: AskPassword,
): Promise<QuellaIdentity> {
  // The engine closes the link of a failed attach; the retries need it open.
  const keepOpen: QuellaTextLink = { request: (text) => link.request(text) };
  let password = options.password;
  for (let attempt = 1; ; attempt++) {
    try {
      return await engine.attach(keepOpen, { ...options, password });
    } catch (error) {
      if (!(error instanceof QuellaSessionError) || error.code !== 'password-required') throw error;
      const answer = await ask({ attempt, rejected: !!password });
      if (answer === null) throw new QuellaPasswordCancelled();
      password = answer;
    }
  }
}
