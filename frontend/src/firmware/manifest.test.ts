import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DeviceModel } from '@/catalog';
import { formatFixed } from '@/ui';
import { initGuiDevMode, setGuiDevMode } from './devMode';
import {
  CUSTOMER_MANIFEST_URL,
  LEGACY_MANIFEST_URL,
  PLATFORM_MANIFEST_URL,
  type CachedFirmwareEntry,
  type FirmwareManifestEntry,
  type RemoteFirmwareManifest,
  RemoteFirmwareError,
  customerManifestUrl,
  customerManifestUrls,
  findCachedVersion,
  findLatestDisplayFirmwareForChannel,
  findLatestForModels,
  firmwareGuiCompatibility,
  formatBytes,
  groupCachedByVersion,
  isOperatorRemoteFirmwareEnabled,
  manifestHasModels,
  manifestUrl,
  manifestUrls,
  modelFirmwareKey,
  parseManifest,
  pickManifestModel,
  resolveArtifactUrl,
  resolveManifestChannel,
  versionsForChannel,
} from './manifest';
import { MemorySettingsStorage, setSettingsStorage } from './storage';
import { registerFakeFamily } from '@/sessions/testing/fakeFamily';

let storage: MemorySettingsStorage;

beforeEach(() => {
  storage = new MemorySettingsStorage();
  setSettingsStorage(storage);
  initGuiDevMode();
});

afterEach(() => setSettingsStorage(undefined));

function entry(version: string, extra: Partial<FirmwareManifestEntry> = {}): FirmwareManifestEntry {
  return { version, firmware: { url: `fw/${version}.dsp`, size: 1024, sha256: 'ab'.repeat(32) }, ...extra };
}

function manifest(models: RemoteFirmwareManifest['models'], baseUrl?: string): RemoteFirmwareManifest {
  return { schemaVersion: 1, baseUrl, models };
}

describe('manifest endpoints and overrides', () => {
  it('lists platform then legacy, or the override alone', () => {
    expect(manifestUrls()).toEqual([PLATFORM_MANIFEST_URL, LEGACY_MANIFEST_URL]);
    expect(PLATFORM_MANIFEST_URL.endsWith('/platform/public/firmware-manifest.php')).toBe(true);
    expect(LEGACY_MANIFEST_URL.endsWith('/updates/revedi/firmware/manifest.json')).toBe(true);
    storage.setItem('revedi.remoteFirmwareManifestUrl', 'http://127.0.0.1:9/m.json');
    expect(manifestUrls()).toEqual(['http://127.0.0.1:9/m.json']);
    expect(manifestUrl()).toBe('http://127.0.0.1:9/m.json');
    storage.setItem('revedi.remoteFirmwareManifestUrl', '');
    expect(manifestUrls()).toHaveLength(2);
  });

  it('puts the channel in the customer URL and drops the legacy fallback under an override', () => {
    const beta = new URL(customerManifestUrl('beta'));
    expect(beta.pathname).toBe('/platform/public/customer-firmware-manifest.php');
    expect(beta.searchParams.get('channel')).toBe('beta');
    expect(customerManifestUrls()).toEqual([customerManifestUrl('stable'), LEGACY_MANIFEST_URL]);
    expect(CUSTOMER_MANIFEST_URL.includes('?')).toBe(false);
    storage.setItem('revedi.customerFirmwareManifestUrl', 'http://127.0.0.1:9/c.php');
    expect(customerManifestUrls('beta')).toEqual(['http://127.0.0.1:9/c.php']);
  });

  it('opens the operator menu in developer mode or with the stored switch', () => {
    expect(isOperatorRemoteFirmwareEnabled()).toBe(false);
    storage.setItem('revedi.operatorFirmwareMenu', 'true');
    expect(isOperatorRemoteFirmwareEnabled()).toBe(false);
    storage.setItem('revedi.operatorFirmwareMenu', '1');
    expect(isOperatorRemoteFirmwareEnabled()).toBe(true);
    storage.setItem('revedi.operatorFirmwareMenu', '0');
    setGuiDevMode(true);
    expect(isOperatorRemoteFirmwareEnabled()).toBe(true);
    setSettingsStorage(null);
    initGuiDevMode();
    expect(isOperatorRemoteFirmwareEnabled()).toBe(false);
  });

  it.each([
    ['/fw/a.dsp', 'https://cdn.example//', 'https://cdn.example/fw/a.dsp'],
    ['fw/a.dsp', 'https://cdn.example/base', 'https://cdn.example/base/fw/a.dsp'],
    ['HTTPS://Other.example/x.bin', 'https://cdn.example', 'HTTPS://Other.example/x.bin'],
    ['http://plain.example/x.bin', undefined, 'http://plain.example/x.bin'],
    ['//fw/a.dsp', undefined, 'fw/a.dsp'],
  ])('resolves %s under %s', (url, baseUrl, expected) => {
    expect(resolveArtifactUrl({ baseUrl }, { url })).toBe(expected);
  });
});

