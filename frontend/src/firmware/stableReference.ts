/**
 * The stable-release reference: the customer manifest, fetched once per page
 * in the background, that tells a family's firmware gate which release is
 * current. A failed fetch leaves the gate with the floor only and is retried
 * no sooner than five minutes later. It never reads or writes the host's
 * manifest cache.
 */
import { getHostBridge } from '@/platform/host/current';
import { callHostCommand, hostErrorText } from '@/platform';
import { familyFirmwareCatalogues } from '@/sessions';
import {
  type FirmwareCandidate,
  type RemoteFirmwareManifest,
  RemoteFirmwareError,
  customerManifestUrls,
  findLatestForModels,
  manifestHasModels,
  modelFirmwareKey,
  parseManifest,
} from './manifest';

export const STABLE_REFERENCE_TIMEOUT_MS = 8_000;
export const STABLE_REFERENCE_WAIT_MS = 3_000;
export const STABLE_REFERENCE_RETRY_MS = 300_000;

export type StableReferenceStatus = 'idle' | 'pending' | 'online' | 'offline';

export interface StableReferenceDeps {
  /** Whether the page runs in the desktop shell (the host fetches for it). */
  hasHost(): boolean;
  fetchManifestText(url: string): Promise<string>;
  now(): number;
}

const defaultDeps: StableReferenceDeps = {
  hasHost: () => getHostBridge() !== null,
  fetchManifestText: (url) =>
    callHostCommand<'fetch_remote_firmware_manifest', string>('fetch_remote_firmware_manifest', { url }),
  now: () => Date.now(),
};

interface State {
  status: StableReferenceStatus;
  manifest: RemoteFirmwareManifest | null;
  settledAt: number;
  attempts: number;
  changes: number;
  running: Promise<void> | null;
}

let deps: StableReferenceDeps = defaultDeps;
let state: State = freshState();
const listeners = new Set<() => void>();

function freshState(): State {
  return { status: 'idle', manifest: null, settledAt: 0, attempts: 0, changes: 0, running: null };
}

/** Replaces the reference's collaborators and starts it afresh (tests). */
export function configureStableReference(overrides: Partial<StableReferenceDeps> | null): void {
  deps = overrides ? { ...defaultDeps, ...overrides } : defaultDeps;
  state = freshState();
  listeners.clear();
}

function withTimeout<T>(work: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(RemoteFirmwareError.keyed('app.firmware.manifestTimeout', { ms: String(ms) })), ms);
  });
  return Promise.race([work, limit]).finally(() => clearTimeout(timer));
}

async function fetchStableManifest(): Promise<RemoteFirmwareManifest> {
  const errors: string[] = [];
  for (const url of customerManifestUrls('stable')) {
    try {
      const manifest = parseManifest(await deps.fetchManifestText(url));
      if (!manifestHasModels(manifest)) throw RemoteFirmwareError.keyed('app.firmware.noModels');
      return manifest;
    } catch (error) {
      errors.push(`${url}: ${hostErrorText(error)}`);
    }
  }
  throw new RemoteFirmwareError(errors.join('; '));
}

/** Starts the reference fetch when needed; settles when the running attempt ends (or at once). */
export function ensureStableReference(): Promise<void> {
  if (state.status === 'online') return Promise.resolve();
  if (state.running) return state.running;
  if (state.status === 'offline' && deps.now() - state.settledAt < STABLE_REFERENCE_RETRY_MS) return Promise.resolve();
  if (!deps.hasHost()) {
    state.status = 'offline';
    state.settledAt = deps.now();
    return Promise.resolve();
  }
  state.status = 'pending';
  state.attempts += 1;
  const attempt = state.attempts;
  const owner = state;
  const running = (async () => {
    let manifest: RemoteFirmwareManifest | null = null;
    try {
      manifest = await withTimeout(fetchStableManifest(), STABLE_REFERENCE_TIMEOUT_MS);
    } catch (error) {
      console.info('[FW reference] Stable manifest unavailable — only the firmware floor applies:', error);
    }
    // A newer attempt (or a reset) has taken over: this result is dropped.
    if (owner !== state || attempt !== state.attempts) return;
    state.manifest = manifest;
    state.status = manifest ? 'online' : 'offline';
    state.settledAt = deps.now();
    state.running = null;
    state.changes += 1;
    for (const listener of [...listeners]) listener();
  })();
  state.running = running;
  return running;
}

/** Waits for a pending reference at most `limitMs`; never fails. */
export async function awaitStableReference(limitMs: number = STABLE_REFERENCE_WAIT_MS): Promise<void> {
  const running = ensureStableReference();
  if (state.status !== 'pending') return;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, limitMs);
  });
  await Promise.race([running, limit]);
  clearTimeout(timer);
}

export function stableReferenceState(): StableReferenceStatus {
  return state.status;
}

export function stableReferenceChangeCount(): number {
  return state.changes;
}

export function subscribeStableReference(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/**
 * The newest stable release for a model (catalogue key, or a device model id),
 * among the models of the family whose catalogue lists it (the first
 * registered catalogue for a model none lists).
 */
export function stableReferenceCandidate(model: string | number | null | undefined): FirmwareCandidate | null {
  if (state.status !== 'online' || !state.manifest) return null;
  const key = typeof model === 'string' ? model : (modelFirmwareKey(model) ?? undefined);
  const catalogues = familyFirmwareCatalogues();
  const catalogue = catalogues.find((c) => key !== undefined && c.models.includes(key)) ?? catalogues[0];
  return catalogue ? findLatestForModels(state.manifest, catalogue.models, 'stable', key, undefined) : null;
}

export function stableReferenceVersion(model: string | number | null | undefined): string | null {
  return stableReferenceCandidate(model)?.entry.version ?? null;
}
