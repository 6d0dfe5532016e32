/**
 * The QZ releases in both firmware caches: the host's (a fake host bridge)
 * and the web view's (fake IndexedDB with a stubbed fetch); the catalogue
 * keys and the pick of a model.
 */
import { IDBFactory } from 'fake-indexeddb';
import { zipSync } from 'fflate';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { DeviceModel } from '@/catalog';
import {
  RemoteFirmwareError,
  customerManifestUrl,
  customerManifestUrls,
  downloadRelease,
  indexedDbFirmwareStore,
  setFirmwareWebStore,
  webFirmwareCache,
  type RemoteFirmwareManifest,
  MemorySettingsStorage,
  setSettingsStorage,
} from '@/firmware';
import {
  FakeFirmwareHost,
  failure,
  manifestText as fixtureManifest,
  qzBootloader,
  qzImage,
  sha256,
} from '@/firmware/testing/images';
import { setHostBridge } from '@/platform/host/current';
import { registerFakeFamily } from '@/sessions/testing/fakeFamily';
import {
  loadCachedVersion,
  pickQzFirmwareManifestModel,
  qzFirmwareModelFromDeviceName,
  qzModelFirmwareKey,
  qzReleases,
  unpackRemoteFirmwareBundle,
} from './releases';

beforeAll(() => registerFakeFamily());

const BASE = 'http://127.0.0.1:8123';
let host: FakeFirmwareHost;
const releases = qzReleases();
const web = qzReleases(webFirmwareCache);

function artifact(path: string, bytes: Uint8Array) {
  host.serveBytes(`${BASE}${path}`, bytes);
  return { url: path, sha256: sha256(bytes), size: bytes.length };
}

const manifestText = (models: Record<string, unknown>): string => fixtureManifest(BASE, models);

beforeEach(() => {
  host = new FakeFirmwareHost();
  setHostBridge(host.bridge);
  setSettingsStorage(new MemorySettingsStorage());
});

afterEach(() => {
  setHostBridge(null);
  setSettingsStorage(undefined);
  vi.restoreAllMocks();
});

describe('the newest QZ release in the host cache', () => {
  function serveCustomer(models: Record<string, unknown>) {
    host.serveText(customerManifestUrl('stable'), manifestText(models));
  }

  it('downloads, then finds it cached, then current', async () => {
    const image = qzImage(2048);
    serveCustomer({ QZ_GRAND: { channels: { stable: [{ version: '26.9.2', firmware: artifact('/g.dsp', image) }] } } });
    expect(await releases.ensureLatestCached('stable', { preferredModel: 'QZ_GRAND' })).toEqual({
      status: 'downloaded',
      model: 'QZ_GRAND',
      channel: 'stable',
      version: '26.9.2',
      source: 'remote',
    });
    expect((await releases.ensureLatestCached('stable')).status).toBe('cached');
    expect(await releases.ensureLatestCached('stable', { currentVersion: '26.9.2' })).toEqual({
      status: 'current',
      source: 'remote',
    });
    expect(host.bridge.callsOf('download_remote_firmware')).toHaveLength(1);

    const loaded = await releases.loadLatestFromCache('stable', { preferredModel: 'QZ_GRAND' });
    expect(loaded?.firmware).toEqual(image);
    expect(loaded?.label).toBe('ZUNO_QZ_GRAND_v26.9.2.dsp');
  });

  it('downloads internal releases of a dev-only model into the dev folder', async () => {
    serveCustomer({
      QZ_COMPACT: { channels: { dev: [{ version: '26.11.0', firmware: artifact('/c.dsp', qzImage(1024)) }] } },
    });
    const result = await releases.ensureLatestCached('internal', { preferredModel: 'QZ_COMPACT' });
    expect(result).toMatchObject({ status: 'downloaded', channel: 'dev' });
    expect(host.cache.has('QZ_COMPACT/dev/v26.11.0/firmware')).toBe(true);
  });

  it('says none when no release exists and no current version was named', async () => {
    serveCustomer({ RC: {} });
    expect(await releases.ensureLatestCached('stable')).toEqual({ status: 'none', source: 'remote' });
  });

  it('loads nothing from the cache without a cached manifest or a cached release', async () => {
    expect(await releases.loadLatestFromCache('stable')).toBeNull();
    host.cachedManifest = manifestText({
      QZ_GRAND: { channels: { stable: [{ version: '26.9.2', firmware: { url: '/x' } }] } },
    });
    expect(await releases.loadLatestFromCache('stable')).toBeNull();
    host.put('QZ_GRAND', 'stable', '26.9.2', 'bootloader', qzBootloader());
    expect(await releases.loadLatestFromCache('stable')).toBeNull();
  });
});