describe('parseManifest', () => {
  it.each([
    ['{', /^Manifest is not valid JSON: /],
    ['null', /^Manifest must be a JSON object$/],
    ['[1]', /^Manifest must be a JSON object$/],
    ['{"models":{}}', /^Manifest is missing schemaVersion$/],
    ['{"schemaVersion":"1","models":{}}', /^Manifest is missing schemaVersion$/],
    ['{"schemaVersion":2,"models":{}}', /^Unsupported manifest schemaVersion 2 \(this GUI build expects 1\)$/],
    ['{"schemaVersion":1}', /^Manifest is missing the models object$/],
    ['{"schemaVersion":1,"models":[]}', /^Manifest is missing the models object$/],
  ])('refuses %s', (text, message) => {
    let caught: unknown;
    try {
      parseManifest(text);
    } catch (error) {
      caught = error;
    }
    expect(caught).toBeInstanceOf(RemoteFirmwareError);
    expect((caught as Error).name).toBe('RemoteFirmwareError');
    expect((caught as Error).message).toMatch(message);
  });

  it('skips bad channel entries with a logged reason and keeps the good ones', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    try {
      const good = { version: '26.9.2', firmware: { url: 'a.bin', sha256: 'ab' } };
      const text = JSON.stringify({
        schemaVersion: 1,
        models: {
          QZ_GRAND: {
            channels: {
              stable: [null, good, 7, { version: 3 }, { version: '26.9.9', firmware: { size: 1 } }, 'x'],
              beta: null,
              internal: [{ version: '26.10.0', minGuiVersion: 1 }],
            },
          },
          MORVIK_S2: { channels: { stable: [null, { version: '1.2' }] } },
          RC: null,
        },
      });
      const manifest = parseManifest(text);
      expect(manifest.models.QZ_GRAND.channels?.stable).toEqual([good]);
      expect(manifest.models.QZ_GRAND.channels?.internal).toEqual([]);
      expect(manifest.models.QZ_GRAND.channels).not.toHaveProperty('beta');
      expect(manifest.models).not.toHaveProperty('RC');
      // The latest-version lookups work on what is left.
      expect(findLatestForModels(manifest, ['QZ_GRAND'], 'stable')?.entry.version).toBe('26.9.2');
      expect(findLatestForModels(manifest, ['QZ_GRAND'], 'beta')).toBeNull();
      expect(findLatestDisplayFirmwareForChannel(manifest, 'stable')).toBeNull();
      expect(findLatestForModels(manifest, ['MORVIK_S2'], 'stable')?.entry.version).toBe('1.2');
      const reasons = warn.mock.calls.map((call) => String(call[0]));
      expect(reasons).toContain('[firmware-manifest] skipped entry 0 of QZ_GRAND/stable: null instead of an object');
      expect(reasons).toContain(
        '[firmware-manifest] skipped entry 3 of QZ_GRAND/stable: version is not a non-empty string',
      );
      expect(reasons).toContain(
        '[firmware-manifest] skipped entry 4 of QZ_GRAND/stable: firmware: url is not a non-empty string',
      );
      expect(reasons).toContain('[firmware-manifest] skipped channel QZ_GRAND/beta: not a list');
      expect(reasons).toContain('[firmware-manifest] skipped model RC: not an object');
    } finally {
      warn.mockRestore();
    }
  });

  it('keeps the invalid-JSON parser error as the cause', () => {
    try {
      parseManifest('{');
    } catch (error) {
      expect((error as Error).cause).toBeInstanceOf(SyntaxError);
    }
  });

  it('accepts a manifest without models, which then has none', () => {
    const m = parseManifest('{"schemaVersion":1,"models":{},"extra":true}');
    expect(manifestHasModels(m)).toBe(false);
    expect(manifestHasModels(parseManifest('{"schemaVersion":1,"models":{"RC":{}}}'))).toBe(true);
  });
});

