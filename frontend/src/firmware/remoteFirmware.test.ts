import { zipSync } from 'fflate';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setHostBridge } from '@/platform/host/current';
import { LEGACY_MANIFEST_URL, type FirmwareManifestEntry, RemoteFirmwareError, customerManifestUrl } from './manifest';
import {
  checkDisplayFirmware,
  deleteCachedVersion,
  downloadAndVerifyArtifact,
  downloadVersion,
  ensureLatestStableDisplayFirmwareCached,
  getCacheDir,
  listCachedFirmwares,
  loadCachedDisplayFirmwareVersion,
  loadCachedRemoteFirmwareManifest,
  loadCustomerFirmwareManifest,
  loadLatestBuildChannelDisplayFirmwareFromCache,
  loadRemoteFirmwareManifest,
  toBytes,
} from './remoteFirmware';
import { MemorySettingsStorage, setSettingsStorage } from './storage';
import { failure, manifestText as fixtureManifest } from './testing/zipFixtures';
import { FakeFirmwareHost, qzBootloader, qzImage, sha256 } from './testing/fakeFirmwareHost';
import { registerFakeFamily } from '@/sessions/testing/fakeFamily';

// Generic code reads the family's firmware limits and launcher probe from the registry.
beforeAll(() => registerFakeFamily());

const BASE = 'http://127.0.0.1:8123';
let host: FakeFirmwareHost;
let storage: MemorySettingsStorage;

function artifact(path: string, bytes: Uint8Array, withSize = true) {
  host.serveBytes(`${BASE}${path}`, bytes);
  return { url: path, sha256: sha256(bytes), ...(withSize ? { size: bytes.length } : {}) };
}

const manifestText = (models: Record<string, unknown>): string => fixtureManifest(BASE, models);

beforeEach(() => {
  host = new FakeFirmwareHost();
  setHostBridge(host.bridge);
  storage = new MemorySettingsStorage();
  setSettingsStorage(storage);
});

afterEach(() => {
  setHostBridge(null);
  setSettingsStorage(undefined);
  vi.restoreAllMocks();
});

describe('loading manifests through the host', () => {
  it('takes the first live manifest and caches its text', async () => {
    const text = manifestText({ QZ_GRAND: { channels: { stable: [] } } });
    host.serveText(customerManifestUrl('stable'), text);
    const result = await loadCustomerFirmwareManifest();
    expect(result.source).toBe('remote');
    expect(result.manifest.models.QZ_GRAND).toBeDefined();
    expect(host.cachedManifest).toBe(text);
  });

  it('skips a customer manifest without models in favour of the legacy one', async () => {
    host.serveText(customerManifestUrl('stable'), manifestText({}));
    host.serveText(LEGACY_MANIFEST_URL, manifestText({ RC: {} }));
    const result = await loadCustomerFirmwareManifest();
    expect(Object.keys(result.manifest.models)).toEqual(['RC']);
    expect(host.bridge.callsOf('cache_remote_firmware_manifest')).toHaveLength(1);
  });

  it('uses only the stored override, without the legacy fallback', async () => {
    storage.setItem('revedi.customerFirmwareManifestUrl', `${BASE}/custom.php`);
    host.serveText(LEGACY_MANIFEST_URL, manifestText({ RC: {} }));
    await expect(loadCustomerFirmwareManifest()).rejects.toThrow(
      `Could not fetch manifest from ${BASE}/custom.php and no local cache available: ${BASE}/custom.php: HTTP 404 Not Found fetching manifest from ${BASE}/custom.php`,
    );
    expect(host.bridge.callsOf('fetch_remote_firmware_manifest').map((c) => c.args.url)).toEqual([
      `${BASE}/custom.php`,
    ]);
  });

  it('falls back to the cached text, even one without models', async () => {
    host.serveError(customerManifestUrl('stable'), 'HTTP fetch failed: connection refused');
    host.serveText(LEGACY_MANIFEST_URL, '{"schemaVersion":2,"models":{}}');
    host.cachedManifest = manifestText({});
    const result = await loadCustomerFirmwareManifest();
    expect(result.source).toBe('cache');
    expect(result.manifest.models).toEqual({});
  });

  it('reports the remote errors with an unreadable cached text', async () => {
    host.cachedManifest = 'not json';
    const error = await failure(loadRemoteFirmwareManifest());
    expect(error).toBeInstanceOf(RemoteFirmwareError);
    expect(error.message).toMatch(
      /^Live fetch failed \(.*firmware-manifest\.php: HTTP 404 .*; .*manifest\.json: HTTP 404 .*\) and cached manifest is unreadable: Manifest is not valid JSON: /,
    );
  });

  it('counts a failing cache read as no cached text', async () => {
    host.bridge.fail('read_cached_firmware_manifest', 'read: permission denied');
    await expect(loadRemoteFirmwareManifest()).rejects.toThrow(/no local cache available/);
  });

  it('does not cache a text that failed the acceptance test or a store failure', async () => {
    host.serveText(customerManifestUrl('stable'), manifestText({ QZ_GRAND: {} }));
    host.bridge.fail('cache_remote_firmware_manifest', 'write tmp: disk full');
    host.serveText(LEGACY_MANIFEST_URL, manifestText({ RC: {} }));
    await expect(loadCustomerFirmwareManifest()).rejects.toThrow(/: write tmp: disk full; /);
  });

  it('reads the cached manifest, or null', async () => {
    expect(await loadCachedRemoteFirmwareManifest()).toBeNull();
    host.cachedManifest = manifestText({ RC: {} });
    expect((await loadCachedRemoteFirmwareManifest())?.models.RC).toEqual({});
  });

  it('works only inside the desktop shell', async () => {
    setHostBridge(null);
    await expect(loadCustomerFirmwareManifest()).rejects.toThrow(
      'Remote firmware update is only available in the desktop build',
    );
    await expect(listCachedFirmwares()).rejects.toBeInstanceOf(RemoteFirmwareError);
  });
});

