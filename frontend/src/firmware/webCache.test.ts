/** The web view's own firmware cache on IndexedDB (fake-indexeddb) and in memory, with a stubbed fetch. */
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { registerFakeFamily } from '@/sessions/testing/fakeFamily';
import { customerManifestUrls, type CachedFirmwareEntry } from './manifest';
import { MemorySettingsStorage, setSettingsStorage } from './storage';
import { qzBootloader, qzImage, sha256 } from './testing/fakeFirmwareHost';
import { downloadRelease, loadCustomerManifest } from './cacheFlow';
import {
  deleteCachedVersionWeb,
  firmwareWebStore,
  indexedDbFirmwareStore,
  listCachedFirmwaresWeb,
  memoryFirmwareStore,
  setFirmwareWebStore,
  webFirmwareCache,
  type FirmwareWebStore,
} from './webCache';

beforeAll(() => registerFakeFamily());

const BASE = 'http://127.0.0.1:8124';
let served: Map<string, Uint8Array | string>;

function serve(path: string, body: Uint8Array | string) {
  served.set(`${BASE}${path}`, body);
}

function artifact(path: string, bytes: Uint8Array) {
  serve(path, bytes);
  return { url: path, sha256: sha256(bytes), size: bytes.length };
}

function serveCustomer(models: Record<string, unknown>) {
  const text = JSON.stringify({ schemaVersion: 1, baseUrl: `${BASE}/`, models });
  for (const url of customerManifestUrls('stable')) served.set(url, text);
}

beforeEach(() => {
  served = new Map();
  setSettingsStorage(new MemorySettingsStorage());
  vi.spyOn(globalThis, 'fetch').mockImplementation(async (input) => {
    const body = served.get(String(input));
    if (body === undefined) return new Response('', { status: 404 });
    return new Response(typeof body === 'string' ? body : (body as Uint8Array<ArrayBuffer>), { status: 200 });
  });
  setFirmwareWebStore(indexedDbFirmwareStore(new IDBFactory()));
});

afterEach(() => {
  setFirmwareWebStore(null);
  setSettingsStorage(undefined);
  vi.restoreAllMocks();
});

const entry = (version: string, kind: string, bytes: Uint8Array): CachedFirmwareEntry => ({
  model: 'QZ_GRAND',
  channel: 'stable',
  version,
  kind,
  size: bytes.length,
  sha256: sha256(bytes),
  cachedAtEpochSecs: 1,
});

describe.each<[string, () => FirmwareWebStore]>([
  ['IndexedDB', () => indexedDbFirmwareStore(new IDBFactory())],
  ['memory', memoryFirmwareStore],
])('the %s store', (_name, make) => {
  it('deletes one version by its key prefix and leaves 26.9.20 alone', async () => {
    const store = make();
    setFirmwareWebStore(store);
    const bytes = qzImage(256);
    for (const kind of ['firmware', 'bootloader', 'bundle']) await store.put(entry('26.9.2', kind, bytes), bytes);
    await store.put(entry('26.9.20', 'firmware', bytes), bytes);
    await deleteCachedVersionWeb('QZ_GRAND', 'stable', '26.9.2');
    expect((await listCachedFirmwaresWeb()).map((e) => `${e.version}/${e.kind}`)).toEqual(['26.9.20/firmware']);
  });

  it('gives copies: changing what was read changes nothing stored', async () => {
    const store = make();
    const bytes = qzImage(256);
    await store.put(entry('26.9.3', 'firmware', bytes), bytes);
    const read = (await store.get('QZ_GRAND', 'stable', '26.9.3', 'firmware'))!;
    read[0] ^= 0xff;
    expect(await store.get('QZ_GRAND', 'stable', '26.9.3', 'firmware')).toEqual(bytes);
    await store.writeManifest('{"m":1}');
    expect(await store.readManifest()).toBe('{"m":1}');
  });
});

describe("the web view's cache as the cache flow's storage", () => {
  it('falls back to the stored manifest when no endpoint answers', async () => {
    serveCustomer({ QZ_GRAND: { channels: { stable: [] } } });
    await loadCustomerManifest(webFirmwareCache);
    served.clear();
    expect((await loadCustomerManifest(webFirmwareCache)).source).toBe('cache');
  });

  it('refuses a stored artifact whose bytes changed after it was stored', async () => {
    const image = qzImage(1024);
    await firmwareWebStore().put(entry('26.9.5', 'firmware', image), qzImage(1024, 2));
    await expect(webFirmwareCache.read('QZ_GRAND', 'stable', '26.9.5', 'firmware')).rejects.toThrow(
      'failed its SHA-256 check',
    );
  });

  it('works from memory where the page has no IndexedDB', async () => {
    setFirmwareWebStore(null);
    vi.stubGlobal('indexedDB', undefined);
    try {
      const image = qzImage(1024);
      const manifest = { schemaVersion: 1, baseUrl: `${BASE}/`, models: {} };
      const release = {
        version: '26.9.7',
        firmware: artifact('/m.dsp', image),
        bootloader: artifact('/m.btl', qzBootloader()),
      };
      const stages: string[] = [];
      const download = await downloadRelease(webFirmwareCache, manifest, 'QZ_GRAND', 'stable', release, (kind, done) =>
        stages.push(`${kind}:${done}`),
      );
      expect(stages).toEqual(['firmware:false', 'firmware:true', 'bootloader:false', 'bootloader:true']);
      expect([download.firmware?.kind, download.bootloader?.kind, download.bundle]).toEqual([
        'firmware',
        'bootloader',
        null,
      ]);
      expect(await webFirmwareCache.read('QZ_GRAND', 'stable', '26.9.7', 'firmware')).toEqual(image);
      expect(await webFirmwareCache.read('QZ_GRAND', 'stable', '26.9.7', 'bootloader')).toEqual(qzBootloader());
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