describe('cached QZ releases in the host cache', () => {
  it('unpacks a Finder-made bundle', async () => {
    const image = qzImage(4096);
    const bootloader = qzBootloader();
    host.put(
      'QZ_GRAND',
      'stable',
      '26.9.2',
      'bundle',
      zipSync({ 'r/a.dsp': image, 'r/a.btl': bootloader, '__MACOSX/r/._a.dsp': new Uint8Array(2) }),
    );
    expect(await loadCachedVersion('QZ_GRAND', 'stable', '26.9.2')).toEqual({
      model: 'QZ_GRAND',
      channel: 'stable',
      version: '26.9.2',
      firmware: image,
      bootloader,
    });
  });

  it('refuses a bundle without an image', async () => {
    host.put('QZ_GRAND', 'stable', '1', 'bundle', zipSync({ 'a.btl': qzBootloader() }));
    await expect(loadCachedVersion('QZ_GRAND', 'stable', '1')).rejects.toThrow(
      'Cached firmware bundle has no .dsp entry',
    );
    host.put('QZ_GRAND', 'stable', '2', 'bundle', zipSync({ 'a.dsp': qzImage(64), 'b.dsp': qzImage(64) }));
    const error = await failure(loadCachedVersion('QZ_GRAND', 'stable', '2'));
    expect(error.name).toBe('RemoteFirmwareError');
    expect(error.message).toBe('ZIP contains multiple QZ firmware images: a.dsp, b.dsp');
  });

  it('treats an artifact that fails the host integrity check as not cached', async () => {
    host.put('QZ_GRAND', 'stable', '26.9.2', 'firmware', qzImage(1024));
    host.cache.get('QZ_GRAND/stable/v26.9.2/firmware')!.bytes[10] ^= 1;
    await expect(loadCachedVersion('QZ_GRAND', 'stable', '26.9.2')).rejects.toThrow(
      'Not cached: QZ_GRAND/stable/v26.9.2',
    );
    expect(host.cache.size).toBe(0);
  });

  it('checks plain cached images and bootloaders', async () => {
    host.put('QZ_GRAND', 'stable', '1', 'firmware', qzImage(1024));
    host.put('QZ_GRAND', 'stable', '1', 'bootloader', qzImage(1024));
    await expect(loadCachedVersion('QZ_GRAND', 'stable', '1')).rejects.toMatchObject({ code: 'badBootloaderVector' });
  });

  it('raises bundle failures as RemoteFirmwareError with the cause', () => {
    try {
      unpackRemoteFirmwareBundle(zipSync({ 'readme.txt': new Uint8Array(1) }));
    } catch (error) {
      expect(error).toBeInstanceOf(RemoteFirmwareError);
      expect((error as Error).cause).toMatchObject({ code: 'zipEmpty' });
      return;
    }
    throw new Error('expected a failure');
  });
});

