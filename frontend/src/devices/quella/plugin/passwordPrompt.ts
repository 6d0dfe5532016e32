/**
 * The bridge between the connect flow, which needs a device password, and
 * the dialog that asks the user for it. The window's dialog registers
 * itself; without one the question is answered with a cancel.
 */
import type { AskPassword, PasswordRequest } from '@/devices/quella/session/login';

let host: AskPassword | null = null;

export function registerQuellaPasswordPrompt(ask: AskPassword): () => void {
  host = ask;
  return () => {
    if (host === ask) host = null;
  };
}

export const askQuellaPassword: AskPassword = (request: PasswordRequest) =>
  host ? host(request) : Promise.resolve(null);