describe('channels and compatibility', () => {
  const devOnly = { channels: { dev: [entry('26.11.0')] } };

  it('reads dev for internal when internal is empty', () => {
    expect(resolveManifestChannel(devOnly, 'internal')).toBe('dev');
    expect(resolveManifestChannel({ channels: { internal: [entry('1')], dev: [entry('2')] } }, 'internal')).toBe(
      'internal',
    );
    expect(resolveManifestChannel({ channels: {} }, 'internal')).toBe('internal');
    expect(resolveManifestChannel(devOnly, 'dev')).toBe('dev');
    expect(resolveManifestChannel(devOnly, 'beta')).toBe('beta');
    expect(versionsForChannel(devOnly, 'internal').map((e) => e.version)).toEqual(['26.11.0']);
    expect(versionsForChannel(devOnly, 'stable')).toEqual([]);
    expect(versionsForChannel({ channels: { stable: 'oops' as never } }, 'stable')).toEqual([]);
  });

  it.each([
    [{}, '26.10.2', true, 'ok', ''],
    [{ minGuiVersion: '26.10.2' }, '26.10.2', true, 'ok', ''],
    [{ minGuiVersion: '27.0.0' }, '26.10.2', false, 'gui-too-old', 'Requires ZUNO Zudevar Azizur 27.0.0 or newer.'],
    [{ maxGuiVersion: '26.10.2' }, '26.10.2', true, 'ok', ''],
    [{ maxGuiVersion: '26.9.0' }, '26.10.2', false, 'gui-too-new', 'Requires ZUNO Zudevar Azizur 26.9.0 or older.'],
    [{ minGuiVersion: '0.0.1' }, '', false, 'gui-too-old', 'Requires ZUNO Zudevar Azizur 0.0.1 or newer.'],
  ])('bounds %j against %s', (bounds, app, compatible, reason, message) => {
    expect(firmwareGuiCompatibility(entry('1', bounds), app)).toEqual({ compatible, reason, message });
  });

  it('compares with this build by default', () => {
    expect(firmwareGuiCompatibility(entry('1', { maxGuiVersion: '26.10.1' })).reason).toBe('gui-too-new');
  });
});

describe('model choice', () => {
  const amps = ['QZ_GRAND', 'QZ_COMPACT'];
  const both = manifest({ QZ_GRAND: {}, QZ_COMPACT: {} });
  const compactOnly = manifest({ QZ_COMPACT: {} });

  it.each([
    [both, 'QZ_COMPACT', 'QZ_COMPACT'],
    [both, undefined, 'QZ_GRAND'],
    [compactOnly, 'QZ_GRAND', 'QZ_COMPACT'],
    [compactOnly, 'RC', 'QZ_COMPACT'],
    [manifest({ RC: {} }), 'QZ_GRAND', null],
    [{ schemaVersion: 1 } as RemoteFirmwareManifest, 'QZ_COMPACT', 'QZ_COMPACT'],
    [{ schemaVersion: 1 } as RemoteFirmwareManifest, 'MORVIK_S2', 'QZ_GRAND'],
  ])('picks the model of a list (%#)', (m, preferred, expected) => {
    expect(pickManifestModel(amps, m, preferred)).toBe(expected);
  });

  it('maps device models to catalogue keys through the registered families', () => {
    const unregister = registerFakeFamily();
    try {
      expect(modelFirmwareKey(DeviceModel.QZ_GRAND)).toBe('QZ_GRAND');
      expect(modelFirmwareKey('QZ_COMPACT')).toBe('QZ_COMPACT');
      expect(modelFirmwareKey(DeviceModel.Morvik_S2)).toBeNull();
    } finally {
      unregister();
    }
    expect(modelFirmwareKey(DeviceModel.QZ_GRAND)).toBeNull();
  });
});

