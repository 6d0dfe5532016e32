import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { DeviceModel } from '@/catalog';
import { LEGACY_MANIFEST_URL, customerManifestUrl } from './manifest';
import {
  STABLE_REFERENCE_RETRY_MS,
  awaitStableReference,
  configureStableReference,
  ensureStableReference,
  stableReferenceCandidate,
  stableReferenceChangeCount,
  stableReferenceState,
  stableReferenceVersion,
  subscribeStableReference,
} from './stableReference';
import { MemorySettingsStorage, setSettingsStorage } from './storage';
import { registerFakeFamily } from '@/sessions/testing/fakeFamily';

// Generic code reads the family's firmware limits and launcher probe from the registry.
beforeAll(() => registerFakeFamily());

describe('stable-release reference', () => {
  const stableManifest = JSON.stringify({
    schemaVersion: 1,
    models: {
      QZ_GRAND: { channels: { stable: [{ version: '26.10.0' }, { version: '26.9.4' }] } },
      QZ_COMPACT: { channels: { stable: [{ version: '26.9.8' }] } },
    },
  });
  let fetchText: ReturnType<typeof vi.fn<(url: string) => Promise<string>>>;
  let hasHost: boolean;

  beforeEach(() => {
    vi.useFakeTimers();
    setSettingsStorage(new MemorySettingsStorage());
    hasHost = true;
    fetchText = vi.fn<(url: string) => Promise<string>>();
    configureStableReference({ hasHost: () => hasHost, fetchManifestText: fetchText, now: () => Date.now() });
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
  });

  afterEach(() => {
    configureStableReference(null);
    setSettingsStorage(undefined);
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  function never(): Promise<string> {
    return new Promise(() => undefined);
  }

  it('goes online with the first manifest that lists models and tells the listeners', async () => {
    fetchText.mockImplementation(async (url) =>
      url === LEGACY_MANIFEST_URL ? stableManifest : '{"schemaVersion":1,"models":{}}',
    );
    const heard: string[] = [];
    subscribeStableReference(() => heard.push(stableReferenceState()));
    expect(stableReferenceState()).toBe('idle');
    expect(stableReferenceVersion(DeviceModel.QZ_GRAND)).toBeNull();
    const done = ensureStableReference();
    expect(stableReferenceState()).toBe('pending');
    expect(ensureStableReference()).toBe(done);
    await done;
    expect(fetchText.mock.calls.map((c) => c[0])).toEqual([customerManifestUrl('stable'), LEGACY_MANIFEST_URL]);
    expect(stableReferenceState()).toBe('online');
    expect(heard).toEqual(['online']);
    expect(stableReferenceChangeCount()).toBe(1);
    expect(stableReferenceVersion(DeviceModel.QZ_GRAND)).toBe('26.10.0');
    expect(stableReferenceVersion('QZ_COMPACT')).toBe('26.9.8');
    expect(stableReferenceCandidate(DeviceModel.QZ_COMPACT)?.channel).toBe('stable');
    await ensureStableReference();
    expect(fetchText).toHaveBeenCalledTimes(2);
  });

  it('lets a connect wait at most 3 s for a pending reference', async () => {
    fetchText.mockImplementation(never);
    let waited = false;
    const wait = awaitStableReference().then(() => {
      waited = true;
    });
    await vi.advanceTimersByTimeAsync(2_999);
    expect(waited).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await wait;
    expect(waited).toBe(true);
    expect(stableReferenceState()).toBe('pending');
  });

  it('gives up after 8 s, logs once, and retries only after 5 minutes', async () => {
    fetchText.mockImplementation(never);
    const done = ensureStableReference();
    await vi.advanceTimersByTimeAsync(7_999);
    expect(stableReferenceState()).toBe('pending');
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(stableReferenceState()).toBe('offline');
    expect(console.info).toHaveBeenCalledTimes(1);
    expect(vi.mocked(console.info).mock.calls[0][0]).toBe(
      '[FW reference] Stable manifest unavailable — only the firmware floor applies:',
    );

    fetchText.mockResolvedValue(stableManifest);
    await ensureStableReference();
    await awaitStableReference();
    expect(fetchText).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(STABLE_REFERENCE_RETRY_MS - 1);
    await ensureStableReference();
    expect(stableReferenceState()).toBe('offline');
    expect(fetchText).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    await ensureStableReference();
    expect(stableReferenceState()).toBe('online');
    expect(stableReferenceChangeCount()).toBe(2);
  });

  it('fails over every URL and keeps only the floor', async () => {
    fetchText.mockRejectedValue('HTTP fetch failed: refused');
    await ensureStableReference();
    expect(stableReferenceState()).toBe('offline');
    expect(String(vi.mocked(console.info).mock.calls[0][1])).toContain(
      `${customerManifestUrl('stable')}: HTTP fetch failed: refused; ${LEGACY_MANIFEST_URL}: HTTP fetch failed: refused`,
    );
    expect(stableReferenceVersion(DeviceModel.QZ_GRAND)).toBeNull();
  });

  it('is offline at once outside the desktop shell', async () => {
    hasHost = false;
    await awaitStableReference();
    expect(stableReferenceState()).toBe('offline');
    expect(fetchText).not.toHaveBeenCalled();
  });

  it('drops the result of an attempt that was overtaken', async () => {
    let release: (text: string) => void = () => undefined;
    fetchText.mockImplementation(() => new Promise((resolve) => (release = resolve)));
    const heard = vi.fn();
    const first = ensureStableReference();
    configureStableReference({
      hasHost: () => true,
      fetchManifestText: async () =>
        '{"schemaVersion":1,"models":{"QZ_GRAND":{"channels":{"stable":[{"version":"26.9.9"}]}}}}',
    });
    subscribeStableReference(heard);
    await ensureStableReference();
    release(stableManifest);
    await first;
    expect(stableReferenceVersion('QZ_GRAND')).toBe('26.9.9');
    expect(heard).toHaveBeenCalledTimes(1);
  });
});