describe('downloads into the host cache', () => {
  const manifest = { schemaVersion: 1, baseUrl: `${BASE}//`, models: {} };

  it('downloads only the bundle of an entry that has one', async () => {
    const bundle = zipSync({ 'x.dsp': qzImage(1024) });
    const entry: FirmwareManifestEntry = {
      version: '26.9.2',
      bundle: artifact('/b.zip', bundle),
      firmware: artifact('/f.dsp', qzImage(1024)),
    };
    const progress: string[] = [];
    const result = await downloadVersion(manifest, 'QZ_GRAND', 'stable', entry, (kind, done) =>
      progress.push(`${kind}:${done}`),
    );
    expect(result.firmware).toBeNull();
    expect(result.bundle).toMatchObject({ kind: 'bundle', size: bundle.length, cachedAtEpochSecs: host.now });
    expect(progress).toEqual(['bundle:false', 'bundle:true']);
    const call = host.bridge.callsOf('download_remote_firmware')[0].args;
    expect(call).toEqual({
      url: `${BASE}/b.zip`,
      model: 'QZ_GRAND',
      channel: 'stable',
      version: '26.9.2',
      kind: 'bundle',
      expectedSha256: sha256(bundle),
      expectedSize: bundle.length,
    });
  });

  it('downloads the firmware then the bootloader', async () => {
    const entry = {
      version: '26.9.2',
      firmware: artifact('/f.dsp', qzImage(1024)),
      bootloader: artifact('/b.btl', qzBootloader(), false),
    };
    const result = await downloadVersion(manifest, 'QZ_GRAND', 'stable', entry);
    expect(result.bootloader?.kind).toBe('bootloader');
    expect(host.bridge.callsOf('download_remote_firmware').map((c) => c.args.kind)).toEqual(['firmware', 'bootloader']);
    expect(host.bridge.callsOf('download_remote_firmware')[1].args.expectedSize).toBeNull();
  });

  it('passes the host message on unchanged and stops at the first failure', async () => {
    const entry = {
      version: '26.9.2',
      firmware: { url: '/f.dsp', sha256: 'ab'.repeat(32), size: 1024 },
      bootloader: artifact('/b.btl', qzBootloader()),
    };
    host.serveBytes(`${BASE}/f.dsp`, qzImage(1024));
    const error = await failure(downloadVersion(manifest, 'QZ_GRAND', 'stable', entry));
    expect(error).toBeInstanceOf(RemoteFirmwareError);
    expect(error.message).toBe(`SHA-256 mismatch: got ${sha256(qzImage(1024))}, expected ${'ab'.repeat(32)}`);
    expect(host.bridge.callsOf('download_remote_firmware')).toHaveLength(1);
  });

  it('refuses an entry with neither bundle nor firmware', async () => {
    await expect(downloadVersion(manifest, 'QZ_GRAND', 'stable', { version: '1.0' })).rejects.toThrow(
      'Manifest version v1.0 has neither a bundle nor a firmware artifact',
    );
  });

  it('lists with the camel-case store time, deletes and names the folder', async () => {
    host.put('RC', 'stable', '1.0', 'firmware', new Uint8Array([1, 2]));
    expect(await listCachedFirmwares()).toEqual([
      {
        model: 'RC',
        channel: 'stable',
        version: '1.0',
        kind: 'firmware',
        size: 2,
        sha256: sha256(new Uint8Array([1, 2])),
        cachedAtEpochSecs: host.now,
      },
    ]);
    await deleteCachedVersion('RC', 'stable', '1.0');
    expect(await listCachedFirmwares()).toEqual([]);
    expect(await getCacheDir()).toMatch(/firmware-cache$/);
  });
});