describe("the newest QZ release in the web view's cache", () => {
  let served: Map<string, Uint8Array | string>;

  function webArtifact(path: string, bytes: Uint8Array) {
    served.set(`${BASE}${path}`, bytes);
    return { url: path, sha256: sha256(bytes), size: bytes.length };
  }

  function serveWeb(models: Record<string, unknown>) {
    for (const url of customerManifestUrls('stable')) served.set(url, manifestText(models));
  }

  beforeEach(() => {
    setHostBridge(null);
    served = new Map();
    vi.spyOn(globalThis, 'fetch').mockImplementation(async (input) => {
      const body = served.get(String(input));
      if (body === undefined) return new Response('', { status: 404 });
      return new Response(typeof body === 'string' ? body : (body as Uint8Array<ArrayBuffer>), { status: 200 });
    });
    setFirmwareWebStore(indexedDbFirmwareStore(new IDBFactory()));
  });

  afterEach(() => setFirmwareWebStore(null));

  it('downloads once, then finds it cached and loads it with its label', async () => {
    const image = qzImage(2048);
    serveWeb({ QZ_GRAND: { channels: { stable: [{ version: '26.9.4', firmware: webArtifact('/g.dsp', image) }] } } });
    const first = await web.ensureLatestCached('stable', { preferredModel: 'QZ_GRAND' });
    expect(first).toMatchObject({ status: 'downloaded', version: '26.9.4', source: 'remote' });
    expect(await web.ensureLatestCached('stable', { preferredModel: 'QZ_GRAND' })).toMatchObject({
      status: 'cached',
    });
    const loaded = await web.loadLatestFromCache('stable', { preferredModel: 'QZ_GRAND' });
    expect(loaded?.firmware).toEqual(image);
    expect(loaded?.label).toBe('ZUNO_QZ_GRAND_v26.9.4.dsp');
  });

  it('keeps a bundle that holds only a bootloader, and refuses to load it', async () => {
    const bundle = zipSync({ 'only.btl': qzBootloader() });
    const manifest = { schemaVersion: 1, baseUrl: `${BASE}/`, models: {} };
    const release = { version: '26.9.6', bundle: webArtifact('/b.zip', bundle) };
    await downloadRelease(webFirmwareCache, manifest, 'QZ_GRAND', 'stable', release);
    expect((await webFirmwareCache.list()).map((e) => e.kind)).toEqual(['bundle']);
    await expect(loadCachedVersion('QZ_GRAND', 'stable', '26.9.6', webFirmwareCache)).rejects.toThrow(
      'Cached firmware bundle has no .dsp entry',
    );
  });
});

describe('QZ model choice', () => {
  const manifest = (models: RemoteFirmwareManifest['models']): RemoteFirmwareManifest => ({ schemaVersion: 1, models });
  const both = manifest({ QZ_GRAND: {}, QZ_COMPACT: {} });

  it.each([
    [both, 'QZ_COMPACT', 'QZ_COMPACT'],
    [both, undefined, 'QZ_GRAND'],
    [manifest({ QZ_COMPACT: {} }), 'QZ_GRAND', 'QZ_COMPACT'],
    [manifest({ RC: {} }), 'QZ_GRAND', null],
    [{ schemaVersion: 1 } as RemoteFirmwareManifest, 'MORVIK_S2', 'QZ_GRAND'],
  ])('picks the QZ model (%#)', (m, preferred, expected) => {
    expect(pickQzFirmwareManifestModel(m, preferred)).toBe(expected);
  });

  it.each([
    ['ZUNO QZ Grand DSP', 'QZ_GRAND'],
    ['qz compact', 'QZ_COMPACT'],
    ['QZ GRAND compact edition', 'QZ_GRAND'],
    ['Morvik S2', null],
    [null, null],
  ])('names the model of %s', (name, expected) => {
    expect(qzFirmwareModelFromDeviceName(name)).toBe(expected);
  });

  it('maps QZ device models to manifest keys', () => {
    expect(qzModelFirmwareKey(DeviceModel.QZ_GRAND)).toBe('QZ_GRAND');
    expect(qzModelFirmwareKey(DeviceModel.QZ_COMPACT)).toBe('QZ_COMPACT');
    expect(qzModelFirmwareKey('QZ_COMPACT')).toBe('QZ_COMPACT');
    expect(qzModelFirmwareKey(DeviceModel.Morvik_S2)).toBeNull();
  });
});
