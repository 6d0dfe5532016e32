/**
 * The HTTP providers' API keys, kept in the desktop's secret service through
 * the host. Where there is none (no secret service, or no desktop host), a
 * key lives in this page's memory only until it closes, and the store says so.
 */
import { getHostBridge } from '@/platform/host/current';
import type { HostBridge } from '@/platform/host/types';
import { hostErrorText, invokeHost } from '@/platform';

export interface ApiKeyVault {
  get(providerId: string): Promise<string | null>;
  /** An empty key removes the stored one. */
  set(providerId: string, key: string): Promise<void>;
}

/** Why keys cannot be stored safely: a text key of the panel, or the host's own text. */
export type VaultProblem = 'noService' | 'locked' | 'noHost' | 'other';

/** The host's texts for the first two (see the host's key store). */
const HOST_TEXTS: Record<string, VaultProblem> = {
  'no secret service is running on this desktop, so the API key cannot be stored safely': 'noService',
  'the keyring stayed locked, so the API key was not stored': 'locked',
};

/** Thrown when keys cannot be stored safely; the message is the host's. */
export class VaultUnavailable extends Error {
  readonly problem: VaultProblem;
  constructor(message: string, problem?: VaultProblem) {
    super(message);
    this.problem = problem ?? HOST_TEXTS[message] ?? 'other';
  }
}

export function hostKeyVault(): ApiKeyVault {
  const call = async <T>(run: (bridge: HostBridge) => Promise<T>): Promise<T> => {
    const bridge = getHostBridge();
    if (!bridge) throw new VaultUnavailable('no desktop host', 'noHost');
    try {
      return await run(bridge);
    } catch (error) {
      throw new VaultUnavailable(hostErrorText(error));
    }
  };
  return {
    get: async (providerId) => {
      const key = await call((bridge) =>
        invokeHost<'ai_api_key_get', unknown>(bridge, 'ai_api_key_get', { providerId }),
      );
      return typeof key === 'string' ? key : null;
    },
    set: async (providerId, key) => {
      await call((bridge) => invokeHost(bridge, 'ai_api_key_set', { providerId, apiKey: key }));
    },
  };
}