describe('newest release', () => {
  const amps = ['QZ_GRAND', 'QZ_COMPACT'];

  it('takes the newest compatible entry; an incompatible newer one hides nothing', () => {
    const m = manifest({
      QZ_GRAND: { channels: { stable: [entry('26.10.0', { minGuiVersion: '27.0.0' }), entry('26.9.2')] } },
    });
    expect(findLatestForModels(m, amps, 'stable')?.entry.version).toBe('26.9.2');
    expect(findLatestForModels(m, amps, 'stable', 'QZ_GRAND', '26.9.2')).toBeNull();
    expect(findLatestForModels(m, amps, 'stable', 'QZ_GRAND', '26.9.1')?.entry.version).toBe('26.9.2');
  });

  it('lets the last listed of equal versions win', () => {
    const a = entry('26.9.2', { notes: 'first' });
    const b = entry('26.9.2', { notes: 'second' });
    const m = manifest({ QZ_COMPACT: { channels: { beta: [a, entry('26.9.1'), b] } } });
    expect(findLatestForModels(m, amps, 'beta', 'QZ_COMPACT')?.entry.notes).toBe('second');
  });

  it('answers internal from dev and reports the channel read', () => {
    const m = manifest({ QZ_GRAND: { channels: { dev: [entry('26.11.0')] } } });
    const c = findLatestForModels(m, amps, 'internal', 'QZ_GRAND');
    expect(c?.channel).toBe('dev');
    expect(c?.model).toBe('QZ_GRAND');
  });

  it('finds display firmware only under RC', () => {
    const m = manifest({ RC: { channels: { stable: [entry('1.2.0'), entry('1.10.0')] } } });
    expect(findLatestDisplayFirmwareForChannel(m, 'stable')?.entry.version).toBe('1.10.0');
    expect(findLatestDisplayFirmwareForChannel(m, 'stable', '1.10.0')).toBeNull();
    expect(findLatestDisplayFirmwareForChannel(manifest({ QZ_GRAND: {} }), 'stable')).toBeNull();
  });
});

describe('cached artifacts', () => {
  function cached(model: string, version: string, kind: string, at: number, size = 10): CachedFirmwareEntry {
    return { model, channel: 'stable', version, kind, size, sha256: 'x', cachedAtEpochSecs: at };
  }

  it('groups per version, newest first, ties in first-seen order', () => {
    const groups = groupCachedByVersion([
      cached('QZ_GRAND', '1', 'firmware', 100),
      cached('QZ_GRAND', '2', 'bootloader', 300),
      cached('QZ_GRAND', '1', 'bootloader', 200, 5),
      cached('RC', '1', 'bundle', 300),
    ]);
    expect(groups.map((g) => `${g.model}@${g.version}`)).toEqual(['QZ_GRAND@2', 'RC@1', 'QZ_GRAND@1']);
    expect(groups[2]).toMatchObject({
      hasFirmware: true,
      hasBootloader: true,
      hasBundle: false,
      cachedAtEpochSecs: 200,
      totalSize: 15,
    });
  });

  it('finds only usable versions: a bootloader alone cannot be flashed', () => {
    const entries = [cached('QZ_GRAND', '2', 'bootloader', 1), cached('QZ_GRAND', '1', 'bundle', 1)];
    expect(findCachedVersion(entries, 'QZ_GRAND', 'stable', '2')).toBeNull();
    expect(findCachedVersion(entries, 'QZ_GRAND', 'stable', '1')?.hasBundle).toBe(true);
    expect(findCachedVersion(entries, 'QZ_GRAND', 'beta', '1')).toBeNull();
  });
});

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1536, '1.5 KB'],
    [1_048_575, '1024.0 KB'],
    [1_048_576, '1.00 MB'],
    [163_840, '160.0 KB'],
  ])('%d is %s', (n, text) => {
    expect(formatBytes(n, (v, d) => formatFixed(v, d, 'en'))).toBe(text);
  });

  it('writes the decimal comma in German', () => {
    expect(formatBytes(1536, (v, d) => formatFixed(v, d, 'de'))).toBe('1,5 KB');
  });
});