describe('ensuring and loading the newest release', () => {
  function serveCustomer(models: Record<string, unknown>) {
    host.serveText(customerManifestUrl('stable'), manifestText(models));
  }

  it('says none when no release exists and no current version was named, else current', async () => {
    serveCustomer({ QZ_GRAND: {} });
    expect(await ensureLatestStableDisplayFirmwareCached()).toEqual({ status: 'none', source: 'remote' });
    expect(await ensureLatestStableDisplayFirmwareCached({ currentVersion: '1.0.0' })).toEqual({
      status: 'current',
      source: 'remote',
    });
  });

  it('checks display firmware against the panel version', async () => {
    serveCustomer({
      RC: { channels: { stable: [{ version: '1.2.0', firmware: artifact('/rc.bin', new Uint8Array(64)) }] } },
    });
    expect(await checkDisplayFirmware('1.2.0')).toEqual({ status: 'current', version: '1.2.0' });
    expect(await checkDisplayFirmware('1.1.0')).toEqual({ status: 'downloaded', version: '1.2.0' });
    expect((await ensureLatestStableDisplayFirmwareCached({ currentVersion: '1.1.0' })).status).toBe('cached');
  });

  it('loads nothing from the cache without a cached manifest or a cached release', async () => {
    expect(await loadLatestBuildChannelDisplayFirmwareFromCache()).toBeNull();
    host.cachedManifest = manifestText({
      RC: { channels: { stable: [{ version: '1.2.0', firmware: { url: '/x' } }] } },
    });
    expect(await loadLatestBuildChannelDisplayFirmwareFromCache()).toBeNull();
    host.put('RC', 'stable', '1.2.0', 'firmware', new Uint8Array(64));
    expect((await loadLatestBuildChannelDisplayFirmwareFromCache())?.label).toBe('ZUNO_RC_v1.2.0.bin');
  });
});

describe('loading cached versions', () => {
  it('loads display images with their labels and checks', async () => {
    host.put(
      'RC',
      'stable',
      '1.2.0',
      'bundle',
      zipSync({ 'firmware.bin': new Uint8Array(10), 'rc_bl.bin': new Uint8Array(4) }),
    );
    expect(await loadCachedDisplayFirmwareVersion('RC', 'stable', '1.2.0')).toMatchObject({
      sourceName: 'firmware.bin',
      label: 'ZUNO_RC_v1.2.0.bin',
    });
    host.put('RC', 'stable', '1.3.0', 'firmware', new Uint8Array(11));
    await expect(loadCachedDisplayFirmwareVersion('RC', 'stable', '1.3.0')).rejects.toMatchObject({ code: 'odd-size' });
  });

  it('accepts byte results in the forms the bridge delivers', () => {
    expect(toBytes([1, 2])).toEqual(new Uint8Array([1, 2]));
    expect(toBytes(new Uint8Array([3]).buffer)).toEqual(new Uint8Array([3]));
    expect(() => toBytes('abc')).toThrow(RemoteFirmwareError);
  });
});

describe('downloadAndVerifyArtifact (web fetch)', () => {
  const manifest = { schemaVersion: 1, baseUrl: 'https://cdn.example/fw/', models: {} };
  const bytes = new Uint8Array([1, 2, 3, 4]);

  function serve(body: Uint8Array, status = 200) {
    return vi
      .spyOn(globalThis, 'fetch')
      .mockImplementation(async () => new Response(body as Uint8Array<ArrayBuffer>, { status }));
  }

  it('checks size and hash and fetches without caching', async () => {
    const fetchSpy = serve(bytes);
    expect(
      await downloadAndVerifyArtifact(manifest, { url: 'a.bin', size: 4, sha256: sha256(bytes).toUpperCase() }),
    ).toEqual(bytes);
    expect(fetchSpy).toHaveBeenCalledWith('https://cdn.example/fw/a.bin', { cache: 'no-store' });
  });

  it.each([
    [{ url: 'a.bin', size: 5, sha256: 'x' }, 200, 'Size mismatch for https://cdn.example/fw/a.bin: expected 5, got 4'],
    [
      { url: 'a.bin', sha256: '00' },
      200,
      `SHA-256 mismatch for https://cdn.example/fw/a.bin: expected 00, got ${sha256(new Uint8Array([1, 2, 3, 4]))}`,
    ],
    [{ url: 'a.bin', sha256: '00' }, 404, 'HTTP 404 fetching https://cdn.example/fw/a.bin'],
    [{ url: 'a.bin', size: 4 }, 200, 'Missing expected SHA-256 for https://cdn.example/fw/a.bin'],
  ])('refuses %j', async (artifact, status, message) => {
    serve(bytes, status);
    await expect(downloadAndVerifyArtifact(manifest, artifact)).rejects.toThrow(message);
  });
});
