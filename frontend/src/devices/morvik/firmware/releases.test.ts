/** The Morvik MCU releases: the pick by version byte, and a cached release in the host cache. */
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { customerManifestUrl, hostFirmwareCache, loadCachedRelease, type FirmwareManifestEntry } from '@/firmware';
import { FakeFirmwareHost } from '@/firmware/testing/images';
import { setHostBridge } from '@/platform/host/current';
import {
  MORVIK_RELEASES,
  findLatestMorvikFirmwareForChannel,
  isMorvikVersionNewer,
  morvikReleases,
  pickMorvikFirmwareManifestModel,
} from './releases';

const entry = (version: string): FirmwareManifestEntry => ({
  version,
  firmware: { url: `fw/${version}.bin`, size: 1024, sha256: 'ab'.repeat(32) },
});
const manifest = (models: Record<string, object>) => ({ schemaVersion: 1, models });

describe('Morvik releases in the catalogue', () => {
  it('picks the Morvik model only when listed', () => {
    expect(pickMorvikFirmwareManifestModel(manifest({ MORVIK_S2: {} }))).toBe('MORVIK_S2');
    expect(pickMorvikFirmwareManifestModel(manifest({ QZ_GRAND: {}, QZ_COMPACT: {} }))).toBeNull();
  });

  it('compares Morvik releases by version byte', () => {
    const m = manifest({ MORVIK_S2: { channels: { stable: [entry('12.3'), entry('12.4.0')] } } });
    expect(findLatestMorvikFirmwareForChannel(m, 'stable', 123)?.entry.version).toBe('12.4.0');
    expect(findLatestMorvikFirmwareForChannel(m, 'stable', 124)).toBeNull();
    expect(findLatestMorvikFirmwareForChannel(m, 'stable', 0)?.entry.version).toBe('12.4.0');
    const noByte = manifest({ MORVIK_S2: { channels: { stable: [entry('12.4'), entry('30.0')] } } });
    expect(findLatestMorvikFirmwareForChannel(noByte, 'stable', null)).toBeNull();
  });

  it('calls a version newer than no byte, and otherwise by byte', () => {
    expect(isMorvikVersionNewer('12.4', null)).toBe(true);
    expect(isMorvikVersionNewer('12.4', 0)).toBe(true);
    expect(isMorvikVersionNewer('12.4', 123)).toBe(true);
    expect(isMorvikVersionNewer('12.3', 123)).toBe(false);
    expect(isMorvikVersionNewer('3.10', undefined)).toBe(false);
  });
});

describe('Morvik releases in the host cache', () => {
  let host: FakeFirmwareHost;

  beforeEach(() => {
    host = new FakeFirmwareHost();
    setHostBridge(host.bridge);
  });

  afterEach(() => setHostBridge(null));

  it('says current when the device names its version byte and nothing newer is published', async () => {
    host.serveText(customerManifestUrl('stable'), JSON.stringify(manifest({ RC: {} })));
    expect((await morvikReleases().ensureLatestCached('stable', { deviceMcuByte: 12 })).status).toBe('current');
    expect((await morvikReleases().ensureLatestCached('stable')).status).toBe('none');
  });

  it('loads a cached image with its label and check', async () => {
    host.put('MORVIK_S2', 'stable', '12.4', 'firmware', new Uint8Array(256));
    expect((await loadCachedRelease(hostFirmwareCache, MORVIK_RELEASES, 'MORVIK_S2', 'stable', '12.4')).label).toBe(
      'ZUNO_MORVIK_S2_v12.4.bin',
    );
    await expect(loadCachedRelease(hostFirmwareCache, MORVIK_RELEASES, 'MORVIK_S2', 'stable', '9')).rejects.toThrow(
      'Not cached: MORVIK_S2/stable/v9',
    );
    host.put('MORVIK_S2', 'stable', '12.5', 'firmware', new Uint8Array(200));
    await expect(loadCachedRelease(hostFirmwareCache, MORVIK_RELEASES, 'MORVIK_S2', 'stable', '12.5')).rejects.toThrow(
      'not a whole number of 128 B chunks',
    );
  });
});
